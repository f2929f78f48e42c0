/*
 * Builds, stores and changes one vault item. A new item (itemWithOriginPath) lives in memory until
 * setupAndSaveToParentContext inserts its record. A loaded item is built from decrypted row
 * values, either read here by object id or handed over by a load. Every stored value is encrypted
 * with the value cryptor before it is written. The child context and the managed object are made
 * only when first needed. Each setter updates memory and announces the change, then runs the save
 * chain: the item context is saved into the index context, and the index context is written to the
 * index file.
 */
#include "vault/VQItem.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/thumbnails/Thumbs.h"
#include "shared/Localization.h"
#include "shared/TKFileSizer.h"
#include "store/Context.h"
#include "vault/VQCategory.h"
#include "vault/VQHideOperation.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/IndexContextSave.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QBuffer>
#include <QImageWriter>
#include <utility>

using namespace VQVaultIndexModel::ItemKey;

namespace {

// The stored form of a thumbnail: PNG, which every build can read and write and keeps small.
QByteArray imageData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // On a failed write the caller gets an empty array, not a partial image.
    if (!writer.write(image))
        return QByteArray();
    return data;
}

QString displayName(const QString &path)
{
    return platform::paths::lastComponent(path);
}

} // namespace

// The vault is held through a QPointer, so parentVault() returns null once the vault object is
// destroyed.
VQItem::VQItem(std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
               std::shared_ptr<const VQValueCryptor> valueCryptor)
    : m_parentContext(std::move(parentContext))
    , m_valueCryptor(std::move(valueCryptor))
    , m_parentVault(parentVault)
{}

VQItem::~VQItem() = default;

VQVault *VQItem::parentVault() const
{
    return static_cast<VQVault *>(m_parentVault.data());
}

void VQItem::setParentVault(VQVault *vault)
{
    m_parentVault = vault;
}

VQItem::Ptr VQItem::itemWithOriginPath(const QString &originPath, quint64 size, bool isFolder,
                                       std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
                                       const QString &volumePrefix,
                                       std::shared_ptr<const VQValueCryptor> valueCryptor)
{
    // Without a context or a cryptor no item is made.
    if (!parentContext || !valueCryptor)
        return nullptr;
    Ptr item(new VQItem(std::move(parentContext), parentVault, std::move(valueCryptor)));
    item->m_isFolder = isFolder;
    item->m_size = size;
    // m_fresh is what makes setupAndSaveToParentContext insert a record; loaded items never set
    // it.
    item->m_fresh = true;
    item->m_originPath = originPath;
    item->m_title = displayName(originPath);
    item->m_creationDate = QDateTime::currentDateTimeUtc();
    // For example, prefix "/Volumes/X" with origin "/Volumes/X/a.txt" is kept. With origin
    // "/Volumes/X" it is dropped, and the item is treated as off-volume.
    if (!volumePrefix.isEmpty() && volumePrefix.size() < originPath.size())
        item->m_volumePrefix = volumePrefix;
    return item;
}

