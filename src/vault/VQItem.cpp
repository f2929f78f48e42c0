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
#include "vault/metadata/VQFileMetaData.h"
#include "vault/index/VQFileRecord.h"
#include "vault/VQHideOperation.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQVaultIndexModel.h"

#include <QBuffer>
#include <QImageWriter>

namespace {
const QString kOriginPath = QStringLiteral("originPath");
const QString kHiddenState = QStringLiteral("hiddenState");
const QString kSize = QStringLiteral("size");
const QString kLastUsedDate = QStringLiteral("lastUsedDate");
const QString kCreationDate = QStringLiteral("creationDate");
const QString kIsFolder = QStringLiteral("isFolder");
const QString kBookmark = QStringLiteral("bookmark");
const QString kCategory = QStringLiteral("category");
const QString kRepresentedFileRecord = QStringLiteral("representedFileRecord");
const QString kChildrenRecords = QStringLiteral("childrenRecords");
const QString kParent = QStringLiteral("parent");
const QString kIcon = QStringLiteral("icon");
const QString kBinaryAttributes = QStringLiteral("binaryAttributes");

// The stored form of a thumbnail: PNG, which every build can read and write and keeps small.
QByteArray imageData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return QByteArray();
    return data;
}

QString displayName(const QString &path)
{
    return platform::paths::lastComponent(path);
}

QList<int> colorIndexes(const QStringList &tags)
{
    QList<int> colors;
    colors.reserve(tags.size());
    for (const QString &tag : tags) {
        const QChar last = tag.isEmpty() ? QChar() : tag.back();
        colors.append(last.isDigit() ? last.digitValue() : 0);
    }
    return colors;
}
} // namespace

VQItem::VQItem(std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
               std::shared_ptr<const VQValueCryptor> valueCryptor)
    : m_parentContext(std::move(parentContext))
    , m_valueCryptor(std::move(valueCryptor))
    , m_parentVault(parentVault)
{
    m_context = store::Context::makeChild(m_parentContext, QStringLiteral("Item"));
}

VQItem::~VQItem()
{
    // The record pointers belong to the item context, which goes with the item.
    std::lock_guard lock(m_recordsMutex);
    m_childrenFilesRecords.clear();
}

VQItem::Ptr VQItem::itemWithOriginPath(const QString &originPath, quint64 size, bool isFolder,
                                       std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
                                       const QString &volumePrefix,
                                       std::shared_ptr<const VQValueCryptor> valueCryptor)
{
    if (!parentContext || !valueCryptor)
        return nullptr;
    Ptr item(new VQItem(std::move(parentContext), parentVault, std::move(valueCryptor)));
    item->m_isFolder = isFolder;
    item->m_size = size;
    item->m_fresh = true;
    item->m_originPath = originPath;
    item->m_title = displayName(originPath);
    item->m_creationDate = QDateTime::currentDateTimeUtc();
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
    Ptr item(new VQItem(std::move(parentContext), parentVault, std::move(valueCryptor)));
    if (!item->loadFromRecord(objectId, volumePrefix))
        return nullptr;
    return item;
}

