/*
 * Makes, opens, loads and unloads a vault folder on disk. Creation builds the vault under an
 * unfinished name held by descriptor: it opens and unloads it there to write the key and index,
 * flushes it, places it under a free name and opens the placed folder. Loading reads the encrypted
 * index in pieces and builds items and groups. The lists change only on the main thread, between
 * willChange and didChange. The folder judged at opening is remembered by identity, so later work
 * refuses a folder found in its place. m_mutex guards the lists, key and context; m_folderMutex
 * guards the held folder and its identity; a file-wide mutex guards the default vault.
 */
#include "vault/VQVault.h"

#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/UniqueDirectory.h"
#include "platform/volumes/Volumes.h"
#include "shared/Localization.h"
#include "shared/StringAdditions.h"
#include "shared/VQAlertManager.h"
#include "store/Context.h"
#include "vault/IdleLetGo.h"
#include "vault/VQHideOperation.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VaultFolder.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/IndexContextSave.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"
#include "vault/transfers/VQTransferRecovery.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

// These names are joined to the vault path by makeForPath. kDataFolderName and kTempFolderName are
// also the own-folder names opened through descriptors and passed to the eraser.
const QString VQVault::kDataFolderName = QStringLiteral("Radezuza");
const QString VQVault::kIndexFileName = QStringLiteral("tabula");
const QString VQVault::kKeyFileName = QStringLiteral("one");
const QString VQVault::kTempFolderName = QStringLiteral(".vvault_temp");
const QString VQVault::kVaultExtension = QStringLiteral("vvault");
const QString VQVault::kKeyRecordSubPath = QStringLiteral("tabula");
const QString VQVault::kPendingSecretSubPath = QStringLiteral("tabula-pending");

namespace {

// Guards sDefaultVault. Every default-vault accessor takes it; unloadDefaultVault releases it
// before unloading.
std::mutex sDefaultVaultMutex;

// Errors in this domain with code 1 are the ones isFolderReplacedError recognises.
constexpr char kFolderReplacedDomain[] = "velmo.vault.replaced";
VQVault::Ptr sDefaultVault;

} // namespace

// --- making and the primary vault ---

VQVault::Ptr VQVault::makeForPath(const QString &path)
{
    // Each vault made here has its paths derived from the one path. No volume path is set, no
    // folder is held and nothing is opened.
    Ptr vault(new VQVault());
    vault->m_idleLetGo = std::make_shared<vault::IdleLetGo>(vault);
    vault->m_vaultPath = path;
    vault->m_vaultDataURL = platform::paths::join(path, kDataFolderName);
    vault->m_vaultIndexURL = platform::paths::join(path, kIndexFileName);
    vault->m_tempStorageURL = platform::paths::join(path, kTempFolderName);
    return vault;
}

VQVault::Ptr VQVault::initWithURL(const QString &path)
{
    if (path.isEmpty() || !platform::entryExistsAtPath(path))
        return nullptr;
    Ptr vault = makeForPath(path);
    vault->m_volumePath = platform::Volumes().volumePathForPath(path);
    // Write access is checked on the vault folder path itself. A vault that cannot be written is
    // never returned.
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        VLOG_ERROR(
            QStringLiteral("Can't open vault %1 because index is read only").arg(vault->m_vaultIndexURL));
        return nullptr;
    }
    return vault;
}

vault::VaultFolder VQVault::folderOnDisk() const
{
    // There are three cases. A held folder is used at once. A vault never judged is reached by
    // path. A judged vault whose folder was let go reaches a folder only through openVaultFolder,
    // which refuses a different folder at the path.
    bool judged = false;
    {
        std::lock_guard lock(m_folderMutex);
        if (m_heldFolder)
            return vault::VaultFolder(m_heldFolder, m_vaultPath);
        judged = m_judgedIdentity.has_value();
    }
    if (!judged)
        return vault::VaultFolder(m_vaultPath);
    // Let go while idle: taken again only when it is the folder judged; else nothing is reached.
    const platform::ContainedFolder::Ptr again = openVaultFolder();
    // A VaultFolder on an empty path reaches nothing.
    return again ? vault::VaultFolder(again, m_vaultPath) : vault::VaultFolder(QString());
}

std::shared_ptr<const platform::ContainedFolder> VQVault::heldFolder() const
{
    std::lock_guard lock(m_folderMutex);
    return m_heldFolder;
}

void VQVault::holdFolder(std::shared_ptr<const platform::ContainedFolder> folder)
{
    // The identity is read outside the lock. Holding a folder also makes it the judged one; a null
    // folder clears the judgment.
    const std::optional<platform::FileIdentity> identity = folder ? folder->identity() : std::nullopt;
    std::lock_guard lock(m_folderMutex);
    m_heldFolder = std::move(folder);
    m_judgedIdentity = identity;
}

void VQVault::releaseFolder(bool keepIdentity)
{
    std::lock_guard lock(m_folderMutex);
    m_heldFolder.reset();
    // With keepIdentity, the folder is let go but stays judged, so a reopening still refuses a
    // replacement. Without it, the vault forgets the folder, and a replacement may be told about
    // again.
    if (!keepIdentity) {
        m_judgedIdentity.reset();
        m_toldReplaced = false;
    }
}

VQVault::~VQVault()
{
    // Items outlive the vault when others hold them, so each is told to stop calling it.
    for (const VQItem::Ptr &item : std::as_const(m_itemsStorage))
        item->unregisterHiddenStateListener(this);
}

