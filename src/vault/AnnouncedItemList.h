#pragma once

// Membership changes of an observable list of items (a group's or a tag's): the list changes on
// the main thread between the owner's announcements of `key` (inline there, waited for elsewhere),
// so that the announced index is the one the change uses whatever thread asks.

#include "platform/ObservableObject.h"
#include "vault/VQItem.h"

#include <QList>
#include <QSet>
#include <mutex>

namespace vault {

// The members of a group or a tag in their order, with a set of them beside the list, so that
// asking whether an item is a member costs the same for a list of ten and of a hundred thousand.
class ItemMembers
{
public:
    const QList<VQItem::Ptr> &list() const { return m_items; }
    bool contains(const VQItem *item) const { return m_members.contains(item); }
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype size() const { return m_items.size(); }
    // The position of a member; -1 for an item that is none, found without walking the list.
    qsizetype indexOf(const VQItem *item) const;
    // The positions of those of `items` that are members, each once, in ascending order: one walk
    // of the list for any number of items.
    QList<qsizetype> indexesOf(const QList<VQItem::Ptr> &items) const;
    void reserve(qsizetype size);
    void append(const VQItem::Ptr &item);
    VQItem::Ptr takeAt(qsizetype index);
    // Removes the positions of indexesOf() (ascending) in one pass.
    void removeAt(const QList<qsizetype> &ascendingIndexes);

private:
    QList<VQItem::Ptr> m_items;
    QSet<const VQItem *> m_members;
};

// Appends `item` unless it is listed already; true when it was appended.
bool appendAnnounced(platform::ObservableObject &owner, std::mutex &mutex, ItemMembers &items,
                     const VQItem::Ptr &item, const char *key);
// Takes `item` out; the item taken, or null when it was not listed.
VQItem::Ptr takeAnnounced(platform::ObservableObject &owner, std::mutex &mutex, ItemMembers &items,
                          const VQItem *item, const char *key);

} // namespace vault
