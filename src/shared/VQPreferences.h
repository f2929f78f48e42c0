#pragma once

// The one settings object of the application: typed accessors over the user's settings, the
// registered defaults of the application's keys, the auto-lock interval of the chosen auto-lock mode,
// and the start at login (an XDG autostart entry). The lock manager and the secure eraser read it, so
// it lives below the engine. Used from the main thread, except that isSecureEraseEnabled() and
// secureEraseMode() may be read from any thread.

#include "platform/autostart/AutostartEntry.h"

#include <QLatin1String>
#include <QObject>
#include <atomic>
#include <chrono>
#include <optional>

namespace platform {
class Settings;
}

// Keys of the user's settings.
inline constexpr QLatin1String kVQPrefsShowStatusBarItem{"ShowStatusBarItem"};
inline constexpr QLatin1String kVQPrefsShouldStartAtLogin{"ShouldStartAtLogin"};
inline constexpr QLatin1String kVQPrefsAutoRevealFromMainApp{"AutoRevealFromMainApp"};
inline constexpr QLatin1String kVQPrefsAutoRevealFromMenuApp{"AutoRevealFromMenuApp"};
inline constexpr QLatin1String kVQPrefsAutoLockMode{"AutoLockMode"};
inline constexpr QLatin1String kVQPrefsShowTagsGroup{"ShowTagsGroup"};
inline constexpr QLatin1String kVQPrefsAutohideMode{"AutohideMode"};
inline constexpr QLatin1String kVQPrefsSecureEraseMode{"EraseMode"};
inline constexpr QLatin1String kVQPrefsFilesSortingType{"FilesSortingType"};
inline constexpr QLatin1String kVQPrefsNotesSortingType{"NotesSortingType"};
inline constexpr QLatin1String kVQPrefsFilesSortingAscending{"FilesSortingAscending"};
inline constexpr QLatin1String kVQPrefsNotesSortingAscending{"NotesSortingAscending"};
inline constexpr QLatin1String kVQPrefsEnableSecureErase{"EnableSecureErase"};
inline constexpr QLatin1String kVQPrefsBackupToKeychain{"BackupToKeychain"};
inline constexpr QLatin1String kVQPrefsShowCounterNearGroup{"ShowCounterNearGroup"};
inline constexpr QLatin1String kVQDontShowItemMayBeUsedAlert{"DontShowItemMayBeUsedAlert"};
inline constexpr QLatin1String kVQKeepAssistantAlertWasShown{"KeepAssistantAlertWasShown"};
inline constexpr QLatin1String kVQPrefsShouldShowDebugMenu{"ShowDebugMenu"};
inline constexpr QLatin1String VQPasswordHintKey{"PasswordHint"};

// Notification names: the auto-lock mode was set (VQPreferences::autoLockModeDidChange); the group
// counters switch to counts or to the visible-items indicator.
inline constexpr QLatin1String kVQPrefsAutoLockModeDidChange{"AutoLockModeDidChange"};
inline constexpr QLatin1String VQShowCounterNearGroup{"VQShowCounterNearGroup"};
inline constexpr QLatin1String VQShowIndicatorNearGroup{"VQShowIndicatorNearGroup"};

// What the login helper's identifier adds to the application's identifier.
inline constexpr QLatin1String kVQLaunchHelper{".LaunchAtLoginHelper-Site"};

// The application's URL scheme; the session starts the application at login with the argument
// "<scheme>://launchedAtLogin" (VQPreferences::launchedAtLoginURL()), which the launch recognises.
inline constexpr QLatin1String kVQURLScheme{"velmo"};
// The file name of the application's entry in the user's autostart folder.
inline constexpr QLatin1String kVQAutostartEntryFileName{"velmo.desktop"};

class VQPreferences : public QObject
{
    Q_OBJECT

public:
    // The interval of auto-lock modes that lock never (0, and 5 and above), in seconds.
    static constexpr double kNeverInterval = 2147483647.0;

