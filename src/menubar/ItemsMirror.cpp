/*
 * Keeps a list of items in step with announced insertions and removals, and picks the panel's rows
 * from any such list. insert() and remove() change the copy in place and answer false when they
 * change nothing; recentItems() only reads the list it is given.
 */
#include "menubar/ItemsMirror.h"

#include "platform/Log.h"
#include "shared/search/SearchMatcher.h"

#include <algorithm>

namespace menubar {

bool ItemsMirror::insert(const platform::ObservableObject::Indexes &indexes,
                         const QList<VQItem::Ptr> &objects)
{
    // Without exactly one object for each index nothing is inserted, so the copy never takes half
    // a change.
    if (indexes.isEmpty() || indexes.size() != objects.size())
        return false;
    // Each index is a place in the list as it is once the objects before it are in: ascending, and at
    // most the count at its turn.
    bool inRange = true;
    // Example: a copy of 3 and indexes {1, 4}: 1 ≤ 3, then 4 ≤ 3 + 1 and 4 > 1, so the objects
    // land at 1 and at the end. If any index fails, every object is appended in order instead.
    for (qsizetype i = 0; i < indexes.size() && inRange; ++i)
        inRange =
            indexes[i] >= 0 && indexes[i] <= m_items.size() + i && (i == 0 || indexes[i] > indexes[i - 1]);
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        if (inRange)
            m_items.insert(indexes[i], objects[i]);
        else
            m_items.append(objects[i]);
    }
    return true;
}

bool ItemsMirror::remove(const platform::ObservableObject::Indexes &indexes)
{
    if (indexes.isEmpty())
        return false;
    const bool inRange = std::all_of(indexes.begin(), indexes.end(),
                                     [&](qsizetype index) { return index >= 0 && index < m_items.size(); });
    if (!inRange) {
        VLOG_ERROR(QStringLiteral("Menu App: Error observing items. Removed items indexes out of range."));
        return false;
    }
    // Removing from the highest index down keeps the lower indexes on their items, and duplicates
    // are dropped so each item goes once. Example: {2, 0, 2} on 4 items removes 2, then 0.
    platform::ObservableObject::Indexes sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        m_items.removeAt(*it);
    return true;
}

QList<VQItem::Ptr> recentItems(const QList<VQItem::Ptr> &items, const shared::SearchMatcher *filter)
{
    QList<VQItem::Ptr> chosen;
    if (filter) {
        for (const VQItem::Ptr &item : items) {
            if (chosen.size() == kMaximumRecentItems)
                break;
            if (item && filter->matches(item->originPath()))
                chosen.append(item);
        }
        return chosen;
    }
    QList<std::pair<QDateTime, VQItem::Ptr>> dated;
    dated.reserve(items.size());
    for (const VQItem::Ptr &item : items) {
        if (item)
            dated.append({item->lastUsedDate(), item});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) {
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return a.first > b.first;
    });
    for (qsizetype i = 0; i < dated.size() && i < kMaximumRecentItems; ++i)
        chosen.append(dated[i].second);
    return chosen;
}

} // namespace menubar
