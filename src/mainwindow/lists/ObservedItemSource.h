#pragma once

// An ItemSource over any model object that announces its "items" (a vault, a group, a tag, a note
// group, a node): the object, and a function that reads its items as list objects.
//
//     ObservedItemSource source(group, [group] { return toListObjects(group->items()); });

#include "mainwindow/lists/ItemSource.h"

#include <QPointer>
#include <functional>

namespace mainwindow {

class ObservedItemSource : public ItemSource
{
public:
    using Reader = std::function<QList<ListObject>()>;

    ObservedItemSource(platform::ObservableObject *announcer, Reader reader);

    // Nothing once the announcer is gone.
    QList<ListObject> listObjects() const override;
    platform::ObservableObject *itemsAnnouncer() const override { return m_announcer; }

private:
    QPointer<platform::ObservableObject> m_announcer;
    Reader m_reader;
};

// The list objects of items or notes, in their order.
template<typename Pointer> QList<ListObject> toListObjects(const QList<Pointer> &objects)
{
    QList<ListObject> list;
    list.reserve(objects.size());
    for (const Pointer &object : objects)
        list.append(ListObject(object));
    return list;
}

} // namespace mainwindow
