#pragma once

// The add-group row at the end of a vault node and of the secure-notes node: no state, an empty
// title, no items and a count of 0. The window shows its "NewGroupCell" there; it cannot be
// selected.

#include "platform/ObservableObject.h"

#include <QString>

class VQNewCategoryReflector : public platform::ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount CONSTANT)

public:
    using platform::ObservableObject::ObservableObject;

    QString title() const { return QString(); }
    quint64 unhiddenItemsCount() const { return 0; }
};
