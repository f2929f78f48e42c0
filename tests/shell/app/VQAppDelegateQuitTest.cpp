// The quit flow of the application controller over a real lock manager, a real vault manager in a
// temporary home and a real hide manager (its hides real, or held until cancelled), with scripted
// alerts and recorded analytics.

#include "AppDelegateFixture.h"
#include "FileHolderProcess.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "mainwindow/preview/ItemsPreview.h"
#include "mainwindow/preview/VQPreviewPanel.h"
#include "mainwindow/preview/VQPreviewPanelController.h"
#include "mainwindow/window/MainWindow.h"
#include "platform/Log.h"
#include "platform/process/TerminationSignals.h"
#include "platform/session/FakeSessionEvents.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/app/VQAutohidePanel.h"
#include "shell/consent/RZAnalyticsApprovalPanel.h"
#include "shell/consent/TKGDPRButton.h"
#include "widgets/views/RowWidgetListView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace registrytest;

constexpr int kWaitMs = 30000;

// A hide that does no file work and holds until it is cancelled, as a long hide does. Once cancelled
// it has the main thread serve one event before it ends, as a real operation announcing its state
// does, and records whether that happened.
class HeldOperation : public VQItemHideOperation
{
public:
    using VQItemHideOperation::VQItemHideOperation;

    uint hide() override
    {
        started.release();
        m_released.tryAcquire(1, kWaitMs);
        auto served = std::make_shared<QSemaphore>(0);
        QMetaObject::invokeMethod(
            qApp, [served] { served->release(); }, Qt::QueuedConnection);
        mainThreadServed = served->tryAcquire(1, kWaitMs);
        return isCancelled() ? Cancelled : Done;
    }
    void cancel() override
    {
        VQItemHideOperation::cancel();
        m_released.release();
    }
    // Lets it end without a cancel.
    void release() { m_released.release(); }

    QSemaphore started;
    std::atomic<bool> mainThreadServed = false;

private:
    QSemaphore m_released;
};

// A held hide that, released, hides its file for real, or fails as a move that cannot be done does.
class HeldThenFinishedOperation : public HeldOperation
{
public:
    using HeldOperation::HeldOperation;

    uint hide() override
    {
        if (HeldOperation::hide() == Cancelled)
            return Cancelled;
        return fails ? Failed : VQItemHideOperation::hide();
    }

    std::atomic<bool> fails = false;
};

class QuitFlowTest : public apptest::AppDelegateFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        QDir().mkpath(dir.file(QStringLiteral("files")));
        hideManager =
            std::make_unique<VQHideManager>([] { return std::make_unique<platform::ManualTimer>(); });
        hideManager->setDelegate(&hideDelegate);
        // The assistant question and the analytics consent are asked by the tests that are about them.
        settings.setValue(kVQKeepAssistantAlertWasShown, true);
        settings.setValue(kQXAnalyticsEnabledKey, false);
    }

    void TearDown() override
    {
        app.reset();
        settle();
        undecidedTracker.reset();
        hideManager.reset();
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    VQAppDelegate &launch(bool withVault = true)
    {
        app.reset();
        settle();
        // The hide manager tells that it is idle once the main thread has seen its queue empty.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hideManager->isProcessing(); }, kWaitMs));
        makeManagers(withVault);
        VQAppDelegate::Services s = baseServices();
        s.tracker = undecidedTracker ? undecidedTracker.get() : &tracker;
        s.hideManager = hideManager.get();
        s.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        s.trackSynchronousEvent = [this](const QVariantMap &event) { synchronousEvents.append(event); };
        s.sessionEvents = &session;
        s.isTrayAvailable = [this] { return trayAvailable; };
        s.makeMainWindowController = [this] {
            return std::make_unique<VQMainWindowController>(windowServices(hideManager.get()));
        };
        // The application's own end of the run, or a count of the calls.
        if (!realTermination)
            s.terminate = [this] { ++terminations; };
        app = std::make_unique<VQAppDelegate>(s);
        app->applicationDidFinishLaunching();
        return *app;
    }

    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void unlock()
    {
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
        settle();
    }

    // A visible item of the primary vault over a real file.
    VQItem::Ptr addVisibleItem(const QString &name)
    {
        const QString origin = dir.file(QStringLiteral("files/") + name);
        EXPECT_TRUE(testsupport::writeFile(origin, "visible " + name.toUtf8()));
        VQItem::Ptr item = manager->defaultVault()->addItemWithOriginURL(origin, nullptr, 4096, false);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        return item;
    }

    // Hides `item` with an operation that holds until cancelled; returns once it runs.
    std::shared_ptr<HeldOperation> startHeldHide(const VQItem::Ptr &item)
    {
        std::shared_ptr<HeldOperation> held;
        hideManager->setOperationFactory([&](const VQItem::Ptr &forItem, uint direction) {
            held = std::make_shared<HeldOperation>(forItem, manager->defaultVault(),
                                                   VQHideOperation::Direction(direction));
            return held;
        });
        hideManager->hideItems({item});
        hideManager->setOperationFactory({});
        // The operation announces its start on the main thread: serve it while waiting.
        EXPECT_TRUE(held && QTest::qWaitFor([&] { return held->started.available() > 0; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return hideManager->isProcessing(); }, kWaitMs));
        return held;
    }

    QStringList alertsShown() const
    {
        QStringList texts;
        for (const auto &shown : presenter.shown)
            texts.append(shown.alert.messageText);
        return texts;
    }

    // "category/action/label" of the recorded events of `category`.
    static QStringList eventsOf(const QList<QVariantMap> &list, const QString &category)
    {
        QStringList found;
        for (const QVariantMap &event : list) {
            if (event.value(QStringLiteral("ec")) == category)
                found.append(event.value(QStringLiteral("ea")).toString() + QLatin1Char('/') +
                             event.value(QStringLiteral("el")).toString());
        }
        return found;
    }

    static inline const QString kProcessingAlert =
        QStringLiteral("Are you sure you want to quit Velmo while some files are being processed?");
    static inline const QString kVisibleItemsAlert = QStringLiteral("Some files remained unhidden.");
    static inline const QString kKeepAssistantAlert =
        QStringLiteral("Would you like to keep Velmo assistant running in your menu bar?");

    QXAnalyticsTracker tracker{settings};
    platform::FakeSessionEvents session;
    AllowingDelegate hideDelegate;
    std::unique_ptr<VQHideManager> hideManager;
    std::unique_ptr<VQAppDelegate> app;
    QList<QVariantMap> synchronousEvents;
    int terminations = 0;
    bool realTermination = false;
    bool trayAvailable = false;
    // A user who has not decided on analytics (the fixture's tracker has decided).
    std::unique_ptr<QXAnalyticsTracker> undecidedTracker;

    QXAnalyticsTracker &makeUndecidedTracker()
    {
        settings.remove(kQXAnalyticsEnabledKey);
        undecidedTracker = std::make_unique<QXAnalyticsTracker>(settings);
        return *undecidedTracker;
    }

    // Runs `request` (a quit), running `whileUp` once from inside the analytics panel's modal loop. A
    // panel left up after the limit is closed, so that the test ends.
    void quitWithPanel(const std::function<void()> &request,
                       const std::function<void(RZAnalyticsApprovalPanel *)> &whileUp)
    {
        analyticsPanelSeen = false;
        analyticsPanelModal = false;
        QTimer act;
        act.setInterval(5);
        QObject::connect(&act, &QTimer::timeout, [&] {
            RZAnalyticsApprovalPanel *panel = app->analyticsApprovalPanel();
            if (!panel || !panel->isVisible())
                return;
            act.stop();
            analyticsPanelSeen = true;
            analyticsPanelModal =
                QApplication::activeModalWidget() == panel && app->applicationIsRunningModal();
            whileUp(panel);
        });
        act.start();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            if (app->analyticsApprovalPanel())
                app->closeAnalyticsApprovalPanel();
        });
        giveUp.start(kWaitMs);
        request();
    }
    bool analyticsPanelSeen = false;
    bool analyticsPanelModal = false;
};

