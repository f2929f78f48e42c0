// The launch with the privacy-policy consent window: the application controller over a real lock
// manager and a real vault manager in a temporary home, the window driven from inside its modal loop.

#include "AppDelegateFixture.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "platform/process/TerminationSignals.h"
#include "platform/session/FakeSessionEvents.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/QXLinkBuilder.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/consent/QXAnalyticsWindowController.h"
#include "shell/consent/TKGDPRButton.h"
#include "shell/consent/TKGDPRTintedButton.h"
#include "shell/consent/TKGDPRWindow.h"
#include "shell/consent/TKGDPRWindowController.h"
#include "shell/gate/VQGateWindowController.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace registrytest;

constexpr int kWaitMs = 30000;

class ConsentLaunchTest : public apptest::AppDelegateFixture
{
protected:
    void TearDown() override
    {
        // The controller goes first, then deferred deletions are flushed so that anything it
        // handed to deleteLater is gone before the lock manager and the vault fixture it was built
        // over are torn down.
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    // The controller as main() makes it, before the launch; `terminate` empty: the program's own.
    VQAppDelegate &makeApp(bool countTerminations = true)
    {
        // A controller of an earlier round goes before the managers it was made over.
        app.reset();
        // Each call gets new managers, so every round of a looping test starts over from a fresh
        // vault and lock state rather than the previous round's.
        makeManagers(true);
        VQAppDelegate::Services s = baseServices();
        s.tracker = &tracker;
        s.hideManager = &hideManager;
        // Records each synchronous event in order; the Quit cases read only the last one to find
        // the quit flow's statistics.
        s.trackSynchronousEvent = [this](const QVariantMap &event) { synchronousEvents.append(event); };
        s.sessionEvents = &session;
        // Records the URL instead of opening anything and reports success, so the first test can
        // compare the list with the policy link.
        s.openURL = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        // Each call adds one; the Quit cases expect exactly one per round after resetting the
        // count.
        if (countTerminations)
            s.terminate = [this] { ++terminations; };
        // The lambda reads analyticsWindow at each call, so a test can set it after the controller
        // exists, as the analytics test does.
        s.analyticsWindowController = [this] { return analyticsWindow; };
        app = std::make_unique<VQAppDelegate>(s);
        return *app;
    }

    // askForAcceptanceIfNeeded(), running `whileUp` once from inside the window's modal loop. A window
    // that never shows is accepted after the limit, so that the test ends.
    bool askRunning(const std::function<void(TKGDPRWindowController *)> &whileUp)
    {
        // askForAcceptanceIfNeeded blocks in the window's modal loop, so the test acts through
        // timers that fire inside it. This one polls every 5 ms, and the first tick that finds the
        // window visible stops polling and runs whileUp once.
        QTimer act;
        act.setInterval(5);
        QObject::connect(&act, &QTimer::timeout, [&] {
            TKGDPRWindowController *consent = app->gdprWindowController();
            if (!consent || !consent->window()->isVisible())
                return;
            act.stop();
            windowSeen = true;
            whileUp(consent);
        });
        act.start();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // Fires once after kWaitMs whether or not the window was seen; accepting ends the modal
        // loop, so a test whose action never ends it still returns.
        QObject::connect(&giveUp, &QTimer::timeout, [&] {
            if (app->gdprWindowController())
                app->gdprWindowController()->accept();
        });
        giveUp.start(kWaitMs);
        return app->askForAcceptanceIfNeeded();
    }

    // False both when the key holds false and when it was never written; the Quit cases check its
    // absence separately.
    bool accepted() const { return settings.boolValue(kTKPrivacyPolicyAcceptedKey); }

    QXAnalyticsTracker tracker{settings};
    platform::FakeSessionEvents session;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    std::unique_ptr<VQAppDelegate> app;
    QList<QVariantMap> synchronousEvents;
    QList<QUrl> opened;
    int terminations = 0;
    // Reset by the looping tests before each round and asserted after it, so that a return through
    // the give-up timer is not taken for the window having been driven.
    bool windowSeen = false;
    QXAnalyticsWindowController *analyticsWindow = nullptr;
};

TEST_F(ConsentLaunchTest, NothingOfTheLaunchHappensUntilAcceptAndAcceptGoesOnInTheSameRun)
{
    // Base of the link builder; the privacy-policy button's URL is built on it, giving the address
    // expected below.
    settings.setValue(QXLinkBuilder::kTDSBaseURLKey, QStringLiteral("https://go.example"));
    makeApp();
    QWidgetList windowsWhileUp;
    bool modal = false;
    bool forcedWhileUp = false;
    // Starts true so that its expectation fails if the action never ran.
    bool launchedWhileUp = true;
    const bool goesOn = askRunning([&](TKGDPRWindowController *consent) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                windowsWhileUp.append(window);
        }
        modal = QApplication::activeModalWidget() == consent->window();
        // Read while the window is up, where it is expected true; after acceptance it is expected
        // false.
        forcedWhileUp = app->forceQuit();
        launchedWhileUp = app->gateWindowController() || app->tutorialWindowController();
        // The policy link opens without ending the window; Return then takes the path that
        // accepts, as the results below show.
        consent->privacyPolicyButton()->click();
        QTest::keyClick(consent->window(), Qt::Key_Return);
    });
    ASSERT_TRUE(windowSeen);
    EXPECT_EQ(windowsWhileUp, QWidgetList{app->gdprWindowController()->window()});
    EXPECT_TRUE(modal);
    EXPECT_TRUE(forcedWhileUp);
    EXPECT_FALSE(launchedWhileUp);
    EXPECT_EQ(opened,
              QList<QUrl>{QUrl(QStringLiteral("https://go.example/index.php?7&action=privacypolicy"))});

    EXPECT_TRUE(goesOn);
    EXPECT_TRUE(accepted());
    EXPECT_FALSE(app->forceQuit());
    EXPECT_FALSE(app->gdprWindowController()->window()->isVisible());
    EXPECT_EQ(terminations, 0);
    // After acceptance the launch goes on in the same run, and the gate window is the first thing
    // shown.
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(app->gateWindowController());
    EXPECT_TRUE(app->gateWindowController()->window()->isVisible());
}

