#pragma once

// The menus of the main window and what starts its commands: the context menus of the items list, the
// notes list and the source list, the action menu of its button, the command buttons, the Delete key
// of the focused list, the add-group rows and a double click on the notes list's empty space. Before a
// menu opens, every item is validated (validateMenuItem) against what the window shows; an item runs
// its command through perform(). The application's menu bar validates and runs its items through the
// same two calls.
//
// Main thread only; made by the window controller once its window is loaded.

#include "mainwindow/commands/MenuCommand.h"
#include "mainwindow/commands/MenuValidation.h"

#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <tuple>

class QMenu;
class VQMainWindowController;

namespace mainwindow {

class GroupCommands;
class ItemCommands;

class MainWindowMenus : public QObject
{
    Q_OBJECT

public:
    MainWindowMenus(VQMainWindowController &controller, ItemCommands &items, GroupCommands &groups,
                    QObject *parent = nullptr);
    ~MainWindowMenus() override;

    // What the window shows, as the validation reads it.
    MenuValidationState validationState() const;
    MenuItemState validate(int tag, MenuCommand command) const;
    // Validates every item of `menu` in order and applies the answers.
    void validateMenu(QMenu *menu) const;
    void perform(MenuCommand command);

    // The context menus, validated for a click on `row` (-1 or an invalid index: below the rows);
    // null where no menu opens (the source list's header and add-group rows).
    QMenu *itemsContextMenu(int row);
    QMenu *notesContextMenu(int row);
    QMenu *sourceListContextMenu(const QModelIndex &row);
    // The action menu, validated.
    QMenu *actionMenu();
    // Pops up the action menu under its button.
    void showAllMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *makeMenu(const char *name, const QList<std::tuple<const char *, MenuCommand, int>> &items);
    void popUp(QMenu *menu, QWidget *view, const QPoint &position);
    void forgetClicks();

    VQMainWindowController &m_controller;
    ItemCommands &m_items;
    GroupCommands &m_groups;
    QMenu *m_itemsMenu = nullptr;
    QMenu *m_notesMenu = nullptr;
    QMenu *m_sourceMenu = nullptr;
    QMenu *m_actionMenu = nullptr;
    QPersistentModelIndex m_clickedSourceRow;
};

} // namespace mainwindow
