// The opening of a vault: its index, its key (the key record of the index and the file "one"),
// the file records it keeps itself, and re-keying.

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/secrets/SecretWipe.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "store/StoreError.h"
#include "vault/IdleLetGo.h"
#include "vault/VQVault.h"
#include "vault/VaultFolder.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

store::FetchRequest recordRequest(const QString &subPath)
{
    store::FetchRequest request(VQFileRecord::entityName());
    request.predicate = store::Predicate::compare(QStringLiteral("hiddenSubPath"),
                                                  store::Predicate::Operator::Equal, subPath);
    return request;
}

// Stages the pending secret's record in `index` (on its queue) with `message` as its value: made,
// or its value replaced. Answers what puts the index back as it was when the save fails; none (with
// `error`) when the record cannot be staged.
std::optional<std::function<void()>> stagePendingRecord(store::Context &index, const QByteArray &message,
                                                        platform::Error *error)
{
    const auto found = index.fetch(recordRequest(VQVault::kPendingSecretSubPath), error);
    if (!found)
        return std::nullopt;
    if (!found->isEmpty()) {
        VQFileRecord record(found->first());
        const QByteArray previous = record.resourceFork();
        record.setResourceFork(message);
        return [record, previous]() mutable { record.setResourceFork(previous); };
    }
    VQFileRecordValues values;
    values.resourceFork = message;
    const VQFileRecord made =
        VQFileRecord::insertNewFileRecord(VQVault::kPendingSecretSubPath, values, &index, error);
    if (made.isNull())
        return std::nullopt;
    store::ManagedObject *object = made.managedObject();
    return [&index, object] { index.deleteObject(object); };
}

} // namespace

bool VQVault::openWithPassword(const QString &password)
{
    // A loaded vault keeps its key, cryptor and index: the password is only checked.
    if (m_loaded)
        return checkPassword(password);
    {
        // Nothing of an earlier opening survives a failed one (its cryptor would let a vault load
        // after a wrong password).
        std::lock_guard lock(m_mutex);
        m_context.reset();
        m_key.reset();
        m_valueCryptor.reset();
    }
    // The vault folder is opened once here (a creation hands over the one it built) and held: all
    // that follows, and all the loaded vault writes, goes through that folder.
    const bool handedOver = heldFolder() != nullptr;
    if (!handedOver) {
        platform::Error error;
        platform::ContainedFolder::Ptr folder = platform::ContainedFolder::open(m_vaultPath, &error);
        if (!folder) {
            VLOG_ERROR(QStringLiteral("Vault Error: cant open the vault folder %1").arg(error.toString()));
            return false;
        }
        holdFolder(std::move(folder));
    }
    const auto failed = [&] {
        if (!handedOver)
            releaseFolder(false);
        return false;
    };
    // An existing vault may be anyone's (a stranger's drive): its index is first read without
    // writing anything, and nothing is written to the folder until the key unwraps.
    if (!m_fresh) {
        const std::optional<StoredKeyWraps> wraps = readStoredKeyWraps();
        if (!wraps)
            return failed();
        const QByteArray wrap =
            wraps->record && !wraps->indexNeedsRecovery ? *wraps->record : wraps->file.value_or(QByteArray());
        if (wrap.isEmpty() || !VQKeysMaster().decryptKey(wrap, password))
            return failed();
    }
    std::shared_ptr<store::Context> context = openIndex(EncryptedStore::Access::ReadWrite);
    if (!context)
        return failed();
    {
        std::lock_guard lock(m_mutex);
        m_context = context;
    }
    const std::optional<crypto::SecureBytes> key = unlockKey(password);
    if (!key) {
        // Nothing stays open on a vault that did not open.
        {
            std::lock_guard lock(m_mutex);
            m_context.reset();
        }
        return failed();
    }
    {
        std::lock_guard lock(m_mutex);
        m_key = *key;
        m_valueCryptor = std::make_shared<const VQValueCryptor>(*key, *key);
    }
    alignKeyFileWithRecord();
    // What a kill during a rewrite of "one" left is gone once the key is known to be this vault's.
    folderOnDisk().removeKeyFileLeftovers();
    checkTheIndexKnowsTheTrees();
    return true;
}