VQItem::Ptr VQItem::itemWithManagedObjectID(const store::ObjectId &objectId,
                                            std::shared_ptr<store::Context> parentContext,
                                            VQVault *parentVault, const QString &volumePrefix,
                                            std::shared_ptr<const VQValueCryptor> valueCryptor)
{
    if (!parentContext || !valueCryptor)
        return nullptr;
    std::optional<store::Row> itemRow;
    std::optional<store::Row> rootRow;
    platform::Error error;
    // Both reads run in one wait on the parent context's queue. readOne fetches the single row
    // whose identity equals `id`, limited to the listed properties, and copies it into `out`. A
    // failed fetch leaves `error` set.
    parentContext->performAndWait([&] {
        const auto readOne = [&](const QString &entity, const store::ObjectId &id,
                                 const QStringList &properties, std::optional<store::Row> *out) {
            store::FetchRequest request(entity);
            request.predicate =
                store::Predicate::comparison(store::Expression::self(), store::Predicate::Operator::Equal,
                                             store::Expression::constant(QVariant::fromValue(id)));
            request.propertiesToFetch = properties;
            return parentContext->visitRows(
                request, [&](const store::ObjectId &, const store::Row &row) { *out = row; }, &error);
        };
        // A null id, or an id of another entity, is rejected before any fetch. The item row then
        // stays empty and the code below builds an error.
        if (objectId.isNull() ||
            objectId.entity() != parentContext->model().entity(VQVaultIndexModel::kItemEntity) ||
            !readOne(VQVaultIndexModel::kItemEntity, objectId, vault::storedItemProperties(), &itemRow))
            return;
        // The item row's represented-file-record value points at the tree's root record. That root
        // record is read only when the value is valid, so an item never hidden has no root row.
        const QVariant root =
            itemRow ? itemRow->values.value(objectId.entity()->propertyIndex(kRepresentedFileRecord))
                    : QVariant();
        if (root.isValid())
            readOne(VQVaultIndexModel::kFileRecordEntity, root.value<store::ObjectId>(),
                    vault::storedRootProperties(), &rootRow);
    });
    if (!itemRow) {
        // A missing row with no fetch error, such as an id whose object is gone, still gets an
        // error naming the id. This keeps the log line from being blank.
        if (error.isNull())
            error = platform::Error::app(-1, QStringLiteral("no record %1").arg(objectId.toString()));
        VLOG_ERROR(QStringLiteral("Item Error: fetching MO failed %1").arg(error.toString()));
        return nullptr;
    }
    std::optional<vault::StoredItemValues> values =
        vault::readStoredItem(objectId, *itemRow, *valueCryptor, volumePrefix);
    if (!values)
        return nullptr;
    // The root row's values are merged into the item's values before the item is built.
    if (rootRow)
        vault::readStoredRoot(*rootRow, *valueCryptor, &*values);
    return itemWithStoredValues(std::move(*values), std::move(parentContext), parentVault, volumePrefix,
                                std::move(valueCryptor));
}

VQItem::Ptr VQItem::itemWithStoredValues(vault::StoredItemValues values,
                                         std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
                                         const QString &volumePrefix,
                                         std::shared_ptr<const VQValueCryptor> valueCryptor)
{
    // A null id is refused, because such an item could never find its record.
    if (!parentContext || !valueCryptor || values.id.isNull())
        return nullptr;
    Ptr item(new VQItem(std::move(parentContext), parentVault, std::move(valueCryptor)));
    item->m_volumePrefix = volumePrefix;
    item->m_objectId = values.id;
    item->m_originPath = std::move(values.originPath);
    item->m_hidden = values.hidden;
    item->m_isFolder = values.isFolder;
    item->m_size = values.size;
    item->m_lastUsedDate = values.lastUsedDate;
    item->m_creationDate = values.creationDate;
    item->m_bookmark = std::move(values.bookmark);
    item->m_originFolder = values.originFolder;
    item->m_vaultResourceKey = std::move(values.vaultResourceKey);
    item->m_attributes = std::move(values.attributes);
    item->m_title = displayName(item->m_originPath);
    // The derived state is rebuilt from the stored values: tags from the attributes, and quick
    // hide from the size and the volume prefix. m_setted marks the item as having a record.
    item->setTagsFromAttributes();
    item->updateQuickHide();
    item->m_setted = true;
    if (values.originNeedsRewrite)
        item->storeOriginRelative();
    return item;
}

