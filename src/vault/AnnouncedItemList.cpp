/*
 * Keeps an ordered list of items and a pointer set of the same items in step, and changes the list
 * on the main thread between the owner's will and did announcements so that the announced index is
 * the one changed. Lookups ask the set first; the announcing helpers lock the caller's mutex only
 * around each read and each change, never while the owner announces.
 */
#include "vault/AnnouncedItemList.h"

#include "platform/MainThread.h"

namespace vault {

using ChangeKind = platform::ObservableObject::ChangeKind;

qsizetype ItemMembers::indexOf(const VQItem *item) const
{
    // The set turns away a non-member without walking; a member is then found by a linear walk of
    // the list.
    if (!contains(item))
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == item)
            return i;
    }
    return -1;
}

QList<qsizetype> ItemMembers::indexesOf(const QList<VQItem::Ptr> &items) const
{
    // Null items and non-members are dropped and duplicates collapse in the set; e.g. [a, b, a]
    // with b at 2 and a at 5 gives [2, 5].
    QSet<const VQItem *> wanted;
    for (const VQItem::Ptr &item : items) {
        if (item && contains(item.get()))
            wanted.insert(item.get());
    }
    QList<qsizetype> indexes;
    // Stops as soon as every wanted item has been found.
    for (qsizetype i = 0; i < m_items.size() && indexes.size() < wanted.size(); ++i) {
        if (wanted.contains(m_items[i].get()))
            indexes.append(i);
    }
    return indexes;
}

void ItemMembers::reserve(qsizetype size)
{
    m_items.reserve(size);
    m_members.reserve(size);
}

void ItemMembers::append(const VQItem::Ptr &item)
{
    m_members.insert(item.get());
    m_items.append(item);
}

VQItem::Ptr ItemMembers::takeAt(qsizetype index)
{
    VQItem::Ptr item = m_items.takeAt(index);
    m_members.remove(item.get());
    return item;
}

void ItemMembers::removeAt(const QList<qsizetype> &ascendingIndexes)
{
    if (ascendingIndexes.isEmpty())
        return;
    // Compacts in place, moving kept items down over removed slots; e.g. [p, q, r, s] with [1, 3]
    // leaves [p, r]. An index smaller than the one before it is never matched, so the order must
    // be ascending.
    qsizetype next = 0;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (next < ascendingIndexes.size() && ascendingIndexes[next] == i) {
            m_members.remove(m_items[i].get());
            ++next;
            continue;
        }
        if (kept != i)
            m_items[kept] = std::move(m_items[i]);
        ++kept;
    }
    m_items.resize(kept);
}

bool appendAnnounced(platform::ObservableObject &owner, std::mutex &mutex, ItemMembers &items,
                     const VQItem::Ptr &item, const char *key)
{
    bool added = false;
    platform::runOnMainQueueSync(&owner, [&] {
        qsizetype index;
        {
            std::lock_guard lock(mutex);
            if (items.contains(item.get()))
                return;
            // The new member's position is the size before appending, e.g. 4 for a list of four; a
            // member already listed returns without any announcement.
            index = items.size();
        }
        owner.willChange(ChangeKind::Insertion, index, key);
        {
            std::lock_guard lock(mutex);
            items.append(item);
        }
        owner.didChange(ChangeKind::Insertion, index, key);
        added = true;
    });
    return added;
}

VQItem::Ptr takeAnnounced(platform::ObservableObject &owner, std::mutex &mutex, ItemMembers &items,
                          const VQItem *item, const char *key)
{
    VQItem::Ptr taken;
    platform::runOnMainQueueSync(&owner, [&] {
        qsizetype index = -1;
        {
            std::lock_guard lock(mutex);
            index = items.indexOf(item);
        }
        if (index < 0)
            return;
        owner.willChange(ChangeKind::Removal, index, key);
        {
            std::lock_guard lock(mutex);
            taken = items.takeAt(index);
        }
        owner.didChange(ChangeKind::Removal, index, key);
    });
    return taken;
}

} // namespace vault
