#include "vault/VQVault.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/UniqueDirectory.h"
#include "platform/volumes/Volumes.h"
#include "shared/Localization.h"
#include "shared/VQAlertManager.h"
#include "store/Context.h"
#include "vault/VQHideOperation.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

const QString VQVault::kDataFolderName = QStringLiteral("Radezuza");
const QString VQVault::kIndexFileName = QStringLiteral("tabula");
const QString VQVault::kKeyFileName = QStringLiteral("one");
const QString VQVault::kTempFolderName = QStringLiteral(".vvault_temp");
const QString VQVault::kVaultExtension = QStringLiteral("vvault");
const QString VQVault::kKeyRecordSubPath = QStringLiteral("tabula");

namespace {

std::mutex sDefaultVaultMutex;
VQVault::Ptr sDefaultVault;

// Equal paths by whole components ("/a/b/" is "/a/b").
bool samePath(const QString &a, const QString &b)
{
    return platform::paths::isSubpath(a, b) && platform::paths::isSubpath(b, a);
}

bool existsAtPath(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

store::FetchRequest recordRequest(const QString &subPath)
{
    store::FetchRequest request(VQFileRecord::entityName());
    request.predicate = store::Predicate::compare(QStringLiteral("hiddenSubPath"),
                                                  store::Predicate::Operator::Equal, subPath);
    return request;
}

} // namespace

// --- making and the primary vault ---

VQVault::Ptr VQVault::initWithURL(const QString &path)
{
    if (path.isEmpty() || !existsAtPath(path))
        return nullptr;
    Ptr vault(new VQVault());
    vault->m_vaultPath = path;
    vault->m_vaultDataURL = platform::paths::join(path, kDataFolderName);
    vault->m_vaultIndexURL = platform::paths::join(path, kIndexFileName);
    vault->m_volumePath = platform::Volumes().volumePathForPath(path);
    if (::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        VLOG_ERROR(
            QStringLiteral("Can't open vault %1 because index is read only").arg(vault->m_vaultIndexURL));
        return nullptr;
    }
    vault->m_tempStorageURL = platform::paths::join(path, kTempFolderName);
    return vault;
}

VQVault::~VQVault()
{
    for (const VQItem::Ptr &item : std::as_const(m_itemsStorage))
        item->unregisterHiddenStateListener(this);
}

VQVault::Ptr VQVault::createVaultAtURL(const QString &path, const QString &password,
                                       VQVaultDelegate *delegate, bool overwrite)
{
    QString candidate = path;
    if (overwrite && existsAtPath(candidate)) {
        platform::Error error;
        if (!VQPlainEraser::removeTree(candidate, &error)) {
            VLOG_ERROR(QStringLiteral("Vault Error: cant overwrite old vault %1").arg(error.toString()));
            return nullptr;
        }
    } else if (!overwrite) {
        for (unsigned long counter = 2; existsAtPath(candidate) && counter <= 99; ++counter) {
            const QString base =
                platform::paths::lastComponent(platform::paths::deletingExtension(candidate));
            candidate = platform::paths::join(platform::paths::parent(candidate),
                                              base + QString::asprintf("-%lu.", counter) + kVaultExtension);
        }
        if (existsAtPath(candidate)) {
            // Every name is taken: never create a vault inside a folder that exists already.
            const platform::Error error =
                platform::Error::fromErrno(EEXIST, platform::FileAccess::Write, candidate);
            VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(error.toString()));
            return nullptr;
        }
    }

