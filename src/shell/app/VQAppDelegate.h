#pragma once

// The application controller: decides what the user sees. It asks for the privacy policy's acceptance before
// anything else (VQAppDelegateConsent.cpp), chooses the first window at launch (the unlock gate, the
// first-run window, or only the tray icon when started at login), keeps the two running
// modes (windows with a taskbar entry, or the tray icon alone), swaps the gate and the main window at
// each lock and unlock, loads the vaults after an unlock, holds the files and vault folders that
// arrive while locked until the next unlock, and runs the quit flow (VQAppDelegateQuit.cpp).
//
// Main thread only. Lock and unlock run inside the lock manager's setLocked(): the handlers here run
// inside the call that unlocked (the gate's openGate(), for one); the windows they drop are deleted later.

#include "engine/hiding/VQHideManagerDelegate.h"
#include "mainwindow/VQMainWindowController.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/fs/FreeSpace.h"
#include "platform/process/OpenFiles.h"
#include "platform/timers/Timer.h"
#include "shared/VQAlertManager.h"
#include "shell/app/MigrationCommands.h"
#include "shell/app/VQAutohidePanel.h"
#include "shell/consent/RZAnalyticsApprovalPanel.h"
#include "shell/consent/TKGDPRWindowController.h"
#include "shell/gate/VQGateWindowController.h"
#include "shell/menus/AppCommand.h"
#include "shell/menus/MenuValidation.h"
#include "shell/password/VQPasswordChangeController.h"
#include "shell/preferences/VQPreferencesWindowController.h"
#include "shell/tutorial/WBTutorialWindowController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QWidget;
class QXAnalyticsTracker;
class QXAnalyticsWindowController;
class QXEULAStepController;
class WBAboutPanelController;
class VQHideManager;
class VQMenuAppController;
class VQMigrationAssistant;
class VQPasswordLockManager;
class VQPreferences;
class VQVaultManager;
class VQGlobalShortcutController;
namespace platform {
class HotKeyGrabber;
class TrayHostWatcher;
class Keychain;
class SessionEvents;
class Settings;
} // namespace platform
namespace vault {
class ItemThumbnails;
}
namespace shell {
class ApplicationCommands;
class HelpWindowController;
class LockTriggers;
} // namespace shell

// Settings written and read here.
inline constexpr QLatin1String kVQLastLaunchDateKey{"VQLastLaunchDate"};
inline constexpr QLatin1String kVQLaunchCountKey{"PendrixLaunchCount"};
// YES once the user has accepted the privacy policy; never cleared.
inline constexpr QLatin1String kTKPrivacyPolicyAcceptedKey{"TKPrivacyPolicyAccepted"};
// YES once the import of the previous version was offered after the first unlock; never cleared.
inline constexpr QLatin1String kMigrationAlreadyShownKey{"MigrationAlreadyShown"};