VQVault::Ptr VQVault::createVaultAtURL(const QString &path, const QString &password,
                                       VQVaultDelegate *delegate, bool overwrite, platform::Error *error)
{
    // Trailing separators are cut so that the last component is the name. For example,
    // "/a/b/My.vvault/" gives parent "/a/b" and name "My.vvault"; a bare "My.vvault" gets parent
    // ".".
    const QString trimmed = platform::paths::withoutTrailingSeparators(path);
    QString parentPath = platform::paths::parent(trimmed);
    if (parentPath.isEmpty())
        parentPath = QStringLiteral(".");
    platform::Error folderError;
    const std::optional<QStringList> madeParents =
        vault::VaultFolder::makeMissingFolders(parentPath, &folderError);
    // The parent as the caller named it, links on the way included; below it, only descriptors.
    const platform::ContainedFolder::Ptr parent =
        madeParents ? platform::ContainedFolder::open(parentPath, &folderError) : nullptr;
    if (!parent) {
        // Parent folders this call made are removed again when the parent cannot be held.
        if (madeParents)
            vault::VaultFolder::removeMadeFolders(*madeParents);
        folderNotMade(folderError, error);
        return nullptr;
    }
    // linksOnTheWay is true because the parent was reached by a path that may pass through links.
    // The folders made here go along, so that a later failure removes them too.
    return createInFolder(parent, parentPath, platform::paths::lastComponent(trimmed), true, *madeParents,
                          password, delegate, overwrite, error, {});
}

VQVault::Ptr VQVault::createVaultInFolder(const std::shared_ptr<const platform::ContainedFolder> &parent,
                                          const QString &name, const QString &password,
                                          VQVaultDelegate *delegate, bool overwrite, platform::Error *error,
                                          const std::function<void(const char *step)> &step)
{
    const QString parentPath = parent ? parent->currentPath() : QString();
    // A held parent whose current path cannot be found anymore gets ENOENT. This path sets the
    // error without showing an alert.
    if (parentPath.isEmpty()) {
        const platform::Error gone = platform::Error::fromErrno(ENOENT, platform::FileAccess::Write,
                                                                parent ? parent->path() : QString());
        VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(gone.toString()));
        platform::setError(error, gone);
        return nullptr;
    }
    return createInFolder(parent, parentPath, name, false, {}, password, delegate, overwrite, error, step);
}

VQVault::Ptr VQVault::createInFolder(const std::shared_ptr<const platform::ContainedFolder> &parent,
                                     const QString &parentPath, const QString &wanted, bool linksOnTheWay,
                                     const QStringList &madeParents, const QString &password,
                                     VQVaultDelegate *delegate, bool overwrite, platform::Error *error,
                                     const std::function<void(const char *step)> &step)
{
    // reach reports each stage the creation gets through, if the caller gave a step callback.
    const auto reach = [&step](const char *reached) {
        if (step)
            step(reached);
    };
    // The first alternative name carries "-2". newVaultName advances the counter past each taken
    // name, and placeVault goes on from where it stopped.
    unsigned long counter = 2;
    const std::optional<QString> name = newVaultName(*parent, parentPath, wanted, overwrite, &counter, error);
    if (!name) {
        vault::VaultFolder::removeMadeFolders(madeParents);
        return nullptr;
    }
    vault::VaultFolder folder(parent, parentPath, *name, linksOnTheWay);
    folder.adoptMadeParents(madeParents);
    platform::Error folderError;
    // From here on, removeMade takes away the new folder and any parents this creation made.
    if (!folder.makeFolder(&folderError)) {
        folder.removeMade();
        folderNotMade(folderError, error);
        return nullptr;
    }
    reach(kCreationStepFolderMade);
    bool built = buildVault(folder, password, error);
    if (built) {
        reach(kCreationStepOpened);
        platform::Error flushError;
        built = folder.flushMade(&flushError);
        if (!built) {
            VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(flushError.toString()));
            platform::setError(error, flushError);
        }
    }
    if (built) {
        reach(kCreationStepFlushed);
        // An old entry is removed only after the new vault is built and flushed, and never if it
        // holds a vault (see removeReplaced).
        built = (!overwrite || removeReplaced(*parent, *name, error)) &&
                placeVault(folder, overwrite, counter, error);
    }
    Ptr vault;
    if (built) {
        reach(kCreationStepPlaced);
        // The place recorded for the vault must still lead to the folder that was built.
        if (folder.pathLeadsToMadeFolder(error))
            vault = openPlacedVault(folder, password, error);
    }
    if (!vault) {
        // Nothing half-made stays: the folders this creation made go, with what is in them.
        folder.removeMade();
        return nullptr;
    }
    // Marked loaded here without loadWithDelegate, so a later loadWithDelegate returns at once.
    vault->m_delegate = delegate;
    vault->m_loaded = true;
    return vault;
}

bool VQVault::removeReplaced(const platform::ContainedFolder &parent, const QString &name,
                             platform::Error *error)
{
    const QByteArray entry = QFile::encodeName(name);
    // Nothing at the name means there is nothing to replace.
    if (!platform::statusBeneath(parent.fd(), entry))
        return true;
    // Looked at again: what stands there now is replaced, and a vault never is.
    if (vault::VaultFolder::holdsVault(parent.descriptorPathOf(entry))) {
        const platform::Error holds = holdsVaultError(name);
        VLOG_ERROR(QStringLiteral("Vault Error: cant overwrite old vault %1").arg(holds.toString()));
        platform::setError(error, holds);
        return false;
    }
    platform::Error removeError;
    if (!VQPlainEraser::removeEntryInFolder(parent, entry, &removeError)) {
        VLOG_ERROR(QStringLiteral("Vault Error: cant overwrite old vault %1").arg(removeError.toString()));
        platform::setError(error, removeError);
        return false;
    }
    return true;
}

bool VQVault::placeVault(vault::VaultFolder &folder, bool overwrite, unsigned long counter,
                         platform::Error *error)
{
    // A name taken meanwhile: the next free one, as the name was picked; an overwrite gives up.
    const auto nextName = [&](const QString &taken) -> std::optional<QString> {
        if (overwrite || counter > 99)
            return std::nullopt;
        return nextVaultName(taken, counter++);
    };
    platform::Error placeError;
    if (folder.placeMade(nextName, &placeError))
        return true;
    VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(placeError.toString()));
    platform::setError(error, placeError);
    return false;
}

void VQVault::folderNotMade(const platform::Error &folderError, platform::Error *error)
{
    VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(folderError.toString()));
    // With an error out-parameter, the caller reports the failure. Without one, a critical alert
    // shows it.
    if (error) {
        *error = folderError;
        return;
    }
    shared::AlertDescription alert(shared::AlertAtLock::GivesWayShownAgain);
    alert.style = shared::AlertStyle::Critical;
    alert.messageText = folderError.description();
    alert.defaultButton = shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "OK"));
    VQAlertManager::runAlert(alert);
}

