#pragma once

// What the tray panel asks of the application: the lock state and the unlock through the lock manager,
// the application's windows, the commands it shares with the menus and the hot keys, the quit from the
// tray, and the files dropped on the panel. The application shell implements it; the tests give a fake.
//
// Main thread only.

#include <QString>
#include <QStringList>

class VQMenuAppApplication
{
public:
    virtual ~VQMenuAppApplication() = default;

    // --- the lock ---
    virtual bool isLocked() const = 0;
    // Unlocks when the password is right: the lock manager announces the unlock (the controller's
    // storageDidUnlock()) before this returns true. A wrong one changes nothing.
    virtual bool unlockWithPassword(const QString &password) = 0;
    // Locks (the lock manager's setLocked(true)).
    virtual void lock() = 0;

    // --- the application ---
    // A modal window or a sheet runs: the panel does not open.
    virtual bool applicationIsRunningModal() const = 0;
    // Whether the application runs in the tray alone (no taskbar entry).
    virtual bool isMenuBarOnly() const = 0;
    // Brings the application (its modal window) forward.
    virtual void activateApplication() = 0;
    virtual void showVelmoWindow() = 0;
    virtual void showVelmoWindowWithSearchTerm(const QString &term) = 0;

    // --- the commands ---
    virtual void selectSecureNotesVault() = 0;
    // Hides every item of every loaded vault (also while locked).
    virtual void hideAll() = 0;
    // Unhides every item of every loaded vault; nothing while locked.
    virtual void unhideAll() = 0;
    // Nothing while locked.
    virtual void showPreferences() = 0;
    // Ends the process, without switching to the tray-only mode.
    virtual void quitFromMenuApp() = 0;
    // Files dropped on the panel: hidden now when unlocked, after the next unlock otherwise; the
    // application's window comes forward in both cases.
    virtual void hideFilesAfterUnlock(const QStringList &paths) = 0;
};
