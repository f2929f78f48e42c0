#pragma once

// Builds the application's menu bar from its commands: the application menu (About, Terms of
// Service, Preferences, Change Password, the import, Hide All, Unhide All, Lock, Close Window, Quit),
// View (counter or indicator beside the groups), Help (the help pages and the tutorial) and, for
// developers, Debug. Each menu validates its items before it opens. Desktops with a global menu take
// the bar over from the window.

class QMenuBar;
class QWidget;

namespace shell {

class ApplicationCommands;

struct MenuBarOptions
{
    bool debugMenu = false; // the Debug menu with "Debug Analytics"
};

class MenuBarBuilder
{
public:
    MenuBarBuilder() = delete;

    // A new menu bar, owned by `parent` (the window that shows it).
    static QMenuBar *build(ApplicationCommands &commands, const MenuBarOptions &options, QWidget *parent);
};

} // namespace shell