namespace {

constexpr int kSQLiteReadOnly = 8; // SQLITE_READONLY

std::shared_ptr<EncryptedStore> openIndexStoreAt(const QString &enginePath, EncryptedStore::Access access,
                                                 platform::Error *error)
{
    const std::shared_ptr<const store::Model> model = VQVaultIndexModel::model();
    if (!model) {
        VLOG_ERROR(QStringLiteral("Vault Error: Cannot create persistent store coordinator"));
        return nullptr;
    }
    return EncryptedStore::makeUnkeyedStore(enginePath, model, error, access);
}

// The index store over the regular file `fd` of the vault folder. The engine is given the
// descriptor's name, which it resolves to the file that was checked, so a link in its place is
// never followed; the engine keeps its own descriptor.
std::shared_ptr<EncryptedStore> openIndexStore(int fd, EncryptedStore::Access access, platform::Error *error)
{
    return openIndexStoreAt(platform::descriptorPath(fd), access, error);
}

// The index of the vault folder held open as `folder`, as the engine is given it: "." keeps the
// last component a plain name, so that the engine resolves no link and writes the index's side
// files into that very folder, whatever becomes of the path above it.
QString heldIndexPath(const platform::ContainedFolder &folder)
{
    return platform::heldFolderFileName(folder.fd(), VQVault::kIndexFileName);
}

// Whether the file behind `fd` is empty or an unencrypted database in rollback-journal mode, the only
// kind the store writes: a database in WAL mode would make the engine create side files even
// when it only reads.
bool indexHeaderIsPlain(int fd, platform::Error *error)
{
    char header[100];
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    if (n == 0)
        return true;
    const bool plain = n == ssize_t(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0 &&
                       header[18] == 1 && header[19] == 1;
    if (!plain)
        platform::setError(error, platform::Error::app(platform::ErrorCode::FileReadUnknown,
                                                       QStringLiteral("the index is not a database the vault "
                                                                      "writes")));
    return plain;
}

// The key record's wrap; `fetched` tells whether the index could be asked at all.
std::optional<QByteArray> keyRecordWrapIn(store::Context &index, bool *fetched)
{
    std::optional<QByteArray> wrap;
    index.performAndWait([&] {
        store::FetchRequest request = recordRequest(VQVault::kKeyRecordSubPath);
        request.fetchLimit = 1;
        const auto found = index.fetch(request);
        *fetched = found.has_value();
        if (found && !found->isEmpty())
            wrap = VQFileRecord(found->first()).values().resourceFork;
    });
    return wrap;
}

// Whether the index holds items or groups: 0 when none, 1 or 2 when some, -1 when it cannot be read.
qint64 storedObjectsIn(store::Context &index)
{
    std::optional<qint64> items;
    std::optional<qint64> groups;
    // Whether there are any is all that is asked: one of each is enough, not a walk of the index.
    const auto firstOf = [](const QString &entity) {
        store::FetchRequest request(entity);
        request.fetchLimit = 1;
        return request;
    };
    index.performAndWait([&] {
        items = index.count(firstOf(VQVaultIndexModel::kItemEntity));
        groups = index.count(firstOf(VQVaultIndexModel::kCategoryEntity));
    });
    return items && groups ? *items + *groups : -1;
}

} // namespace

std::optional<VQVault::StoredKeyWraps> VQVault::readStoredKeyWraps() const
{
    const vault::VaultFolder folder = folderOnDisk();
    StoredKeyWraps wraps;
    wraps.file = folder.readKeyFile();
    platform::Error error;
    const bool sideFilesFine = folder.indexSideFilesAreRegular(&error);
    const int fd = sideFilesFine ? folder.openIndexFile(&error) : -1;
    if (fd < 0) {
        if (sideFilesFine && errno == ENOENT)
            return wraps;
        VLOG_ERROR(QStringLiteral("Vault Error: Error adding persistent store %1").arg(error.toString()));
        return std::nullopt;
    }
    if (!indexHeaderIsPlain(fd, &error)) {
        ::close(fd);
        VLOG_ERROR(QStringLiteral("Vault Error: Error adding persistent store %1 (%2)")
                       .arg(error.toString(), m_vaultIndexURL));
        return std::nullopt;
    }
    struct stat st;
    // An empty index (made before a first opening that did not finish) holds no record.
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
        ::close(fd);
        return wraps;
    }
    // A folder held open is read through it, as its index is opened (no path is resolved).
    const platform::ContainedFolder::Ptr held = heldFolder();
    std::shared_ptr<EncryptedStore> indexStore =
        held ? openIndexStoreAt(heldIndexPath(*held), EncryptedStore::Access::ReadOnly, &error)
             : openIndexStore(fd, EncryptedStore::Access::ReadOnly, &error);
    ::close(fd);
    const bool needsWrite =
        (error.domain() == QLatin1String(store::kSQLiteErrorDomain) &&
         (error.code() & 0xff) == kSQLiteReadOnly) ||
        (error.domain() == QLatin1String(store::kStoreErrorDomain) && error.code() == store::ReadOnlyStore);
    if (!indexStore && needsWrite) {
        // A journal left by an interrupted write must be rolled back first, and an index of an
        // older model must be migrated, which reading alone cannot do: only "one" can tell the
        // password before anything is written.
        VLOG_WARN(QStringLiteral("Vault: the index %1 must be recovered before it can be read")
                      .arg(m_vaultIndexURL));
        wraps.indexNeedsRecovery = true;
        wraps.storedObjects = -1;
        return wraps;
    }
    if (!indexStore) {
        VLOG_ERROR(QStringLiteral("Vault Error: Error adding persistent store %1 (%2)")
                       .arg(error.toString(), m_vaultIndexURL));
        return std::nullopt;
    }
    const std::shared_ptr<store::Context> index =
        store::Context::makeRoot(indexStore, QStringLiteral("Vault index"));
    bool fetched = false;
    wraps.record = keyRecordWrapIn(*index, &fetched);
    wraps.recordUnread = !fetched;
    wraps.storedObjects = storedObjectsIn(*index);
    return wraps;
}