TEST_F(QuitFlowTest, RunningOperationsReturnToTheApplicationOrAreCancelledBeforeTheQuit)
{
    launch();
    unlock();
    const VQItem::Ptr visible = addVisibleItem(QStringLiteral("visible.txt"));
    const VQItem::Ptr busy = addVisibleItem(QStringLiteral("busy.txt"));
    const auto held = startHeldHide(busy);

    // "Return to Velmo": nothing changes.
    presenter.answers = {shared::kAlertDefaultReturn};
    app->terminateApplication();
    EXPECT_EQ(alertsShown(), QStringList{kProcessingAlert});
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(hideManager->isProcessing());
    EXPECT_FALSE(held->isCancelled());

    // "Force Quit": the operations are cancelled and over before the quit; the visible items are
    // not looked at.
    presenter.answers = {shared::kAlertAlternateReturn};
    app->terminateApplication();
    EXPECT_EQ(alertsShown(), QStringList({kProcessingAlert, kProcessingAlert}));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(held->isCancelled());
    EXPECT_TRUE(held->isFinished());
    EXPECT_FALSE(busy->isHidden());
    EXPECT_FALSE(visible->isHidden());
    EXPECT_EQ(eventsOf(synchronousEvents, QStringLiteral("Statistics")).last(), QStringLiteral("App Quit/"));
}

