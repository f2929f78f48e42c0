#pragma once

// The application's commands as QActions: one action per command of the table, its state set from
// the menu validation before a menu opens and checked again when it fires (a key fires without a
// menu), so that a refused command does nothing. Outside an open menu the actions stay enabled, so
// that a key is judged by the state when it is pressed, not by the state when a menu last opened. The
// commands whose key must work everywhere are added to every window of the application (attachTo), so that
// Quit, Preferences and Lock answer their keys in the gate, the first-run window and the main window alike.
//
// Main thread only.

#include "shell/menus/AppCommand.h"
#include "shell/menus/MenuValidation.h"

#include <QHash>
#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace shell {

class ApplicationCommands : public QObject
{
    Q_OBJECT

public:
    // `state` answers the application's state at each validation; `perform` carries a command out.
    ApplicationCommands(std::function<MenuState()> state, std::function<void(AppCommand)> perform,
                        QObject *parent = nullptr);
    ~ApplicationCommands() override;

    QAction *action(AppCommand command) const { return m_actions.value(command); }

    // Sets every action's state from the validation.
    void validate();
    // Validates the menu's actions each time before it opens; once it has closed, every action is
    // enabled again, so that its key reaches trigger(), which judges the state of that moment.
    void validateBeforeShowing(QMenu *menu);
    // Adds the commands whose key works everywhere to `window` (until it is destroyed).
    void attachTo(QWidget *window);

    // Validates `command`, then carries it out when it is enabled and shown; false when refused.
    bool trigger(AppCommand command);

private:
    void apply(AppCommand command, const MenuItemState &item);
    void enableForKeys();
    void updateCheckMarks();

    std::function<MenuState()> m_state;
    std::function<void(AppCommand)> m_perform;
    QHash<AppCommand, QAction *> m_actions;
};

} // namespace shell