    // Registers the defaults of the application's keys in `settings` (nothing is written).
    // `loginItem` is the entry that starts the application at login; without it, the entry
    // `velmo.desktop` in the user's autostart folder that starts this program with
    // launchedAtLoginURL(). `settings` must outlive the object.
    explicit VQPreferences(platform::Settings &settings, QObject *parent = nullptr);
    VQPreferences(platform::Settings &settings, platform::AutostartEntry loginItem,
                  QObject *parent = nullptr);

    // The one instance, over the user's settings, made on first use (safe from any thread).
    static VQPreferences *sharedInstance();

    platform::Settings &defaults() const { return m_defaults; }

    bool isStatusBarIconEnabled() const;
    void setStatusBarIconEnabled(bool enabled);

    // 0 auto-lock off; 1 to 4 lock after 30 s, 1 min, 5 min, 15 min of inactivity; 5 and above: on,
    // but the interval never runs out.
    quint64 autoLockMode() const;
    // Stores the mode's interval, writes the mode, then emits autoLockModeDidChange() (also when the
    // mode is unchanged).
    void setAutoLockMode(quint64 mode);

    // Seconds of the mode set last through this object (or read at creation): timeIntervalFromMode().
    double autoLockTimeInterval() const { return m_autoLockTimeInterval.load(); }
    void setAutoLockTimeInterval(double seconds) { m_autoLockTimeInterval.store(seconds); }
    // The one-shot timer the lock manager starts for the current mode: nothing when auto-lock is off
    // (mode 0) or when the interval is too long for a timer (it then never runs out).
    std::optional<std::chrono::milliseconds> autoLockTimerInterval() const;

    // Visible items at quit: 0 ask, 1 hide all and quit, 2 quit without hiding. The setter syncs at once.
    quint64 autohideMode() const;
    void setAutohideMode(quint64 mode);

    bool isTagsGroupVisible() const;
    void setTagsGroupVisible(bool visible);

    quint64 filesSortingType() const;
    void setFilesSortingType(quint64 type);
    bool filesSortingAscending() const;
    void setFilesSortingAscending(bool ascending);
    quint64 notesSortingType() const;
    void setNotesSortingType(quint64 type);
    bool notesSortingAscending() const;
    void setNotesSortingAscending(bool ascending);

    // Whether the session starts the application at login. Setting the current state changes
    // nothing; a failure is logged and leaves the state as it was.
    bool shouldLaunchAtLogin() const;
    void setShouldLaunchAtLogin(bool launch);

    bool shouldAutoRevealFromMainApp() const;
    void setShouldAutoRevealFromMainApp(bool reveal);
    bool shouldAutoRevealFromMenuApp() const;
    void setShouldAutoRevealFromMenuApp(bool reveal);

    bool isSecureEraseEnabled() const;
    void setSecureEraseEnabled(bool enabled);
    // 0 one pass of zeros, 1 one pass of random data, 2 three passes; the stored value is returned
    // as it is (the eraser treats other values as 0). The setter syncs at once.
    quint64 secureEraseMode() const;
    void setSecureEraseMode(quint64 mode);

    // Seconds of an auto-lock mode: 1 -> 30, 2 -> 60, 3 -> 300, 4 -> 900, any other -> kNeverInterval.
    static double timeIntervalFromMode(quint64 mode);

    // The identifier of the login helper: the application's identifier followed by kVQLaunchHelper.
    static QString launchAtLoginHelperApp();
    // "velmo://launchedAtLogin": the argument the application is started with at login.
    static QString launchedAtLoginURL();

Q_SIGNALS:
    // "AutoLockModeDidChange" (kVQPrefsAutoLockModeDidChange): emitted by setAutoLockMode().
    void autoLockModeDidChange();

private:
    static platform::AutostartEntry defaultLoginItem();

    platform::Settings &m_defaults;
    platform::AutostartEntry m_loginItem;
    std::atomic<double> m_autoLockTimeInterval;
};