QString VQVault::nextVaultName(const QString &candidate, unsigned long counter)
{
    // The candidate's extension is dropped and the vault extension always added. For example,
    // "Notes.vvault" with 2 gives "Notes-2.vvault", and "Notes.txt" with 2 gives "Notes-2.vvault".
    return platform::paths::deletingExtension(candidate) + QString::asprintf("-%lu.", counter) +
           kVaultExtension;
}

platform::Error VQVault::holdsVaultError(const QString &name)
{
    // Carries EEXIST and the file-exists code, with the name filled into the message.
    return platform::Error(QString::fromLatin1(platform::kFileErrorDomain),
                           platform::ErrorCode::FileWriteFileExists,
                           shared::formatWithArguments(
                               shared::localizedString(QT_TRANSLATE_NOOP(
                                   "Localizable", "\"%@\" holds a vault already. Open that vault instead, "
                                                  "or choose another place for the new one.")),
                               {name}),
                           EEXIST);
}

std::optional<QString> VQVault::newVaultName(const platform::ContainedFolder &parent,
                                             const QString &parentPath, const QString &wanted, bool overwrite,
                                             unsigned long *counter, platform::Error *error)
{
    // Every look goes through the held folder: a link is an entry like any other, never followed.
    const auto exists = [&parent](const QString &name) {
        // AT_SYMLINK_NOFOLLOW makes a link count as a taken name, whatever it points to.
        struct stat status = {};
        return ::fstatat(parent.fd(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    };
    QString candidate = wanted;
    // With overwrite, the wanted name is kept unless a vault is already there. No counter is used.
    if (overwrite) {
        // A creation never takes the place of a vault: the old one, with every file hidden in it,
        // would be gone. What else is there is removed once the new vault is built.
        if (exists(candidate) &&
            vault::VaultFolder::holdsVault(parent.descriptorPathOf(QFile::encodeName(candidate)))) {
            const platform::Error holds = holdsVaultError(candidate);
            VLOG_ERROR(QStringLiteral("Vault Error: cant overwrite old vault %1").arg(holds.toString()));
            platform::setError(error, holds);
            return std::nullopt;
        }
        return candidate;
    }
    // Tries counters up to 99. If the last candidate is still taken, the check below refuses.
    for (; exists(candidate) && *counter <= 99; ++*counter)
        candidate = nextVaultName(candidate, *counter);
    if (exists(candidate)) {
        // Every name is taken: never create a vault inside a folder that exists already.
        const platform::Error taken = platform::Error::fromErrno(
            EEXIST, platform::FileAccess::Write, platform::paths::join(parentPath, candidate));
        VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(taken.toString()));
        platform::setError(error, taken);
        return std::nullopt;
    }
    return candidate;
}

bool VQVault::buildVault(vault::VaultFolder &folder, const QString &password, platform::Error *error)
{
    platform::Error innerError;
    if (!folder.makeInnerFolders(&innerError)) {
        VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(innerError.toString()));
        platform::setError(error, innerError);
        return false;
    }
    // Built under its unfinished name, through the held folder: whatever becomes of the path, the key
    // and the index go nowhere else.
    Ptr builder = makeForPath(folder.madePath());
    builder->holdFolder(folder.made());
    builder->m_fresh = true;
    const bool opened = builder->openWithPassword(password);
    // The index is closed again (its journal gone) before the folder is flushed and renamed.
    const bool saved = builder->unload();
    // The builder is dropped before the caller flushes and renames, so nothing of it still holds
    // the folder open.
    builder.reset();
    if (!opened || !saved) {
        // The reason is in the log lines of the opening.
        platform::setError(error, platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                       folder.madePath() +
                                                           QStringLiteral(": the vault's index and key could "
                                                                          "not be written")));
        return false;
    }
    return true;
}

VQVault::Ptr VQVault::openPlacedVault(const vault::VaultFolder &folder, const QString &password,
                                      platform::Error *error)
{
    Ptr vault = makeForPath(folder.path());
    vault->m_volumePath = platform::Volumes().volumePathForPath(folder.path());
    // The folder built and judged is the one the vault keeps for as long as it is loaded, named by
    // the place it was renamed into.
    platform::Error heldError;
    // The descriptor of the folder that was built is kept and named by the placed path. Nothing is
    // opened by that path.
    platform::ContainedFolder::Ptr placed = folder.made()->reopenedAs(folder.path(), &heldError);
    if (!placed) {
        platform::setError(error, heldError);
        return nullptr;
    }
    vault->holdFolder(std::move(placed));
    vault->m_fresh = true;
    const bool opened = vault->openWithPassword(password);
    if (!opened) {
        // Forgets the identity, so this failed vault keeps no judgment of the folder.
        vault->releaseFolder(false);
        platform::setError(error, platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                       folder.path() + QStringLiteral(": the new vault could "
                                                                                      "not be opened")));
        return nullptr;
    }
    return vault;
}

VQVault::Ptr VQVault::createDefaultVaultAtURL(const QString &path, const QString &password,
                                              VQVaultDelegate *delegate, platform::Error *error)
{
    // An existing default is returned as it is, and the password and path are ignored. A failed
    // creation leaves the default null.
    std::lock_guard lock(sDefaultVaultMutex);
    if (sDefaultVault)
        return sDefaultVault;
    // Creation with overwrite set: what stands at the path is replaced unless it holds a vault.
    sDefaultVault = createVaultAtURL(path, password, delegate, true, error);
    return sDefaultVault;
}

VQVault::Ptr
VQVault::createDefaultVaultInFolder(const std::shared_ptr<const platform::ContainedFolder> &parent,
                                    const QString &name, const QString &password, VQVaultDelegate *delegate,
                                    platform::Error *error, const std::function<void(const char *step)> &step)
{
    std::lock_guard lock(sDefaultVaultMutex);
    if (sDefaultVault)
        return sDefaultVault;
    sDefaultVault = createVaultInFolder(parent, name, password, delegate, true, error, step);
    return sDefaultVault;
}

