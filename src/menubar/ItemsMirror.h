#pragma once

// The tray panel's copy of the vault manager's items (the items of all loaded vaults, primary vault
// first), kept by the announced changes of "items": a setting replaces it; an insertion puts the new
// objects at their indexes (places in the grown list), or at the end when an index lies beyond the copy;
// a removal whose indexes
// do not all lie inside the copy is logged and skipped. The list the panel shows is recentItems() of it.
//
// Main thread only.

#include "platform/ObservableObject.h"
#include "vault/VQItem.h"

#include <QList>

namespace shared {
class SearchMatcher;
}

namespace menubar {

inline constexpr int kMaximumRecentItems = 5;

class ItemsMirror
{
public:
    const QList<VQItem::Ptr> &items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }

    void set(const QList<VQItem::Ptr> &items) { m_items = items; }
    // `objects[i]` goes to `indexes[i]` (ascending); false (nothing changed) without indexes.
    bool insert(const platform::ObservableObject::Indexes &indexes, const QList<VQItem::Ptr> &objects);
    // False (nothing changed) without indexes, or when one lies outside the copy (logged).
    bool remove(const platform::ObservableObject::Indexes &indexes);

private:
    QList<VQItem::Ptr> m_items;
};

// The rows of the panel: without a filter the five items used last (newest first; items without a date
// last, ties in the copy's order), with one the first five that match it, in the copy's order. Items
// are matched by their origin path.
QList<VQItem::Ptr> recentItems(const QList<VQItem::Ptr> &items, const shared::SearchMatcher *filter);

} // namespace menubar