bool VQItem::loadFromRecord(const store::ObjectId &objectId, const QString &volumePrefix)
{
    bool ok = false;
    QString rewrittenFrom;
    m_context->performAndWait([&] {
        platform::Error error;
        store::ManagedObject *record = m_context->existingObjectWithId(objectId, &error);
        if (!record) {
            if (error.isNull())
                error = platform::Error::app(-1, QStringLiteral("no record %1").arg(objectId.toString()));
            VLOG_ERROR(QStringLiteral("Item Error: fetching MO failed %1").arg(error.toString()));
            return;
        }
        const auto path =
            m_valueCryptor->decryptStringFromData(record->value(kOriginPath).toByteArray(), &error);
        if (!path) {
            VLOG_ERROR(QStringLiteral("Cant decrypt item origin path. Loading item failed. %1")
                           .arg(error.toString()));
            return;
        }
        m_managedObject = record;
        m_objectId = record->objectId();
        m_volumePrefix = volumePrefix;
        if (!volumePrefix.isEmpty()) {
            if (platform::paths::isSubpath(*path, volumePrefix) && *path != volumePrefix) {
                // An absolute path stored by an older version: kept, and stored again relative.
                m_originPath = *path;
                record->setValue(kOriginPath, encrypted(path->mid(volumePrefix.size() + 1)));
                platform::Error saveError;
                if (!m_context->save(&saveError))
                    VLOG_ERROR(QStringLiteral("Error saving origin path of %1 inside local context %2")
                                   .arg(*path, saveError.toString()));
            } else if (path->startsWith(QLatin1Char('/'))) {
                // Stored whole because it lay off the drive when it was set (storedOriginPath):
                // the relative form never begins with a separator.
                m_originPath = *path;
            } else {
                m_originPath = platform::paths::join(volumePrefix, *path);
            }
        } else {
            m_originPath = *path;
        }
        auto readBool = [&](const QString &key) {
            const auto number = m_valueCryptor->decryptNumberFromData(record->value(key).toByteArray());
            return number && number->toBool();
        };
        m_hidden = readBool(kHiddenState);
        m_isFolder = readBool(kIsFolder);
        if (const auto size = m_valueCryptor->decryptNumberFromData(record->value(kSize).toByteArray()))
            m_size = size->toULongLong();
        if (const auto date = m_valueCryptor->decryptDateFromData(record->value(kLastUsedDate).toByteArray()))
            m_lastUsedDate = *date;
        if (const auto date = m_valueCryptor->decryptDateFromData(record->value(kCreationDate).toByteArray()))
            m_creationDate = *date;
        const QByteArray bookmark = record->value(kBookmark).toByteArray();
        if (!bookmark.isEmpty()) {
            if (const auto data = m_valueCryptor->decryptData(bookmark))
                m_bookmark = *data;
        }
        const QByteArray icon = record->value(kIcon).toByteArray();
        if (!icon.isEmpty()) {
            if (const auto data = m_valueCryptor->decryptData(icon))
                m_icon = QImage::fromData(*data);
        }
        if (store::ManagedObject *root = record->object(kRepresentedFileRecord)) {
            const VQFileRecord rootRecord(root);
            const QString key = rootRecord.hiddenSubPath();
            // Sub-paths are stored in plain: one that could lead out of the data folder is refused,
            // so that no restore or removal of the tree ever works outside it.
            if (platform::paths::isContainedRelativePath(key))
                m_vaultResourceKey = key;
            else if (!key.isEmpty())
                VLOG_ERROR(QStringLiteral("Item Error: the hidden tree %1 of item %2 lies outside the data "
                                          "folder; ignored")
                               .arg(key, m_objectId.toString()));
            const QByteArray attributes = rootRecord.values().binaryAttributes;
            if (!attributes.isEmpty()) {
                if (const auto data = m_valueCryptor->decryptData(attributes))
                    m_attributes = vault::FileAttributes::fromData(*data);
            }
        }
        ok = true;
    });
    if (!ok)
        return false;
    m_title = displayName(m_originPath);
    setTagsFromAttributes();
    updateQuickHide();
    m_setted = true;
    return true;
}