TEST_F(QuitFlowTest, TheWaitForCancelledOperationsServesTheMainThread)
{
    launch();
    unlock();
    const auto held = startHeldHide(addVisibleItem(QStringLiteral("busy.txt")));
    presenter.answers = {shared::kAlertAlternateReturn};
    app->terminateApplication();
    ASSERT_TRUE(held->isFinished());
    EXPECT_TRUE(held->mainThreadServed);
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitFlowTest, VisibleItemsAreTreatedByTheQuitPreference)
{
    struct Case
    {
        const char *name;
        quint64 mode;
        QList<int> answers; // of the visible-items question
        bool suppress;
        bool lockedFirst;
        bool asked;
        bool quits;
        bool hidden;
        quint64 modeAfter;
        const char *label; // of the question's event
    };
    using testsupport::kEscape;
    const int hideAndQuit = shared::kAlertDefaultReturn;
    const int cancel = shared::kAlertAlternateReturn;
    const int quit = shared::kAlertOtherReturn;
    const std::vector<Case> cases = {
        {"ask: Hide and Quit", 0, {hideAndQuit}, false, false, true, true, true, 0, "Hide and Quit"},
        {"ask: Cancel", 0, {cancel}, false, false, true, false, false, 0, "Cancel"},
        {"ask: Escape", 0, {kEscape}, false, false, true, false, false, 0, "Cancel"},
        {"ask: Quit", 0, {quit}, false, false, true, true, false, 0, "Quit"},
        {"ask: Hide and Quit, not again",
         0,
         {hideAndQuit},
         true,
         false,
         true,
         true,
         true,
         1,
         "Hide and Quit"},
        {"ask: Quit, not again", 0, {quit}, true, false, true, true, false, 2, "Quit"},
        {"ask while locked", 0, {}, false, true, false, true, false, 0, ""},
        {"hide all", 1, {}, false, false, false, true, true, 1, ""},
        {"quit", 2, {}, false, false, false, true, false, 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        unlock();
        const VQItem::Ptr first = addVisibleItem(QStringLiteral("a.txt"));
        const VQItem::Ptr second = addVisibleItem(QStringLiteral("b.txt"));
        preferences.setAutohideMode(c.mode);
        if (c.lockedFirst)
            lockManager->setLocked(true);
        presenter.shown.clear();
        presenter.answers = c.answers;
        presenter.suppress = c.suppress;
        events.clear();
        synchronousEvents.clear();
        terminations = 0;

        app->terminateApplication();
        EXPECT_EQ(terminations, c.quits ? 1 : 0);
        EXPECT_EQ(alertsShown(), c.asked ? QStringList{kVisibleItemsAlert} : QStringList{});
        if (c.asked) {
            EXPECT_TRUE(presenter.shown.first().alert.showsSuppressionButton);
            EXPECT_EQ(eventsOf(events, QStringLiteral("Alert")),
                      QStringList{QStringLiteral("Quit – Files Visible/") + QString::fromUtf8(c.label)});
        }
        for (const VQItem::Ptr &item : {first, second}) {
            EXPECT_EQ(item->isHidden(), c.hidden);
            EXPECT_EQ(QFileInfo::exists(item->originPath()), !c.hidden);
        }
        EXPECT_EQ(preferences.autohideMode(), c.modeAfter);
        EXPECT_FALSE(app->autohidePanel());
        // The statistics go out only with a quit, before it.
        EXPECT_EQ(
            eventsOf(synchronousEvents, QStringLiteral("Statistics")).contains(QStringLiteral("App Quit/")),
            c.quits);
        presenter.suppress = false;
    }
}

// A hide of the quit's batch that cannot be done (here the vault's folder was replaced while it was
// open) does not stop the quit, and the log tells that the items stay visible, not that they were hidden.
TEST_F(QuitFlowTest, TheLogTellsWhetherTheHideBeforeQuittingLeftItemsVisible)
{
    struct Case
    {
        const char *name;
        bool folderReplaced;
        const char *file; // of the visible item
    };
    const QString hidden = QStringLiteral("App Info: visible items hidden before quitting");
    const QString leftVisible =
        QStringLiteral("App Info: some items could not be hidden before quitting; they stay visible");
    // The replaced folder stays replaced: that case comes last.
    const std::vector<Case> cases = {
        {"every item hidden", false, "a.txt"},
        {"the vault's folder replaced", true, "b.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        unlock();
        const VQItem::Ptr item = addVisibleItem(QString::fromUtf8(c.file));
        preferences.setAutohideMode(1);
        if (c.folderReplaced) {
            const QString vaultPath = manager->defaultVault()->vaultPath();
            ASSERT_TRUE(QDir().rename(vaultPath, vaultPath + QStringLiteral(".moved")));
            ASSERT_TRUE(QDir().mkpath(vaultPath));
        }
        terminations = 0;
        testsupport::LogCapture log;

        app->terminateApplication();
        EXPECT_EQ(terminations, 1);
        EXPECT_EQ(item->isHidden(), !c.folderReplaced);
        EXPECT_EQ(QFileInfo::exists(item->originPath()), c.folderReplaced);
        const QString logged = log.lines().join(QLatin1Char('\n'));
        EXPECT_EQ(log.contains(hidden), !c.folderReplaced) << logged.toStdString();
        EXPECT_EQ(log.contains(leftVisible), c.folderReplaced) << logged.toStdString();
    }
}

// The user's close of the main window while files are visible is a quit request: the window stays
// while the quit asks, Cancel returns to it, and it closes only with the end of the run.
TEST_F(QuitFlowTest, ClosingTheMainWindowWithVisibleItemsKeepsItUntilTheQuitIsDecided)
{
    // With nothing to ask about, the window closes and the quit follows as for any last window.
    launch();
    unlock();
    QWidget *window = app->mainWindowController()->window();
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, kWaitMs));
    EXPECT_TRUE(presenter.shown.isEmpty());

    launch();
    unlock();
    terminations = 0;
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
    window = app->mainWindowController()->window();
    ASSERT_TRUE(window->isVisible());
    presenter.answers = {shared::kAlertAlternateReturn};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.shown.isEmpty(); }, kWaitMs));
    EXPECT_EQ(alertsShown(), QStringList{kVisibleItemsAlert});
    // The check for a last window closed has run too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(item->isHidden());

    presenter.answers = {shared::kAlertOtherReturn};
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, kWaitMs));
    EXPECT_EQ(presenter.shown.size(), 2);
    EXPECT_TRUE(window->isVisible());
}

// With the assistant kept in the tray the close rule is the same: the window stays while the quit asks
// about the visible items, Cancel returns to it, and a decided quit turns into the tray-only mode,
// which takes the window down; with nothing visible the window closes and the same switch follows.
TEST_F(QuitFlowTest, ClosingTheMainWindowWithTheAssistantKeepsItUntilTheQuitIsDecided)
{
    trayAvailable = true;
    preferences.setStatusBarIconEnabled(true);
    launch();
    unlock();
    ASSERT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    QPointer<QWidget> window = app->mainWindowController()->window();
    EXPECT_TRUE(window->close());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->appRunningState() == VQAppDelegate::MenuBarOnly; }, kWaitMs));
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(terminations, 0);

    launch();
    unlock();
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
    window = app->mainWindowController()->window();
    ASSERT_TRUE(window->isVisible());
    presenter.answers = {shared::kAlertAlternateReturn};
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter.shown.isEmpty(); }, kWaitMs));
    EXPECT_EQ(alertsShown(), QStringList{kVisibleItemsAlert});
    QCoreApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);

    presenter.answers = {shared::kAlertOtherReturn};
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->appRunningState() == VQAppDelegate::MenuBarOnly; }, kWaitMs));
    settle();
    EXPECT_FALSE(app->mainWindowController());
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_FALSE(item->isHidden()) << "Quit leaves the items as they are";
    EXPECT_EQ(terminations, 0);
}

// A lock takes the preview panel down with the main window.
TEST_F(QuitFlowTest, ALockClosesThePreviewPanel)
{
    launch();
    unlock();
    addVisibleItem(QStringLiteral("a.txt"));
    VQMainWindowController *controller = app->mainWindowController();
    ASSERT_TRUE(controller);
    QListView *list = controller->mainWindow()->contentsTable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model() && list->model()->rowCount() == 1; }, kWaitMs));
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    controller->itemsPreview()->open();
    controller->itemsPreview()->reload();
    QPointer<VQPreviewPanel> panel = controller->itemsPreview()->panel()->window();
    ASSERT_TRUE(panel && panel->isVisible());

    lockManager->setLocked(true);
    EXPECT_TRUE(!panel || !panel->isVisible());
    settle();
    EXPECT_FALSE(panel);
}

