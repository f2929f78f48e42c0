#pragma once

// Which commands the menus offer at a moment: enabled, shown, checked and titled, decided from the
// application's state alone, so that the menus (before they open) and each command (before it acts,
// since a key fires without a menu) ask the same question.

#include "shell/menus/AppCommand.h"

#include <QString>
#include <optional>

namespace shell {

// What the decision looks at.
struct MenuState
{
    bool locked = true;
    bool runningModal = false;     // a modal window, or a sheet on one of the application's windows
    bool askingForConsent = false; // the privacy-policy window, a modal whose own answer Quit is
    // The address of the maker's link service is configured: the web pages of the Help menu can open.
    bool helpLinksConfigured = false;
    bool defaultVaultExists = false; // the primary vault
    bool showCounterNearGroup = false;
    // The import of the previous version's files: none offered (no import), or whether its data is
    // on disk, and the previous product's name(s).
    bool migrationOffered = false;
    bool previousDataPresent = false;
    QString previousName;
};

struct MenuItemState
{
    bool enabled = true;
    bool visible = true;
    std::optional<bool> checked; // set for the checkable commands
    QString title;               // empty: the command's own title
};

// In this order: while a modal runs only Preferences and About go on to their rules, every other command
// is disabled (Quit too: the quit could not go on while the modal asks; the privacy-policy window is the
// exception, since quitting is its own other answer); the counter view is checked by the
// setting and offered while unlocked; Change Password, Preferences, Lock and Unhide All while
// unlocked; the tutorial once a primary vault exists; the import only with the previous version's
// data (hidden otherwise), titled with its name, while unlocked; the Help menu's web pages only with a
// configured link service (hidden otherwise: there is nowhere to go), the program's own help always;
// every other command always.
MenuItemState validateMenuItem(AppCommand command, const MenuState &state);

} // namespace shell