QByteArray VQItem::encrypted(const QVariant &value) const
{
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
    setLocked(true);
    if (!m_fresh || m_removed) {
        setLocked(false);
        return true;
    }
    // The thumbnail is stored only when it shows the file itself (a name with an extension).
    bool isTypeIcon = false;
    const QImage thumbnail = platform::thumbnailWithPath(originPath(), &isTypeIcon, m_isFolder);
    setIcon(thumbnail);
    const bool storeIcon = !thumbnail.isNull() && !platform::paths::extension(originPath()).isEmpty();
    const QByteArray iconValue = storeIcon ? encrypted(imageData(thumbnail)) : QByteArray();
    bool ok = false;
    platform::Error error;
    const QString stored = storedOriginPath(originPath());
    VQCategory *group = category();
    m_context->performAndWait([&] {
        if (!m_managedObject) {
            m_managedObject = m_context->insertObject(VQVaultIndexModel::kItemEntity, &error);
            if (!m_managedObject)
                return;
        }
        m_managedObject->setValue(kOriginPath, encrypted(stored));
        m_managedObject->setValue(kHiddenState, encrypted(QVariant(bool(m_hidden))));
        m_managedObject->setValue(kCreationDate, encrypted(m_creationDate));
        m_managedObject->setValue(kIsFolder, encrypted(QVariant(m_isFolder)));
        if (!iconValue.isEmpty())
            m_managedObject->setValue(kIcon, iconValue);
        if (group) {
            const store::ObjectId groupId = group->managedObjectID();
            if (!groupId.isNull())
                m_managedObject->setValue(kCategory, QVariant::fromValue(groupId));
        }
        ok = m_context->save(&error);
        if (ok) {
            std::lock_guard lock(m_mutex);
            m_objectId = m_managedObject->objectId();
        }
    });
    if (ok)
        m_setted = true;
    else
        VLOG_ERROR(QStringLiteral("Error saving of %1 setup into local context %2")
                       .arg(description(), error.toString()));
    setLocked(false);
    if (ok && saveParent)
        queueParentSave(QStringLiteral("Error saving of %1 setup into main context %2"));
    return ok;
}

void VQItem::queueParentSave(const QString &mainLine)
{
    // The context's destructor runs what is queued, so the raw pointer outlives the task.
    store::Context *parent = m_parentContext.get();
    const QString itemText = description();
    parent->perform([parent, mainLine, itemText] {
        if (!parent->hasStore())
            return;
        platform::Error error;
        if (!parent->save(&error))
            VLOG_ERROR(mainLine.arg(itemText, error.toString()));
    });
}

void VQItem::runSaveChain(const std::function<void(store::ManagedObject *)> &change, const QString &localLine,
                          const QString &mainLine)
{
    bool hasRecord = false;
    bool ok = false;
    platform::Error error;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        hasRecord = true;
        change(m_managedObject);
        ok = m_context->save(&error);
    });
    if (!hasRecord)
        return;
    if (!ok)
        VLOG_ERROR(localLine.arg(description(), error.toString()));
    queueParentSave(mainLine);
}

QString VQItem::originPath() const
{
    std::lock_guard lock(m_mutex);
    return m_originPath;
}

void VQItem::setOriginPath(const QString &originPath)
{
    willChangeValueForKeyOnMainThread("originPath");
    {
        std::lock_guard lock(m_mutex);
        m_originPath = originPath;
        m_title = displayName(originPath);
    }
    didChangeValueForKeyOnMainThread("originPath");
    platform::runOnMainQueueSync(this, [this] { Q_EMIT titleChanged(); });
    const QByteArray value = encrypted(storedOriginPath(originPath));
    runSaveChain([&](store::ManagedObject *record) { record->setValue(kOriginPath, value); },
                 QStringLiteral("Error saving origin path of %1 to local context %2"),
                 QStringLiteral("Error saving origin path of %1 to main context %2"));
}

void VQItem::setIsHidden(bool hidden)
{
    willChangeValueForKeyOnMainThread("isHidden");
    m_hidden = hidden;
    didChangeValueForKeyOnMainThread("isHidden");
    for (VQItemHiddenStateListener *listener : listenersSnapshot()) {
        if (hidden)
            listener->didHideItem(this);
        else
            listener->didUnhideItem(this);
    }
    const QByteArray value = encrypted(QVariant(hidden));
    runSaveChain([&](store::ManagedObject *record) { record->setValue(kHiddenState, value); },
                 QStringLiteral("Error saving hidden state of %1 to local context %2"),
                 QStringLiteral("Error saving hidden state of %1 to main context %2"));
}

