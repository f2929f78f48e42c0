// The quit flow of the application controller: one path for every way to quit. It stops for running
// hides and unhides, waits for the vaults' load under way (a deferral, not a wait of the main thread),
// treats the visible items by the preference (ask, hide all, quit), asks once
// whether the tray assistant keeps running, asks an undecided user for the analytics consent, and with the
// assistant switches to the tray-only mode and locks instead of quitting. A quit nobody can answer (a signal,
// the end of the session) asks nothing: it locks, closes what stands with its safe answer, cancels running
// operations, waits for them a bounded time and quits.
//
// Once decided, the quit ends the run (endRun): the notes are closed, the hides, unhides and removals
// still running are stopped and waited for, and every event loop ends (no window is asked to close, so
// none can keep the process up). A quit asked for after that asks for the end again.

#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "shared/DialogAtLock.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/app/VQAutohidePanel.h"
#include "shell/consent/RZAnalyticsApprovalPanel.h"
#include "shell/logs/LogFiles.h"
#include "vault/VQSecureEraserInterface.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

// AutohideMode.
constexpr quint64 kAutohideAsk = 0;
constexpr quint64 kAutohideHideAll = 1;
constexpr quint64 kAutohideQuit = 2;

// The visible-items question before it is answered.
constexpr int kNoAnswer = -1002;

QWidget *shownWindow(QWidget *window)
{
    return window && window->isVisible() ? window : nullptr;
}

void bringForward(QWidget *window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

} // namespace

void VQAppDelegate::terminateApplication()
{
    if (m_terminated) {
        endRunAgain(QStringLiteral("quit"));
        return;
    }
    if (m_quitBeingDecided) {
        // A second request while the analytics consent is asked closes the panel as a refusal; the quit
        // being decided goes on.
        if (m_analyticsApprovalPanel && m_analyticsApprovalPanel->isVisible()) {
            VLOG_INFO(QStringLiteral("App Info: quit requested again; the analytics consent is refused"));
            closeAnalyticsApprovalPanel();
            return;
        }
        VLOG_INFO(QStringLiteral("App Info: a quit is being decided already"));
        return;
    }
    if (!applicationShouldTerminate() || m_terminated)
        return;
    endRun();
}

void VQAppDelegate::endRun()
{
    m_terminated = true;
    // Nothing typed into a note is left to a save that the end of the process would cut short: the
    // notes are written and closed before the event loop ends (a quit while locked finds them closed).
    if (m_mainWindowController)
        m_mainWindowController->commitEditing();
    m_services.vaultManager->closeBeforeQuit();
    stopBackgroundWork();
    m_services.terminate();
    // Before the application's event loop runs, quitting it ends none of these.
    if (m_consentLoop)
        m_consentLoop->quit();
    if (m_analyticsPanelLoop)
        m_analyticsPanelLoop->quit();
    if (m_analyticsApprovalPanel)
        m_analyticsApprovalPanel->hide();
}

void VQAppDelegate::quitFromMenuApp()
{
    // A quit being decided already goes on as it began.
    if (!m_quitBeingDecided)
        m_tryingToQuitFromMenuApp = true;
    terminateApplication();
}

// The run's end asked for again: the event loops that a first request did not reach (one that began
// before the application's loop ran) end now. Nothing is asked and nothing else is done.
void VQAppDelegate::endRunAgain(const QString &reason)
{
    VLOG_INFO(QStringLiteral("App Info: the run has ended; its end is asked for again: %1").arg(reason));
    m_services.terminate();
}

// No worker outlives the run: the hides and unhides still running are cancelled as "Force Quit" does
// and waited for, a vault repair is cancelled as its Cancel button does and waited for, then the
// eraser finishes its removals, what it cannot overwrite in time removed without overwriting (the plain
// copies of cancelled unhides among them), each wait within its limit. An unhide whose worker is still
// decrypting when the wait ends has its copy taken from it and handed to the eraser too, so that no
// plain copy stays behind a worker that did not stop. What they leave is finished or rolled back by
// the recovery of the next start (a repair cut short is offered again).
void VQAppDelegate::stopBackgroundWork()
{
    if (m_services.hideManager->isProcessing())
        cancelRunningOperationsAndWait();
    m_services.hideManager->discardCopiesUnderWay();
    VQVaultManager *vaults = m_services.vaultManager;
    if (vaults->isRepairing()) {
        VLOG_INFO(QStringLiteral("App Info: the vault repair is cancelled: the run ends"));
        vaults->cancelRepair();
        waitForWorkToStop([vaults] { return !vaults->isRepairing(); });
    }
    if (!VQSecureEraserInterface::sharedInstance()->stopRemovals())
        m_workersOutlivedTheRun = true;
}