VQVault::Ptr VQVault::initDefaultVaultWithURL(const QString &path)
{
    std::lock_guard lock(sDefaultVaultMutex);
    // Unlike the create calls, this returns null when a default exists already, rather than that
    // vault.
    if (sDefaultVault)
        return nullptr;
    sDefaultVault = initWithURL(path);
    return sDefaultVault;
}

VQVault::Ptr VQVault::defaultVault()
{
    std::lock_guard lock(sDefaultVaultMutex);
    return sDefaultVault;
}

VQVault::Ptr VQVault::vaultAtURL(const QString &path)
{
    return initWithURL(path);
}

void VQVault::unloadDefaultVault()
{
    Ptr vault;
    {
        std::lock_guard lock(sDefaultVaultMutex);
        // Moved out under the lock and unloaded after the lock is released, so other default-vault
        // calls do not wait for the index to be saved.
        vault = std::move(sDefaultVault);
        sDefaultVault.reset();
    }
    if (vault)
        vault->unload();
}

bool VQVault::isDefault() const
{
    std::lock_guard lock(sDefaultVaultMutex);
    return sDefaultVault.get() == this;
}

// --- loading and unloading ---

bool VQVault::openWithPassword(const QString &password, VQVaultDelegate *delegate)
{
    // Loading runs only when opening succeeded; opening supplies the context and cryptor that
    // loading needs.
    return openWithPassword(password) && loadWithDelegate(delegate);
}

bool VQVault::loadWithDelegate(VQVaultDelegate *delegate)
{
    if (m_loaded)
        return true;
    const std::shared_ptr<store::Context> index = context();
    const std::shared_ptr<const VQValueCryptor> cryptor = valueCryptor();
    // Both come from the opening. A vault never opened, or already unloaded, cannot load.
    if (!index || !cryptor) {
        VLOG_ERROR(QStringLiteral("Vault Error: cant load vault %1 without context").arg(description()));
        return false;
    }
    m_delegate = delegate;

    StoredContents stored = fetchStoredContents(*index, *cryptor);
    // A record that cannot be read is left out with a log line and the vault is marked as needing
    // treatment: the rest of the vault stays reachable and the record itself stays in the index.
    bool complete = !stored.itemsFailed && !stored.groupsFailed && stored.unreadableItems == 0;
    // Ungrouped items are taken first, then each group with its own items. A group whose record
    // cannot be made gives its items to the vault on their own.
    takeLoadedItems(makeItems(stored.items, stored.ungroupedItems, index, cryptor));
    for (const store::ObjectId &id : std::as_const(stored.groupIds)) {
        QList<VQItem::Ptr> items = makeItems(stored.items, stored.groupedItems.value(id), index, cryptor);
        if (const VQCategory::Ptr group = makeStoredGroup(id, items, index, cryptor, &complete))
            takeLoadedGroup(group);
        else
            takeLoadedItems(items);
    }
    // What the load made of the rows' values goes now.
    stored.items = {};
    finishLoading(complete);
    return true;
}

void VQVault::finishLoading(bool complete)
{
    m_loaded = true;
    m_doctor = VQVaultDoctorInterface::makeForVault(this);
    // Runs cut short by a crash are finished or undone before anything else touches the items.
    const bool transfersSettled = VQTransferRecovery::recoverVault(*this);
    // Damage found here stays marked even when a later health check finds nothing (see
    // takeHealthCheck).
    if (!complete || !transfersSettled)
        markDamaged();
}

VQVault::LoadStart VQVault::readLoadStart(store::Context &index) const
{
    LoadStart start;
    // All group ids are read at once. For items, only the single highest-sorted id is read, which
    // bounds the pieces read afterwards. A failed fetch is flagged and leaves an empty list or a
    // null last item.
    index.performAndWait([&] {
        const auto groups = index.fetchObjectIds(store::FetchRequest(VQVaultIndexModel::kCategoryEntity));
        start.groupsFailed = !groups;
        start.groupIds = groups.value_or(QList<store::ObjectId>());
        store::FetchRequest last(VQVaultIndexModel::kItemEntity);
        last.sortDescriptors = {store::SortDescriptor{QString(), false}};
        last.fetchLimit = 1;
        const auto ids = index.fetchObjectIds(last);
        start.itemsFailed = !ids;
        if (ids && !ids->isEmpty())
            start.lastItem = ids->constFirst();
    });
    return start;
}