void VQItem::notifyCurrentHiddenState()
{
    willChangeValueForKeyOnMainThread("isHidden");
    didChangeValueForKeyOnMainThread("isHidden");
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

void VQItem::setLastUsedDate(const QDateTime &date)
{
    willChangeValueForKeyOnMainThread("lastUsedDate");
    {
        std::lock_guard lock(m_mutex);
        m_lastUsedDate = date;
    }
    didChangeValueForKeyOnMainThread("lastUsedDate");
    if (m_removed)
        return;
    const QByteArray value = encrypted(date);
    runSaveChain([&](store::ManagedObject *record) { record->setValue(kLastUsedDate, value); },
                 QStringLiteral("Error saving last used date of %1 to local context %2"),
                 QStringLiteral("Error saving last used date of %1 to main context %2"));
}

VQCategory *VQItem::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category.data();
}

void VQItem::setCategory(VQCategory *category)
{
    {
        std::lock_guard lock(m_mutex);
        m_category = category;
    }
    const store::ObjectId groupId = category ? category->managedObjectID() : store::ObjectId();
    bool hasRecord = false;
    bool fetched = true;
    bool ok = false;
    platform::Error error;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        hasRecord = true;
        if (category) {
            store::ManagedObject *groupRecord =
                groupId.isNull() ? nullptr : m_context->existingObjectWithId(groupId, &error);
            fetched = groupRecord != nullptr;
            if (fetched)
                m_managedObject->setObject(kCategory, groupRecord);
        } else {
            m_managedObject->setValue(kCategory, QVariant());
        }
        ok = m_context->save(&error);
    });
    if (!hasRecord)
        return;
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving category of %1 to local context %2")
                       .arg(description(), error.toString()));
    if (fetched)
        queueParentSave(QStringLiteral("Error saving category of %1 to main context %2"));
}

void VQItem::setQuickHide(bool quickHide)
{
    if (m_quickHide.exchange(quickHide) != quickHide)
        Q_EMIT quickHideChanged();
}

void VQItem::updateQuickHide()
{
    const quint64 limit = m_volumePrefix.isEmpty() ? kQuickHideLimit : kQuickHideLimitOnVolume;
    setQuickHide(size() < limit);
}

