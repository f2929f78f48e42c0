// The contents of an opened vault: adding, removing and moving items, its groups, the path
// conflicts of paths and items to hide, and the count of visible items.

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "vault/VQHideOperation.h"
#include "vault/VQVault.h"

#include <QSet>

namespace {

// Equal paths by whole components ("/a/b/" is "/a/b").
bool samePath(const QString &a, const QString &b)
{
    // Paths are equal when each is a subpath of the other, so a trailing separator makes no
    // difference: "/a/b/" and "/a/b" pass both checks.
    return platform::paths::isSubpath(a, b) && platform::paths::isSubpath(b, a);
}

} // namespace

// --- items ---

void VQVault::attachItem(const VQItem::Ptr &item)
{
    // The vault registers for the item's hidden-state changes, so didHideItem and didUnhideItem
    // keep the visible count in step with it.
    item->setParentVault(this);
    item->registerHiddenStateListener(this);
    item->setHideOperation(VQHideOperation::dummyOperation());
}

// Maps a raw group pointer to the shared pointer this vault stores, under m_mutex. A null pointer,
// or a group held by no vault list here, gives null, so callers only touch this vault's own
// groups.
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
    // A newly added item starts visible, so it is counted before anything else happens. The
    // broken-item path below never counts its item.
    changeCount(1);
    attachItem(item);
    // A group that is not this vault's is ignored, and the item is still added with no group.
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
    // The item is marked hidden before attachItem registers the vault as its listener. The count
    // therefore never goes up for it, and removal later does not take it down.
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
    // A null item is never held. The check runs under the same lock that guards m_itemsStorage.
    std::lock_guard lock(m_mutex);
    return item && m_itemsStorage.contains(item);
}

bool VQVault::removeOneItem(const VQItem::Ptr &item, bool saveIndex)
{
    // Only an item of this vault, once: another removal would count it down again.
    if (!holdsItem(item))
        return false;
    // Each step runs even after an earlier one failed, because every call sits on the left of `&&
    // stored`. If the group removal fails, the item is still removed from the context and the
    // index is still saved, and the result is false.
    bool stored = true;
    if (VQCategory *group = item->category()) {
        if (VQCategory::Ptr owned = categoryFor(group))
            stored = owned->removeItem(item);
    }
    stored = item->removeFromContext() && stored;
    if (saveIndex)
        stored = save() && stored;
    // Only a visible item still adds to the count. A hidden one was already taken off by
    // didHideItem, or was never counted.
    if (!item->isHidden())
        changeCount(-1);
    // The vault stops listening before the item leaves the list, so a later hide or unhide of this
    // item no longer moves the count.
    item->unregisterHiddenStateListener(this);
    removeFromItems({item});
    if (m_delegate)
        m_delegate->didRemovedItem(this, item.get());
    return stored;
}

bool VQVault::removeItemSilent(const VQItem::Ptr &item)
{
    return removeOneItem(item, false);
}

bool VQVault::removeItem(const VQItem::Ptr &item)
{
    return removeOneItem(item, true);
}

// Each removal saves the index on its own. A duplicate in `items` fails holdsItem once the first
// copy is gone, so it is skipped.
bool VQVault::removeItemsInArray(const QList<VQItem::Ptr> &items)
{
    bool stored = true;
    for (const VQItem::Ptr &item : items) {
        if (holdsItem(item))
            stored = removeItem(item) && stored;
    }
    return stored;
}

bool VQVault::removeItemsInArraySilent(const QList<VQItem::Ptr> &requested)
{
    // Items of this vault, each once.
    QSet<const VQItem *> members;
    // Removing an item from `members` when it is accepted drops duplicates and strangers. For
    // requested [a, a, x], where only a is a member, `items` becomes [a].
    for (const VQItem::Ptr &item : this->items())
        members.insert(item.get());
    QList<VQItem::Ptr> items;
    for (const VQItem::Ptr &item : requested) {
        if (item && members.remove(item.get()))
            items.append(item);
    }
    if (items.isEmpty())
        return true;
    // Items are grouped by their owning category so that each group gets one removeItems call.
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
    // The count drops once by the number of visible items. For three items with one hidden,
    // changeCount(-2) is called. Nothing is changed when all of them are hidden.
    if (visible)
        changeCount(-visible);
    bool stored = true;
    for (const auto &[group, groupItems] : std::as_const(byGroup))
        stored = group->removeItems(groupItems) && stored;
    // Unlike removeOneItem, this batch saves no index and makes one delegate call for the whole
    // batch.
    removeFromItems(items);
    for (const VQItem::Ptr &item : items)
        stored = item->removeFromContext() && stored;
    if (m_delegate)
        m_delegate->didRemovedItemsInArray(this, items);
    return stored;
}

bool VQVault::moveItem(const VQItem::Ptr &item, VQCategory *category)
{
    // Only an item of this vault, and only into one of its groups (or none): nothing changes else.
    if (!holdsItem(item))
        return false;
    // A null category leaves target null, so the item only leaves its current group and ends up
    // with none.
    VQCategory::Ptr target = categoryFor(category);
    if (category && !target)
        return false;
    bool stored = true;
    if (VQCategory::Ptr current = categoryFor(item->category()))
        stored = current->removeItem(item);
    if (target)
        stored = target->addItem(item) && stored;
    // The index is saved even when a group step failed, and the failure still shows in the result.
    return save() && stored;
}

VQItem::Ptr VQVault::itemWithObjectID(const QString &uri) const
{
    for (const VQItem::Ptr &item : items()) {
        const store::ObjectId id = item->managedObjectID();
        // The lookup is a linear scan comparing each object ID's string form with `uri`. Items
        // without an ID are skipped.
        if (!id.isNull() && id.toString() == uri)
            return item;
    }
    return nullptr;
}

QString VQVault::hiddenResourceURLForItem(const VQItem &item) const
{
    const QString key = item.vaultResourceKey();
    // An item without a resource key has no hidden path, and the caller gets an empty string.
    if (key.isEmpty())
        return {};
    return platform::paths::join(m_vaultDataURL, key);
}

bool VQVault::hasUnhiddenItems() const
{
    // This scans the items themselves rather than trusting m_visibleItems.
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
    // Group changes go to m_reflector, while item changes go to m_delegate.
    if (m_reflector)
        m_reflector->didAddCategory(this, group.get());
    return group;
}

bool VQVault::removeCategory(const VQCategory::Ptr &category)
{
    // Only a group of this vault, once: another vault's group keeps its record and its members.
    if (!category || !categoryFor(category.get()))
        return false;
    // The group's record is removed before the list changes, and its result is returned even if
    // the group has already left the list.
    const bool stored = category->removeFromContext();
    platform::runOnMainQueueSync(this, [&] {
        qsizetype index;
        {
            std::lock_guard lock(m_mutex);
            // The index is looked up again on the main queue. If the group left the list in the
            // meantime, no change is announced.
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
    return stored;
}

int VQVault::validateFilePath(const QString &path) const
{
    for (const VQItem::Ptr &item : items()) {
        const QString origin = item->originPath();
        // Equality is checked first because equal paths also pass both subpath checks. The first
        // item that conflicts decides the answer.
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
    // An origin that holds the vault folder itself is refused before any item is compared.
    if (platform::paths::isSubpath(m_vaultPath, origin))
        return OriginContainsVault;
    for (const VQItem::Ptr &other : items()) {
        // The item is skipped so that its own origin never counts as a conflict.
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
    // When m_visibleItems refuses the delta, the problem is only logged and the caller goes on.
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