VQVault::StoredPiece VQVault::readStoredPiece(store::Context &index, const VQValueCryptor &cryptor,
                                              const store::ObjectId &after, const store::ObjectId &lastItem,
                                              int rows) const
{
    // A piece spans at most so many row ids per row wanted, so that a read that must look at unsaved
    // changes (it then reads every row of its span) stays small where rows were removed.
    constexpr qint64 kSpanPerRow = 8;
    using store::Expression;
    using store::Predicate;
    StoredPiece piece;
    // With no item in the index, there is nothing to read and the piece is empty.
    if (lastItem.isNull())
        return piece;
    rows = std::max(rows, 1);
    // A span covers ids above `after` up to `until`. For example, with after 100, 500 rows and
    // last item 50000, from is 100 and end is 4100. An overflowing sum, or an end past the last
    // item, is clamped to the last item's id.
    const qint64 from = after.isNull() ? 0 : after.rowId();
    // Ids are the file's own numbers, any of them up to the largest there is: the span ends at the
    // last item rather than past it.
    qint64 end = 0;
    if (__builtin_add_overflow(from, rows * kSpanPerRow, &end) || end > lastItem.rowId())
        end = lastItem.rowId();
    const store::ObjectId until(lastItem.entity(), end, lastItem.storeId());
    // Where the next piece starts when the span holds no row at all: just before the next row there
    // is, however far, so that ids far apart cost a read each and not one per span between them.
    std::optional<qint64> skipTo;
    std::vector<std::pair<store::ObjectId, store::Row>> itemRows;
    QHash<store::ObjectId, store::Row> rootRows;
    itemRows.reserve(size_t(rows));
    index.performAndWait([&] {
        store::FetchRequest request(VQVaultIndexModel::kItemEntity);
        request.propertiesToFetch = vault::storedItemProperties();
        request.sortDescriptors = {store::SortDescriptor{QString(), true}};
        request.fetchLimit = rows;
        QList<Predicate> range{Predicate::comparison(Expression::self(), Predicate::Operator::LessThanOrEqual,
                                                     Expression::constant(QVariant::fromValue(until)))};
        if (!after.isNull())
            range.append(Predicate::comparison(Expression::self(), Predicate::Operator::GreaterThan,
                                               Expression::constant(QVariant::fromValue(after))));
        request.predicate = Predicate::andOf(range);
        piece.failed = !index.visitRows(request, [&](const store::ObjectId &id, const store::Row &row) {
            itemRows.emplace_back(id, row);
        });
        // An empty span with items beyond it looks up the next id. For example, with an empty span
        // ending at 4100 and the next id at 90000, skipTo is 89999 and the following piece reads
        // 90000 first.
        if (itemRows.empty() && !piece.failed && end < lastItem.rowId()) {
            store::FetchRequest next(VQVaultIndexModel::kItemEntity);
            next.sortDescriptors = {store::SortDescriptor{QString(), true}};
            next.fetchLimit = 1;
            next.predicate = Predicate::comparison(Expression::self(), Predicate::Operator::GreaterThan,
                                                   Expression::constant(QVariant::fromValue(until)));
            const std::optional<QList<store::ObjectId>> ids = index.fetchObjectIds(next);
            piece.failed = !ids;
            // None left (removed meanwhile): the piece is the last.
            if (ids)
                skipTo = ids->isEmpty() ? lastItem.rowId() : ids->constFirst().rowId() - 1; // above `end`
        }
        QVariantList roots;
        for (const auto &[id, row] : itemRows) {
            if (const store::ObjectId root = vault::storedItemRoot(row); !root.isNull())
                roots.append(QVariant::fromValue(root));
        }
        if (roots.isEmpty())
            return;
        store::FetchRequest rootRequest(VQVaultIndexModel::kFileRecordEntity);
        rootRequest.predicate =
            Predicate::comparison(Expression::self(), Predicate::Operator::In, Expression::constant(roots));
        rootRequest.propertiesToFetch = vault::storedRootProperties();
        rootRows.reserve(roots.size());
        piece.failed = !index.visitRows(rootRequest, [&](const store::ObjectId &id, const store::Row &row) {
            rootRows.insert(id, row);
        }) || piece.failed;
    });
    // The index is free again: the values are decrypted while others use it.
    const QString vaultText = description();
    VQValueReader reader(cryptor);
    piece.items.reserve(itemRows.size());
    for (const auto &[id, row] : itemRows) {
        std::optional<vault::StoredItemValues> values = vault::readStoredItem(id, row, reader, m_volumePath);
        // An unreadable row is counted and skipped, so the rest of the piece still loads.
        if (!values) {
            VLOG_ERROR(QStringLiteral("Vault Error: item %1 of %2 cannot be loaded; left out")
                           .arg(id.toString(), vaultText));
            ++piece.unreadable;
            continue;
        }
        // An item whose root row was not read keeps only its own values.
        if (const auto root = rootRows.constFind(values->rootRecord); root != rootRows.constEnd())
            vault::readStoredRoot(root.value(), reader, &*values);
        piece.items.push_back(std::move(*values));
    }
    // A full piece continues after its last row. A short piece continues at skipTo if one was
    // found, or else after `until`.
    piece.next = qsizetype(itemRows.size()) == rows ? itemRows.back().first
                 : skipTo ? store::ObjectId(lastItem.entity(), *skipTo, lastItem.storeId())
                          : until;
    // A failure stops further pieces, and so does reaching the last item.
    piece.done = piece.failed || piece.next.rowId() >= lastItem.rowId();
    return piece;
}

VQVault::StoredContents VQVault::fetchStoredContents(store::Context &index,
                                                     const VQValueCryptor &cryptor) const
{
    StoredContents stored;
    const LoadStart start = readLoadStart(index);
    stored.groupIds = start.groupIds;
    stored.groupsFailed = start.groupsFailed;
    stored.itemsFailed = start.itemsFailed;
    std::vector<vault::StoredItemValues> &items = stored.items;
    // Pieces are read until one reports done. An index with no items reads none.
    for (store::ObjectId after; !start.lastItem.isNull();) {
        StoredPiece piece = readStoredPiece(index, cryptor, after, start.lastItem, kRowsPerPiece);
        stored.unreadableItems += piece.unreadable;
        stored.itemsFailed = stored.itemsFailed || piece.failed;
        std::move(piece.items.begin(), piece.items.end(), std::back_inserter(items));
        if (piece.done)
            break;
        after = piece.next;
    }

    // Grouped items come with their group; one whose group is not there is loaded on its own
    // rather than lost from sight.
    const QSet<store::ObjectId> groupSet(stored.groupIds.cbegin(), stored.groupIds.cend());
    // Items are recorded by their position in `items`, and each position goes to exactly one list.
    // An item naming a group that was not fetched counts as ungrouped.
    for (qsizetype i = 0; i < qsizetype(items.size()); ++i) {
        const store::ObjectId &group = items[size_t(i)].group;
        if (!group.isNull() && groupSet.contains(group))
            stored.groupedItems[group].append(i);
        else
            stored.ungroupedItems.append(i);
    }
    logLoadFailures(stored.itemsFailed, stored.groupsFailed);
    return stored;
}

void VQVault::logLoadFailures(bool itemsFailed, bool groupsFailed)
{
    if (itemsFailed)
        VLOG_WARN(QStringLiteral("Warning: load items from db failed."));
    if (groupsFailed)
        VLOG_WARN(QStringLiteral("Warning: load categories from db failed."));
}