void VQItem::storeOriginRelative()
{
    // Only the item context is saved: the index file takes it with the next write of the vault.
    const QString path = originPath();
    // The prefix and the separator after it are dropped. With prefix "/Volumes/X", the path
    // "/Volumes/X/a/b" is stored as "a/b".
    const QByteArray value = encrypted(path.mid(m_volumePrefix.size() + 1));
    platform::Error error;
    bool ok = false;
    const std::shared_ptr<store::Context> itemContext = context();
    itemContext->performAndWait([&] {
        store::ManagedObject *stored = record(&error);
        if (!stored)
            return;
        stored->setValue(kOriginPath, value);
        ok = itemContext->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving origin path of %1 inside local context %2")
                       .arg(path, error.toString()));
}

std::shared_ptr<store::Context> VQItem::context() const
{
    // The lock makes concurrent first calls share one child context rather than each making its
    // own.
    std::lock_guard lock(m_lazyMutex);
    if (!m_context)
        m_context = store::Context::makeChild(m_parentContext, QStringLiteral("Item"));
    return m_context;
}

vault::PendingFileRecords &VQItem::records() const
{
    std::lock_guard lock(m_lazyMutex);
    // Made on first use under the same lock, so workers adding records at once get the same
    // container.
    if (!m_records)
        m_records = std::make_unique<vault::PendingFileRecords>();
    return *m_records;
}

bool VQItem::holdsContext() const
{
    std::lock_guard lock(m_lazyMutex);
    return m_context != nullptr;
}

store::ManagedObject *VQItem::record(platform::Error *error)
{
    // Once found, or once the item is removed, the cached pointer is returned without a lookup.
    if (m_managedObject || m_removed.load())
        return m_managedObject;
    const store::ObjectId id = managedObjectID();
    // A never-saved item gives null and leaves `error` untouched. Callers read that as "nothing
    // stored yet". A failed lookup sets `error`, so the two cases stay distinguishable.
    if (id.isNull())
        return nullptr;
    platform::Error lookupError;
    m_managedObject = context()->existingObjectWithId(id, &lookupError);
    if (!m_managedObject) {
        if (lookupError.isNull())
            lookupError = platform::Error::app(-1, QStringLiteral("no record %1").arg(id.toString()));
        platform::setError(error, lookupError);
    }
    return m_managedObject;
}

QByteArray VQItem::encrypted(const QVariant &value) const
{
    // A failed encryption yields an empty array, which is then stored as the value rather than
    // reported.
    return m_valueCryptor->encryptObject(value).value_or(QByteArray());
}

QString VQItem::storedOriginPath(const QString &path) const
{
    // The prefix is a mount point: only a path below it by whole components is stored relative.
    if (!m_volumePrefix.isEmpty() && platform::paths::isSubpath(path, m_volumePrefix) &&
        path.size() > m_volumePrefix.size() + 1)
        return path.mid(m_volumePrefix.size() + 1);
    return path;
}

bool VQItem::setupAndSaveToParentContext(bool saveParent)
{
    // The item is locked for the whole first save. Unlocking may tell the vault that its work has
    // ended.
    setLocked(true);
    if (!m_fresh || m_removed) {
        setLocked(false);
        return true;
    }
    // The thumbnail is made and encrypted before entering the context queue, so the queue is not
    // held while the picture is made.
    const QByteArray iconValue = storedThumbnail();
    platform::Error error;
    const bool ok = insertFirstRecord(iconValue, &error);
    if (ok)
        m_setted = true;
    else
        VLOG_ERROR(QStringLiteral("Error saving of %1 setup into local context %2")
                       .arg(description(), error.toString()));
    setLocked(false);
    // When the insert into the item context fails, nothing is written to the index file.
    if (!ok)
        return false;
    const bool saved =
        !saveParent || saveIndex(QStringLiteral("Error saving of %1 setup into main context %2"));
    // The signal depends only on the local insert. It is emitted even when the index file write
    // failed.
    if (!iconValue.isEmpty())
        Q_EMIT thumbnailStored();
    return saved;
}

QByteArray VQItem::storedThumbnail() const
{
    // The thumbnail is stored only when it shows the file itself (a name with an extension).
    bool isTypeIcon = false;
    const QImage thumbnail = platform::thumbnailWithPath(originPath(), &isTypeIcon, m_isFolder);
    // A thumbnail is kept only when one was made and the origin name has an extension: "a.png"
    // qualifies, "README" does not.
    const bool storeIcon = !thumbnail.isNull() && !platform::paths::extension(originPath()).isEmpty();
    return storeIcon ? encrypted(imageData(thumbnail)) : QByteArray();
}

bool VQItem::insertFirstRecord(const QByteArray &iconValue, platform::Error *error)
{
    // The origin is made relative to the volume prefix before the queue is entered.
    const QString stored = storedOriginPath(originPath());
    VQCategory *group = category();
    bool ok = false;
    context()->performAndWait([&] {
        // record() returns the object cached by an earlier failed attempt, so a retried first save
        // fills that same object instead of inserting a second one.
        if (!record()) {
            m_managedObject = context()->insertObject(VQVaultIndexModel::kItemEntity, error);
            if (!m_managedObject)
                return;
        }
        m_managedObject->setValue(kOriginPath, encrypted(stored));
        m_managedObject->setValue(kHiddenState, encrypted(QVariant(bool(m_hidden))));
        m_managedObject->setValue(kCreationDate, encrypted(m_creationDate));
        m_managedObject->setValue(kIsFolder, encrypted(QVariant(m_isFolder)));
        if (!iconValue.isEmpty() && !storeThumbnailRecord(iconValue, error))
            return;
        // The group relation is set only when the group itself has a record id; otherwise the item
        // is saved without one.
        if (group) {
            const store::ObjectId groupId = group->managedObjectID();
            if (!groupId.isNull())
                m_managedObject->setValue(kCategory, QVariant::fromValue(groupId));
        }
        ok = context()->save(error);
        // The id is published only after a successful save, so managedObjectID stays null for an
        // unsaved record and isEqual never matches it.
        if (ok) {
            std::lock_guard lock(m_mutex);
            m_objectId = m_managedObject->objectId();
        }
    });
    return ok;
}

bool VQItem::storeThumbnailRecord(const QByteArray &iconValue, platform::Error *error)
{
    // A first save tried again fills the thumbnail record the failed one made.
    store::ManagedObject *thumbnail = nullptr;
    const QVariant made = m_managedObject->value(kThumbnail);
    // The existing thumbnail record is reused only when the stored value is an object id that
    // still resolves. Any other value leads to a new thumbnail record.
    if (made.typeId() == qMetaTypeId<store::ObjectId>())
        thumbnail = context()->existingObjectWithId(made.value<store::ObjectId>());
    if (!thumbnail) {
        thumbnail = context()->insertObject(VQVaultIndexModel::kThumbnailEntity, error);
        if (!thumbnail)
            return false;
        m_managedObject->setValue(kThumbnail, QVariant::fromValue(thumbnail->objectId()));
    }
    thumbnail->setValue(VQVaultIndexModel::ThumbnailKey::kImage, iconValue);
    return true;
}

bool VQItem::saveIndex(const QString &mainLine)
{
    platform::Error error;
    // mainLine takes the item description as %1 and the error as %2.
    if (vault::saveIndexContext(*m_parentContext, &error))
        return true;
    VLOG_ERROR(mainLine.arg(description(), error.toString()));
    return false;
}

bool VQItem::runSaveChain(const std::function<void(store::ManagedObject *)> &change, const QString &localLine,
                          const QString &mainLine)
{
    bool recordFound = false;
    bool ok = false;
    platform::Error error;
    const std::shared_ptr<store::Context> itemContext = context();
    itemContext->performAndWait([&] {
        // A lookup failure leaves `error` set and `ok` false, so it is logged with localLine
        // below.
        if (!record(&error))
            return;
        recordFound = true;
        change(m_managedObject);
        ok = itemContext->save(&error);
    });
    // No record and no error means the item was never saved. The new value then reaches the index
    // with the first save.
    if (!recordFound && error.isNull())
        return true; // nothing stored yet: the value lives in memory until the first save
    if (!ok) {
        VLOG_ERROR(localLine.arg(description(), error.toString()));
        return false;
    }
    return saveIndex(mainLine);
}

QString VQItem::originPath() const
{
    std::lock_guard lock(m_mutex);
    return m_originPath;
}

bool VQItem::setOriginPath(const QString &originPath)
{
    // Title and origin change together under one lock, so a reader never sees one without the
    // other.
    willChangeValueForKeyOnMainThread("originPath");
    {
        std::lock_guard lock(m_mutex);
        m_originPath = originPath;
        m_title = displayName(originPath);
    }
    didChangeValueForKeyOnMainThread("originPath");
    // The title is derived from the origin, so its signal is sent too, on the main thread while
    // the caller waits.
    platform::runOnMainQueueSync(this, [this] { Q_EMIT titleChanged(); });
    const QByteArray value = encrypted(storedOriginPath(originPath));
    return runSaveChain([&](store::ManagedObject *record) { record->setValue(kOriginPath, value); },
                        QStringLiteral("Error saving origin path of %1 to local context %2"),
                        QStringLiteral("Error saving origin path of %1 to main context %2"));
}

bool VQItem::setIsHidden(bool hidden)
{
    // Memory and the listeners change before the write, and they stay changed when the save chain
    // fails.
    noteStoredHiddenState(hidden);
    const QByteArray value = encrypted(QVariant(hidden));
    return runSaveChain([&](store::ManagedObject *record) { record->setValue(kHiddenState, value); },
                        QStringLiteral("Error saving hidden state of %1 to local context %2"),
                        QStringLiteral("Error saving hidden state of %1 to main context %2"));
}

void VQItem::noteStoredHiddenState(bool hidden)
{
    willChangeValueForKeyOnMainThread("isHidden");
    m_hidden = hidden;
    didChangeValueForKeyOnMainThread("isHidden");
    // The list is copied under m_mutex and the listeners are called without it. A listener may
    // therefore register or unregister from inside its callback.
    for (VQItemHiddenStateListener *listener : listenersSnapshot()) {
        if (hidden)
            listener->didHideItem(this);
        else
            listener->didUnhideItem(this);
    }
}

void VQItem::notifyCurrentHiddenState()
{
    willChangeValueForKeyOnMainThread("isHidden");
    didChangeValueForKeyOnMainThread("isHidden");
}

bool VQItem::hasUsableOrigin() const
{
    const QString origin = originPath();
    // "/a/b" is accepted because "a/b" is contained. "a/b" is refused because it is not absolute.
    return origin.startsWith(QLatin1Char('/')) && platform::paths::isContainedRelativePath(origin.mid(1));
}

namespace {
bool isPlainName(const QString &name)
{
    // NUL characters are refused as well, on top of the contained-path test.
    return platform::paths::isContainedRelativePath(name) && !name.contains(QChar(0));
}
} // namespace

QString VQItem::storedName() const
{
    const QString name = platform::paths::lastComponent(originPath());
    if (isPlainName(name))
        return name;
    // When the origin's last component is not a plain name, the tree's stored name is tried, and
    // then a fixed name. This keeps the result non-empty.
    const QString stored = hiddenTreeName();
    return stored.isEmpty() ? QStringLiteral("Unhidden item") : stored;
}

QString VQItem::hiddenTreeName() const
{
    // The root of the tree is stored under the item's name, pair-swapped.
    const QString name = VQPathCryptor::encodeString(platform::paths::lastComponent(vaultResourceKey()));
    // The encoded name goes through the same plain-name test, so a key whose last component fails
    // it gives an empty name.
    return isPlainName(name) ? name : QString();
}

QString VQItem::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

QDateTime VQItem::lastUsedDate() const
{
    std::lock_guard lock(m_mutex);
    return m_lastUsedDate;
}

bool VQItem::setLastUsedDate(const QDateTime &date)
{
    noteStoredLastUsedDate(date);
    // A removed item keeps the new date in memory only and reports success.
    if (m_removed)
        return true;
    const QByteArray value = encrypted(date);
    return runSaveChain([&](store::ManagedObject *record) { record->setValue(kLastUsedDate, value); },
                        QStringLiteral("Error saving last used date of %1 to local context %2"),
                        QStringLiteral("Error saving last used date of %1 to main context %2"));
}

void VQItem::noteStoredLastUsedDate(const QDateTime &date)
{
    willChangeValueForKeyOnMainThread("lastUsedDate");
    {
        std::lock_guard lock(m_mutex);
        m_lastUsedDate = date;
    }
    didChangeValueForKeyOnMainThread("lastUsedDate");
}

VQCategory *VQItem::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category.data();
}