void VQItem::setLocked(bool locked)
{
    if (m_locked.exchange(locked) != locked)
        Q_EMIT lockedChanged();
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

void VQItem::setTagsFromAttributes()
{
    std::lock_guard lock(m_mutex);
    m_tagNames = VQFileMetaData::tagNamesFromAttributes(m_attributes);
    m_tagColorIndexes = colorIndexes(m_tagNames);
}

std::shared_ptr<VQHideOperation> VQItem::hideOperation() const
{
    std::lock_guard lock(m_mutex);
    return m_hideOperation;
}

void VQItem::setHideOperation(std::shared_ptr<VQHideOperation> operation)
{
    std::lock_guard lock(m_mutex);
    m_hideOperation = std::move(operation);
}

store::ObjectId VQItem::managedObjectID() const
{
    std::lock_guard lock(m_mutex);
    return m_objectId;
}

void VQItem::registerHiddenStateListener(VQItemHiddenStateListener *listener)
{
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

void VQItem::removeFromContext()
{
    bool hasRecord = false;
    m_context->performAndWait([&] { hasRecord = m_managedObject != nullptr; });
    if (!hasRecord)
        return;
    clearFilesRecords();
    commitFilesRecordsToLocalContext();
    platform::Error error;
    bool ok = false;
    m_context->performAndWait([&] {
        m_context->deleteObject(m_managedObject);
        ok = m_context->save(&error);
    });
    if (!ok)
        VLOG_ERROR(
            QStringLiteral("Error removing %1 from local context %2").arg(description(), error.toString()));
    m_removed = true;
}

// --- file records ---

void VQItem::setRelatedFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_rootRollback) {
            m_rootRollback = RootRollback{m_vaultResourceKey, m_attributes, {}, {}};
        }
        m_vaultResourceKey = subPath;
        m_attributes = metaData.attributes();
    }
    announceTags();
    for (VQItemHiddenStateListener *listener : listenersSnapshot())
        listener->didUpdateAttributes(this);
    const quint64 calculated = metaData.calculatedSize();
    QPointer<VQItem> self(this);
    platform::runOnMainQueueAsync(this, [self, calculated] {
        if (!self)
            return;
        self->setSize(calculated);
        self->updateQuickHide();
    });
    // The root record is written with the rest of the tree by commitFilesRecordsToContext: a run
    // that fails or is cancelled leaves nothing of its records behind (clearFilesRecords).
    platform::Error error;
    store::ManagedObject *inserted = nullptr;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        VQFileRecord record =
            VQFileRecord::insertFileRecord(subPath, metaData, *m_valueCryptor, m_context.get(), &error);
        if (record.isNull())
            return;
        inserted = record.managedObject();
        {
            std::lock_guard lock(m_mutex);
            if (m_rootRollback && !m_rootRollback->recorded) {
                m_rootRollback->represented = m_managedObject->value(kRepresentedFileRecord);
                m_rootRollback->size = m_managedObject->value(kSize);
                m_rootRollback->recorded = true;
            }
        }
        m_managedObject->setObject(kRepresentedFileRecord, inserted);
        m_managedObject->setValue(kSize, encrypted(QVariant(qulonglong(calculated))));
        inserted->setObject(kParent, m_managedObject);
    });
    if (!inserted) {
        if (!error.isNull())
            VLOG_ERROR(QStringLiteral("Error saving related record of %1 to local context %2")
                           .arg(description(), error.toString()));
        return;
    }
    std::lock_guard lock(m_recordsMutex);
    m_childrenFilesRecords.insert(subPath, inserted);
}

void VQItem::addChildFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData)
{
    store::ManagedObject *inserted = nullptr;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        VQFileRecord record =
            VQFileRecord::insertFileRecord(subPath, metaData, *m_valueCryptor, m_context.get());
        if (record.isNull())
            return;
        inserted = record.managedObject();
        inserted->setObject(kParent, m_managedObject);
    });
    if (!inserted || subPath.isEmpty())
        return;
    std::lock_guard lock(m_recordsMutex);
    m_childrenFilesRecords.insert(subPath, inserted);
}

QStringList VQItem::childrenFilesRecordSubpaths() const
{
    std::lock_guard lock(m_recordsMutex);
    return m_childrenFilesRecords.keys();
}

bool VQItem::commitFilesRecordsToContext()
{
    platform::Error error;
    bool ok = false;
    m_context->performAndWait([&] { ok = m_context->save(&error); });
    if (!ok) {
        VLOG_ERROR(QStringLiteral("Error saving children records of %1 to local context %2")
                       .arg(description(), error.toString()));
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_rootRollback.reset();
    }
    queueParentSave(QStringLiteral("Error saving children records of %1 to main context %2"));
    return true;
}

void VQItem::clearFilesRecords()
{
    QHash<QString, store::ManagedObject *> pending;
    {
        std::lock_guard lock(m_recordsMutex);
        pending.swap(m_childrenFilesRecords);
    }
    std::optional<RootRollback> rollback;
    {
        std::lock_guard lock(m_mutex);
        rollback.swap(m_rootRollback);
    }
    if (!rollback && pending.isEmpty())
        return;
    // Records never saved belong to a run that did not commit them: they go, so that no later save
    // of the item writes them; the item's root entry is what it was before the run.
    m_context->performAndWait([&] {
        for (store::ManagedObject *record : std::as_const(pending)) {
            if (record->isInserted())
                m_context->deleteObject(record);
        }
        if (rollback && rollback->recorded && m_managedObject) {
            m_managedObject->setValue(kRepresentedFileRecord, rollback->represented);
            m_managedObject->setValue(kSize, rollback->size);
        }
    });
    if (rollback) {
        {
            std::lock_guard lock(m_mutex);
            m_vaultResourceKey = rollback->vaultResourceKey;
            m_attributes = rollback->attributes;
        }
        announceTags();
    }
}