QList<VQItem::Ptr> VQVault::makeItems(std::vector<vault::StoredItemValues> &values,
                                      const QList<qsizetype> &positions,
                                      const std::shared_ptr<store::Context> &index,
                                      const std::shared_ptr<const VQValueCryptor> &cryptor)
{
    QList<VQItem::Ptr> items;
    items.reserve(positions.size());
    for (const qsizetype position : positions) {
        // Each position's values are moved out once. A null result from the factory is left out.
        if (VQItem::Ptr item = VQItem::itemWithStoredValues(std::move(values[size_t(position)]), index, this,
                                                            m_volumePath, cryptor))
            items.append(std::move(item));
    }
    return items;
}

VQCategory::Ptr VQVault::makeStoredGroup(const store::ObjectId &id, const QList<VQItem::Ptr> &items,
                                         const std::shared_ptr<store::Context> &index,
                                         const std::shared_ptr<const VQValueCryptor> &cryptor, bool *complete)
{
    VQCategory::Ptr group = VQCategory::categoryWithManagedObjectID(id, this, index, cryptor, items);
    // A group whose record cannot be read leaves its items in sight without it.
    if (!group)
        *complete = false;
    return group;
}

void VQVault::takeLoadedItems(const QList<VQItem::Ptr> &items)
{
    // Hidden items are attached but not counted. The count changes once per batch, and the items
    // are appended in one main-thread change.
    qint64 visible = 0;
    for (const VQItem::Ptr &item : items) {
        attachItem(item);
        if (!item->isHidden())
            ++visible;
    }
    if (visible)
        changeCount(visible);
    appendItems(items);
}

void VQVault::takeLoadedGroup(const VQCategory::Ptr &group)
{
    // The group's own count of unhidden items is added, and the group is appended before its
    // items.
    if (const quint64 count = group->unhiddenItemsCount())
        changeCount(qint64(count));
    appendCategory(group);
    appendItems(group->items());
}

void VQVault::healthCheck()
{
    // Without a doctor, nothing is reported as corrupted, but damage found earlier still holds.
    takeHealthCheck(m_doctor ? m_doctor->vaultIsCorrupted() : false);
}

void VQVault::takeHealthCheck(bool corrupted)
{
    // Damage found when opening or loading is not the doctor's to forget: it stays until treated.
    const bool needed = corrupted || m_damageFound.load();
    m_needTreatment = needed;
    if (!needed)
        VLOG_INFO(QStringLiteral("Vault is healthy."));
}

// Clears both flags: only treatment forgets damage found on loading.
void VQVault::markTreated()
{
    m_damageFound = false;
    m_needTreatment = false;
}

void VQVault::markDamaged()
{
    m_damageFound = true;
    m_needTreatment = true;
}

bool VQVault::unload()
{
    std::shared_ptr<store::Context> index;
    QList<VQItem::Ptr> items;
    {
        // Everything is taken out under the lock, so other threads find the vault empty and closed
        // from here on.
        std::lock_guard lock(m_mutex);
        items = std::move(m_itemsStorage);
        m_itemsStorage = {};
        m_categoriesStorage = {};
        m_key.reset();
        index = std::move(m_context);
        m_context.reset();
    }
    // Listeners are unregistered outside the lock, on the items taken out above.
    for (const VQItem::Ptr &item : std::as_const(items))
        item->unregisterHiddenStateListener(this);
    bool saved = true;
    if (index) {
        // What items and groups pushed into the index and not yet written is written now.
        platform::Error error;
        // The index is saved before it is detached. A failed save is logged and returned, but
        // unloading goes on.
        saved = vault::saveIndexContext(*index, &error);
        if (!saved)
            VLOG_WARN(
                QStringLiteral("Failed to save DB %1 error: %2").arg(m_vaultIndexURL, error.toString()));
        index->detachStore();
    }
    m_loaded = false;
    releaseFolder(false);
    // The items are released only after the index is detached and the folder let go.
    items.clear();
    platform::giveBackFreedMemorySoon();
    // True when there was no index to save.
    return saved;
}

bool VQVault::isBusy() const
{
    // Works on a copy of the list, so the lock is not held while each item is asked.
    for (const VQItem::Ptr &item : items()) {
        if (item->locked())
            return true;
    }
    return false;
}

void VQVault::setLetGoWhenIdle(bool letGo)
{
    m_idleLetGo->setEnabled(letGo);
}

bool VQVault::letsGoWhenIdle() const
{
    return m_idleLetGo->isEnabled();
}

void VQVault::workEnded()
{
    m_idleLetGo->workEnded();
}

bool VQVault::hasKey() const
{
    std::lock_guard lock(m_mutex);
    return m_key.has_value();
}

crypto::SecureBytes VQVault::key() const
{
    std::lock_guard lock(m_mutex);
    // Returns empty bytes when no key is held.
    return m_key.value_or(crypto::SecureBytes());
}

std::shared_ptr<store::Context> VQVault::context() const
{
    std::lock_guard lock(m_mutex);
    return m_context;
}

std::shared_ptr<const VQValueCryptor> VQVault::valueCryptor() const
{
    std::lock_guard lock(m_mutex);
    return m_valueCryptor;
}

// --- temporary places ---

std::shared_ptr<const platform::ContainedFolder> VQVault::openVaultFolder(platform::Error *error) const
{
    std::optional<platform::FileIdentity> judged;
    {
        std::lock_guard lock(m_folderMutex);
        // A held folder is used without looking at the path again.
        if (m_heldFolder)
            return m_heldFolder;
        judged = m_judgedIdentity;
    }
    platform::ContainedFolder::Ptr folder = platform::ContainedFolder::open(m_vaultPath, error);
    // A folder that cannot be opened is returned as null with the open error. A vault never judged
    // accepts whatever opens at the path.
    if (!folder || !judged)
        return folder;
    // The folder now at the path must be the one judged at opening; a replacement yields the
    // folder-replaced error and no folder.
    if (!judged->isOf(folder->fd())) {
        const platform::Error replaced = folderReplacedError(m_vaultPath);
        VLOG_ERROR(QStringLiteral("Vault Error: %1 is no longer the folder opened: %2")
                       .arg(m_vaultPath, replaced.toString()));
        platform::setError(error, replaced);
        return nullptr;
    }
    // Kept for the next work, unless the vault lets its folder go while idle: then only the work that
    // asked for it holds it, and lets it go when it ends.
    std::lock_guard lock(m_folderMutex);
    // The judgment may have changed while the lock was free, so it is checked again. The folder is
    // kept only then, for a loaded vault that holds none and does not let go while idle.
    if (m_loaded && m_judgedIdentity == judged && !m_heldFolder && !m_idleLetGo->isEnabled())
        m_heldFolder = folder;
    return folder;
}