    // Intermediate folders may exist; the vault folder itself must be new.
    const QByteArray native = QFile::encodeName(candidate);
    int failure = 0;
    if (!QDir().mkpath(platform::paths::parent(candidate))) {
        // Ask the system why the parent cannot be made, for the message.
        errno = 0;
        ::mkdir(QFile::encodeName(platform::paths::parent(candidate)).constData(), 0755);
        failure = errno ? errno : EIO;
    } else if (::mkdir(native.constData(), 0755) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        const platform::Error error =
            platform::Error::fromErrno(failure, platform::FileAccess::Write, candidate);
        VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(error.toString()));
        shared::AlertDescription alert;
        alert.style = shared::AlertStyle::Critical;
        alert.messageText = error.description();
        alert.defaultButton = shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "OK"));
        VQAlertManager::runAlert(alert);
        return nullptr;
    }
    const QString dataPath = platform::paths::join(candidate, kDataFolderName);
    if (::mkdir(QFile::encodeName(dataPath).constData(), 0755) != 0) {
        const platform::Error error =
            platform::Error::fromErrno(errno, platform::FileAccess::Write, dataPath);
        VLOG_ERROR(QStringLiteral("Vault: cant create vault %1").arg(error.toString()));
        return nullptr;
    }
    Ptr vault = initWithURL(candidate);
    if (!vault)
        return nullptr;
    vault->m_fresh = true;
    if (!vault->openWithPassword(password))
        return nullptr;
    vault->m_delegate = delegate;
    vault->m_loaded = true;
    return vault;
}

VQVault::Ptr VQVault::createDefaultVaultAtURL(const QString &path, const QString &password,
                                              VQVaultDelegate *delegate)
{
    std::lock_guard lock(sDefaultVaultMutex);
    if (sDefaultVault)
        return sDefaultVault;
    sDefaultVault = createVaultAtURL(path, password, delegate, true);
    return sDefaultVault;
}

