#pragma once

// The one locked/unlocked state of the application, and its auto-lock. It starts locked, unlocks
// only with a password the keeper of the password accepts, announces every change of state, and
// locks by itself once the application has stayed inactive for the interval of the preferences'
// auto-lock mode. All password work is forwarded to the `VQPasswordAuthority`; every lock has it
// wipe the password held in memory.
//
// Used on the main thread. The state signals are emitted synchronously on the caller's thread, so
// every observer has run before setLocked() returns. There is at most one auto-lock countdown: one
// timer, restarted or stopped, never a second one beside it.

#include "engine/lock/VQLockControl.h"
#include "platform/Error.h"
#include "platform/timers/Timer.h"

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class VQPasswordAuthority;
namespace engine {
class VaultPlace;
}
class VQPreferences;

// Names of the state changes (the signals willUnlock(), didUnlock() and didLock()).
inline constexpr QLatin1String VQPassManagerWillUnlock{"VQPassManagerWillUnlock"};
inline constexpr QLatin1String VQPassManagerDidUnlock{"VQPassManagerDidUnlock"};
inline constexpr QLatin1String VQPassManagerDidLock{"VQPassManagerDidLock"};

// Names of the menu-bar panel's announcements that reach appBecomeKey() (the panel or its menu
// opened) and appResignKey() (it closed).
inline constexpr QLatin1String VQMenuAppDidActivate{"VQMenuAppDidActivate"};
inline constexpr QLatin1String VQMenuAppDidDeactivate{"VQMenuAppDidDeactivate"};

class VQPasswordLockManager : public QObject, public VQLockControl
{
    Q_OBJECT

public:
    // Whether the application is the active one (the program asks the GUI application's state).
    using ActiveQuery = std::function<bool()>;
    // Records one analytics event (keys "ec", "ea", "el", "ev").
    using EventTracker = std::function<void(const QVariantMap &parameters)>;

    // `authority` and `preferences` must outlive the manager. `timers` makes the one auto-lock timer.
    // The manager follows the preferences' autoLockModeDidChange() for its whole life.
    VQPasswordLockManager(VQPasswordAuthority &authority, VQPreferences &preferences,
                          platform::TimerFactory timers, ActiveQuery isApplicationActive,
                          EventTracker trackEvent, QObject *parent = nullptr);
    ~VQPasswordLockManager() override;

    // The one lock manager of the process, made on first use on the main thread: the vault manager
    // keeps the password, the application's active state and the preferences drive auto-lock.
    static VQPasswordLockManager *sharedInstance();

    bool isLocked() const override { return m_locked; }
    // A change of state: willUnlock() or willLock() before the state flips, then didUnlock() or
    // didLock() after it. Locking stops the auto-lock countdown and wipes the password held in
    // memory, also when already locked; a request for the current state posts nothing. Between
    // willLock() (whose observers end their editing) and didLock(), the authority saves and closes
    // what the password keys (closeBeforeLock), so that everything typed before the lock is on disk
    // before anyone is told of it.
    void setLocked(bool locked) override;
    // Locked with no signal and no change to the countdown; the held password is wiped and what it
    // keys closed.
    void silentlyLock() override;

    // Unlocks when the authority accepts the password; a refused one changes and posts nothing.
    bool unlockWithPassword(const QString &password);
    // Checks the password with the authority; the state is untouched.
    bool isPasswordCorrect(const QString &password);
    // Has the authority create the primary vault at `defaultVaultURL` with the password; the state is
    // untouched (the first unlock follows with unlockWithPassword()). With `error`, a failure is written
    // there for the caller to tell the user.
    bool setupPassword(const QString &password, const QString &defaultVaultURL,
                       platform::Error *error = nullptr);
    // The same as the vault folder `name` of `place`, the folder the user chose, opened once.
    bool setupPassword(const QString &password, const engine::VaultPlace &place, const QString &name,
                       platform::Error *error = nullptr);
    // Has the authority re-key everything with the new password.
    bool changePasswordTo(const QString &password);

    // The auto-lock timer's action: records the auto-lock event, then locks.
    void lock();
    // Reads whether auto-lock is on (any mode but 0); no countdown is started or stopped.
    void autoLockModeDidChange();

    // Whether an auto-lock countdown is running (for the windows and the tests).
    bool isAutoLockCountdownRunning() const;

public Q_SLOTS:
    // The application became active, or the menu-bar panel opened: the countdown stops.
    void appBecomeKey();
    // The application resigned active, or the menu-bar panel closed: when the application is not
    // active and auto-lock is on, the countdown starts over with the full interval of the mode.
    void appResignKey();

Q_SIGNALS:
    void willUnlock();
    void didUnlock();
    // A lock begins, before anything that goes with it: the password is still held and no window has
    // been closed for it (the alerts and dialogs close next), so the keyboard is still where the user
    // left it. Observers read; they do not change the state.
    void lockBegins();
    // The application is about to lock: windows store what is being edited (the state still reads
    // unlocked).
    void willLock();
    void didLock();

private:
    void setupAutoLockTimer();
    void stopAutoLockTimer();

    VQPasswordAuthority &m_authority;
    VQPreferences &m_preferences;
    platform::TimerFactory m_timers;
    ActiveQuery m_isApplicationActive;
    EventTracker m_trackEvent;
    std::unique_ptr<platform::Timer> m_autoLockTimer;
    bool m_locked = true;
    bool m_locking = false; // between willLock() and didLock()
    bool m_autoLockIsEnabled = false;
};