bool VQVault::folderInPlace(platform::Error *error) const
{
    std::optional<platform::FileIdentity> judged;
    {
        std::lock_guard lock(m_folderMutex);
        judged = m_judgedIdentity;
    }
    // A vault never judged has nothing to compare, so it counts as in place.
    if (!judged)
        return true;
    // The path as the user placed the vault: links on the way followed, as at the opening.
    if (const std::optional<platform::FileIdentity> atPath = platform::FileIdentity::ofPath(m_vaultPath)) {
        if (*atPath == *judged)
            return true;
        platform::setError(error, folderReplacedError(m_vaultPath));
        return false;
    }
    // The error carries errno as the failed look at the path left it.
    platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Write, m_vaultPath));
    return false;
}

void VQVault::tellFolderReplacedOnce() const
{
    // Only the first call after a judgment logs and alerts. releaseFolder without keepIdentity
    // lets it happen again.
    if (m_toldReplaced.exchange(true))
        return;
    VLOG_ERROR(QStringLiteral("Vault Error: the folder of %1 no longer lies at its path; nothing is written "
                              "elsewhere")
                   .arg(description()));
    const QString path = m_vaultPath;
    // The path is copied into the task, and the alert is shown later on the main thread.
    platform::runOnMainQueueAsync(this, [path] { VQAlertManager::showVaultFolderReplacedAlert(path); });
}

platform::Error VQVault::folderReplacedError(const QString &path)
{
    // EXDEV and code 1 go with the domain that isFolderReplacedError matches.
    return platform::Error(
        QString::fromLatin1(kFolderReplacedDomain), 1,
        shared::formatWithArguments(
            shared::localizedString(QT_TRANSLATE_NOOP(
                "Localizable", "The vault's folder no longer lies at \"%@\": a folder on its way was moved "
                               "or replaced since the vault was opened. Nothing was written.")),
            {path}),
        EXDEV);
}

bool VQVault::isFolderReplacedError(const platform::Error &error)
{
    return error.domain() == QLatin1String(kFolderReplacedDomain) && error.code() == 1;
}

QString VQVault::displayPath(const QString &path) const
{
    const std::optional<platform::DescriptorPathParts> through = platform::splitDescriptorPath(path);
    if (!through)
        return path;
    // A descriptor path is shown as the vault path with the same relative part. For example,
    // relative ".vvault_temp/x" shows as the vault path joined with ".vvault_temp/x"; other paths
    // are returned unchanged.
    return through->relativePath.isEmpty() ? m_vaultPath
                                           : platform::paths::join(m_vaultPath, through->relativePath);
}

std::shared_ptr<const platform::ContainedFolder> VQVault::openOwnFolder(const QString &name, bool create,
                                                                        platform::Error *error) const
{
    const platform::ContainedFolder::Ptr vaultFolder = openVaultFolder(error);
    // The own folder is made with mode 0700 when create is set.
    return vaultFolder ? vaultFolder->openOwnFolder(name, create, 0700, error) : nullptr;
}

bool VQVault::removeDataFolderEntry(const QString &name, platform::Error *error) const
{
    // Only one plain name is accepted, so nothing outside the data folder can be named.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral(".") ||
        name == QStringLiteral("..")) {
        platform::setError(error, platform::Error::fromErrno(EINVAL, platform::FileAccess::Write,
                                                             platform::paths::join(m_vaultDataURL, name)));
        return false;
    }
    platform::Error openError;
    const platform::ContainedFolder::Ptr data = openOwnFolder(kDataFolderName, false, &openError);
    if (!data) {
        platform::setError(error, openError);
        // A missing data folder counts as success: there is nothing to remove.
        return openError.posixErrno() == ENOENT;
    }
    const QByteArray entry = QFile::encodeName(name);
    // A missing entry is success as well.
    if (!platform::statusBeneath(data->fd(), entry))
        return true;
    return VQPlainEraser::removeEntryInFolder(*data, entry, error);
}

QString VQVault::generateTempURLForFileName(const QString &fileName, const platform::ContainedFolder *through)
{
    // One plain name: nothing that could lead out of the transfer folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QStringLiteral(".") ||
        fileName == QStringLiteral("..") || fileName.contains(QChar(0)))
        return {};
    // ".vvault_temp" and the new transfer folder are made from the vault folder through
    // descriptors: a link or another volume in the place of either is an error, never followed.
    platform::Error error;
    // Only the last component of the unique path is kept. The folder itself is made below the temp
    // folder through descriptors.
    const QString name =
        platform::paths::lastComponent(platform::createUniqueDirectoryAtPath(m_tempStorageURL, false));
    const platform::ContainedFolder::Ptr temp =
        through ? through->openOwnFolder(kTempFolderName, true, 0700, &error)
                : openOwnFolder(kTempFolderName, true, &error);
    const platform::ContainedFolder::Ptr transfer =
        temp ? temp->makeFolder(name, 0700, true, &error) : nullptr;
    if (!transfer) {
        VLOG_ERROR(QStringLiteral("Vault Error: cannot make a transfer folder: %1").arg(error.toString()));
        return {};
    }
    // The returned path is built through the held folder's descriptor path when one was given,
    // else through the vault's temp path. It is empty on any failure.
    const QString base = through ? through->descriptorPathBelow(kTempFolderName) : m_tempStorageURL;
    return platform::paths::join(platform::paths::join(base, name), fileName);
}