bool VQItem::setCategory(VQCategory *category)
{
    {
        std::lock_guard lock(m_mutex);
        m_category = category;
    }
    // The group's id is read before the queue is entered. A group without a record yields a null
    // id.
    const store::ObjectId groupId = category ? category->managedObjectID() : store::ObjectId();
    bool recordFound = false;
    bool fetched = true;
    bool ok = false;
    platform::Error error;
    context()->performAndWait([&] {
        if (!record(&error))
            return;
        recordFound = true;
        if (category) {
            // A group with no id, or one whose record cannot be found, leaves the relation
            // unchanged. The context is still saved, but the result becomes false.
            store::ManagedObject *groupRecord =
                groupId.isNull() ? nullptr : context()->existingObjectWithId(groupId, &error);
            fetched = groupRecord != nullptr;
            if (fetched)
                m_managedObject->setObject(kCategory, groupRecord);
        } else {
            m_managedObject->setValue(kCategory, QVariant());
        }
        platform::Error saveError;
        ok = context()->save(&saveError);
        // A save error replaces a lookup error. A lookup error survives only when the save
        // succeeded.
        if (!ok || error.isNull())
            error = saveError;
    });
    if (!recordFound && error.isNull())
        return true; // nothing stored yet
    if (!ok || !fetched) {
        // A group with a null id leaves no error behind, so this generic one is logged instead.
        if (error.isNull())
            error = platform::Error::app(-1, QStringLiteral("the group has no record"));
        VLOG_ERROR(QStringLiteral("Error saving category of %1 to local context %2")
                       .arg(description(), error.toString()));
        return false;
    }
    return saveIndex(QStringLiteral("Error saving category of %1 to main context %2"));
}