TEST_F(QuitFlowTest, TheProgressPanelFollowsTheHidingAndItsCancelLetsTheQuitGoOn)
{
    launch();
    unlock();
    preferences.setAutohideMode(1);
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("slow.txt"));
    std::shared_ptr<HeldOperation> held;
    hideManager->setOperationFactory([&](const VQItem::Ptr &forItem, uint direction) {
        held = std::make_shared<HeldOperation>(forItem, manager->defaultVault(),
                                               VQHideOperation::Direction(direction));
        return held;
    });

    // Acts from inside the panel's event loop.
    bool panelSeen = false;
    bool modal = false;
    QTimer act;
    act.setInterval(5);
    QObject::connect(&act, &QTimer::timeout, [&] {
        VQAutohidePanel *panel = app->autohidePanel();
        if (!panel || !panel->isVisible() || !held || held->started.available() == 0)
            return;
        act.stop();
        panelSeen = true;
        modal = QApplication::activeModalWidget() == panel && app->applicationIsRunningModal();
        panel->cancelButton()->click();
    });
    act.start();
    // A panel never seen would leave the test waiting: end the hiding then.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (app->autohidePanel())
            app->cancelAutohide();
    });
    giveUp.start(kWaitMs);

    app->terminateApplication();
    EXPECT_TRUE(panelSeen);
    EXPECT_TRUE(modal);
    EXPECT_EQ(terminations, 1);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->isCancelled());
    EXPECT_FALSE(item->isHidden());
    EXPECT_FALSE(app->autohidePanel());
    EXPECT_EQ(eventsOf(events, QStringLiteral("Alert")),
              QStringList{QStringLiteral("Hide – Autohide/Force Quit")});
}

// A lock trigger during the hide before quitting locks at once: the panel steps aside (no modal window
// stands over the gate) while the hiding goes on, and comes back over the main window when the user
// unlocks before it ends. Everything hidden, the quit goes on, also with a question still owed, which
// is not asked (none is put over the gate, nor after an unlock: the user may have gone, trusting the
// quit) and waits for a later quit. Items left visible under the lock are not left to the log: the
// application stays, and the user is told after the unlock.
TEST_F(QuitFlowTest, ALockDuringTheHideBeforeQuittingLetsTheHidingGoOnAndTellsWhatItLeftVisible)
{
    struct Case
    {
        const char *name;
        bool unlockMeanwhile;
        bool fails;
        bool questionLeft = false; // whether to keep the assistant
    };
    const Case cases[] = {
        {"hidden under the lock", false, false},
        {"the user unlocks while it hides", true, false},
        {"hidden under the lock, a question left", false, false, true},
        {"the user unlocks while it hides, a question left", true, false, true},
        {"left visible under the lock", false, true},
    };
    const QString report = QStringLiteral("Some files could not be hidden before quitting.");
    const auto reports = [&] { return alertsShown().count(report); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The question is asked only where the assistant can stay: a tray, the assistant on.
        trayAvailable = c.questionLeft;
        preferences.setStatusBarIconEnabled(c.questionLeft);
        launch();
        unlock();
        preferences.setAutohideMode(1);
        const VQItem::Ptr item = addVisibleItem(QStringLiteral("big.bin"));
        std::shared_ptr<HeldThenFinishedOperation> held;
        hideManager->setOperationFactory([&](const VQItem::Ptr &forItem, uint direction) {
            held = std::make_shared<HeldThenFinishedOperation>(forItem, manager->defaultVault(),
                                                               VQHideOperation::Direction(direction));
            return held;
        });
        terminations = 0;
        presenter.shown.clear();
        settings.setValue(kVQKeepAssistantAlertWasShown, !c.questionLeft);

        bool lockedAtOnce = false;
        bool panelSteppedAside = false;
        bool gateFree = false;
        bool cancelledAtLock = true;
        bool panelBack = false;
        QTimer act;
        act.setInterval(5);
        QObject::connect(&act, &QTimer::timeout, [&] {
            VQAutohidePanel *panel = app->autohidePanel();
            if (!panel || !panel->isVisible() || !held || held->started.available() == 0)
                return;
            act.stop();
            Q_EMIT session.screenSaverActiveChanged(true);
            lockedAtOnce = lockManager->isLocked();
            panelSteppedAside = app->autohidePanel() && !app->autohidePanel()->isVisible();
            gateFree = !QApplication::activeModalWidget() && app->gateWindowController() &&
                       app->gateWindowController()->window()->isVisible();
            cancelledAtLock = held->isCancelled();
            // The main window comes once the unlock's load is over (the notes open on a worker).
            if (c.unlockMeanwhile && lockManager->unlockWithPassword(kPassword) &&
                QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs))
                panelBack = app->autohidePanel() && app->autohidePanel()->isVisible() &&
                            app->mainWindowController() && app->applicationIsRunningModal();
            held->fails = c.fails;
            held->release();
        });
        act.start();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            if (held)
                held->release();
        });
        giveUp.start(kWaitMs);

        app->terminateApplication();
        hideManager->setOperationFactory({});
        EXPECT_TRUE(lockedAtOnce) << "the panel held the lock off";
        EXPECT_TRUE(panelSteppedAside);
        EXPECT_TRUE(gateFree) << "a modal window stands over the gate";
        EXPECT_FALSE(cancelledAtLock);
        EXPECT_EQ(panelBack, c.unlockMeanwhile);
        EXPECT_FALSE(app->autohidePanel());
        EXPECT_EQ(item->isHidden(), !c.fails);
        EXPECT_EQ(terminations, c.fails ? 0 : 1);
        EXPECT_FALSE(alertsShown().contains(kKeepAssistantAlert)) << "a question after the lock";
        // Owed still: asked at a later quit.
        EXPECT_EQ(settings.boolValue(kVQKeepAssistantAlertWasShown), !c.questionLeft);
        settings.setValue(kVQKeepAssistantAlertWasShown, true);
        if (!c.fails) {
            EXPECT_EQ(reports(), 0);
            continue;
        }
        // Nothing over the gate; the next quit looks at the visible items again.
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_EQ(reports(), 0);
        EXPECT_TRUE(app->checkHiddenFiles());
        unlock();
        EXPECT_EQ(reports(), 1);
        EXPECT_TRUE(QFileInfo::exists(item->originPath()));
        EXPECT_EQ(terminations, 0);
    }
}