void VQItem::clearPersistentFileRecords()
{
    clearFilesRecords();
    platform::Error error;
    bool ok = true;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        for (store::ManagedObject *record : m_managedObject->objects(kChildrenRecords))
            m_context->deleteObject(record);
        m_managedObject->setValue(kRepresentedFileRecord, QVariant());
        ok = m_context->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving children records of %1 to local context %2")
                       .arg(description(), error.toString()));
    std::lock_guard lock(m_mutex);
    m_vaultResourceKey.clear();
}

void VQItem::reloadFilesRecordsFromContext()
{
    QHash<QString, store::ManagedObject *> records;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        for (store::ManagedObject *record : m_managedObject->objects(kChildrenRecords)) {
            const QString subPath = VQFileRecord(record).hiddenSubPath();
            if (!subPath.isEmpty())
                records.insert(subPath, record);
        }
    });
    std::lock_guard lock(m_recordsMutex);
    m_childrenFilesRecords = records;
}

void VQItem::commitFilesRecordsToLocalContext()
{
    QHash<QString, store::ManagedObject *> pending;
    {
        std::lock_guard lock(m_recordsMutex);
        pending = m_childrenFilesRecords;
    }
    platform::Error error;
    bool ok = true;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        const QList<store::ManagedObject *> keep = pending.values();
        for (store::ManagedObject *record : m_managedObject->objects(kChildrenRecords)) {
            if (!keep.contains(record))
                m_context->deleteObject(record);
        }
        for (store::ManagedObject *record : keep)
            record->setObject(kParent, m_managedObject);
        ok = m_context->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving children records of %1 to local context %2")
                       .arg(description(), error.toString()));
}

VQRestoreSource VQItem::restoreSource(const QString &vaultDataPath, const crypto::SecureBytes &key) const
{
    VQRestoreSource source;
    source.description = description();
    source.vaultResourceKey = vaultResourceKey();
    source.vaultDataPath = vaultDataPath;
    source.key = key;
    source.valueCryptor = m_valueCryptor;
    source.size = size();
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        for (store::ManagedObject *object : m_managedObject->objects(kChildrenRecords)) {
            const VQFileRecord record(object);
            const QString subPath = record.hiddenSubPath();
            if (!subPath.isEmpty())
                source.fileRecords.insert(subPath, record.values());
        }
    });
    return source;
}

QString VQItem::description() const
{
    VQCategory *group = category();
    return QStringLiteral("<Class VQItem : %1 %2 of %3>")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)), title(),
             group ? group->title() : QStringLiteral("(null)"));
}

// --- tags, attributes, bookmark, icon ---

void VQItem::announceTags()
{
    platform::runOnMainQueueSync(this, [this] { willChangeValueForKey("tagNames"); });
    {
        std::lock_guard lock(m_mutex);
        m_tagNames = VQFileMetaData::tagNamesFromAttributes(m_attributes);
    }
    platform::runOnMainQueueSync(this, [this] { didChangeValueForKey("tagNames"); });
    platform::runOnMainQueueSync(this, [this] { willChangeValueForKey("tagColorIndexes"); });
    {
        std::lock_guard lock(m_mutex);
        m_tagColorIndexes = colorIndexes(m_tagNames);
    }
    platform::runOnMainQueueSync(this, [this] { didChangeValueForKey("tagColorIndexes"); });
}

void VQItem::updateTagNames()
{
    announceTags();
}

