/*
 * Creates, loads, renames and deletes a group record through a child context whose saves push into
 * the shared index context, which saveIndex then writes to the index file. Membership is an
 * ItemMembers list guarded by m_mutex and changed on the main thread between announcements of
 * "items"; each member's stored group is written through the item, and the group listens to its
 * members' hidden state to keep the visible counter. A new group is stored as a record first and
 * withdrawn again when the index file cannot be written.
 */
#include "vault/VQCategory.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "shared/Localization.h"
#include "store/Context.h"
#include "vault/AnnouncedItemList.h"
#include "vault/VQHideOperation.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/IndexContextSave.h"
#include "vault/index/VQVaultIndexModel.h"

#include <QCoreApplication>

namespace {
const QString kTitle = QStringLiteral("title");
const QString kItems = QStringLiteral("items");
} // namespace

VQCategory::VQCategory(std::shared_ptr<store::Context> parentContext,
                       std::shared_ptr<const VQValueCryptor> valueCryptor)
    : m_parentContext(std::move(parentContext))
    , m_valueCryptor(std::move(valueCryptor))
{
    // Each group gets its own child context over the parent, so its record is edited on that
    // context's queue.
    m_context = store::Context::makeChild(m_parentContext, QStringLiteral("Category"));
}

VQCategory::~VQCategory()
{
    // Every member still listed stops notifying this group once it is destroyed.
    for (const VQItem::Ptr &item : m_items.list())
        item->unregisterHiddenStateListener(this);
}

VQCategory::Ptr VQCategory::categoryWithTitle(const QString &title, VQVault *vault,
                                              std::shared_ptr<store::Context> parentContext,
                                              std::shared_ptr<const VQValueCryptor> valueCryptor)
{
    Q_UNUSED(vault);
    if (!parentContext || !valueCryptor)
        return nullptr;
    Ptr group(new VQCategory(std::move(parentContext), std::move(valueCryptor)));
    group->m_title = title;
    // Two stages: insertRecord saves into the index context, then saveIndex writes the index file;
    // only a failure of the second needs withdrawRecord.
    if (!group->insertRecord())
        return nullptr;
    // Ids are permanent from insertion here, so there is no identifier to obtain afterwards.
    if (!group->saveIndex(QStringLiteral("Error saving new category into main context %1"))) {
        group->withdrawRecord();
        return nullptr;
    }
    return group;
}