void VQItem::setQuickHide(bool quickHide)
{
    // exchange returns the previous flag, so the signal is sent only on an actual change.
    if (m_quickHide.exchange(quickHide) != quickHide)
        Q_EMIT quickHideChanged();
}

void VQItem::updateQuickHide()
{
    // Off a volume the limit is 15,000,000 bytes; on a volume it is 1,000,000. A 2,000,000-byte
    // file is quick-hidden only off a volume.
    const quint64 limit = m_volumePrefix.isEmpty() ? kQuickHideLimit : kQuickHideLimitOnVolume;
    setQuickHide(size() < limit);
}

void VQItem::setLocked(bool locked)
{
    // Setting the same lock state again is a no-op and sends no signal.
    if (m_locked.exchange(locked) == locked)
        return;
    Q_EMIT lockedChanged();
    // Its vault may be idle now (a drive vault then lets its folder go).
    if (!locked) {
        if (VQVault *vault = parentVault())
            vault->workEnded();
    }
}

QString VQItem::vaultResourceKey() const
{
    std::lock_guard lock(m_mutex);
    return m_vaultResourceKey;
}

std::optional<vault::FileAttributes> VQItem::attributes() const
{
    std::lock_guard lock(m_mutex);
    return m_attributes;
}

QStringList VQItem::tagNames() const
{
    std::lock_guard lock(m_mutex);
    return m_tagNames;
}