void VQAppDelegate::terminateWithoutQuestions(const QString &reason)
{
    if (m_terminated) {
        endRunAgain(reason);
        return;
    }
    if (m_quitWithoutQuestions) {
        VLOG_INFO(QStringLiteral("App Info: the run is ending already; its end is asked for again: %1")
                      .arg(reason));
        return;
    }
    VLOG_INFO(QStringLiteral("App Info: quitting without questions: %1").arg(reason));
    // Also when a quit with questions is waiting for an answer: this one ends the run, and that one
    // sees it has ended when its alert or panel returns.
    m_quitWithoutQuestions = true;
    // Nothing is waited for before the password has left memory. The lock closes the alerts and
    // choosers that give way to it; as the run ends, those it comes over close too, every later alert
    // (a worker's, one the cancel raises) answers with its safe answer unshown, and nothing is held.
    if (!m_services.lockManager->isLocked())
        m_services.lockManager->setLocked(true);
    m_alertsClosedForEnd = std::make_unique<VQAlertManager::ClosedForEnd>();
    shared::closeDialogsGivingWayToLock();
    m_workersStopLimit = m_services.timers();
    m_workersStopLimit->start(kWorkersStopLimit, false, [this] {
        m_workersStopLimitPassed = true;
        VLOG_INFO(QStringLiteral("App Info: the wait for the work still running has reached its limit"));
    });
    endRunWithoutQuestions();
}

void VQAppDelegate::endRunWithoutQuestions()
{
    if (m_terminated)
        return;
    // A worker waits for a block of the main thread beneath this call (an alert of its, closed now):
    // waiting for the worker here would wait for ever. The end comes from the loop below, once the
    // block has returned.
    if (platform::blocksAwaitedByOtherThreads() > 0 && !m_workersStopLimitPassed) {
        QTimer::singleShot(std::chrono::milliseconds(10), this, &VQAppDelegate::endRunWithoutQuestions);
        return;
    }
    applicationShouldTerminate();
    endRun();
}

bool VQAppDelegate::applicationShouldTerminate()
{
    const QScopedValueRollback deciding(m_quitBeingDecided, true);

    if (m_quitWithoutQuestions) {
        // Nobody answers: the password goes from memory first; running operations are cancelled as
        // "Force Quit" does (never abandoned) and waited for within the limit; visible items stay as
        // they are, as when the question cannot be asked (locked).
        if (!m_services.lockManager->isLocked())
            m_services.lockManager->setLocked(true);
        if (m_services.hideManager->isProcessing())
            cancelRunningOperationsAndWait();
    } else if (!m_forceQuit && !m_services.vaultManager->defaultVaultPath().isEmpty()) {
        if (applicationIsRunningModal())
            return stayAfterQuitRequest();
        // Each question gives way to a lock: the quit does not happen, and the next one asks again.
        const quint64 locksBeforeHiding = m_locksSeen;
        if (!treatVisibleItemsOnQuit() || m_terminated)
            return stayAfterQuitRequest();
        const quint64 locks = m_locksSeen;
        const bool checkHiddenFiles = std::exchange(m_checkHiddenFiles, false);
        if (locks != locksBeforeHiding) {
            // Locked while hiding, and everything asked is hidden: the user who asked to hide and quit
            // may have gone, trusting the program to end. The questions still owed are not put over
            // the gate; they wait for a later quit.
            if (quitHasQuestionsLeft())
                VLOG_INFO(QStringLiteral("App Info: locked while hiding before quitting; everything is "
                                         "hidden, and the quit goes on without its questions"));
        } else {
            askToKeepAssistant();
            if (m_terminated)
                return false;
            bool gaveWay = quitGaveWayToLock(locks);
            if (!gaveWay) {
                askForAnalyticsConsent();
                if (m_terminated)
                    return false;
                gaveWay = quitGaveWayToLock(locks);
            }
            if (gaveWay) {
                m_checkHiddenFiles = checkHiddenFiles;
                return stayAfterQuitRequest();
            }
        }
        if (switchToMenuBarOnlyModeOnQuit())
            return false;
    }
    sendQuitStatistics();
    return true;
}