// The first quit from the windows asks whether to keep the assistant, only where the answer means
// something: the assistant is on and a tray is there to stay in. Without a tray (its Keep Running would
// have quit all the same), or right after the user switched the assistant off, the quit just quits and
// the question waits for a quit where it can be kept; closing the main window is such a quit too.
TEST_F(QuitFlowTest, TheAssistantIsKeptOrDisabledAtTheFirstQuitFromTheWindows)
{
    struct Case
    {
        const char *name;
        bool tray;
        bool switchedOff; // the user has just switched the assistant off
        bool byClosing;   // the main window is closed, else the quit command
        int answer;       // of the keep-the-assistant question, when it is asked
        bool asked;
        bool switched;
        bool iconEnabledAfter;
    };
    const std::vector<Case> cases = {
        {"Keep Running", true, false, false, shared::kAlertDefaultReturn, true, true, true},
        {"Keep Running, the window closed", true, false, true, shared::kAlertDefaultReturn, true, true, true},
        {"Disable Velmo Assistant", true, false, false, shared::kAlertAlternateReturn, true, false, false},
        {"no tray", false, false, false, shared::kAlertDefaultReturn, false, false, true},
        {"no tray, the window closed", false, false, true, shared::kAlertDefaultReturn, false, false, true},
        {"the assistant switched off", true, true, false, shared::kAlertDefaultReturn, false, false, false},
        {"the assistant switched off, the window closed", true, true, true, shared::kAlertDefaultReturn,
         false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue(kVQKeepAssistantAlertWasShown, false);
        preferences.setStatusBarIconEnabled(true);
        trayAvailable = c.tray;
        launch();
        unlock();
        if (c.switchedOff) {
            // As the Preferences window's switch does.
            preferences.setStatusBarIconEnabled(false);
            app->statusBarModeChanged(false);
        }
        presenter.shown.clear();
        presenter.answers = {c.answer};
        synchronousEvents.clear();
        terminations = 0;

        if (c.byClosing) {
            app->mainWindowController()->window()->close();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return terminations > 0 || app->appRunningState() == VQAppDelegate::MenuBarOnly; },
                kWaitMs));
        } else {
            app->terminateApplication();
        }
        EXPECT_EQ(alertsShown(), c.asked ? QStringList{kKeepAssistantAlert} : QStringList());
        EXPECT_EQ(settings.boolValue(kVQKeepAssistantAlertWasShown), c.asked);
        EXPECT_EQ(preferences.isStatusBarIconEnabled(), c.iconEnabledAfter);
        EXPECT_EQ(terminations, c.switched ? 0 : 1);
        EXPECT_EQ(app->appRunningState(),
                  c.switched ? VQAppDelegate::MenuBarOnly : VQAppDelegate::DockApplication);
        if (!c.switched)
            continue;
        settle();
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_FALSE(app->mainWindowController());
        EXPECT_FALSE(app->gateWindowController());
        EXPECT_TRUE(app->checkHiddenFiles());
        EXPECT_EQ(eventsOf(synchronousEvents, QStringLiteral("Statistics")),
                  QStringList{QStringLiteral("Transfer to Menu App Mode/")});
        QCoreApplication::processEvents();
        EXPECT_EQ(terminations, 0);

        // Back in the windows, the next quit switches again without asking; in the tray-only mode a
        // quit ends the process.
        app->showVelmoWindow();
        unlock();
        presenter.shown.clear();
        app->terminateApplication();
        EXPECT_EQ(app->appRunningState(), VQAppDelegate::MenuBarOnly);
        EXPECT_EQ(terminations, 0);
        app->terminateApplication();
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(presenter.shown.isEmpty());
    }
}

TEST_F(QuitFlowTest, TheAssistantsQuitNeitherAsksToKeepItNorSwitches)
{
    settings.setValue(kVQKeepAssistantAlertWasShown, false);
    preferences.setStatusBarIconEnabled(true);
    trayAvailable = true;
    launch();
    unlock();
    app->quitFromMenuApp();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_FALSE(settings.boolValue(kVQKeepAssistantAlertWasShown));
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    EXPECT_EQ(terminations, 1);
}

// A quit from the tray that the user called off leaves no trace: a later quit from the windows asks
// to keep the assistant and switches to the tray-only mode.
TEST_F(QuitFlowTest, ACancelledQuitFromTheAssistantDoesNotMakeTheNextQuitOneFromTheAssistant)
{
    struct Case
    {
        const char *name;
        bool running; // a hide runs ("Return to Velmo"), else a visible item ("Cancel")
    };
    for (const Case &c : {Case{"Cancel of the visible items", false}, Case{"Return to Velmo", true}}) {
        SCOPED_TRACE(c.name);
        settings.setValue(kVQKeepAssistantAlertWasShown, false);
        preferences.setStatusBarIconEnabled(true);
        trayAvailable = true;
        launch();
        unlock();
        const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
        std::shared_ptr<HeldOperation> held;
        if (c.running)
            held = startHeldHide(item);
        presenter.shown.clear();
        terminations = 0;
        presenter.answers = {c.running ? shared::kAlertDefaultReturn : shared::kAlertAlternateReturn};

        app->quitFromMenuApp();
        ASSERT_EQ(terminations, 0);
        EXPECT_FALSE(app->isTryingToQuitFromMenuApp());

        // From the windows: the visible item is hidden first, then the assistant question.
        if (held) {
            held->cancel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !hideManager->isProcessing(); }, kWaitMs));
        }
        presenter.shown.clear();
        presenter.answers = {shared::kAlertOtherReturn, shared::kAlertDefaultReturn};
        app->terminateApplication();
        EXPECT_EQ(alertsShown(), QStringList({kVisibleItemsAlert, kKeepAssistantAlert}));
        EXPECT_EQ(app->appRunningState(), VQAppDelegate::MenuBarOnly);
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_EQ(terminations, 0);
    }
}