class VQAppDelegate : public QObject, public VQHideManagerDelegate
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
        platform::Keychain *keychain = nullptr;           // the session's keychain when left empty
        platform::TimerFactory timers;
        // Whether the desktop has a tray now; the tray host's when left empty.
        std::function<bool()> isTrayAvailable;
        // Whether a tray host is on the desktop, and when one comes; the session's when left empty.
        platform::TrayHostWatcher *trayHost = nullptr;
        std::function<std::unique_ptr<VQMainWindowController>()> makeMainWindowController;
        std::function<std::unique_ptr<VQMenuAppController>()> makeMenuAppController;
        // The grabber of the global hot keys (the session's when left empty).
        std::function<std::unique_ptr<platform::HotKeyGrabber>()> makeHotKeyGrabber;
        // Ends the event loop once the quit flow has decided to quit.
        std::function<void()> terminate;
        // Analytics sent before the call returns (while quitting); the tracker's when left empty.
        std::function<void(const QVariantMap &parameters)> trackSynchronousEvent;
        std::function<QDateTime()> now;
        // The hide manager whose delegate the controller is (the shared one when empty), and what
        // its checks ask: the free bytes of a volume, the programs holding a file open, the
        // installed applications, and bringing the application forward.
        VQHideManager *hideManager = nullptr;
        platform::FreeSpaceForPath freeSpaceForPath;
        std::function<QList<platform::OpenFiles::Holder>(const QString &path)> processesHoldingPath;
        std::shared_ptr<const platform::DesktopApplications> desktopApplications;
        std::function<void()> activateApplication;
        // Whether a window of the program has the keyboard (widgets::programHasKeyboard when empty): the
        // gate of a lock takes it only from one of them.
        std::function<bool()> programHasKeyboard;
        // Opens an address in the browser (QDesktopServices::openUrl); false when nothing took it.
        std::function<bool(const QUrl &url)> openURL;
        // The analytics debug window, or null (QXAnalyticsWindowController::sharedInstance).
        std::function<QXAnalyticsWindowController *()> analyticsWindowController;
        // Makes the Preferences window's controller (at the first showPreferences() of an unlock).
        std::function<std::unique_ptr<VQPreferencesWindowController>()> makePreferencesWindowController;
        // The import of the previous version's files (made on first use over the vault manager and
        // the hide manager when left empty).
        std::function<MigrationCommands *()> migrationAssistant;
        // The tracked address of a link action word (QXLinkBuilder::tdsURLWithAction when empty).
        std::function<QUrl(const QString &action)> linkForAction;
        // Where the terms of service are read (the document compiled into the program when empty).
        QString termsPath;
        // Where Velmo Help's page is looked for (HelpWindowController::standardPagePaths when empty).
        QStringList helpPagePaths;
    };

    // The program's own services.
    explicit VQAppDelegate(QObject *parent = nullptr);
    explicit VQAppDelegate(Services services, QObject *parent = nullptr);
    ~VQAppDelegate() override;

    // The application's controller (the one made last).
    static VQAppDelegate *instance();

    // The first step of the launch, before the log files: while the privacy policy has not been accepted,
    // the consent window runs modally and nothing else happens. Accept stores the acceptance; Quit, a
    // signal or the end of the session end the run (with forceQuit set, the quit asks nothing). True when
    // the launch goes on, false when the run has ended.
    bool askForAcceptanceIfNeeded();
    // The consent window of this run (kept after Accept); null when none was needed.
    TKGDPRWindowController *gdprWindowController() const { return m_gdprWindowController; }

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
    // The tray icon is shown in a tray that is there: the tray-only mode has somewhere to stay.
    bool hasTrayToStayIn() const;
    void showVelmoWindow();
    void showVelmoWindowWithSearchTerm(const QString &term);
    void addStatusBarIconIfEnabled();
    void statusBarModeChanged(bool enabled);
    VQMenuAppController *menuAppController();
    // A second start without paths, or the tray icon: like reopening a running application.
    bool applicationShouldHandleReopen();
    bool applicationShouldTerminateAfterLastWindowClosed() const;

    // --- lock, unlock and held work ---
    // Before the lock is announced: what the main window edits (a note, its title) is stored, so that
    // the notes are saved and closed before anyone is told of the lock.
    void storageWillLock();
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
    // Brings what keeps the application modal (an alert, a sheet) to the front over the window it stands
    // for (its parent, else the main window, the gate or the first-run window shown), the alert active;
    // false when nothing is modal.
    bool bringModalForward();
    // Whether a modal window holds a session's lock trigger off: any but those the lock closes or comes
    // over in front: an alert, the quit's statistics question, a drive vault's password prompt, and
    // the progress windows of work under way, which step aside.
    bool modalHoldsLockOff() const;
    void showCreationVaultWindow();
    // The Change Password command: its window, brought forward while open, else made anew; dropped at
    // every lock.
    void changePassword();

    // --- commands of the menus, the hot keys and the tray assistant (VQAppDelegateCommands.cpp) ---
    // Hides every item of every loaded vault; also while locked (it only hides).
    void gotHideGlobalShortcut();
    // Unhides every item of every loaded vault; nothing while locked.
    void gotUnhideGlobalShortcut();
    // Locks when unlocked.
    void gotLockGlobalShortcut();
    // Brings the window forward with the secure notes selected.
    void selectSecureNotesVault();
    // Nothing while locked; otherwise the application comes forward with the Preferences window, made
    // on first use and dropped at every lock.
    void showPreferences();

    // --- the menus (VQAppDelegateMenus.cpp) ---
    // The application's commands: the main window's menu bar shows them, and the keys of Quit,
    // Preferences, Lock, Close Window and Help work in every window of the application.
    shell::ApplicationCommands *commands() const { return m_commands.get(); }
    // What the menu validation looks at now.
    shell::MenuState menuState() const;
    // Carries a command out (validated by the caller, ApplicationCommands::trigger).
    void performCommand(shell::AppCommand command);
    void showAboutPanel();
    void showEULA();
    void showTutorialWindow();
    // The import of the previous version's files: the offer, or the import's alert brought forward.
    void migrateFromVelmo1();
    // The View menu: counts or the visible-items indicator beside the groups. The setting's change
    // (platform::Settings::valueChanged of "ShowCounterNearGroup") is what every counter follows.
    void showCounterNearGroup();
    void showIndicatorNearGroup();
    // Opens a Help page on the web by its link action word; tells the user when no browser took it.
    void openHelpLink(const QString &action);
    // Velmo Help: the help shipped with the program, in its own window.
    void showHelp();
    shell::HelpWindowController *helpWindowController() const { return m_helpWindowController.get(); }
    // Whether the menu bar has the Debug menu (decided at launch by "ShowDebugMenu").
    bool hasDebugMenu() const { return m_debugMenu; }
    WBAboutPanelController *aboutWindowController() const { return m_aboutWindowController.get(); }
    QXEULAStepController *EULAController() const { return m_EULAController.get(); }

    // --- quitting (VQAppDelegateQuit.cpp) ---
    // Every quit goes through applicationShouldTerminate(); the process ends (Services::terminate)
    // only when it answers true, and the end line is written by applicationWillTerminate(). Once it has
    // answered true nothing is asked again and no window can keep the run going; a later request (a
    // quit, a signal, the end of the session) asks for the end once more.
    //
    // The Quit command of the menus, the last window closed, a failed load.
    void terminateApplication();
    // The Quit of the tray assistant: never switches to the tray-only mode, never asks to keep it.
    void quitFromMenuApp();
    // SIGTERM, SIGINT, the end of the session: nobody is there to answer. The application locks first;
    // the alerts and choosers up close with their safe answer and no later one is shown; running
    // operations are cancelled (they put back what they moved) and waited for at most
    // kWorkersStopLimit; nothing else is asked or hidden, and the run ends. Called from inside a modal
    // loop that a worker waits on (its alert), the end comes once that loop has returned.
    void terminateWithoutQuestions(const QString &reason);
    // The longest wait for the workers of a run that ends without questions (on the services' timers).
    static constexpr std::chrono::seconds kWorkersStopLimit{5};
    // The end of the run gave up waiting for workers still running: the process must end without
    // freeing what they use (platform::endProcessAtOnce).
    bool workersOutlivedTheRun() const { return m_workersOutlivedTheRun; }
    // The quit flow: true to quit now, false to stay. Main thread; runs local event loops.
    bool applicationShouldTerminate();
    // After the event loop: stops what began after the end of the run, then writes the last line.
    void applicationWillTerminate();
    // Skips every question and check (a relaunch, the consent window).
    bool forceQuit() const { return m_forceQuit; }
    void setForceQuit(bool force) { m_forceQuit = force; }
    bool isTryingToQuitFromMenuApp() const { return m_tryingToQuitFromMenuApp; }
    bool checkHiddenFiles() const { return m_checkHiddenFiles; }
    // The progress panel while visible items are hidden before quitting; null otherwise.
    VQAutohidePanel *autohidePanel() const { return m_autohidePanel; }
    // The panel's Cancel: stops the hiding; the quit goes on.
    void cancelAutohide();
    // The analytics consent panel asked while quitting (made on first use); null before.
    RZAnalyticsApprovalPanel *analyticsApprovalPanel() const { return m_analyticsApprovalPanel; }
    // The end of the panel (its buttons, its close control, a second quit request): ends its modal loop
    // and hides it; a user who decided nothing has refused.
    void closeAnalyticsApprovalPanel();
    // The analytics debug window, when the process has one.
    void showAnalyticsWindow();

    // --- the hide manager's delegate: checks before each hide and unhide ---
    bool allowItemHide(VQHideManager *manager, VQItem *item, bool *cancel) override;
    bool allowItemUnhide(VQHideManager *manager, VQItem *item, bool *cancel) override;
    void didStartHideItem(VQHideManager *manager, VQItem *item) override;
    void didRefusedHideItem(VQHideManager *manager, VQItem *item) override;
    void didFailHideItem(VQHideManager *manager, VQItem *item) override;
    void didFinishUnhideItem(VQHideManager *manager, VQItem *item) override;

    // The windows of the moment (for the application's other parts and the tests).
    VQGateWindowController *gateWindowController() const { return m_gateWindowController; }
    VQMainWindowController *mainWindowController() const { return m_mainWindowController; }
    WBTutorialWindowController *tutorialWindowController() const { return m_tutorialWindowController; }
    VQPasswordChangeController *passwordChangeController() const { return m_passwordChangeController; }
    VQPreferencesWindowController *preferencesWindowController() const
    {
        return m_preferencesWindowController;
    }
    QStringList filesToHideOnUnlock() const { return m_filesToHideOnUnlock; }
    QStringList volumesToMountOnUnlock() const { return m_volumesToMountOnUnlock; }
    shell::LockTriggers *lockTriggers() const { return m_lockTriggers.get(); }
    // The global hot keys, set up at launch (VQAppDelegateShortcuts.cpp); null before.
    VQGlobalShortcutController *shortcutController() const { return m_shortcutController.get(); }

