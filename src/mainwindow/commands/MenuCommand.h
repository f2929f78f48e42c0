#pragma once

// The commands of the main window's menus (its context menus, its action menu and the application's
// menu bar) and the tags that sort them into the validation's groups:
//
//   above 1019     always enabled
//   1010 - 1019    commands on the items list's selection
//   1001 - 1009    the items list's context menu and the item commands of the application menu;
//                  1005 marks items that act on the selection instead of the clicked row
//   990 - 1000     the source list's context menu (990, 991 and 994 are looked at by others)
//   980 - 989      the notes list's context menu
//   below 980      the Delete command
//
// A menu item is a QAction that carries its tag and command (menuItemTag(), menuItemCommand()).

#include <QVariant>

class QAction;

namespace mainwindow {

enum class MenuCommand {
    None,
    // The whole list and the selection.
    HideAll,
    UnhideAll,
    HideSelected,
    UnhideSelected,
    HideItemMainMenu,
    UnhideItemMainMenu,
    RemoveSelected,
    RemoveItem, // the Delete command, by focus
    CancelAllOperations,
    // Adding.
    AddFile,
    AddNote,
    CreateNewNoteFromMenu,
    // The items and notes context menus (the clicked objects).
    HideMenu,
    UnhideMenu,
    CancelMenu,
    DontHideItem, // "Remove from List"
    ShowInFinderMenu,
    QuickLookMenu,
    DeleteNoteFromMenu,
    // The source list's context menu (the clicked row).
    AddNewGroupFromMenu,
    RenameGroup,
    RemoveGroup,
    HideAllInGroup,
};

namespace menutags {
inline constexpr int kAlwaysEnabledAbove = 1019;
inline constexpr int kSelectionFirst = 1010;
inline constexpr int kItemsFirst = 1001;
inline constexpr int kItemsSelection = 1005;
inline constexpr int kSourceFirst = 990;
inline constexpr int kSourceLast = 1000;
inline constexpr int kNotesFirst = 980;
// The source list's items that the rules of other items show and hide.
inline constexpr int kSourceNewGroupSeparator = 990;
inline constexpr int kSourceHideAllSeparator = 991;
inline constexpr int kSourceRenameSeparator = 994;
// The Delete command.
inline constexpr int kDelete = 970;
} // namespace menutags

// Makes `action` a menu item of `command` with `tag`.
void setMenuItem(QAction *action, MenuCommand command, int tag);
int menuItemTag(const QAction *action);
MenuCommand menuItemCommand(const QAction *action);

} // namespace mainwindow