namespace {

bool holdsKeyRecord(const std::optional<VQVault::StoredKeyWraps> &wraps)
{
    if (!wraps)
        return false;
    if (wraps->indexNeedsRecovery)
        return wraps->file && !wraps->file->isEmpty();
    return wraps->record && !wraps->record->isEmpty();
}

} // namespace

bool VQVault::probe()
{
    const std::optional<StoredKeyWraps> wraps = readStoredKeyWraps();
    m_probedKeyRecord = holdsKeyRecord(wraps) ? 1 : 0;
    return wraps.has_value();
}

bool VQVault::hasKeyRecord() const
{
    if (const int probed = m_probedKeyRecord.load(); probed >= 0)
        return probed == 1;
    return holdsKeyRecord(readStoredKeyWraps());
}

VQVault::FolderState VQVault::folderStateAt(const QString &path)
{
    const Ptr vault = makeForPath(path);
    const vault::VaultFolder folder(path);
    if (folder.hasKeyFile())
        return FolderState::Vault;
    const std::optional<StoredKeyWraps> wraps = vault->readStoredKeyWraps();
    // An index that cannot be trusted or read is the opening's to refuse, with its own log line: only
    // an index that was read whole can tell that the key is gone.
    if (!wraps || wraps->indexNeedsRecovery || wraps->record || wraps->recordUnread ||
        wraps->storedObjects < 0)
        return FolderState::Vault;
    if (wraps->storedObjects == 0 && folder.holdsOnlyEmptyParts())
        return FolderState::Unfinished;
    return FolderState::KeyLost;
}

bool VQVault::removeIfUnfinished(const platform::ContainedFolder &parent, const QString &name)
{
    return vault::VaultFolder::removeIfUnfinished(
        parent, name, [](const platform::ContainedFolder::Ptr &folder) {
            // What a creation makes before anything is hidden: its own empty parts, the key, and an
            // index that holds no item and no group (or whose first write was cut short: a folder
            // never placed has never held an item). Read through the folder held open.
            const Ptr judged = makeForPath(folder->path());
            judged->holdFolder(folder);
            const std::optional<StoredKeyWraps> wraps = judged->readStoredKeyWraps();
            return wraps && (wraps->indexNeedsRecovery || wraps->storedObjects == 0) &&
                   vault::VaultFolder(folder, folder->path()).holdsOnlyEmptyParts(true);
        });
}