// Every answer that keeps the application running ends the quit attempt: the next quit is judged
// by where it comes from, not by this one.
bool VQAppDelegate::stayAfterQuitRequest()
{
    m_tryingToQuitFromMenuApp = false;
    return false;
}

bool VQAppDelegate::quitGaveWayToLock(quint64 locks)
{
    if (m_locksSeen == locks)
        return false;
    VLOG_INFO(QStringLiteral("App Info: locked while the quit asked; the quit does not happen"));
    return true;
}

void VQAppDelegate::applicationWillTerminate()
{
    // What began after the end of the run stops too, before the log's last line.
    stopBackgroundWork();
    shell::LogFiles::logTermination(QCoreApplication::applicationVersion());
}

// --- running operations and visible items ---

bool VQAppDelegate::treatVisibleItemsOnQuit()
{
    if (!m_checkHiddenFiles)
        return true;

    QWidget *mainWindow = m_mainWindowController ? shownWindow(m_mainWindowController->window()) : nullptr;
    QWidget *gateWindow = m_gateWindowController ? shownWindow(m_gateWindowController->window()) : nullptr;
    if (m_services.hideManager->isProcessing()) {
        bringForward(mainWindow ? mainWindow : gateWindow);
        if (!VQAlertManager::showProcessingOnQuitAlert()) {
            // "Return to Velmo".
            if (mainWindow)
                m_appRunningState = DockApplication;
            return false;
        }
        if (m_terminated)
            return false;
        // "Force Quit": visible items are not looked at.
        cancelRunningOperationsAndWait();
        return true;
    }

    // Unless the quit leaves the visible items as they are, it judges them on the whole list.
    const quint64 mode = m_services.preferences->autohideMode();
    if (mode != kAutohideQuit && (quitWaitsForVaultsToLoad() || quitStoppedByPartialListWhileLocked()))
        return false;
    VQVaultManager *vaults = m_services.vaultManager;
    if (!vaults->someUnhiddenItemsLeft())
        return true;

    QWidget *parent = mainWindow ? mainWindow : gateWindow;
    shared::AlertDescription alert = VQAlertManager::autohideAlert();
    alert.showsSuppressionButton = true;
    int answer = kNoAnswer;
    if (mode == kAutohideAsk) {
        if (m_services.lockManager->isLocked())
            return true;
        bringForward(parent);
        const shared::AlertResponse response = VQAlertManager::runAlert(alert);
        if (m_terminated || response.closedForLock)
            return false;
        answer = response.buttonCode;
        const QString label = answer == shared::kAlertDefaultReturn     ? alert.defaultButton
                              : answer == shared::kAlertAlternateReturn ? alert.alternateButton
                                                                        : alert.otherButton;
        trackEvent(QStringLiteral("Alert"), QStringLiteral("Quit – Files Visible"), label);
        if (answer == shared::kAlertAlternateReturn)
            return false;
        if (response.suppressionChecked) {
            if (answer == shared::kAlertOtherReturn) {
                m_services.preferences->setAutohideMode(kAutohideQuit);
                return true;
            }
            if (answer == shared::kAlertDefaultReturn)
                m_services.preferences->setAutohideMode(kAutohideHideAll);
        }
    }
    if (mode == kAutohideHideAll || answer == shared::kAlertDefaultReturn)
        return hideEverythingBeforeQuitting(parent);
    return true;
}