void VQItem::updateAttributes(const vault::FileAttributes &attributes)
{
    const QByteArray value = encrypted(attributes.toData());
    bool hasRoot = false;
    bool ok = false;
    platform::Error error;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        store::ManagedObject *root = m_managedObject->object(kRepresentedFileRecord);
        if (!root)
            return;
        hasRoot = true;
        root->setValue(kBinaryAttributes, value);
        ok = m_context->save(&error);
    });
    if (hasRoot) {
        if (!ok)
            VLOG_ERROR(QStringLiteral("Error saving attributes of %1 to local context %2")
                           .arg(description(), error.toString()));
        queueParentSave(QStringLiteral("Error saving attributes of %1 to main context %2"));
    }
    {
        std::lock_guard lock(m_mutex);
        m_attributes = attributes;
    }
    announceTags();
    for (VQItemHiddenStateListener *listener : listenersSnapshot())
        listener->didUpdateAttributes(this);
}

void VQItem::createOriginBookmark()
{
    const QString origin = originPath();
    platform::Error error;
    const std::optional<platform::Bookmark> bookmark = platform::Bookmark::forPath(origin, &error);
    if (!bookmark) {
        {
            std::lock_guard lock(m_mutex);
            m_bookmark.clear();
        }
        VLOG_ERROR(QStringLiteral("Error calculating bookmark for path = %1 error = %2")
                       .arg(origin, error.toString()));
        return;
    }
    const QByteArray data = bookmark->toData();
    {
        std::lock_guard lock(m_mutex);
        m_bookmark = data;
    }
    const QByteArray value = encrypted(data);
    runSaveChain([&](store::ManagedObject *record) { record->setValue(kBookmark, value); },
                 QStringLiteral("Error saving bookmark of %1 to local context %2"),
                 QStringLiteral("Error saving bookmark of %1 to main context %2"));
}

void VQItem::removeBookmark()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_bookmark.isEmpty())
            return;
        m_bookmark.clear();
    }
    runSaveChain([&](store::ManagedObject *record) { record->setValue(kBookmark, QVariant()); },
                 QStringLiteral("Error removing bookmark of %1 from local context %2"),
                 QStringLiteral("Error removing bookmark of %1 from main context %2"));
}

void VQItem::synchronizeOriginLocation()
{
    const QByteArray data = bookmark();
    if (isHidden() || data.isEmpty())
        return;
    platform::Error error;
    const std::optional<QString> resolved = platform::Bookmark::resolve(data, nullptr, &error);
    if (!resolved) {
        VLOG_ERROR(QStringLiteral("Error Syncrhonizing origing location %1").arg(error.toString()));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_accessOriginURL == *resolved)
            return;
        m_accessOriginURL = *resolved;
    }
    setOriginPath(*resolved);
}

QString VQItem::accessOriginURL() const
{
    std::lock_guard lock(m_mutex);
    return m_accessOriginURL;
}

QImage VQItem::icon()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_icon.isNull())
            return m_icon;
    }
    // The icon of the type: a folder, or a file with the origin's extension.
    const QString ext = platform::paths::extension(originPath());
    const QString probe = m_isFolder ? QStringLiteral("/nonexistent/folder")
                                     : (ext.isEmpty() ? QStringLiteral("/nonexistent/file")
                                                      : QStringLiteral("/nonexistent/file.") + ext);
    bool isTypeIcon = false;
    const QImage image = platform::thumbnailWithPath(probe, &isTypeIcon, m_isFolder);
    std::lock_guard lock(m_mutex);
    m_icon = image;
    return m_icon;
}

void VQItem::setIcon(const QImage &icon)
{
    std::lock_guard lock(m_mutex);
    m_icon = icon;
}

QString VQItem::previewDescription() const
{
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Size: %1"))
        .arg(TKFileSizer::displayItemSizeFromSize(size()));
}

QString VQItem::previewLocation() const
{
    if (!isHidden())
        return originPath();
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Was in %1")).arg(originPath());
}

bool VQItem::isEqual(const VQItem &other) const
{
    if (&other == this)
        return true;
    const store::ObjectId mine = managedObjectID();
    return !mine.isNull() && mine == other.managedObjectID();
}