int VQVault::removeUnfinishedCreations(const platform::ContainedFolder &parent)
{
    int removed = 0;
    for (const QString &name : parent.entryNames()) {
        if (vault::VaultFolder::isUnfinishedName(name) && removeIfUnfinished(parent, name))
            ++removed;
    }
    return removed;
}

std::shared_ptr<store::Context> VQVault::openIndex(EncryptedStore::Access access)
{
    // Every index is reached by the engine through its vault folder opened once (the one a creation
    // built, or the one its path leads to now) and held while the connection lives ("." keeps the
    // last component a plain name, so that the engine resolves no link): the index and its journal
    // are written into that very folder, whatever becomes of the path above it.
    platform::Error error;
    const std::shared_ptr<const platform::ContainedFolder> held = openVaultFolder(&error);
    // What an older version or another program left readable by others is made private before the
    // index is opened, so that the index's side files take the index file's permissions.
    const vault::VaultFolder folder = held ? vault::VaultFolder(held, m_vaultPath) : folderOnDisk();
    folder.tighten();
    const bool madeIndexFile = folder.createIndexFile();
    std::shared_ptr<EncryptedStore> indexStore;
    const int fd = folder.indexSideFilesAreRegular(&error) ? folder.openIndexFile(&error) : -1;
    if (fd >= 0) {
        if (indexHeaderIsPlain(fd, &error))
            indexStore = held ? openIndexStoreAt(heldIndexPath(*held), access, &error)
                              : openIndexStore(fd, access, &error);
        ::close(fd);
        if (indexStore && held)
            indexStore->holdWhileOpen(held);
    }
    if (!indexStore) {
        if (madeIndexFile)
            folder.removeIndexFiles();
        VLOG_ERROR(QStringLiteral("Vault Error: Error adding persistent store %1 (%2)")
                       .arg(error.toString(), m_vaultIndexURL));
        return nullptr;
    }
    // Closed while idle (see closeIndexWhenIdle), the index is reached again the same way: through
    // the folder its path leads to then, only when it is the very folder judged at the opening, held
    // while the connection lives.
    const std::optional<platform::FileIdentity> judged = held ? held->identity() : std::nullopt;
    indexStore->setUseEndListener([letGo = m_idleLetGo] { letGo->workEnded(); });
    indexStore->setHeldReopener([path = m_vaultPath, judged]() -> EncryptedStore::HeldReach {
        const platform::ContainedFolder::Ptr again = platform::ContainedFolder::open(path);
        if (!again || !judged || !judged->isOf(again->fd())) {
            VLOG_ERROR(QStringLiteral("Vault Error: the index of %1 is not reached again: the folder is no "
                                      "longer the one opened")
                           .arg(path));
            return {};
        }
        const vault::VaultFolder reached(again, path);
        const int file = reached.indexSideFilesAreRegular() ? reached.openIndexFile() : -1;
        if (file < 0)
            return {};
        ::close(file); // checked: a regular file, not a link
        return {heldIndexPath(*again), again};
    });
    return store::Context::makeRoot(indexStore, QStringLiteral("Vault index"));
}

std::optional<QByteArray> VQVault::readKeyFile() const
{
    return folderOnDisk().readKeyFile();
}

std::optional<crypto::SecureBytes> VQVault::unlockKey(const QString &password)
{
    const VQKeysMaster keysMaster;
    // The key record wins over "one" when the two differ.
    if (const std::optional<VQFileRecordValues> keyRecord = fileRecordWithHiddenSubpath(kKeyRecordSubPath))
        return keysMaster.decryptKey(keyRecord->resourceFork, password);
    const std::optional<QByteArray> fileWrap = readKeyFile();
    std::optional<crypto::SecureBytes> key;
    if (fileWrap && !fileWrap->isEmpty())
        key = keysMaster.decryptKey(*fileWrap, password);
    else if (!fileWrap && m_fresh)
        key = keysMaster.generateSecurityKey();
    if (!key)
        return std::nullopt;
    // The record is made (again) from the key found or made.
    const std::optional<QByteArray> wrapped = keysMaster.encryptKey(*key, password);
    if (!wrapped || !saveCryptedKey(*wrapped))
        return std::nullopt;
    return key;
}