// The items of the vaults come batch by batch after an unlock: a quit asked meanwhile would find the
// items still to come neither visible nor hidden, and could end the run with them in plain view (nor
// could it hide them: a hide is refused while the vaults load). It is remembered instead, nothing
// waits, and the main thread goes on taking the batches; vaultsLoadedAfterUnlock asks for it again
// once the load has ended, however it ended (quitAfterVaultsLoaded). Locked, the load is being
// dropped and there is no list to wait for: the quit goes on as a quit while locked does.
bool VQAppDelegate::quitWaitsForVaultsToLoad()
{
    if (!m_services.vaultManager->isLoadingVaults() || m_services.lockManager->isLocked())
        return false;
    if (m_quitWaitsForLoad) {
        VLOG_INFO(QStringLiteral("App Info: a quit waits for the vaults to load already"));
    } else {
        VLOG_INFO(QStringLiteral("App Info: the quit waits until every item of the vaults is listed"));
        m_quitWaitsForLoad = true;
        m_locksAtQuitWait = m_locksSeen;
    }
    m_quitWaitingFromMenuApp = m_tryingToQuitFromMenuApp;
    return true;
}

// The load a quit waited for has ended, and the unlock's own steps with it. Once the list is whole the
// quit goes on as asked. A lock since the quit was asked dropped the load (or overtook the unlock): the
// quit does not happen, and the user, who may have gone trusting the program to hide and end, is told
// after the unlock, as after a hiding before quitting that a lock came over. A run that has ended (a
// signal, the end of the session) does nothing more.
void VQAppDelegate::quitAfterVaultsLoaded()
{
    if (m_terminated || m_quitWithoutQuestions)
        return;
    if (m_locksSeen != m_locksAtQuitWait || m_services.lockManager->isLocked()) {
        VLOG_INFO(QStringLiteral("App Info: locked while the quit waited for the vaults to load; the quit "
                                 "does not happen"));
        const VQAlertManager::HeldWhileLocked held(m_services.lockManager->isLocked());
        VQAlertManager::showQuitStoppedByLockWhileLoadingAlert();
        return;
    }
    VLOG_INFO(
        QStringLiteral("App Info: every item is listed; the quit asked while the vaults loaded goes on"));
    if (m_quitWaitingFromMenuApp)
        quitFromMenuApp();
    else
        terminateApplication();
}

// Locked, a load that the lock dropped (or is dropping) has left the list partial or empty: the items
// it did not list are neither visible nor hidden to the quit, which would end the run with them in
// plain view. The quit does not happen; the user, who may have gone trusting the program to hide and
// end, is told after the unlock, whose load lists everything again, as when the quit waited for the
// load and a lock came.
bool VQAppDelegate::quitStoppedByPartialListWhileLocked()
{
    const VQVaultManager *vaults = m_services.vaultManager;
    if (!m_services.lockManager->isLocked() || !(vaults->isLoadingVaults() || vaults->loadWasDropped()))
        return false;
    VLOG_INFO(QStringLiteral("App Info: a quit while locked, a lock having cut the vaults' load short; the "
                             "quit does not happen"));
    const VQAlertManager::HeldWhileLocked held(true);
    VQAlertManager::showQuitStoppedByLockWhileLoadingAlert();
    return true;
}

// Cancels every operation and waits until the hide queue has drained.
void VQAppDelegate::cancelRunningOperationsAndWait()
{
    auto drained = std::make_shared<bool>(false);
    m_services.hideManager->cancel([drained] {
        VLOG_INFO(QStringLiteral("Processing was force quited."));
        *drained = true;
    });
    waitForWorkToStop([drained] { return *drained; });
}

// Workers announce their state on the main thread while they end, so the wait serves the main thread's
// events (user input excepted) instead of blocking it. Not a local event loop: once the run's end has
// been asked for, a new event loop ends at once, and this wait must not. A run that ends without
// questions waits no longer than its limit: the workers still running then are left to the end of the
// process.
void VQAppDelegate::waitForWorkToStop(const std::function<bool()> &stopped)
{
    while (!stopped() && !m_workersStopLimitPassed)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (!stopped() && !m_workersOutlivedTheRun) {
        m_workersOutlivedTheRun = true;
        VLOG_WARN(QStringLiteral("App Info: the work still running did not stop within %1 s; the run ends "
                                 "without it, and the next start finishes or rolls back what it left")
                      .arg(kWorkersStopLimit.count()));
    }
}