QList<int> VQItem::tagColorIndexes() const
{
    std::lock_guard lock(m_mutex);
    return m_tagColorIndexes;
}

QByteArray VQItem::bookmark() const
{
    std::lock_guard lock(m_mutex);
    return m_bookmark;
}

std::optional<vault::FolderIdentity> VQItem::originFolder() const
{
    std::lock_guard lock(m_mutex);
    return m_originFolder;
}

void VQItem::setOriginFolder(const std::optional<vault::FolderIdentity> &folder)
{
    std::lock_guard lock(m_mutex);
    m_originFolder = folder;
}

QString VQItem::externalTagBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_externalTagBuffer;
}

void VQItem::setExternalTagBuffer(const QString &tag)
{
    std::lock_guard lock(m_mutex);
    m_externalTagBuffer = tag;
}

std::shared_ptr<VQHideOperation> VQItem::hideOperation() const
{
    std::lock_guard lock(m_mutex);
    return m_hideOperation;
}

void VQItem::setHideOperation(std::shared_ptr<VQHideOperation> operation)
{
    // Announced on the calling thread, so that bound switches move to the new operation: the hide
    // manager sets it on the main thread; loading sets the idle one before anything observes the item.
    willChangeValueForKey("hideOperation");
    // `previous` keeps the replaced operation alive until the method returns. It is therefore
    // released after the lock is dropped and after the announcement.
    std::shared_ptr<VQHideOperation> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_hideOperation, std::move(operation));
    }
    didChangeValueForKey("hideOperation");
}

