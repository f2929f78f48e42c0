#pragma once

// The application's commands as the menus and their key equivalents offer them, and the table that
// gives each its title, key and kind. The application controller carries them out.

#include <QKeySequence>
#include <QList>

namespace shell {

enum class AppCommand {
    About,
    Terms,
    Preferences,
    ChangePassword,
    Migrate,
    HideAll,
    UnhideAll,
    Lock,
    CloseWindow,
    Quit,
    ShowCounter,
    ShowIndicator,
    UserGuide,
    Faqs,
    ContactSupport,
    SuggestFeature,
    Tutorial,
    DebugAnalytics,
};

struct AppCommandInfo
{
    AppCommand command;
    const char *title;      // the English text, looked up in the catalogue
    QKeySequence shortcut;  // empty: none
    bool checkable = false; // shows a check mark (the counter view)
    // Its key works in every window of the application, not only in the one with the menu bar.
    bool everyWindow = false;
};

// Every command, in the order of the menus.
const QList<AppCommandInfo> &appCommandTable();
const AppCommandInfo &appCommandInfo(AppCommand command);

// The link action of a Help command that opens a web page ("velmo2faqs", ...); empty for the others
// (Velmo Help shows the help shipped with the program).
const char *helpLinkAction(AppCommand command);

} // namespace shell