TEST_F(QuitFlowTest, WithoutAPrimaryVaultOrWithAModalUp)
{
    // The first run: only the statistics, first launch included.
    launch(false);
    app->terminateApplication();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(eventsOf(synchronousEvents, QStringLiteral("Statistics")),
              QStringList({QStringLiteral("First Launch/Helper Enabled"), QStringLiteral("App Quit/")}));

    // An alert is up: refused.
    launch();
    unlock();
    addVisibleItem(QStringLiteral("a.txt"));
    QDialog alert;
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    terminations = 0;
    app->terminateApplication();
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

// A quit asked while locked (the gate's Quit, the tray's) with "hide all" cannot ask whether a file
// that another program holds open may be hidden: the question takes its safe answer unshown and the
// file stays visible. The program does not quit behind the user's back: it stays, locked, and tells
// what stayed visible after the unlock; the next quit looks at the visible items again.
TEST_F(QuitFlowTest, AQuitWhileLockedThatLeavesAFileVisibleWaitsForTheUnlockAndTellsIt)
{
    struct Case
    {
        const char *name;
        std::function<void()> quit;
    };
    const Case cases[] = {
        {"the gate's Quit", [this] { app->terminateApplication(); }},
        {"the tray's Quit", [this] { app->quitFromMenuApp(); }},
    };
    const QString report = QStringLiteral("Some files could not be hidden before quitting.");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        unlock();
        preferences.setAutohideMode(1);
        const VQItem::Ptr held = addVisibleItem(QStringLiteral("report.txt"));
        const VQItem::Ptr free = addVisibleItem(QStringLiteral("notes.txt"));
        testsupport::FileHolderProcess holder;
        const QString started = holder.start({held->originPath()});
        ASSERT_TRUE(started.isEmpty()) << qPrintable(started);
        lockManager->setLocked(true);
        settle();
        presenter.shown.clear();
        // Would the question be shown, it would be answered so.
        presenter.answers = {shared::kAlertDefaultReturn};
        terminations = 0;

        c.quit();
        EXPECT_EQ(terminations, 0) << "quit with a file left visible, the user told nothing";
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_TRUE(free->isHidden());
        EXPECT_FALSE(held->isHidden());
        EXPECT_TRUE(presenter.shown.isEmpty()) << "an alert over the gate";
        EXPECT_TRUE(app->checkHiddenFiles());

        presenter.answers = {};
        unlock();
        EXPECT_EQ(alertsShown().count(report), 1);
        EXPECT_EQ(terminations, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hideManager->isProcessing(); }, kWaitMs));
    }
}

