// The application controller's commands shared by the menus, the global hot keys and the tray
// assistant: hide all, unhide all, lock, the secure notes and the Preferences window.

#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "shell/app/VQAppDelegate.h"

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
}