bool VQVault::checkPassword(const QString &password) const
{
    const VQKeysMaster keysMaster;
    std::optional<crypto::SecureBytes> unwrapped;
    if (const std::optional<VQFileRecordValues> keyRecord = fileRecordWithHiddenSubpath(kKeyRecordSubPath)) {
        unwrapped = keysMaster.decryptKey(keyRecord->resourceFork, password);
    } else if (const std::optional<QByteArray> fileWrap = readKeyFile(); fileWrap && !fileWrap->isEmpty()) {
        unwrapped = keysMaster.decryptKey(*fileWrap, password);
    }
    return unwrapped && hasKey() && *unwrapped == key();
}

void VQVault::alignKeyFileWithRecord() const
{
    const std::optional<VQFileRecordValues> record = fileRecordWithHiddenSubpath(kKeyRecordSubPath);
    if (!record || record->resourceFork.isEmpty())
        return;
    const vault::VaultFolder folder = folderOnDisk();
    if (folder.hasKeyFile()) {
        // A file that cannot be read (not a regular file, say) is left for the doctor, as it is.
        const std::optional<QByteArray> file = folder.readKeyFile();
        if (!file || *file == record->resourceFork)
            return;
        VLOG_INFO(QStringLiteral("Vault: the key file of %1 is brought in line with the key record")
                      .arg(description()));
    }
    // The record holds the key as well: a failure here only costs the copy.
    platform::Error error;
    if (!folder.writeKeyFile(record->resourceFork, &error))
        VLOG_WARN(
            QStringLiteral("Vault: cant write the key file of %1: %2").arg(description(), error.toString()));
}

void VQVault::checkTheIndexKnowsTheTrees()
{
    // An index that knows no item while the data folder holds hidden trees was lost and made anew
    // (or never written): the trees wait for the doctor, and the data folder is left as it is.
    if (m_fresh)
        return;
    const std::shared_ptr<store::Context> index = context();
    // One row answers it: a count would read every page of the item table.
    std::optional<QList<store::ObjectId>> items;
    index->performAndWait([&] {
        store::FetchRequest anyItem(VQVaultIndexModel::kItemEntity);
        anyItem.fetchLimit = 1;
        items = index->fetchObjectIds(anyItem);
    });
    if (!items || !items->isEmpty() || !folderOnDisk().dataFolderHoldsEntries())
        return;
    VLOG_ERROR(QStringLiteral("Vault Error: the index of %1 knows no item while its data folder holds hidden "
                              "trees; the vault needs treatment")
                   .arg(description()));
    markDamaged();
}

std::optional<VQFileRecordValues> VQVault::fileRecordWithHiddenSubpath(const QString &subPath) const
{
    const std::shared_ptr<store::Context> index = context();
    if (!index)
        return std::nullopt;
    std::optional<VQFileRecordValues> values;
    index->performAndWait([&] {
        store::FetchRequest request = recordRequest(subPath);
        request.fetchLimit = 1;
        const auto found = index->fetch(request);
        if (found && !found->isEmpty())
            values = VQFileRecord(found->first()).values();
    });
    return values;
}