VQVault::Ptr VQVault::initDefaultVaultWithURL(const QString &path)
{
    std::lock_guard lock(sDefaultVaultMutex);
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

// --- opening ---

bool VQVault::openWithPassword(const QString &password)
{
    const std::shared_ptr<const store::Model> model = VQVaultIndexModel::model();
    if (!model) {
        VLOG_ERROR(QStringLiteral("Vault Error: Cannot create persistent store coordinator"));
        return false;
    }
    {
        // Nothing of an earlier opening survives a failed one (its cryptor would let a vault load
        // after a wrong password).
        std::lock_guard lock(m_mutex);
        m_context.reset();
        m_key.reset();
        m_valueCryptor.reset();
    }
    platform::Error error;
    std::shared_ptr<EncryptedStore> indexStore =
        EncryptedStore::makeUnkeyedStore(m_vaultIndexURL, model, &error);
    if (!indexStore) {
        VLOG_ERROR(QStringLiteral("Vault Error: Error adding persistent store %1").arg(error.toString()));
        return false;
    }
    std::shared_ptr<store::Context> context =
        store::Context::makeRoot(indexStore, QStringLiteral("Vault index"));
    {
        std::lock_guard lock(m_mutex);
        m_context = context;
    }

    const std::optional<VQFileRecordValues> keyRecord = fileRecordWithHiddenSubpath(kKeyRecordSubPath);
    const VQKeysMaster keysMaster;
    const QString keyFilePath = platform::paths::join(m_vaultPath, kKeyFileName);
    const bool keyFileExists = existsAtPath(keyFilePath);
    std::optional<crypto::SecureBytes> fileKey;
    if (keyFileExists) {
        QFile file(keyFilePath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray wrapped = file.readAll();
            if (!wrapped.isEmpty())
                fileKey = keysMaster.decryptKey(wrapped, password);
        }
    }

    std::optional<crypto::SecureBytes> key;
    if (keyRecord) {
        // The record wins over "one" when the two differ.
        key = keysMaster.decryptKey(keyRecord->resourceFork, password);
    } else {
        if (fileKey)
            key = fileKey;
        else if (!keyFileExists && m_fresh)
            key = keysMaster.generateSecurityKey();
        if (key) {
            const std::optional<QByteArray> wrapped = keysMaster.encryptKey(*key, password);
            if (!wrapped || !saveCryptedKey(*wrapped))
                return false;
        }
    }
    if (!key)
        return false;

    {
        std::lock_guard lock(m_mutex);
        m_key = *key;
        m_valueCryptor = std::make_shared<const VQValueCryptor>(*key, *key);
    }
    if (!keyFileExists) {
        if (const std::optional<QByteArray> wrapped = keysMaster.encryptKey(*key, password)) {
            QSaveFile file(keyFilePath);
            if (file.open(QIODevice::WriteOnly) && file.write(*wrapped) == wrapped->size())
                file.commit();
        }
    }
    return true;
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

bool VQVault::addFileRecordWithHiddenSubpath(const QString &subPath, const VQFileMetaData &metaData,
                                             platform::Error *error)
{
    const std::shared_ptr<store::Context> index = context();
    const std::shared_ptr<const VQValueCryptor> cryptor = valueCryptor();
    if (!index)
        return false;
    platform::Error failure;
    std::optional<VQFileRecordValues> values;
    if (subPath == kKeyRecordSubPath) {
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

bool VQVault::saveCryptedKey(const QByteArray &cryptedKey)
{
    const std::shared_ptr<store::Context> index = context();
    if (!index || cryptedKey.isEmpty())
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
        ok = index->save(&error);
        // A refused wrap must not reach the index with the next save of anything else.
        if (!ok)
            record.setResourceFork(previous);
    });
    if (hadRecord) {
        if (!ok)
            VLOG_ERROR(QStringLiteral("Error updating record inside db %1").arg(error.toString()));
        return ok;
    }
    return addFileRecordWithHiddenSubpath(kKeyRecordSubPath,
                                          VQFileMetaData(std::nullopt, {}, cryptedKey, {}));
}

bool VQVault::setNewPassword(const QString &password)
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
    const std::optional<QByteArray> wrapped = VQKeysMaster().encryptKey(*key, password);
    if (!wrapped || wrapped->isEmpty())
        return false;
    if (!saveCryptedKey(*wrapped))
        return false;
    QSaveFile file(platform::paths::join(m_vaultPath, kKeyFileName));
    if (file.open(QIODevice::WriteOnly) && file.write(*wrapped) == wrapped->size())
        file.commit();
    return true;
}

// --- loading and unloading ---

bool VQVault::openWithPassword(const QString &password, VQVaultDelegate *delegate)
{
    return openWithPassword(password) && loadWithDelegate(delegate);
}

bool VQVault::loadWithDelegate(VQVaultDelegate *delegate)
{
    if (m_loaded)
        return true;
    const std::shared_ptr<store::Context> index = context();
    const std::shared_ptr<const VQValueCryptor> cryptor = valueCryptor();
    if (!index || !cryptor) {
        VLOG_ERROR(QStringLiteral("Vault Error: cant load vault %1 without context").arg(description()));
        return false;
    }
    m_delegate = delegate;

    QList<store::ObjectId> itemIds;
    QList<store::ObjectId> groupIds;
    bool itemsFailed = false;
    bool groupsFailed = false;
    index->performAndWait([&] {
        const auto groups = index->fetchObjectIds(store::FetchRequest(VQVaultIndexModel::kCategoryEntity));
        groupsFailed = !groups;
        groupIds = groups.value_or(QList<store::ObjectId>());
        const auto items = index->fetch(store::FetchRequest(VQVaultIndexModel::kItemEntity));
        itemsFailed = !items;
        for (store::ManagedObject *object : items.value_or(QList<store::ManagedObject *>())) {
            // Grouped items come with their group; one whose group is not there is loaded on its
            // own rather than lost from sight.
            const QVariant group = object->value(QStringLiteral("category"));
            if (!group.isValid() || !groupIds.contains(group.value<store::ObjectId>()))
                itemIds.append(object->objectId());
        }
    });

    // An item that cannot be read is left out with a log line and the vault is marked as needing
    // treatment: the rest of the vault stays reachable and the record itself stays in the index.
    bool damaged = false;
    QList<VQItem::Ptr> loaded;
    qint64 visible = 0;
    for (const store::ObjectId &id : std::as_const(itemIds)) {
        VQItem::Ptr item = VQItem::itemWithManagedObjectID(id, index, this, m_volumePath, cryptor);
        if (!item) {
            VLOG_ERROR(QStringLiteral("Vault Error: item %1 of %2 cannot be loaded; left out")
                           .arg(id.toString(), description()));
            damaged = true;
            continue;
        }
        attachItem(item);
        loaded.append(item);
        if (!item->isHidden())
            ++visible;
    }
    if (visible)
        changeCount(visible);
    appendItems(loaded);
    if (itemsFailed)
        VLOG_WARN(QStringLiteral("Warning: load items from db failed."));
    if (groupsFailed)
        VLOG_WARN(QStringLiteral("Warning: load categories from db failed."));

    for (const store::ObjectId &id : std::as_const(groupIds)) {
        int skipped = 0;
        VQCategory::Ptr group =
            VQCategory::categoryWithManagedObjectID(id, this, index, m_volumePath, cryptor, &skipped);
        if (skipped)
            damaged = true;
        if (!group) {
            damaged = true;
            continue;
        }
        if (const quint64 count = group->unhiddenItemsCount())
            changeCount(qint64(count));
        appendCategory(group);
        appendItems(group->items());
    }

    m_loaded = true;
    m_doctor = VQVaultDoctorInterface::makeForVault(this);
    if (damaged)
        m_needTreatment = true;
    return true;
}

void VQVault::healthCheck()
{
    const bool corrupted = m_doctor ? m_doctor->vaultIsCorrupted() : false;
    m_needTreatment = corrupted;
    if (!corrupted)
        VLOG_INFO(QStringLiteral("Vault is healthy."));
}

void VQVault::unload()
{
    std::shared_ptr<store::Context> index;
    QList<VQItem::Ptr> items;
    {
        std::lock_guard lock(m_mutex);
        items = std::move(m_itemsStorage);
        m_itemsStorage = {};
        m_categoriesStorage = {};
        m_key.reset();
        index = std::move(m_context);
        m_context.reset();
    }
    for (const VQItem::Ptr &item : std::as_const(items))
        item->unregisterHiddenStateListener(this);
    if (index) {
        index->performAndWait([&] {
            // What items and groups pushed into the index and not yet written is written now.
            platform::Error error;
            if (index->hasStore() && index->hasChanges() && !index->save(&error))
                VLOG_WARN(
                    QStringLiteral("Failed to save DB %1 error: %2").arg(m_vaultIndexURL, error.toString()));
        });
        index->detachStore();
    }
    m_loaded = false;
}

bool VQVault::isBusy() const
{
    for (const VQItem::Ptr &item : items()) {
        if (item->locked())
            return true;
    }
    return false;
}

bool VQVault::hasKey() const
{
    std::lock_guard lock(m_mutex);
    return m_key.has_value();
}

crypto::SecureBytes VQVault::key() const
{
    std::lock_guard lock(m_mutex);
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

QString VQVault::generateTempURLForFileName(const QString &fileName)
{
    // One plain name: nothing that could lead out of the transfer folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QStringLiteral(".") ||
        fileName == QStringLiteral("..") || fileName.contains(QChar(0)))
        return {};
    // ".vvault_temp" and the new transfer folder are made from the vault folder through
    // descriptors: a link in the place of either is an error, never followed.
    platform::Error error;
    const QString name =
        platform::paths::lastComponent(platform::createUniqueDirectoryAtPath(m_tempStorageURL, false));
    const platform::ContainedFolder::Ptr vaultFolder = platform::ContainedFolder::open(m_vaultPath, &error);
    const platform::ContainedFolder::Ptr temp =
        vaultFolder ? vaultFolder->makeFolder(kTempFolderName, 0700, false, &error) : nullptr;
    const platform::ContainedFolder::Ptr transfer =
        temp ? temp->makeFolder(name, 0700, true, &error) : nullptr;
    if (!transfer) {
        VLOG_ERROR(QStringLiteral("Vault Error: cannot make a transfer folder: %1").arg(error.toString()));
        return {};
    }
    return platform::paths::join(platform::paths::join(m_tempStorageURL, name), fileName);
}

void VQVault::cleanTempPathForFile(const QString &path)
{
    const QString folder = platform::paths::parent(path);
    // Only a transfer folder itself: a direct, real (not linked) folder of ".vvault_temp", named
    // by a plain component ("." would be ".vvault_temp" itself, with every transfer in it).
    const QStringList components = platform::paths::components(path);
    const QString name = platform::paths::lastComponent(folder);
    if (platform::paths::parent(folder) != m_tempStorageURL || folder == m_tempStorageURL ||
        name == QStringLiteral(".") || components.contains(QStringLiteral(".."))) {
        VLOG_ERROR(QStringLiteral("Vault Error: %1 is not a transfer folder of %2; not erased")
                       .arg(folder, description()));
        return;
    }
    // Reached from the vault folder through descriptors, so that a link in the place of
    // ".vvault_temp" or of the transfer folder leads the eraser nowhere.
    platform::Error error;
    const platform::ContainedFolder::Ptr vaultFolder = platform::ContainedFolder::open(m_vaultPath, &error);
    const platform::ContainedFolder::Ptr temp =
        vaultFolder ? vaultFolder->openFolder(kTempFolderName, &error) : nullptr;
    if (!temp) {
        if (error.posixErrno() != ENOENT)
            VLOG_ERROR(QStringLiteral("Vault Error: transfer folder %1 not erased: %2")
                           .arg(folder, error.toString()));
        return;
    }
    const std::optional<platform::EntryStatus> status =
        platform::statusBeneath(temp->fd(), QFile::encodeName(name));
    if (!status)
        return; // gone already
    if (!S_ISDIR(status->mode)) {
        VLOG_ERROR(QStringLiteral("Vault Error: %1 is not a folder; not erased").arg(folder));
        return;
    }
    VQSecureEraserInterface::sharedInstance()->securelyRemoveEntryInFolder(*temp, name, {});
}

// --- contents ---

QList<VQItem::Ptr> VQVault::items() const
{
    std::lock_guard lock(m_mutex);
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
    platform::runOnMainQueueSync(this, [&] {
        Indexes indexes;
        {
            std::lock_guard lock(m_mutex);
            for (const VQItem::Ptr &item : items) {
                const qsizetype index = m_itemsStorage.indexOf(item);
                if (index >= 0 && !indexes.contains(index))
                    indexes.append(index);
            }
        }
        if (indexes.isEmpty())
            return;
        std::sort(indexes.begin(), indexes.end());
        willChange(ChangeKind::Removal, indexes, "items");
        {
            std::lock_guard lock(m_mutex);
            for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
                m_itemsStorage.removeAt(*it);
        }
        didChange(ChangeKind::Removal, indexes, "items");
    });
}

void VQVault::appendCategory(const VQCategory::Ptr &group)
{
    platform::runOnMainQueueSync(this, [&] {
        qsizetype index;
        {
            std::lock_guard lock(m_mutex);
            index = m_categoriesStorage.size();
        }
        willChange(ChangeKind::Insertion, index, "categories");
        {
            std::lock_guard lock(m_mutex);
            m_categoriesStorage.append(group);
        }
        didChange(ChangeKind::Insertion, index, "categories");
    });
}

void VQVault::attachItem(const VQItem::Ptr &item)
{
    item->setParentVault(this);
    item->registerHiddenStateListener(this);
    item->setHideOperation(VQHideOperation::dummyOperation());
}

VQCategory::Ptr VQVault::categoryFor(VQCategory *category) const
{
    if (!category)
        return nullptr;
    std::lock_guard lock(m_mutex);
    for (const VQCategory::Ptr &group : m_categoriesStorage) {
        if (group.get() == category)
            return group;
    }
    return nullptr;
}

VQItem::Ptr VQVault::addItemWithOriginURL(const QString &originPath, VQCategory *category, quint64 size,
                                          bool isFolder)
{
    VQItem::Ptr item =
        VQItem::itemWithOriginPath(originPath, size, isFolder, context(), this, m_volumePath, valueCryptor());
    if (!item)
        return nullptr;
    changeCount(1);
    attachItem(item);
    if (VQCategory::Ptr group = categoryFor(category))
        group->addItem(item);
    appendItems({item});
    if (m_delegate)
        m_delegate->didAddItem(this, item.get());
    return item;
}

VQItem::Ptr VQVault::addBrokenHiddenItemWithTitle(const QString &title, bool isFolder)
{
    VQItem::Ptr item =
        VQItem::itemWithOriginPath(title, 0, isFolder, context(), this, m_volumePath, valueCryptor());
    if (!item)
        return nullptr;
    item->setIsHidden(true);
    attachItem(item);
    appendItems({item});
    if (m_delegate)
        m_delegate->didAddItem(this, item.get());
    item->setupAndSaveToParentContext(true);
    return item;
}

bool VQVault::holdsItem(const VQItem::Ptr &item) const
{
    std::lock_guard lock(m_mutex);
    return item && m_itemsStorage.contains(item);
}

void VQVault::removeOneItem(const VQItem::Ptr &item, bool saveIndex)
{
    // Only an item of this vault, once: another removal would count it down again.
    if (!holdsItem(item))
        return;
    if (VQCategory *group = item->category()) {
        if (VQCategory::Ptr owned = categoryFor(group))
            owned->removeItem(item);
    }
    item->removeFromContext();
    if (saveIndex)
        save();
    if (!item->isHidden())
        changeCount(-1);
    item->unregisterHiddenStateListener(this);
    removeFromItems({item});
    if (m_delegate)
        m_delegate->didRemovedItem(this, item.get());
}

void VQVault::removeItemSilent(const VQItem::Ptr &item)
{
    removeOneItem(item, false);
}

void VQVault::removeItem(const VQItem::Ptr &item)
{
    removeOneItem(item, true);
}

void VQVault::removeItemsInArray(const QList<VQItem::Ptr> &items)
{
    for (const VQItem::Ptr &item : items)
        removeItem(item);
}

void VQVault::removeItemsInArraySilent(const QList<VQItem::Ptr> &requested)
{
    // Items of this vault, each once.
    QSet<const VQItem *> members;
    for (const VQItem::Ptr &item : this->items())
        members.insert(item.get());
    QList<VQItem::Ptr> items;
    for (const VQItem::Ptr &item : requested) {
        if (item && members.remove(item.get()))
            items.append(item);
    }
    if (items.isEmpty())
        return;
    QList<std::pair<VQCategory::Ptr, QList<VQItem::Ptr>>> byGroup;
    qint64 visible = 0;
    for (const VQItem::Ptr &item : items) {
        if (VQCategory::Ptr group = categoryFor(item->category())) {
            auto it = std::find_if(byGroup.begin(), byGroup.end(),
                                   [&](const auto &entry) { return entry.first == group; });
            if (it == byGroup.end())
                byGroup.append({group, {item}});
            else
                it->second.append(item);
        }
        if (!item->isHidden())
            ++visible;
        item->unregisterHiddenStateListener(this);
    }
    if (visible)
        changeCount(-visible);
    for (const auto &[group, groupItems] : std::as_const(byGroup))
        group->removeItems(groupItems);
    removeFromItems(items);
    for (const VQItem::Ptr &item : items)
        item->removeFromContext();
    if (m_delegate)
        m_delegate->didRemovedItemsInArray(this, items);
}

void VQVault::moveItem(const VQItem::Ptr &item, VQCategory *category)
{
    // Only an item of this vault, and only into one of its groups (or none): nothing changes else.
    if (!holdsItem(item))
        return;
    VQCategory::Ptr target = categoryFor(category);
    if (category && !target)
        return;
    if (VQCategory::Ptr current = categoryFor(item->category()))
        current->removeItem(item);
    if (target)
        target->addItem(item);
    save();
}

VQItem::Ptr VQVault::itemWithObjectID(const QString &uri) const
{
    for (const VQItem::Ptr &item : items()) {
        const store::ObjectId id = item->managedObjectID();
        if (!id.isNull() && id.toString() == uri)
            return item;
    }
    return nullptr;
}

QString VQVault::hiddenResourceURLForItem(const VQItem &item) const
{
    const QString key = item.vaultResourceKey();
    if (key.isEmpty())
        return {};
    return platform::paths::join(m_vaultDataURL, key);
}

bool VQVault::hasUnhiddenItems() const
{
    for (const VQItem::Ptr &item : items()) {
        if (!item->isHidden())
            return true;
    }
    return false;
}

VQCategory::Ptr VQVault::addCategoryWithTitle(const QString &title)
{
    VQCategory::Ptr group = VQCategory::categoryWithTitle(title, this, context(), valueCryptor());
    if (!group)
        return nullptr;
    appendCategory(group);
    if (m_reflector)
        m_reflector->didAddCategory(this, group.get());
    return group;
}

void VQVault::removeCategory(const VQCategory::Ptr &category)
{
    // Only a group of this vault, once: another vault's group keeps its record and its members.
    if (!category || !categoryFor(category.get()))
        return;
    category->removeFromContext();
    platform::runOnMainQueueSync(this, [&] {
        qsizetype index;
        {
            std::lock_guard lock(m_mutex);
            index = m_categoriesStorage.indexOf(category);
        }
        if (index < 0)
            return;
        willChange(ChangeKind::Removal, index, "categories");
        {
            std::lock_guard lock(m_mutex);
            m_categoriesStorage.removeAt(index);
        }
        didChange(ChangeKind::Removal, index, "categories");
    });
    if (m_reflector)
        m_reflector->didRemoveCategory(this, category.get());
}

void VQVault::save()
{
    const std::shared_ptr<store::Context> index = context();
    if (!index)
        return;
    platform::Error error;
    bool ok = true;
    index->performAndWait([&] {
        if (index->hasStore())
            ok = index->save(&error);
    });
    if (!ok)
        VLOG_WARN(QStringLiteral("Failed to save DB %1 error: %2").arg(m_vaultIndexURL, error.toString()));
}

int VQVault::validateFilePath(const QString &path) const
{
    for (const VQItem::Ptr &item : items()) {
        const QString origin = item->originPath();
        if (samePath(origin, path))
            return SameOriginPath;
        if (platform::paths::isSubpath(origin, path))
            return ContainsItemOrigin;
        if (platform::paths::isSubpath(path, origin))
            return InsideItemOrigin;
    }
    return NoConflict;
}

int VQVault::validateUnhiddenItem(const VQItem &item) const
{
    const QString origin = item.originPath();
    if (platform::paths::isSubpath(m_vaultPath, origin))
        return OriginContainsVault;
    for (const VQItem::Ptr &other : items()) {
        if (other.get() == &item)
            continue;
        const QString otherOrigin = other->originPath();
        if (samePath(otherOrigin, origin))
            return SameOriginPath;
        if (platform::paths::isSubpath(otherOrigin, origin))
            return ContainsItemOrigin;
        if (platform::paths::isSubpath(origin, otherOrigin))
            return InsideItemOrigin;
    }
    return NoConflict;
}

// --- the visible-item counter ---

quint64 VQVault::unhiddenItemsCount() const
{
    return m_visibleItems.value();
}

void VQVault::setUnhiddenItemsCount(quint64 count)
{
    m_visibleItems.set(count);
}

void VQVault::changeCount(qint64 delta)
{
    if (!m_visibleItems.change(delta))
        VLOG_ERROR(QStringLiteral("Error in unhidden items count, unhidden items count less than zero!"));
}

void VQVault::didHideItem(VQItem *)
{
    changeCount(-1);
}

void VQVault::didUnhideItem(VQItem *)
{
    changeCount(1);
}

QString VQVault::description() const
{
    return QStringLiteral("<Class VQVault : %1 [%2]> ")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), m_vaultIndexURL);
}