store::ObjectId VQItem::managedObjectID() const
{
    std::lock_guard lock(m_mutex);
    return m_objectId;
}

void VQItem::registerHiddenStateListener(VQItemHiddenStateListener *listener)
{
    // A null listener is ignored, and a listener already present is not added twice, so each gets
    // one call per change.
    if (!listener)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_listeners.contains(listener))
        m_listeners.append(listener);
}

void VQItem::unregisterHiddenStateListener(VQItemHiddenStateListener *listener)
{
    std::lock_guard lock(m_mutex);
    m_listeners.removeAll(listener);
}

QList<VQItemHiddenStateListener *> VQItem::listenersSnapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_listeners;
}

bool VQItem::removeFromContext()
{
    bool recordFound = false;
    platform::Error lookupError;
    // The lookup runs first, so a never-saved item returns true without touching file records.
    context()->performAndWait([&] { recordFound = record(&lookupError) != nullptr; });
    if (!recordFound) {
        if (lookupError.isNull())
            return true; // nothing stored yet
        VLOG_ERROR(QStringLiteral("Error removing %1: its record cannot be read: %2")
                       .arg(description(), lookupError.toString()));
        return false;
    }
    // The pending records are dropped before the local commit. With none pending, that commit
    // deletes every stored record of the item.
    clearFilesRecords();
    bool ok = commitFilesRecordsToLocalContext();
    platform::Error error;
    context()->performAndWait([&] {
        context()->deleteObject(m_managedObject);
        // A failed file-record commit keeps the result false even when deleting the item's record
        // saves.
        ok = context()->save(&error) && ok;
    });
    if (!ok && !error.isNull())
        VLOG_ERROR(
            QStringLiteral("Error removing %1 from local context %2").arg(description(), error.toString()));
    // The item is marked removed even on failure. record() then stops looking it up and the
    // setters stop writing.
    m_removed = true;
    return ok;
}

QString VQItem::description() const
{
    VQCategory *group = category();
    // %p gives the object's address, which tells items with equal titles apart in the log.
    return QStringLiteral("<Class VQItem : %1 %2 of %3>")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), title(),
             group ? group->title() : QStringLiteral("(null)"));
}

bool VQItem::isEqual(const VQItem &other) const
{
    if (&other == this)
        return true;
    const store::ObjectId mine = managedObjectID();
    // Two unsaved items have null ids, so they are equal only when they are the same object.
    return !mine.isNull() && mine == other.managedObjectID();
}
