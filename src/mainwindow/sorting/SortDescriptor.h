#pragma once

// One sort key and direction of a list: what VQSortingController publishes and the items-list model
// sorts by. Values are compared by their natural order (dates, numbers, booleans with false first);
// with `caseInsensitive` (the keys "title" and "originPath") texts are compared case-folded, so names
// that differ only in case sort together. A missing value (an invalid QVariant or date) comes before
// every value in ascending order and after them in descending order.

#include <QString>
#include <QVariant>

namespace mainwindow {

struct SortDescriptor
{
    QString key;
    bool ascending = true;
    bool caseInsensitive = false;

    // Negative when `left` comes first in this direction, positive when `right` does, 0 for a tie
    // (lists keep tied objects in the order of their source).
    int compare(const QVariant &left, const QVariant &right) const;

    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
};

} // namespace mainwindow