TEST_F(QuitFlowTest, QuitsNobodyCanAnswerLockAndAskNothing)
{
    struct Case
    {
        const char *name;
        bool running;
        std::function<void()> request;
    };
    const std::vector<Case> cases = {
        {"signal, visible item", false,
         [this] { app->terminateWithoutQuestions(QStringLiteral("SIGTERM")); }},
        {"signal, running hide", true, [this] { app->terminateWithoutQuestions(QStringLiteral("SIGTERM")); }},
        {"power-off, visible item", false, [this] { Q_EMIT session.willPowerOff(); }},
        {"power-off, running hide", true, [this] { Q_EMIT session.willPowerOff(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        preferences.setAutohideMode(0);
        launch();
        unlock();
        // The shutdown waits for the quit while unlocked.
        EXPECT_TRUE(session.holdsShutdownDelayInhibitor());
        const VQItem::Ptr visible = addVisibleItem(QStringLiteral("visible.txt"));
        std::shared_ptr<HeldOperation> held;
        if (c.running)
            held = startHeldHide(addVisibleItem(QStringLiteral("busy.txt")));
        presenter.shown.clear();
        synchronousEvents.clear();
        terminations = 0;

        c.request();
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(presenter.shown.isEmpty());
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_FALSE(session.holdsShutdownDelayInhibitor());
        EXPECT_FALSE(visible->isHidden());
        if (held) {
            EXPECT_TRUE(held->isCancelled());
            EXPECT_TRUE(held->isFinished());
        }
        EXPECT_TRUE(
            eventsOf(synchronousEvents, QStringLiteral("Statistics")).contains(QStringLiteral("App Quit/")));
        // Nothing is asked once the run has ended; its end is asked for again.
        app->terminateApplication();
        EXPECT_EQ(terminations, 2);
        EXPECT_TRUE(presenter.shown.isEmpty());
    }
}

// Runs the application's event loop until something ends it, `request` first; true when it ended
// before the limit (the loop is then ended by the test).
static bool runEventLoopUntilEnded(const std::function<void()> &request, int *status)
{
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    limit.start(kWaitMs);
    QTimer::singleShot(0, qApp, request);
    *status = QCoreApplication::exec();
    return !timedOut;
}

// The application's own end of the run, with the main window open over a visible item: a decided quit
// ends the event loop, which the window, refusing to close while items are visible, cannot keep going;
// the item stays visible and nothing is asked again. A signal ends the loop also while the question
// stands (its own modal loop running), and a request after the end ends a loop that still runs.
TEST_F(QuitFlowTest, ADecidedQuitEndsTheApplicationsEventLoop)
{
    const int quit = shared::kAlertOtherReturn;
    struct Case
    {
        const char *name;
        quint64 mode;
        QList<int> answers;
        std::function<void(VQAppDelegate &)> request;
        bool signalWhileAsked;
    };
    const auto menuQuit = [](VQAppDelegate &a) { a.terminateApplication(); };
    const std::vector<Case> cases = {
        {"ask: Quit", 0, {quit}, menuQuit, false},
        {"the saved choice Quit", 2, {}, menuQuit, false},
        {"the tray's Quit", 0, {quit}, [](VQAppDelegate &a) { a.quitFromMenuApp(); }, false},
        {"the main window's close, ask: Quit",
         0,
         {quit},
         [](VQAppDelegate &a) { a.mainWindowController()->window()->close(); },
         false},
        {"a signal",
         0,
         {},
         [](VQAppDelegate &a) { a.terminateWithoutQuestions(QStringLiteral("SIGTERM")); },
         false},
        {"a signal while the question stands", 0, {}, menuQuit, true},
    };
    realTermination = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        unlock();
        const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
        preferences.setAutohideMode(c.mode);
        QWidget *window = app->mainWindowController()->window();
        ASSERT_TRUE(window->isVisible());
        presenter.shown.clear();
        presenter.answers = c.answers;
        if (c.signalWhileAsked)
            presenter.whileShown = [this] {
                // The question's modal loop, in which the signal is read.
                QEventLoop asking;
                QTimer::singleShot(0, app.get(),
                                   [this] { app->terminateWithoutQuestions(QStringLiteral("SIGTERM")); });
                asking.exec();
            };

        int status = -1;
        EXPECT_TRUE(runEventLoopUntilEnded([&] { c.request(*app); }, &status))
            << "the quit left the application running";
        presenter.whileShown = {};
        EXPECT_EQ(status, 0);
        EXPECT_LE(presenter.shown.size(), 1);
        EXPECT_FALSE(item->isHidden());
        EXPECT_TRUE(QFileInfo::exists(item->originPath()));

        // Asked for after the end (a quit that went wrong), the end comes again, with no question.
        EXPECT_TRUE(runEventLoopUntilEnded([&] { app->terminateWithoutQuestions(QStringLiteral("SIGTERM")); },
                                           &status));
        EXPECT_EQ(status, 0);
        EXPECT_LE(presenter.shown.size(), 1);
    }
}

// The end of the run finishes the eraser's removals and waits for them, within the eraser's limits:
// none runs once the run has ended (the process would free what it uses), and nothing of what they
// erased is left by a name. A removal still running at the limit is left to the end of the process,
// which then frees nothing under it.
TEST_F(QuitFlowTest, TheEndOfTheRunStopsTheRemovalsAndWaitsForThem)
{
    struct Case
    {
        const char *name;
        VQSecureEraser::EndLimits limits;
        bool releasedAtLock; // else the removal holds until the end has returned
    };
    const Case cases[] = {
        {"finished within the limits", {}, true},
        {"still running at the limit", {std::chrono::milliseconds(0), std::chrono::milliseconds(0)}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSemaphore started;
        QSemaphore released;
        const auto eraser = std::make_shared<VQSecureEraser>(
            [&] {
                started.release();
                released.tryAcquire(1, kWaitMs);
                return VQFileRemoveOperation::Method{true, 2};
            },
            c.limits);
        launch();
        unlock();
        const std::shared_ptr<VQSecureEraserInterface> previous = VQSecureEraserInterface::sharedInstance();
        VQSecureEraserInterface::setSharedInstance(eraser);
        // The removal goes on as the run ends: it waits for the lock that the signal's quit makes.
        const QMetaObject::Connection locked =
            QObject::connect(lockManager.get(), &VQPasswordLockManager::didLock, [&] {
                if (c.releasedAtLock)
                    released.release();
            });
        const auto restore = qScopeGuard([&] {
            QObject::disconnect(locked);
            released.release();
            eraser->waitUntilIdle();
            VQSecureEraserInterface::setSharedInstance(previous);
        });

        // A large file: its three passes take a while.
        const QString file = dir.file(QStringLiteral("erase/folder/large.bin"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(testsupport::writeFile(file, QByteArray(64 << 20, 'x')));
        eraser->securelyRemoveFileAtPath(file, {});
        ASSERT_TRUE(started.tryAcquire(1, kWaitMs));

        app->terminateWithoutQuestions(QStringLiteral("SIGTERM"));
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_EQ(eraser->removeInProgress(), !c.releasedAtLock);
        EXPECT_EQ(app->workersOutlivedTheRun(), !c.releasedAtLock);
        released.release();
        eraser->waitUntilIdle();
        EXPECT_FALSE(QFileInfo::exists(file));
        const QString staging = dir.file(QStringLiteral("erase/.VSETemp"));
        EXPECT_TRUE(
            QDir(staging).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << "left in the staging folder";
    }
}

// A signal that arrives while the user is being asked ends the run; the question's answer then changes
// nothing.
TEST_F(QuitFlowTest, ASignalDuringTheQuestionsEndsTheRunOnce)
{
    launch();
    unlock();
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
    struct SignallingPresenter : shared::AlertPresenter
    {
        std::function<void()> during;
        shared::AlertResponse run(const shared::AlertDescription &) override
        {
            during();
            return {shared::kAlertDefaultReturn, false};
        }
    } signalling;
    signalling.during = [this] { app->terminateWithoutQuestions(QStringLiteral("SIGTERM")); };
    VQAlertManager::Services alerts;
    alerts.presenter = &signalling;
    alerts.trackEvent = [](const QVariantMap &) {};
    const VQAlertManager::Services previous = VQAlertManager::setServices(alerts);

    app->terminateApplication();
    VQAlertManager::setServices(previous);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(lockManager->isLocked());
    // "Hide and Quit" came after the end: nothing was hidden.
    EXPECT_FALSE(item->isHidden());
    EXPECT_EQ(eventsOf(synchronousEvents, QStringLiteral("Statistics")).count(QStringLiteral("App Quit/")),
              1);
}

TEST_F(QuitFlowTest, AnUndecidedUserIsAskedOnceForTheAnalyticsConsentAtQuit)
{
    struct Case
    {
        const char *name;
        std::function<void(RZAnalyticsApprovalPanel *)> answer;
        bool agreed;
    };
    const std::vector<Case> cases = {
        {"Send Statistics", [](RZAnalyticsApprovalPanel *panel) { panel->agreeButton()->click(); }, true},
        {"Don't Send", [](RZAnalyticsApprovalPanel *panel) { panel->closeButton()->click(); }, false},
        {"the close control", [](RZAnalyticsApprovalPanel *panel) { panel->close(); }, false},
        // The keyboard: Escape is the safe answer, and the focus starts on it, so a stray Return sends
        // nothing; Tab reaches "Send Statistics", which Space presses.
        {"Escape", [](RZAnalyticsApprovalPanel *panel) { QTest::keyClick(panel, Qt::Key_Escape); }, false},
        {"Return",
         [](RZAnalyticsApprovalPanel *panel) {
             ASSERT_EQ(panel->focusWidget(), panel->closeButton());
             QTest::keyClick(panel->closeButton(), Qt::Key_Return);
         },
         false},
        {"Tab and Space",
         [](RZAnalyticsApprovalPanel *panel) {
             ASSERT_EQ(panel->focusWidget(), panel->closeButton());
             QTest::keyClick(panel->closeButton(), Qt::Key_Tab);
             ASSERT_EQ(panel->focusWidget(), panel->agreeButton());
             QTest::keyClick(panel->agreeButton(), Qt::Key_Space);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXAnalyticsTracker &undecided = makeUndecidedTracker();
        launch();
        unlock();
        terminations = 0;
        quitWithPanel([this] { app->terminateApplication(); }, c.answer);
        EXPECT_TRUE(analyticsPanelSeen);
        EXPECT_TRUE(analyticsPanelModal);
        EXPECT_EQ(terminations, 1);
        ASSERT_TRUE(app->analyticsApprovalPanel());
        EXPECT_FALSE(app->analyticsApprovalPanel()->isVisible());
        EXPECT_FALSE(undecided.isPostponed());
        EXPECT_EQ(undecided.isEnabled(), c.agreed);
        ASSERT_TRUE(settings.contains(kQXAnalyticsEnabledKey));
        EXPECT_EQ(settings.boolValue(kQXAnalyticsEnabledKey), c.agreed);

        // Decided: the next quit does not ask.
        launch();
        unlock();
        terminations = 0;
        app->terminateApplication();
        EXPECT_EQ(terminations, 1);
        EXPECT_FALSE(app->analyticsApprovalPanel());
        app.reset();
        undecidedTracker.reset();
    }
}

// A quit requested while the panel is up closes it as a refusal and the quit goes on, once; a quit
// nobody can answer ends the run and leaves the decision to a later start.
TEST_F(QuitFlowTest, AQuitRequestedWhileThePanelIsUpClosesIt)
{
    struct Case
    {
        const char *name;
        std::function<void(VQAppDelegate &)> request;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Quit again", [](VQAppDelegate &a) { a.terminateApplication(); }, true},
        {"the tray's Quit", [](VQAppDelegate &a) { a.quitFromMenuApp(); }, true},
        {"SIGTERM", [](VQAppDelegate &a) { a.terminateWithoutQuestions(QStringLiteral("SIGTERM")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXAnalyticsTracker &undecided = makeUndecidedTracker();
        launch();
        unlock();
        terminations = 0;
        bool closedAtOnce = false;
        quitWithPanel([this] { app->terminateApplication(); },
                      [&](RZAnalyticsApprovalPanel *panel) {
                          c.request(*app);
                          closedAtOnce = !panel->isVisible();
                      });
        EXPECT_TRUE(analyticsPanelSeen);
        EXPECT_TRUE(closedAtOnce);
        EXPECT_EQ(terminations, 1);
        ASSERT_TRUE(app->analyticsApprovalPanel());
        EXPECT_FALSE(app->analyticsApprovalPanel()->isVisible());
        EXPECT_EQ(undecided.isPostponed(), !c.refused);
        EXPECT_FALSE(undecided.isEnabled());
        EXPECT_EQ(settings.contains(kQXAnalyticsEnabledKey), c.refused);
        app.reset();
        undecidedTracker.reset();
    }
}

TEST_F(QuitFlowTest, NoAnalyticsPanelForAForcedQuitOrAQuitWithoutQuestions)
{
    struct Case
    {
        const char *name;
        std::function<void()> request;
    };
    const std::vector<Case> cases = {
        {"forceQuit",
         [this] {
             app->setForceQuit(true);
             app->terminateApplication();
         }},
        {"signal", [this] { app->terminateWithoutQuestions(QStringLiteral("SIGTERM")); }},
        {"the session ends", [this] { Q_EMIT session.willPowerOff(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXAnalyticsTracker &undecided = makeUndecidedTracker();
        launch();
        unlock();
        terminations = 0;
        c.request();
        EXPECT_EQ(terminations, 1);
        EXPECT_FALSE(app->analyticsApprovalPanel());
        EXPECT_TRUE(undecided.isPostponed());
        app.reset();
        undecidedTracker.reset();
    }
}

// Run in a child process by the test below: unlocked, with a visible item and the preference "ask",
// it waits for a signal that ends runs, which must end its event loop through the quit flow.
TEST_F(QuitFlowTest, DISABLED_ChildWaitsForAnEndingSignal)
{
    platform::TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    launch();
    unlock();
    preferences.setAutohideMode(0);
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
    app.reset();
    VQAppDelegate::Services s;
    s.lockManager = lockManager.get();
    s.vaultManager = manager.get();
    s.preferences = &preferences;
    s.tracker = &tracker;
    s.hideManager = hideManager.get();
    s.trackSynchronousEvent = [](const QVariantMap &) {};
    s.isTrayAvailable = [] { return false; };
    app = std::make_unique<VQAppDelegate>(s); // ends with QCoreApplication::quit()
    QObject::connect(
        &termination, &platform::TerminationSignals::terminationRequested, app.get(),
        [this](int number) { app->terminateWithoutQuestions(QStringLiteral("signal %1").arg(number)); });
    QTimer::singleShot(0, [] { std::fprintf(stderr, "child: waiting for the signal\n"); });
    const int status = QCoreApplication::exec();
    app->applicationWillTerminate();
    platform::Log::flush();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_FALSE(item->isHidden());
    EXPECT_TRUE(presenter.shown.isEmpty());
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal, a session's end) each end the run through the quit flow.
TEST(QuitFlowSignalTest, EachEndingSignalEndsTheRunThroughTheQuitFlow)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=QuitFlowTest.DISABLED_ChildWaitsForAnEndingSignal"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(kWaitMs));
        QByteArray output;
        const QDeadlineTimer ready(kWaitMs * 4);
        while (!output.contains("child: waiting for the signal") && child.state() == QProcess::Running &&
               !ready.hasExpired()) {
            child.waitForReadyRead(1000);
            output += child.readAll();
        }
        ASSERT_TRUE(output.contains("child: waiting for the signal")) << output.toStdString();
        ASSERT_EQ(::kill(pid_t(child.processId()), signalNumber), 0);
        ASSERT_TRUE(child.waitForFinished(kWaitMs * 4)) << output.toStdString();
        output += child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        const QByteArray endLine = "quitting without questions: signal " + QByteArray::number(signalNumber);
        EXPECT_TRUE(output.contains(endLine)) << output.toStdString();
        EXPECT_TRUE(output.contains(" terminated.")) << output.toStdString();
    }
}

} // namespace
