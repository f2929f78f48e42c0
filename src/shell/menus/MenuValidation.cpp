/*
 * Decides one command's menu state in a fixed order. Visibility, check mark and title are set
 * first, so the early return for a modal keeps them and only disables the item. After that,
 * enabled follows the lock, the primary vault or the import's visibility.
 */
#include "shell/menus/MenuValidation.h"

#include "shared/Localization.h"

namespace shell {

MenuItemState validateMenuItem(AppCommand command, const MenuState &state)
{
    MenuItemState item;
    // The import item is shown only where there is something to import, whatever else holds.
    if (command == AppCommand::Migrate) {
        // Both flags must hold: an import that is offered but has no previous data on disk stays
        // hidden. The %@ in the title is replaced with the previous name.
        item.visible = state.migrationOffered && state.previousDataPresent;
        if (item.visible)
            item.title = shared::localizedString("Migrate Files from %@")
                             .replace(QStringLiteral("%@"), state.previousName);
    }
    // A web page without an address is not offered at all.
    if (*helpLinkAction(command))
        item.visible = state.helpLinksConfigured;
    if (command == AppCommand::ShowCounter)
        item.checked = state.showCounterNearGroup;
    if (command == AppCommand::ShowIndicator)
        item.checked = !state.showCounterNearGroup;

    // Example: with the privacy-policy window open, runningModal and askingForConsent are both
    // true. Quit then falls through to the switch and stays enabled, while Lock is disabled by the
    // branch below.
    const bool quitFromConsent = command == AppCommand::Quit && state.askingForConsent;
    if (state.runningModal && command != AppCommand::Preferences && command != AppCommand::About &&
        !quitFromConsent) {
        item.enabled = false;
        return item;
    }
    switch (command) {
    case AppCommand::ShowCounter:
    case AppCommand::ShowIndicator:
    case AppCommand::ChangePassword:
    case AppCommand::Preferences:
    case AppCommand::Lock:
    case AppCommand::UnhideAll:
        item.enabled = !state.locked;
        break;
    case AppCommand::Tutorial:
        item.enabled = state.defaultVaultExists;
        break;
    case AppCommand::Migrate:
        // A hidden import keeps enabled as true; a shown one is enabled only while unlocked.
        item.enabled = item.visible ? !state.locked : true;
        break;
    default:
        item.enabled = true;
        break;
    }
    return item;
}

} // namespace shell
