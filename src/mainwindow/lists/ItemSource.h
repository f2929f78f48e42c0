#pragma once

// What the items-list model shows: the `items` of the selected source-list node, as a list of objects
// and the announcements of its changes. A node implements it (returning itself as the announcer), or a
// window wraps a model object in an ObservedItemSource.
//
// The announcer announces changes of the key "items" on the main thread, after the list changed:
// valuesDidChange(Insertion, indexes in the new list) and valuesDidChange(Removal, indexes in the old
// list) for indexed changes, valueDidChange("items") when the list was replaced as a whole.

#include "mainwindow/lists/ListObject.h"
#include "platform/ObservableObject.h"

#include <QList>

namespace mainwindow {

class ItemSource
{
public:
    virtual ~ItemSource() = default;

    // The objects in the source's order.
    virtual QList<ListObject> listObjects() const = 0;
    // The object that announces the changes of "items"; it must outlive the model's use of the source.
    virtual platform::ObservableObject *itemsAnnouncer() const = 0;
};

} // namespace mainwindow
