#pragma once

// The application controller: decides what the user sees. It chooses the first window at launch (the
// unlock gate, the first-run window, or only the tray icon when started at login), keeps the two running
// modes (windows with a taskbar entry, or the tray icon alone), swaps the gate and the main window at
// each lock and unlock, loads the vaults after an unlock, and holds the files and vault folders that
// arrive while locked until the next unlock.
//
// Main thread only. Lock and unlock run inside the lock manager's setLocked(): the handlers here run
// inside the call that unlocked (the gate's openGate(), for one); the windows they drop are deleted later.

#include "mainwindow/VQMainWindowController.h"
#include "platform/timers/Timer.h"
#include "shell/gate/VQGateWindowController.h"
#include "shell/tutorial/WBTutorialWindowController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QWidget;
class QXAnalyticsTracker;
class VQMenuAppController;
class VQPasswordLockManager;
class VQPreferences;
class VQVaultManager;
namespace platform {
class SessionEvents;
class Settings;
} // namespace platform
namespace shell {
class LockTriggers;
}

// Settings written and read here.
inline constexpr QLatin1String kVQLastLaunchDateKey{"VQLastLaunchDate"};
inline constexpr QLatin1String kVQLaunchCountKey{"PendrixLaunchCount"};

class VQAppDelegate : public QObject
{
    Q_OBJECT

public:
    enum RunningState : uint { DockApplication = 0, MenuBarOnly = 1 };

    // What the controller works with; a member left empty is the program's own.
    struct Services
    {
        VQPasswordLockManager *lockManager = nullptr;
        VQVaultManager *vaultManager = nullptr;
        VQPreferences *preferences = nullptr;
        QXAnalyticsTracker *tracker = nullptr;
        // Analytics of the controller's own (the tracker's when left empty).
        std::function<void(const QString &screen)> trackView;
        std::function<void(const QVariantMap &parameters)> trackEvent;
        platform::SessionEvents *sessionEvents = nullptr; // none: no lock on sleep or screen lock
        platform::TimerFactory timers;
        std::function<bool()> isTrayAvailable;
        std::function<std::unique_ptr<VQMainWindowController>()> makeMainWindowController;
        std::function<std::unique_ptr<VQMenuAppController>()> makeMenuAppController;
        // Ends the process (the quit flow).
        std::function<void()> terminate;
        std::function<QDateTime()> now;
    };

    // The program's own services.
    explicit VQAppDelegate(QObject *parent = nullptr);
    explicit VQAppDelegate(Services services, QObject *parent = nullptr);
    ~VQAppDelegate() override;

    // The application's controller (the one made last).
    static VQAppDelegate *instance();

    // The start at login: the argument the session's autostart entry passes.
    void handleURLEvent(const QString &url);
    // Everything that follows the start of the event loop: the first window, the observers, the
    // launch statistics.
    void applicationDidFinishLaunching();

    // --- running modes ---
    uint appRunningState() const { return m_appRunningState; }
    void setAppRunningState(uint state);
    bool isAppAutolaunched() const { return m_appAutolaunched; }
    bool isVaultFresh() const { return m_vaultFresh; }
    bool isStatusBarIconVisible() const { return m_statusBarIconVisible; }
    void showVelmoWindow();
    void showVelmoWindowWithSearchTerm(const QString &term);
    void addStatusBarIconIfEnabled();
    void statusBarModeChanged(bool enabled);
    VQMenuAppController *menuAppController();
    // A second start without paths, or the tray icon: like reopening a running application.
    bool applicationShouldHandleReopen();
    bool applicationShouldTerminateAfterLastWindowClosed() const;

    // --- lock, unlock and held work ---
    void storageDidLock();
    void storageDidUnlock();
    // Paths handed over by another start, or given on the command line: opened with the application.
    void openFiles(const QStringList &paths);
    bool openFile(const QString &path);
    void hideFilesAfterUnlock(const QStringList &paths);
    void mountVaultAfterUnlock(const QString &path);
    // A lock trigger of the session (sleep, session switch, screen lock): locks unless a modal is up,
    // then as soon as it ends.
    void lockApplication();
    void lockFromMainMenuAction();
    bool applicationIsRunningModal() const;
    void showCreationVaultWindow();

    // The windows of the moment (for the application's other parts and the tests).
    VQGateWindowController *gateWindowController() const { return m_gateWindowController; }
    VQMainWindowController *mainWindowController() const { return m_mainWindowController; }
    WBTutorialWindowController *tutorialWindowController() const { return m_tutorialWindowController; }
    QStringList filesToHideOnUnlock() const { return m_filesToHideOnUnlock; }
    QStringList volumesToMountOnUnlock() const { return m_volumesToMountOnUnlock; }
    shell::LockTriggers *lockTriggers() const { return m_lockTriggers.get(); }

private:
    platform::Settings &settings() const;
    void showGateWindow();
    VQGateWindowController *makeGateWindowController();
    VQMainWindowController *makeMainWindowController();
    WBTutorialWindowController *makeTutorialWindowController();
    void gateOpenAnimationDidFinish();
    void dropGateWindowController();
    void dropMainWindowController();
    // Quits when the user closed the last window (see applicationShouldTerminateAfterLastWindowClosed).
    void watchWindow(QWidget *window);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void lastWindowClosed();
    void sendLaunchStatistics();
    void trackView(const QString &name);
    void trackEvent(const QString &category, const QString &action, const QVariant &label = {});

    Services m_services;
    uint m_appRunningState = DockApplication;
    bool m_appAutolaunched = false;
    bool m_vaultFresh = false;
    bool m_statusBarIconVisible = false;
    bool m_checkHiddenFiles = false;
    bool m_lastWindowCheckQueued = false;
    QStringList m_filesToHideOnUnlock;
    QStringList m_volumesToMountOnUnlock;
    QPointer<VQGateWindowController> m_gateWindowController;
    QPointer<VQMainWindowController> m_mainWindowController;
    QPointer<WBTutorialWindowController> m_tutorialWindowController;
    std::unique_ptr<VQMenuAppController> m_menuAppController;
    std::unique_ptr<shell::LockTriggers> m_lockTriggers;
};