void VQVault::cleanTempPathForFile(const QString &path)
{
    // The path names a file, so its parent is the transfer folder and the grandparent must be the
    // temp folder. For example, the temp path joined with "abc/file" erases "abc", while the temp
    // path joined with "file" is refused.
    const QString folder = platform::paths::parent(path);
    // Only a transfer folder itself: a direct, real (not linked) folder of ".vvault_temp", named
    // by a plain component ("." would be ".vvault_temp" itself, with every transfer in it).
    const QStringList components = platform::paths::components(path);
    const QString name = platform::paths::lastComponent(folder);
    // Named by the vault's path, or through a vault folder held for a run (descriptorPathBelow): either
    // way the folder is reached below through the vault folder judged at the opening.
    const QString tempPath = platform::paths::parent(folder);
    const std::optional<platform::DescriptorPathParts> through = platform::splitDescriptorPath(tempPath);
    const bool throughHeld = through && through->relativePath == kTempFolderName;
    if ((tempPath != m_tempStorageURL && !throughHeld) || folder == m_tempStorageURL ||
        name == QStringLiteral(".") || components.contains(QStringLiteral(".."))) {
        VLOG_ERROR(QStringLiteral("Vault Error: %1 is not a transfer folder of %2; not erased")
                       .arg(folder, description()));
        return;
    }
    // Reached from the vault folder through descriptors, so that a link in the place of
    // ".vvault_temp" or of the transfer folder leads the eraser nowhere.
    platform::Error error;
    const platform::ContainedFolder::Ptr vaultFolder = openVaultFolder(&error);
    const platform::ContainedFolder::Ptr temp =
        vaultFolder ? vaultFolder->openOwnFolder(kTempFolderName, false, 0700, &error) : nullptr;
    if (!temp) {
        // A missing temp folder means nothing is left to erase, so nothing is logged.
        if (error.posixErrno() != ENOENT)
            VLOG_ERROR(QStringLiteral("Vault Error: transfer folder %1 not erased: %2")
                           .arg(folder, error.toString()));
        return;
    }
    const std::optional<platform::EntryStatus> status =
        platform::statusBeneath(temp->fd(), QFile::encodeName(name));
    if (!status)
        return; // gone already
    // Only a real folder is erased. A link or file at that name is logged and left.
    if (!S_ISDIR(status->mode)) {
        VLOG_ERROR(QStringLiteral("Vault Error: %1 is not a folder; not erased").arg(folder));
        return;
    }
    // No error block is given, so any failure is the eraser's to report.
    VQSecureEraserInterface::sharedInstance()->securelyRemoveVaultEntry(*vaultFolder, kTempFolderName, name,
                                                                        {});
}

// --- contents ---

QList<VQItem::Ptr> VQVault::items() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so callers can walk it while the list changes.
    return m_itemsStorage;
}

QList<VQCategory::Ptr> VQVault::categories() const
{
    std::lock_guard lock(m_mutex);
    return m_categoriesStorage;
}

// List changes are made on the main thread between their announcements, so that changes from
// several threads are ordered and every announced index is the one the change uses.
void VQVault::appendItems(const QList<VQItem::Ptr> &items)
{
    if (items.isEmpty())
        return;
    // Runs synchronously on the main thread. The indexes count on from the current end, and the
    // lock is free while the change is announced.
    platform::runOnMainQueueSync(this, [&] {
        Indexes indexes;
        {
            std::lock_guard lock(m_mutex);
            for (qsizetype i = 0; i < items.size(); ++i)
                indexes.append(m_itemsStorage.size() + i);
        }
        willChange(ChangeKind::Insertion, indexes, "items");
        {
            std::lock_guard lock(m_mutex);
            m_itemsStorage.append(items);
        }
        didChange(ChangeKind::Insertion, indexes, "items");
    });
}

void VQVault::removeFromItems(const QList<VQItem::Ptr> &items)
{
    // One walk of the list for any number of items leaving.
    QSet<const VQItem *> leaving;
    leaving.reserve(items.size());
    for (const VQItem::Ptr &item : items)
        leaving.insert(item.get());
    platform::runOnMainQueueSync(this, [&] {
        Indexes indexes;
        {
            std::lock_guard lock(m_mutex);
            for (qsizetype i = 0; i < m_itemsStorage.size(); ++i) {
                if (leaving.contains(m_itemsStorage[i].get()))
                    indexes.append(i);
            }
        }
        // If none of the items is in the list, nothing is announced.
        if (indexes.isEmpty())
            return;
        willChange(ChangeKind::Removal, indexes, "items");
        {
            std::lock_guard lock(m_mutex);
            m_itemsStorage.removeIf([&](const VQItem::Ptr &item) { return leaving.contains(item.get()); });
        }
        didChange(ChangeKind::Removal, indexes, "items");
    });
    // Memory is given back only after large removals.
    if (items.size() >= kGiveBackAfterItems)
        platform::giveBackFreedMemorySoon();
}

void VQVault::appendCategory(const VQCategory::Ptr &group)
{
    platform::runOnMainQueueSync(this, [&] {
        qsizetype index;
        {
            std::lock_guard lock(m_mutex);
            index = m_categoriesStorage.size();
        }
        // The index is the position the category gets at the end of the list.
        willChange(ChangeKind::Insertion, index, "categories");
        {
            std::lock_guard lock(m_mutex);
            m_categoriesStorage.append(group);
        }
        didChange(ChangeKind::Insertion, index, "categories");
    });
}

bool VQVault::save(platform::Error *error)
{
    const std::shared_ptr<store::Context> index = context();
    if (!index) {
        // A vault without a context was never opened or was unloaded, so it gets the not-open
        // error.
        const platform::Error failure = notOpenError();
        VLOG_ERROR(failure.description());
        platform::setError(error, failure);
        return false;
    }
    platform::Error failure;
    if (vault::saveIndexContext(*index, &failure))
        return true;
    VLOG_WARN(QStringLiteral("Failed to save DB %1 error: %2").arg(m_vaultIndexURL, failure.toString()));
    platform::setError(error, failure);
    return false;
}

platform::Error VQVault::notOpenError() const
{
    return platform::Error::app(
        -1, QStringLiteral("Vault Error: cant save %1: the vault is not open or was unloaded")
                .arg(description()));
}

QString VQVault::description() const
{
    // Identifies the vault in log lines by its address and index path.
    return QStringLiteral("<Class VQVault : %1 [%2]> ")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), m_vaultIndexURL);
}