bool VQCategory::insertRecord()
{
    // Encrypted before entering the context; a failed encryption stores empty bytes.
    const QByteArray stored = m_valueCryptor->encryptObject(m_title).value_or(QByteArray());
    platform::Error error;
    bool ok = false;
    m_context->performAndWait([&] {
        m_managedObject = m_context->insertObject(VQVaultIndexModel::kCategoryEntity, &error);
        if (!m_managedObject)
            return;
        m_managedObject->setValue(kTitle, stored);
        m_objectId = m_managedObject->objectId();
        ok = m_context->save(&error);
        if (!ok) {
            // Never pushed into the index context: nothing of it is left for another save.
            m_context->deleteObject(m_managedObject);
            m_managedObject = nullptr;
        }
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving new category into local context %1").arg(error.toString()));
    return ok;
}

void VQCategory::withdrawRecord()
{
    // The record reached the index context but not the index file: it leaves the index context, so
    // that no later save writes a group nobody sees.
    platform::Error error;
    bool ok = false;
    m_context->performAndWait([&] {
        // A failure here is only logged; the caller returns null either way.
        m_context->deleteObject(m_managedObject);
        m_managedObject = nullptr;
        ok = m_context->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Category Error: withdrawing a new category from local context failed %1")
                       .arg(error.toString()));
}

VQCategory::Ptr VQCategory::categoryWithManagedObjectID(const store::ObjectId &objectId, VQVault *vault,
                                                        std::shared_ptr<store::Context> parentContext,
                                                        std::shared_ptr<const VQValueCryptor> valueCryptor,
                                                        const QList<VQItem::Ptr> &items)
{
    if (!parentContext || !valueCryptor)
        return nullptr;
    Ptr group(new VQCategory(parentContext, valueCryptor));
    bool found = false;
    group->m_context->performAndWait([&] {
        platform::Error error;
        group->m_managedObject = group->m_context->existingObjectWithId(objectId, &error);
        if (!group->m_managedObject) {
            // A lookup that fails without an error still gets one, so the log line always has a
            // reason.
            if (error.isNull())
                error = platform::Error::app(-1, QStringLiteral("no record %1").arg(objectId.toString()));
            VLOG_ERROR(QStringLiteral("Category Error: fetching MO failed %1").arg(error.toString()));
            return;
        }
        found = true;
        group->m_objectId = objectId;
        // A title that does not decrypt becomes empty rather than failing the load.
        group->m_title =
            group->m_valueCryptor->decryptStringFromData(group->m_managedObject->value(kTitle).toByteArray())
                .value_or(QString());
    });
    if (!found)
        return nullptr;
    quint64 visible = 0;
    // The group has only just been built here, so members are appended without the mutex or any
    // announcement.
    group->m_items.reserve(items.size());
    for (const VQItem::Ptr &item : items) {
        item->setParentVault(vault);
        // Each loaded member is given the vault as parent and listener and
        // VQHideOperation::dummyOperation() before joining; only members that are not hidden count
        // toward the initial visible total.
        item->registerHiddenStateListener(vault);
        item->setHideOperation(VQHideOperation::dummyOperation());
        group->joinLoaded(item);
        group->m_items.append(item);
        if (!item->isHidden())
            ++visible;
    }
    group->m_visibleItems.initialize(visible);
    return group;
}

void VQCategory::joinLoaded(const VQItem::Ptr &item)
{
    item->registerHiddenStateListener(this);
    // The item's group is set directly under the item's own mutex, without setCategory, so nothing
    // is stored.
    std::lock_guard lock(item->m_mutex);
    item->m_category = this;
}

void VQCategory::takeLoadedItems(const QList<VQItem::Ptr> &items)
{
    if (items.isEmpty())
        return;
    // Visible members are counted before the main-thread block and added to the counter after it.
    qint64 visible = 0;
    for (const VQItem::Ptr &item : items) {
        joinLoaded(item);
        if (!item->isHidden())
            ++visible;
    }
    platform::runOnMainQueueSync(this, [&] {
        Indexes indexes;
        {
            std::lock_guard lock(m_mutex);
            // New positions follow the current end: three members and two loaded items announce 3
            // and 4. The items are appended without a membership check.
            for (qsizetype i = 0; i < items.size(); ++i)
                indexes.append(m_items.size() + i);
        }
        willChange(ChangeKind::Insertion, indexes, "items");
        {
            std::lock_guard lock(m_mutex);
            m_items.reserve(m_items.size() + items.size());
            for (const VQItem::Ptr &item : items)
                m_items.append(item);
        }
        didChange(ChangeKind::Insertion, indexes, "items");
    });
    if (visible)
        changeCount(visible);
}

bool VQCategory::saveIndex(const QString &mainLine)
{
    platform::Error error;
    if (vault::saveIndexContext(*m_parentContext, &error))
        return true;
    VLOG_ERROR(mainLine.arg(error.toString()));
    return false;
}

QString VQCategory::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

bool VQCategory::setTitle(const QString &title)
{
    const QString newTitle =
        title.isEmpty() ? shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "New Group")) : title;
    // The in-memory title changes and is announced before anything is stored, and stays changed if
    // the save fails.
    willChangeValueForKeyOnMainThread("title");
    {
        std::lock_guard lock(m_mutex);
        m_title = newTitle;
    }
    didChangeValueForKeyOnMainThread("title");
    const QByteArray stored = m_valueCryptor->encryptObject(newTitle).value_or(QByteArray());
    platform::Error error;
    bool ok = true;
    m_context->performAndWait([&] {
        // Without a record the context save is skipped, ok stays true and the index file is still
        // written.
        if (!m_managedObject)
            return;
        m_managedObject->setValue(kTitle, stored);
        ok = m_context->save(&error);
    });
    if (!ok) {
        VLOG_ERROR(QStringLiteral("Error saving category to local context %1").arg(error.toString()));
        return false;
    }
    return saveIndex(QStringLiteral("Error saving category to main context %1"));
}

QList<VQItem::Ptr> VQCategory::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items.list();
}

