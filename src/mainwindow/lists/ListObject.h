#pragma once

// One object of the main window's lists: a file item (VQItem) or a secure note (VQNote). Holds it
// (the list keeps what it shows alive) and answers what sorting and searching read of it.
// Main thread only, like the lists.

#include "notes/VQNote.h"
#include "vault/VQItem.h"

#include <QVariant>

namespace shared {
class SearchMatcher;
}

namespace mainwindow {

class ListObject
{
public:
    ListObject() = default;
    ListObject(VQItem::Ptr item);
    ListObject(VQNote::Ptr note);

    const VQItem::Ptr &item() const { return m_item; }
    const VQNote::Ptr &note() const { return m_note; }
    // The object itself (its identity in the lists); null for an empty ListObject.
    platform::ObservableObject *object() const;
    bool isNull() const { return !object(); }

    // The value of a sort key ("creationDate", "title", "originPath", "size", "isHidden",
    // "lastUsedDate"); an invalid QVariant for another key or a missing date.
    QVariant valueForKey(const QString &key) const;
    // Whether the search finds the object: an item by its origin path, a note by its title or the
    // plain text of its body.
    bool matches(const shared::SearchMatcher &matcher) const;

    friend bool operator==(const ListObject &left, const ListObject &right)
    {
        return left.object() == right.object();
    }

private:
    VQItem::Ptr m_item;
    VQNote::Ptr m_note;
};

} // namespace mainwindow
