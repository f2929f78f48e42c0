#pragma once

// Whether a menu item of the main window is enabled, shown, and what it reads, as a pure function of
// what the window shows: the objects the item would act on, the selection, the focused list and the
// clicked source-list row. The window gathers a MenuValidationState, the menus apply the answer.
// Titles are the English texts looked up in the translations, with the counted noun put in.

#include "mainwindow/commands/MenuCommand.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace mainwindow {

// What the validation needs of one listed object.
struct MenuObjectState
{
    bool hidden = false;
    bool busy = false; // its operation is executing
};

struct MenuValidationState
{
    // The list that has the keyboard focus (the window's first responder).
    enum class Responder { Other, SourceList, ItemsList, NotesList };
    // A source-list row: what it shows and under which node.
    enum class RowKind { None, Overall, Group, NoteGroup, Tag, NewGroup };
    struct Row
    {
        RowKind kind = RowKind::None;
        bool parentIsNotes = false;
    };

    // The objects of the context menu (clickedItemsArray); nothing when no row was clicked.
    std::optional<QList<MenuObjectState>> clickedObjects;
    // The selected objects of the shown list.
    QList<MenuObjectState> selectedObjects;
    Responder responder = Responder::Other;
    Row clickedSourceRow;
    Row selectedSourceRow;
    // Whether the source menu's item with tag 990 is shown now.
    bool sourceNewGroupSeparatorShown = true;
};

struct MenuItemState
{
    bool enabled = false;
    std::optional<bool> hidden;   // nothing: left as it is
    std::optional<QString> title; // nothing: left as it is
    QHash<int, bool> hiddenByTag; // other items of the same menu to show or hide
};

MenuItemState validateMenuItem(int tag, MenuCommand command, const MenuValidationState &state);

} // namespace mainwindow
