/*
 * Stores a menu item's tag and command as dynamic properties of its QAction, and reads them back.
 */
#include "mainwindow/commands/MenuCommand.h"

#include <QAction>

namespace mainwindow {

namespace {
constexpr char kTagProperty[] = "velmoMenuTag";
constexpr char kCommandProperty[] = "velmoMenuCommand";
} // namespace

void setMenuItem(QAction *action, MenuCommand command, int tag)
{
    action->setProperty(kTagProperty, tag);
    // The command is stored as its int value. An action that was never set reads back as tag 0 and
    // MenuCommand::None, because a missing property converts to 0.
    action->setProperty(kCommandProperty, int(command));
}

int menuItemTag(const QAction *action)
{
    return action ? action->property(kTagProperty).toInt() : 0;
}

MenuCommand menuItemCommand(const QAction *action)
{
    return action ? MenuCommand(action->property(kCommandProperty).toInt()) : MenuCommand::None;
}

} // namespace mainwindow