// Hides every item of every vault still present (the hide manager skips the hidden ones) under the
// progress panel, whose local event loop the batch's completion ends. The completion arrives on a
// worker thread and is moved to the main thread. A lock does not stop the hiding: the panel steps
// aside until the unlock. When items stay visible after a hiding that ran locked, from the start (a
// quit from the gate or the tray) or since a lock came meanwhile, the user, who has seen none of the
// hide's alerts (its questions took their safe answer, its reports are held for the unlock), is told
// after the unlock, and the quit does not happen (false): the program stays, locked.
bool VQAppDelegate::hideEverythingBeforeQuitting(QWidget *parentWindow)
{
    VQHideManager *manager = m_services.hideManager;
    VQHideManager::Items items;
    const QList<VQVault::Ptr> vaults = m_services.vaultManager->vaults();
    for (const VQVault::Ptr &vault : vaults) {
        if (m_services.vaultManager->checkVault(vault, true))
            items.append(vault->items());
    }
    VLOG_INFO(QStringLiteral("App Info: hiding the visible items before quitting"));

    const quint64 locks = m_locksSeen;
    const bool lockedAtStart = m_services.lockManager->isLocked();
    // Held weakly: the parent window may go (a lock at power-off) while the panel runs.
    QPointer<VQAutohidePanel> panel = new VQAutohidePanel(parentWindow);
    m_autohidePanel = panel;
    connect(manager, &VQHideManager::progressChanged, panel,
            [panel = panel.data(), manager] { panel->setProgress(manager->progress()); });
    connect(panel, &VQAutohidePanel::cancelRequested, this, &VQAppDelegate::cancelAutohide);

    auto completed = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QPointer<VQAppDelegate> self(this);
    manager->hideItems(items, {}, [completed, waiting, self] {
        platform::runOnMainQueueAsync(self.data(), [completed, waiting] {
            *completed = true;
            if (waiting)
                waiting->quit();
        });
    });
    if (!*completed) {
        panel->show();
        bringForward(panel);
        loop.exec();
    }
    if (panel) {
        panel->finish();
        delete panel.data();
    }
    m_autohidePanel = nullptr;
    if (!m_services.vaultManager->someUnhiddenItemsLeft()) {
        VLOG_INFO(QStringLiteral("App Info: visible items hidden before quitting"));
        return true;
    }
    // A hide refused or failed in the batch, its alert seen, does not stop the quit; the log tells
    // what stays visible.
    VLOG_WARN(QStringLiteral("App Info: some items could not be hidden before quitting; they stay visible"));
    if ((m_locksSeen == locks && !lockedAtStart) || m_terminated)
        return true;
    VLOG_INFO(QStringLiteral("App Info: %1; the quit waits for the unlock")
                  .arg(lockedAtStart ? QStringLiteral("the hiding before quitting ran locked")
                                     : QStringLiteral("locked while hiding before quitting")));
    const VQAlertManager::HeldWhileLocked held(m_services.lockManager->isLocked());
    VQAlertManager::showLeftVisibleAtQuitAlert();
    return false;
}

void VQAppDelegate::cancelAutohide()
{
    trackEvent(QStringLiteral("Alert"), QStringLiteral("Hide – Autohide"), QStringLiteral("Force Quit"));
    m_services.hideManager->cancel([] { VLOG_INFO(QStringLiteral("Processing was force quited.")); });
}

// --- the tray assistant ---

// Asked once, and only where keeping the assistant means something: the assistant on, in a tray that
// is there. Otherwise the quit quits, and the question waits for a quit where the assistant can stay.
bool VQAppDelegate::keepAssistantQuestionLeft() const
{
    return !settings().boolValue(kVQKeepAssistantAlertWasShown) && !m_tryingToQuitFromMenuApp &&
           m_services.preferences->isStatusBarIconEnabled() && hasTrayToStayIn();
}

bool VQAppDelegate::quitHasQuestionsLeft() const
{
    return keepAssistantQuestionLeft() || m_services.tracker->isPostponed();
}