private:
    platform::Settings &settings() const;
    // The main window while it is shown: the window the application's other windows open over.
    QWidget *visibleMainWindow() const;
    void showGateWindow();
    VQGateWindowController *makeGateWindowController();
    VQMainWindowController *makeMainWindowController();
    WBTutorialWindowController *makeTutorialWindowController();
    // The unlock begun after `locks` (m_locksSeen then): the first items are in (the main window
    // comes), and all of them are (the held work runs).
    void vaultsReadyAfterUnlock(quint64 locks);
    void vaultsLoadedAfterUnlock(quint64 locks, bool loaded);
    // The unlock's last steps in mode 0, begun after `locks`.
    void gateOpenAnimationDidFinish(quint64 locks);
    // Whether a lock came since `locks` (m_locksSeen when the unlock began): then the unlock stops.
    bool lockCameSince(quint64 locks) const;
    // The keychain's backup given this unlock's password, asked without waiting.
    void refreshKeychainBackupLater();
    // The one-time offer of the import after the first unlock of a run that made the primary vault.
    void offerMigrationOnceIfFresh();
    // The import of the previous version's files, when the application has one.
    MigrationCommands *migrationCommands() const;
    void dropGateWindowController();
    void dropMainWindowController();
    // Quits when the user closed the last window (see applicationShouldTerminateAfterLastWindowClosed).
    void watchWindow(QWidget *window);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void lastWindowClosed();
    void sendLaunchStatistics();
    void setUpGlobalShortcuts();
    // The quit flow's steps.
    bool stayAfterQuitRequest();
    bool treatVisibleItemsOnQuit();
    // While the vaults load after an unlock, the quit is remembered instead of judged on half a list
    // (true); the end of the load (vaultsLoadedAfterUnlock) asks for it again, or, when a lock dropped
    // the load, tells after the unlock that the quit did not happen.
    bool quitWaitsForVaultsToLoad();
    void quitAfterVaultsLoaded();
    // Locked with a list a lock left partial (its load dropped or being dropped), the quit does not
    // happen (true) and tells so after the unlock.
    bool quitStoppedByPartialListWhileLocked();
    void cancelRunningOperationsAndWait();
    // Waits until `stopped` holds or the limit on the wait for the workers has passed.
    void waitForWorkToStop(const std::function<bool()> &stopped);
    // The end without questions once no modal loop that a worker waits on stands beneath it.
    void endRunWithoutQuestions();
    bool hideEverythingBeforeQuitting(QWidget *parentWindow);
    // Whether the quit would still ask whether to keep the assistant, or either question.
    bool keepAssistantQuestionLeft() const;
    bool quitHasQuestionsLeft() const;
    void askToKeepAssistant();
    void askForAnalyticsConsent();
    // A lock came since `locks` (m_locksSeen then) while the quit asked: its question gave way, and the
    // quit does not happen.
    bool quitGaveWayToLock(quint64 locks);
    // Ends the run: the notes closed, the background work stopped, Services::terminate, and the modal
    // loops that would keep the launch or a quit going.
    void endRun();
    void endRunAgain(const QString &reason);
    void stopBackgroundWork();
    bool switchToMenuBarOnlyModeOnQuit();
    void sendQuitStatistics();
    void trackSynchronousEvent(const QString &category, const QString &action, const QVariant &label = {});
    void setUpConsentServices();
    void setUpPreferencesServices();
    void setUpCommands();
    void installMenuBar(VQMainWindowController *controller);
    // Hiding checks.
    void setUpHidingServices();
    bool checkVaultOfItem(VQItem *item, bool hiding, bool *cancel);
    bool hasRoomFor(const QString &path, quint64 size) const;
    bool askAboutFileInUse(VQItem *item);
    QList<platform::OpenFiles::Holder> processesHoldingPath(const QString &path);
    void activateApplication();
    // The tray host watched for the whole run (made on first use).
    platform::TrayHostWatcher *trayHost();
    // The items' pictures the main window and the tray panel show, made on first use; emptied at
    // every lock (the pictures of hidden files are theirs to see only while unlocked).
    vault::ItemThumbnails *thumbnails();
    void trackView(const QString &name);
    // The tracker's trackViewIfNeeded() as the windows' controllers take it.
    std::function<void(const QString &screen)> viewTracker() const;
    void trackEvent(const QString &category, const QString &action, const QVariant &label = {});

    Services m_services;
    uint m_appRunningState = DockApplication;
    bool m_appAutolaunched = false;
    bool m_vaultFresh = false;
    bool m_statusBarIconVisible = false;
    bool m_checkHiddenFiles = false;
    bool m_lastWindowCheckQueued = false;
    bool m_forceQuit = false;
    bool m_tryingToQuitFromMenuApp = false;
    bool m_quitWithoutQuestions = false;
    bool m_quitBeingDecided = false;
    // A quit asked while the vaults loaded waits for the load's end: where it came from (the tray's
    // Quit), and the locks seen when it was asked.
    bool m_quitWaitsForLoad = false;
    bool m_quitWaitingFromMenuApp = false;
    quint64 m_locksAtQuitWait = 0;
    bool m_terminated = false; // Services::terminate was called
    // The end without questions: its bound on the wait for the workers, whether that bound has passed,
    // and whether the run ended with workers still running.
    std::unique_ptr<platform::Timer> m_workersStopLimit;
    bool m_workersStopLimitPassed = false;
    bool m_workersOutlivedTheRun = false;
    std::unique_ptr<VQAlertManager::ClosedForEnd> m_alertsClosedForEnd;
    QPointer<VQAutohidePanel> m_autohidePanel;
    QPointer<TKGDPRWindowController> m_gdprWindowController;
    QPointer<QEventLoop> m_consentLoop;
    QPointer<RZAnalyticsApprovalPanel> m_analyticsApprovalPanel;
    QPointer<QEventLoop> m_analyticsPanelLoop;
    quint64 m_locksSeen = 0; // the locks since the launch
    // A window of the program had the keyboard as the lock under way began.
    bool m_programHadKeyboardAtLock = false;
    QStringList m_filesToHideOnUnlock;
    QStringList m_volumesToMountOnUnlock;
    QPointer<VQGateWindowController> m_gateWindowController;
    QPointer<VQMainWindowController> m_mainWindowController;
    QPointer<WBTutorialWindowController> m_tutorialWindowController;
    QPointer<VQPasswordChangeController> m_passwordChangeController;
    QPointer<VQPreferencesWindowController> m_preferencesWindowController;
    std::unique_ptr<platform::TrayHostWatcher> m_ownedTrayHost;
    std::unique_ptr<vault::ItemThumbnails> m_thumbnails;
    std::unique_ptr<VQMenuAppController> m_menuAppController;
    std::unique_ptr<shell::LockTriggers> m_lockTriggers;
    std::unique_ptr<VQMigrationAssistant> m_migrationAssistant; // the program's own, made on first use
    std::unique_ptr<shell::ApplicationCommands> m_commands;
    bool m_debugMenu = false;
    std::unique_ptr<WBAboutPanelController> m_aboutWindowController;
    std::unique_ptr<QXEULAStepController> m_EULAController;
    std::unique_ptr<shell::HelpWindowController> m_helpWindowController;
    std::unique_ptr<VQGlobalShortcutController> m_shortcutController;
    // The open files of the processes, read once per turn of the event loop (one batch).
    std::optional<platform::OpenFiles> m_openFiles;
};