quint64 VQCategory::unhiddenItemsCount() const
{
    return m_visibleItems.value();
}

void VQCategory::setUnhiddenItemsCount(quint64 count)
{
    m_visibleItems.set(count);
}

void VQCategory::changeCount(qint64 delta)
{
    m_visibleItems.change(delta);
}

store::ObjectId VQCategory::managedObjectID() const
{
    std::lock_guard lock(m_mutex);
    return m_objectId;
}

bool VQCategory::addItem(const VQItem::Ptr &item)
{
    if (!item)
        return false;
    // The stored group is written first; the result reports that write, not whether the item was
    // newly listed.
    const bool stored = item->setCategory(this);
    // A member is listed and counted once.
    const bool added = vault::appendAnnounced(*this, m_mutex, m_items, item, "items");
    // Already a member: neither counted again nor registered again as a listener.
    if (!added)
        return stored;
    if (!item->isHidden())
        changeCount(1);
    item->registerHiddenStateListener(this);
    return stored;
}

bool VQCategory::removeItem(const VQItem::Ptr &item)
{
    if (!item)
        return false;
    const bool stored = item->setCategory(nullptr);
    // Only an item that was actually listed lowers the count; the listener is dropped either way.
    const bool removed = vault::takeAnnounced(*this, m_mutex, m_items, item.get(), "items") != nullptr;
    if (removed && !item->isHidden())
        changeCount(-1);
    item->unregisterHiddenStateListener(this);
    return stored;
}

bool VQCategory::removeItems(const QList<VQItem::Ptr> &items)
{
    bool stored = true;
    // Every item's stored group is cleared and its listener dropped, member or not; the combined
    // result is false when any write failed.
    for (const VQItem::Ptr &item : items) {
        stored = item->setCategory(nullptr) && stored;
        item->unregisterHiddenStateListener(this);
    }
    qint64 visible = 0;
    platform::runOnMainQueueSync(this, [&] {
        Indexes indexes;
        {
            std::lock_guard lock(m_mutex);
            // Indexes come ascending from one walk, and visibility is read at the same moment, so
            // the count matches what is announced.
            for (const qsizetype index : m_items.indexesOf(items)) {
                indexes.append(index);
                if (!m_items.list().at(index)->isHidden())
                    ++visible;
            }
        }
        // No member among the items: no announcement and no change to the count.
        if (indexes.isEmpty())
            return;
        willChange(ChangeKind::Removal, indexes, "items");
        {
            std::lock_guard lock(m_mutex);
            // The indexes are looked up again under this second lock for the actual removal.
            m_items.removeAt(m_items.indexesOf(items));
        }
        didChange(ChangeKind::Removal, indexes, "items");
    });
    if (visible > 0)
        changeCount(-visible);
    return stored;
}

bool VQCategory::removeFromContext()
{
    bool stored = true;
    // Members keep their place in the list; only their stored group is cleared.
    for (const VQItem::Ptr &item : items())
        stored = item->setCategory(nullptr) && stored;
    platform::Error error;
    bool ok = true;
    m_context->performAndWait([&] {
        if (!m_managedObject)
            return;
        m_context->deleteObject(m_managedObject);
        m_managedObject = nullptr;
        ok = m_context->save(&error);
    });
    if (!ok) {
        VLOG_ERROR(QStringLiteral("Category Error: removing category from local context failed %1")
                       .arg(error.toString()));
        return false;
    }
    // True only when the record deletion, the index file write and every member's write all
    // succeeded.
    return saveIndex(QStringLiteral("Category Error: removing category from main context failed %1")) &&
           stored;
}

void VQCategory::didHideItem(VQItem *)
{
    // A member turning hidden or visible moves the visible count by one.
    changeCount(-1);
}

void VQCategory::didUnhideItem(VQItem *)
{
    changeCount(1);
}