void VQAppDelegate::askToKeepAssistant()
{
    if (!keepAssistantQuestionLeft())
        return;
    const quint64 locks = m_locksSeen;
    const bool keep = VQAlertManager::showKeepAssistantAlert();
    // Closed by a lock, nobody having answered: asked at the next quit.
    if (m_locksSeen != locks)
        return;
    settings().setValue(kVQKeepAssistantAlertWasShown, true);
    if (!keep)
        m_services.preferences->setStatusBarIconEnabled(false);
}

// With the assistant, quitting the windows leaves the tray icon running, locked. Without a tray host
// the tray-only mode is never entered (setAppRunningState refuses it) and the application quits.
bool VQAppDelegate::switchToMenuBarOnlyModeOnQuit()
{
    if (!m_services.preferences->isStatusBarIconEnabled() || m_tryingToQuitFromMenuApp ||
        !settings().boolValue(kVQKeepAssistantAlertWasShown) || m_appRunningState == MenuBarOnly)
        return false;
    setAppRunningState(MenuBarOnly);
    if (m_appRunningState != MenuBarOnly)
        return false;
    dropMainWindowController();
    dropGateWindowController();
    m_checkHiddenFiles = true;
    m_services.lockManager->setLocked(true);
    trackSynchronousEvent(QStringLiteral("Statistics"), QStringLiteral("Transfer to Menu App Mode"));
    VLOG_INFO(QStringLiteral("App Info: quit turned into the tray-only mode"));
    return true;
}

// --- the analytics consent ---

// An undecided user is asked once, by a modal panel whose end (closeAnalyticsApprovalPanel) ends its loop.
void VQAppDelegate::askForAnalyticsConsent()
{
    QXAnalyticsTracker *tracker = m_services.tracker;
    if (!tracker->isPostponed())
        return;
    if (m_analyticsApprovalPanel && m_analyticsApprovalPanel->isVisible()) {
        m_analyticsApprovalPanel->hide();
        tracker->setEnabled(false);
        return;
    }
    if (!m_analyticsApprovalPanel) {
        m_analyticsApprovalPanel = new RZAnalyticsApprovalPanel(settings());
        m_analyticsApprovalPanel->setAttribute(Qt::WA_DeleteOnClose, false);
        m_analyticsApprovalPanel->setWindowModality(Qt::ApplicationModal);
        connect(m_analyticsApprovalPanel, &RZAnalyticsApprovalPanel::closeRequested, this,
                &VQAppDelegate::closeAnalyticsApprovalPanel);
    }
    QEventLoop loop;
    m_analyticsPanelLoop = &loop;
    m_analyticsApprovalPanel->show();
    bringForward(m_analyticsApprovalPanel);
    loop.exec();
    m_analyticsPanelLoop = nullptr;
    // A lock closed it undecided (storageDidLock): asked at the next quit.
}

void VQAppDelegate::closeAnalyticsApprovalPanel()
{
    if (m_analyticsPanelLoop)
        m_analyticsPanelLoop->quit();
    if (m_analyticsApprovalPanel)
        m_analyticsApprovalPanel->hide();
    // No decision counts as a refusal.
    if (m_services.tracker->isPostponed())
        m_services.tracker->setEnabled(false);
}

// --- statistics ---

void VQAppDelegate::sendQuitStatistics()
{
    if (settings().integerValue(kVQLaunchCountKey) <= 1) {
        trackSynchronousEvent(QStringLiteral("Statistics"), QStringLiteral("First Launch"),
                              m_services.preferences->isStatusBarIconEnabled()
                                  ? QStringLiteral("Helper Enabled")
                                  : QStringLiteral("Helper Disabled"));
    }
    trackSynchronousEvent(QStringLiteral("Statistics"), QStringLiteral("App Quit"));
}

void VQAppDelegate::trackSynchronousEvent(const QString &category, const QString &action,
                                          const QVariant &label)
{
    QVariantMap parameters{{kQXAnalyticsEventCategoryKey, category},
                           {kQXAnalyticsEventActionKey, action},
                           {kQXAnalyticsEventValueKey, 1}};
    if (label.isValid())
        parameters.insert(kQXAnalyticsEventLabelKey, label);
    m_services.trackSynchronousEvent(parameters);
}