bool VQVault::removeFileRecordsOfRun(const QString &runFolder)
{
    const std::shared_ptr<store::Context> index = context();
    const std::optional<store::FetchRequest> request = VQFileRecord::requestForRunFolders({runFolder});
    if (!index || !request)
        return false;
    platform::Error error;
    bool ok = false;
    qsizetype removed = 0;
    index->performAndWait([&] {
        const std::optional<QList<store::ObjectId>> ids = index->fetchObjectIds(*request, &error);
        if (!ids)
            return;
        index->deleteObjectsWithIds(*ids);
        removed = ids->size();
        ok = index->save(&error);
        if (ok)
            index->forgetObjects(*ids);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Vault Error: the records of the run %1 cannot be removed from %2: %3")
                       .arg(runFolder, description(), error.toString()));
    else if (removed > 0)
        VLOG_INFO(QStringLiteral("Vault: %1 records of the run %2 removed").arg(removed).arg(runFolder));
    return ok;
}

bool VQVault::addFileRecordWithHiddenSubpath(const QString &subPath, const VQFileMetaData &metaData,
                                             platform::Error *error)
{
    const std::shared_ptr<store::Context> index = context();
    const std::shared_ptr<const VQValueCryptor> cryptor = valueCryptor();
    platform::Error failure;
    std::optional<VQFileRecordValues> values;
    if (!index) {
        failure = notOpenError();
    } else if (subPath == kKeyRecordSubPath) {
        // The key record holds only the password-wrapped key, as it is, in its resource fork.
        values = VQFileRecordValues{};
        values->resourceFork = metaData.resourceFork();
    } else if (cryptor) {
        // Any other record is an entry's: every value encrypted, as the items store theirs.
        values = VQFileRecordValues::fromMetaData(metaData, *cryptor, &failure);
    } else {
        failure = platform::Error::app(-1, QStringLiteral("The vault is not open"));
    }
    bool ok = false;
    if (values) {
        index->performAndWait([&] {
            if (VQFileRecord::insertNewFileRecord(subPath, *values, index.get(), &failure).isNull())
                return;
            ok = index->save(&failure);
            if (!ok) {
                // Nothing half-made stays pending for the next save.
                const auto pending = index->fetch(recordRequest(subPath));
                for (store::ManagedObject *object : pending.value_or(QList<store::ManagedObject *>())) {
                    if (object->isInserted())
                        index->deleteObject(object);
                }
            }
        });
    }
    if (!ok)
        VLOG_ERROR(
            QStringLiteral("Error saving file record %1 from vault %2").arg(subPath, failure.toString()));
    platform::setError(error, failure);
    return ok;
}

bool VQVault::saveCryptedKey(const QByteArray &cryptedKey, const QByteArray &pendingMessage)
{
    const std::shared_ptr<store::Context> index = context();
    if (!index) {
        VLOG_ERROR(QStringLiteral("Error updating record inside db %1").arg(notOpenError().toString()));
        return false;
    }
    if (cryptedKey.isEmpty())
        return false;
    bool hadRecord = false;
    bool ok = false;
    platform::Error error;
    index->performAndWait([&] {
        const auto found = index->fetch(recordRequest(kKeyRecordSubPath), &error);
        // A lookup that fails is no sign that the record is missing: a second one is never made.
        hadRecord = !found || !found->isEmpty();
        if (!found || found->isEmpty())
            return;
        VQFileRecord record(found->first());
        const QByteArray previous = record.resourceFork();
        record.setResourceFork(cryptedKey);
        std::function<void()> undoPending = [] {};
        if (!pendingMessage.isEmpty()) {
            const std::optional<std::function<void()>> staged =
                stagePendingRecord(*index, pendingMessage, &error);
            if (!staged) {
                record.setResourceFork(previous);
                return;
            }
            undoPending = *staged;
        }
        ok = index->save(&error);
        // A refused wrap must not reach the index with the next save of anything else.
        if (!ok) {
            record.setResourceFork(previous);
            undoPending();
        }
    });
    if (hadRecord) {
        if (!ok)
            VLOG_ERROR(QStringLiteral("Error updating record inside db %1").arg(error.toString()));
        return ok;
    }
    if (!pendingMessage.isEmpty()) {
        VLOG_ERROR(QStringLiteral("Vault Error: %1 holds no key record to change").arg(description()));
        return false;
    }
    return addFileRecordWithHiddenSubpath(kKeyRecordSubPath,
                                          VQFileMetaData(std::nullopt, {}, cryptedKey, {}));
}

bool VQVault::setNewPassword(const QString &password, const QString &pendingSecret)
{
    const std::shared_ptr<store::Context> index = context();
    std::optional<crypto::SecureBytes> key;
    {
        std::lock_guard lock(m_mutex);
        key = m_key;
    }
    // Without a key (a failed opening) or a wrap there is nothing to write: the stored wraps stay.
    if (!index || !key)
        return false;
    // A folder on the vault's way swapped since the opening: the new wraps go nowhere, and the
    // user is told.
    if (platform::Error placeError; !folderInPlace(&placeError)) {
        VLOG_ERROR(QStringLiteral("Vault Error: the password of %1 is not changed: %2")
                       .arg(description(), placeError.toString()));
        tellFolderReplacedOnce();
        return false;
    }
    const std::optional<QByteArray> wrapped = VQKeysMaster().encryptKey(*key, password);
    if (!wrapped || wrapped->isEmpty())
        return false;
    QByteArray pendingMessage;
    if (!pendingSecret.isEmpty()) {
        const std::shared_ptr<const VQValueCryptor> cryptor = valueCryptor();
        QByteArray plain = pendingSecret.toUtf8();
        const std::optional<QByteArray> message = cryptor ? cryptor->encryptData(plain) : std::nullopt;
        platform::wipe(plain);
        if (!message || message->isEmpty()) {
            VLOG_ERROR(QStringLiteral("Vault Error: the password of %1 is not changed: what the change "
                                      "leaves to finish cannot be encrypted")
                           .arg(description()));
            return false;
        }
        pendingMessage = *message;
    }
    if (!saveCryptedKey(*wrapped, pendingMessage))
        return false;
    platform::Error error;
    if (!folderOnDisk().writeKeyFile(*wrapped, &error))
        VLOG_WARN(
            QStringLiteral("Vault: cant write the key file of %1: %2").arg(description(), error.toString()));
    return true;
}

std::optional<QString> VQVault::pendingSecret() const
{
    const std::optional<VQFileRecordValues> record = fileRecordWithHiddenSubpath(kPendingSecretSubPath);
    const std::shared_ptr<const VQValueCryptor> cryptor = valueCryptor();
    if (!record || !cryptor)
        return std::nullopt;
    platform::Error error;
    std::optional<QByteArray> plain = cryptor->decryptData(record->resourceFork, &error);
    if (!plain) {
        VLOG_ERROR(QStringLiteral("Vault Error: the pending secret of %1 cannot be read: %2")
                       .arg(description(), error.toString()));
        return std::nullopt;
    }
    QString secret = QString::fromUtf8(*plain);
    platform::wipe(*plain);
    return secret;
}

bool VQVault::clearPendingSecret()
{
    const std::shared_ptr<store::Context> index = context();
    if (!index)
        return false;
    platform::Error error;
    bool ok = false;
    index->performAndWait([&] {
        const std::optional<QList<store::ObjectId>> ids =
            index->fetchObjectIds(recordRequest(kPendingSecretSubPath), &error);
        if (!ids)
            return;
        if (ids->isEmpty()) {
            ok = true;
            return;
        }
        index->deleteObjectsWithIds(*ids);
        ok = index->save(&error);
        if (ok)
            index->forgetObjects(*ids);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Vault Error: the pending secret of %1 cannot be removed: %2")
                       .arg(description(), error.toString()));
    return ok;
}

bool VQVault::letGoIfIdle()
{
    const std::shared_ptr<store::Context> index = context();
    const std::shared_ptr<EncryptedStore> indexStore = index ? index->store() : nullptr;
    if (!indexStore || m_loading.load() || isBusy())
        return false;
    // suspend() refuses a store at work (a use under way, a transaction open).
    if (!indexStore->isSuspended() && !indexStore->suspend())
        return false;
    m_indexUsesSeen = indexStore->useCount();
    releaseFolder(true);
    return true;
}

bool VQVault::closeIndexWhenIdle()
{
    const std::shared_ptr<store::Context> index = context();
    const std::shared_ptr<EncryptedStore> indexStore = index ? index->store() : nullptr;
    if (!indexStore)
        return false;
    const quint64 uses = indexStore->useCount();
    const quint64 seen = m_indexUsesSeen.exchange(uses);
    if (indexStore->isSuspended()) {
        releaseFolder(true);
        return true;
    }
    if (uses != seen || isBusy())
        return false;
    // The folder is let go with the connection; the next use reaches it again by the path, and
    // takes it only when it is the folder judged at the opening.
    if (!indexStore->suspend())
        return false;
    releaseFolder(true);
    return true;
}
