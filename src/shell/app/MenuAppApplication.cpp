/*
 * Passes each request from the tray panel on. The lock state and the password unlock go to the
 * lock manager; every other request goes to the application controller. Only references are kept,
 * so both must outlive this object. The two calls that bring a window forward put a waiting modal
 * window in front where there is one.
 */
#include "shell/app/MenuAppApplication.h"

#include "engine/lock/VQPasswordLockManager.h"
#include "shell/app/VQAppDelegate.h"

namespace shell {

MenuAppApplication::MenuAppApplication(VQAppDelegate &delegate, VQPasswordLockManager &lockManager,
                                       QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_lockManager(lockManager)
{}

bool MenuAppApplication::isLocked() const
{
    return m_lockManager.isLocked();
}

bool MenuAppApplication::unlockWithPassword(const QString &password)
{
    return m_lockManager.unlockWithPassword(password);
}

// Locks through the controller's global-shortcut handler, the same path the lock hotkey takes,
// rather than through the lock manager directly.
void MenuAppApplication::lock()
{
    m_delegate.gotLockGlobalShortcut();
}

bool MenuAppApplication::applicationIsRunningModal() const
{
    return m_delegate.applicationIsRunningModal();
}

bool MenuAppApplication::isMenuBarOnly() const
{
    return m_delegate.appRunningState() == VQAppDelegate::MenuBarOnly;
}

void MenuAppApplication::activateApplication()
{
    // What keeps the application modal comes forward, so the user sees what it waits for.
    if (!m_delegate.bringModalForward())
        m_delegate.showVelmoWindow();
}

// A modal window is looked for only while the application runs modal. If none can be raised, the
// main window is shown anyway.
void MenuAppApplication::showVelmoWindow()
{
    // A window shown over an alert would hide what the application waits for.
    if (!m_delegate.applicationIsRunningModal() || !m_delegate.bringModalForward())
        m_delegate.showVelmoWindow();
}

void MenuAppApplication::showVelmoWindowWithSearchTerm(const QString &term)
{
    m_delegate.showVelmoWindowWithSearchTerm(term);
}

void MenuAppApplication::selectSecureNotesVault()
{
    m_delegate.selectSecureNotesVault();
}

void MenuAppApplication::hideAll()
{
    m_delegate.gotHideGlobalShortcut();
}

void MenuAppApplication::unhideAll()
{
    m_delegate.gotUnhideGlobalShortcut();
}

void MenuAppApplication::showPreferences()
{
    m_delegate.showPreferences();
}

void MenuAppApplication::quitFromMenuApp()
{
    m_delegate.quitFromMenuApp();
}

void MenuAppApplication::hideFilesAfterUnlock(const QStringList &paths)
{
    m_delegate.hideFilesAfterUnlock(paths);
}

} // namespace shell
