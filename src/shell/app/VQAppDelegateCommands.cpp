// The application controller's commands shared by the menus, the global hot keys and the tray
// assistant: hide all, unhide all, lock, the secure notes, the Preferences window (made on first use
// over the controller's services) and the import of the previous version's files.

#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "shared/QXAnalyticsTracker.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/hotkeys/VQGlobalShortcutController.h"
#include "shell/menus/ApplicationCommands.h"
#include "shell/preferences/PreferencesWindow.h"
#include "shell/preferences/VQPreferencesWindowController.h"
#include "widgets/views/WindowAdditions.h"

void VQAppDelegate::gotHideGlobalShortcut()
{
    // The vaults stay loaded while locked, so hiding works on a locked application too; items
    // already hidden are skipped by the hide manager.
    const QList<VQItem::Ptr> items = m_services.vaultManager->items();
    if (!items.isEmpty())
        m_services.hideManager->hideItems(items);
}

void VQAppDelegate::gotUnhideGlobalShortcut()
{
    // Unhiding gives files back: never without the password.
    if (m_services.lockManager->isLocked()) {
        VLOG_INFO(QStringLiteral("Commands: Unhide All ignored while locked"));
        return;
    }
    const QList<VQItem::Ptr> items = m_services.vaultManager->items();
    if (!items.isEmpty())
        m_services.hideManager->unhideItems(items);
}

void VQAppDelegate::gotLockGlobalShortcut()
{
    if (!m_services.lockManager->isLocked())
        m_services.lockManager->setLocked(true);
}

void VQAppDelegate::selectSecureNotesVault()
{
    showVelmoWindow();
    if (m_mainWindowController)
        m_mainWindowController->selectNotesVault();
}

void VQAppDelegate::showPreferences()
{
    if (m_services.lockManager->isLocked())
        return;
    activateApplication();
    trackView(QStringLiteral("Preferences"));
    if (!m_preferencesWindowController) {
        m_preferencesWindowController = m_services.makePreferencesWindowController().release();
        // The application's keys (Quit, Lock, ...) work in this window too.
        if (QWidget *window = m_preferencesWindowController->window()) {
            m_commands->attachTo(window);
            // A new window opens over the main window (or in the middle of the screen); later it stays
            // where the user put it.
            widgets::placeCentred(window, visibleMainWindow());
        }
    }
    m_preferencesWindowController->showWindow();
}

void VQAppDelegate::setUpPreferencesServices()
{
    if (m_services.makePreferencesWindowController)
        return;
    m_services.makePreferencesWindowController = [this] {
        VQPreferencesWindowController::Services prefs;
        prefs.preferences = m_services.preferences;
        prefs.vaultManager = m_services.vaultManager;
        prefs.statusBarModeChanged = [this](bool enabled) { statusBarModeChanged(enabled); };
        prefs.setShouldBackupToKeychain = [this](bool backup) {
            return m_services.vaultManager->setShouldBackupToKeychain(*m_services.keychain, backup);
        };
        prefs.changePassword = [this] { changePassword(); };
        prefs.lock = [this] {
            if (!m_services.lockManager->isLocked())
                m_services.lockManager->setLocked(true);
        };
        prefs.trackViewIfNeeded = viewTracker();
        prefs.trackEvent = m_services.trackEvent;
        // The hot keys, when this run has them (made at launch); without them the Shortcuts tab says so.
        if (VQGlobalShortcutController *shortcuts = m_shortcutController.get()) {
            prefs.hideAllCombo = [shortcuts] { return shortcuts->hideAllCombo(); };
            prefs.lockCombo = [shortcuts] { return shortcuts->lockCombo(); };
            prefs.updateHideAllCombo = [shortcuts](QKeyCombination combo) {
                shortcuts->updateHideAllCombo(combo);
            };
            prefs.updateLockCombo = [shortcuts](QKeyCombination combo) { shortcuts->updateLockCombo(combo); };
            prefs.restoreShortcutDefaults = [shortcuts] { shortcuts->restoreDefaults(); };
        }
        return std::make_unique<VQPreferencesWindowController>(std::move(prefs));
    };
}