TEST_F(ConsentLaunchTest, AnAcceptedPolicySkipsTheWindow)
{
    // Already accepted: no consent window is made, so the call returns at once without a modal
    // loop.
    settings.setValue(kTKPrivacyPolicyAcceptedKey, true);
    makeApp();
    EXPECT_TRUE(app->askForAcceptanceIfNeeded());
    EXPECT_FALSE(app->gdprWindowController());
    EXPECT_FALSE(app->forceQuit());
}

// Quit, by its button or by Ctrl+Q, ends the run without questions.
TEST_F(ConsentLaunchTest, QuitEndsTheRunWithoutQuestionsAndThePolicyStillNotAccepted)
{
    struct Case
    {
        const char *name;
        std::function<void(TKGDPRWindowController *)> quit;
    };
    const Case cases[] = {
        {"the Quit button", [](TKGDPRWindowController *consent) { consent->quitButton()->click(); }},
        {"Ctrl+Q",
         [](TKGDPRWindowController *consent) {
             QWidget *window = consent->window();
             window->activateWindow();
             // The shortcut can only arrive through an active window, so the case waits for
             // activation before sending Ctrl+Q.
             ASSERT_TRUE(QTest::qWaitForWindowActive(window, kWaitMs));
             QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two cases share the fixture, so counters, the seen flag and recorded events are
        // cleared; makeApp then replaces the controller and its managers.
        terminations = 0;
        windowSeen = false;
        synchronousEvents.clear();
        makeApp();
        const bool goesOn = askRunning(c.quit);
        ASSERT_TRUE(windowSeen);
        EXPECT_FALSE(goesOn);
        EXPECT_EQ(terminations, 1);
        EXPECT_FALSE(accepted());
        // Quitting writes no consent value at all, not even false.
        EXPECT_FALSE(settings.contains(kTKPrivacyPolicyAcceptedKey));
        EXPECT_TRUE(presenter.shown.isEmpty());
        EXPECT_FALSE(app->gateWindowController());
        EXPECT_FALSE(app->gdprWindowController()->window()->isVisible());
        // The quit flow ran, to its statistics, and asked nothing.
        ASSERT_FALSE(synchronousEvents.isEmpty());
        EXPECT_EQ(synchronousEvents.last().value(kQXAnalyticsEventActionKey), QStringLiteral("App Quit"));
    }
}

// A termination signal or the end of the session while the window is up ends the run: the window's
// loop ends even though the application's own event loop has not started (QCoreApplication::quit()
// does nothing then), and the launch does not go on.
TEST_F(ConsentLaunchTest, ASignalOrTheSessionsEndWhileTheWindowIsUpEndsTheRun)
{
    // Installed for the whole test; raise delivers each signal to it, and terminationRequested
    // reaches the handler connected below.
    platform::TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    struct Case
    {
        const char *name;
        std::function<void()> end;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", [] { ::raise(SIGTERM); }},
        {"SIGINT", [] { ::raise(SIGINT); }},
        {"the session ends", [this] { Q_EMIT session.willPowerOff(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        windowSeen = false;
        // Passing false keeps the program's own terminate, so the run ends through
        // terminateWithoutQuestions as it does outside the test.
        makeApp(false);
        // As main() connects it.
        QObject::connect(
            &termination, &platform::TerminationSignals::terminationRequested, app.get(),
            [this](int number) { app->terminateWithoutQuestions(QStringLiteral("signal %1").arg(number)); });
        // The ending is triggered from inside the modal loop, so the test checks that the loop
        // ends without an acceptance.
        const bool goesOn = askRunning([&](TKGDPRWindowController *) { c.end(); });
        ASSERT_TRUE(windowSeen);
        EXPECT_FALSE(goesOn);
        EXPECT_FALSE(accepted());
        EXPECT_FALSE(app->gateWindowController());
        // The run ends with the vault still behind the lock and no alert presented.
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_FALSE(app->gdprWindowController()->window()->isVisible());
        EXPECT_TRUE(presenter.shown.isEmpty());
    }
}

TEST_F(ConsentLaunchTest, TheAnalyticsWindowIsShownWhenTheProcessHasOne)
{
    makeApp();
    // None: nothing happens.
    app->showAnalyticsWindow();

    // Built on the stack over the same tracker; because the provider reads analyticsWindow at call
    // time, setting it takes effect without a new controller.
    QXAnalyticsWindowController window(&tracker);
    analyticsWindow = &window;
    app->showAnalyticsWindow();
    EXPECT_TRUE(window.window()->isVisible());
}

} // namespace
