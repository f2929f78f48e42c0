#include "shell/app/VQAppDelegate.h"

#include "AppDelegateFixture.h"
#include "ManualTimers.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/HeldPassword.h"
#include "engine/registry/VQDrivePasswordPrompt.h"
#include "engine/registry/VaultMoveRecord.h"
#include "engine/repair/VQConsistencyWindowController.h"
#include "mainwindow/VQMainWindowController.h"
#include "mainwindow/commands/ItemCommands.h"
#include "mainwindow/notes/VQClickableTextView.h"
#include "mainwindow/notes/VQNotesEditController.h"
#include "mainwindow/window/MainWindow.h"
#include "menubar/VQMenuAppController.h"
#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/session/FakeSessionEvents.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/app/LockTriggers.h"
#include "shell/consent/RZAnalyticsApprovalPanel.h"
#include "shell/consent/TKGDPRButton.h"
#include "shell/gate/VQGateWindowController.h"
#include "shell/password/PasswordChangeWindow.h"
#include "shell/tutorial/WBTutorialWindowController.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/views/WindowAdditions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace registrytest;

constexpr int kWaitMs = 30000;

bool isShown(QWidget *window)
{
    return window && window->isVisible();
}

// The prompt for a drive vault's own password: runs `during` as if while its modal loop turns, then is
// cancelled.
class CancelledDrivePrompt : public VQDrivePasswordPrompt
{
public:
    bool runForVault(const QString &, const Connect &) override
    {
        ++runs;
        if (!modal) {
            if (during)
                during();
            return false;
        }
        // As the program's prompt: a modal window of its own, `during` run while it is up.
        QDialog shown;
        shown.setModal(true);
        window = &shown;
        if (during)
            QTimer::singleShot(0, &shown, during);
        shown.exec();
        return false;
    }
    void cancelPrompt() override
    {
        if (window)
            window->reject();
    }
    bool isInFront() const override { return window && QApplication::activeModalWidget() == window; }

    std::function<void()> during;
    bool modal = false;
    QPointer<QDialog> window;
    int runs = 0;
};

// The application controller over a real lock manager, a real vault manager in a temporary home, the
// session events of a test and recorded analytics, windows offscreen.
class AppDelegateTest : public apptest::AppDelegateFixture
{
protected:
    // The home lies on the build's disk: a vault in /tmp is never taken.
    AppDelegateTest()
        : AppDelegateFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        QDir().mkpath(dir.file(QStringLiteral("files")));
        // The analytics consent is asked by the tests of the quit flow.
        settings.setValue(kQXAnalyticsEnabledKey, false);
    }

    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    // A vault manager whose lock state is the real lock manager; drive passwords are not given.
    void makeManager(bool withVault)
    {
        makeManagers(withVault,
                     [this](VQVaultManager::Services &s) { s.drivePasswordPrompt = &drivePrompt; });
    }

    VQAppDelegate &launch(bool withVault = true, const QString &url = {})
    {
        makeManager(withVault);
        VQAppDelegate::Services s = baseServices();
        s.tracker = undecidedTracker ? undecidedTracker.get() : &tracker;
        s.trackView = [this](const QString &name) { screens.append(name); };
        s.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        s.sessionEvents = &session;
        s.keychain = &keychain;
        s.hideManager = &hideManager;
        s.isTrayAvailable = [this] { return trayAvailable; };
        s.makeMainWindowController = [this] {
            VQMainWindowController::Services w = windowServices(&hideManager);
            w.addFilesURLs = [this](const QStringList &paths, const VQVault::Ptr &, VQCategory *,
                                    const VQTag *) {
                hidden.append(paths);
                return QList<VQItem::Ptr>();
            };
            return std::make_unique<VQMainWindowController>(w);
        };
        s.terminate = [this] {
            ++terminations;
            if (onTerminate)
                onTerminate();
        };
        s.now = [this] { return now; };
        s.timers = [this] {
            timers.push_back(std::make_shared<platform::ManualTimer>());
            return std::make_unique<testsupport::TrackedTimer>(timers.back());
        };
        s.programHasKeyboard = [this] { return programHasKeyboard.value_or(widgets::programHasKeyboard()); };
        app = std::make_unique<VQAppDelegate>(s);
        app->handleURLEvent(url);
        if (beforeFinishLaunching)
            beforeFinishLaunching();
        app->applicationDidFinishLaunching();
        return *app;
    }

    QWidget *gateWindow() const
    {
        return app->gateWindowController() ? app->gateWindowController()->window() : nullptr;
    }
    QWidget *mainWindow() const
    {
        return app->mainWindowController() ? app->mainWindowController()->window() : nullptr;
    }

    // The windows dropped by the last change are gone once the event loop has run.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void unlock()
    {
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
        settle();
    }

    QStringList statistics() const
    {
        QStringList found;
        for (const QVariantMap &event : events) {
            if (event.value(QStringLiteral("ec")) == QLatin1String("Statistics"))
                found.append(event.value(QStringLiteral("ea")).toString() + QLatin1Char(' ') +
                             event.value(QStringLiteral("el")).toString());
        }
        return found;
    }

    QXAnalyticsTracker tracker{settings};
    // A user who has not decided on usage statistics, when a test makes one (the fixture's has decided).
    std::unique_ptr<QXAnalyticsTracker> undecidedTracker;
    platform::FakeSessionEvents session;
    platform::FakeKeychain keychain;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    CancelledDrivePrompt drivePrompt;
    std::unique_ptr<VQAppDelegate> app;
    QStringList screens;
    QStringList hidden;
    int terminations = 0;
    bool trayAvailable = false;
    // The controller's timers, fired by hand.
    std::vector<std::shared_ptr<platform::ManualTimer>> timers;
    // Whether a window of the program has the keyboard, when a test says (every window of a test is
    // this program's, offscreen); Qt's answer otherwise.
    std::optional<bool> programHasKeyboard;
    // Runs before the controller connects to the lock manager: a test's observer of a lock runs first.
    std::function<void()> beforeFinishLaunching;
    // Runs when the controller asks the process to end.
    std::function<void()> onTerminate;
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
};

TEST_F(AppDelegateTest, LaunchShowsTheGateAndAnUnlockSwapsItForTheMainWindow)
{
    launch();
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    ASSERT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(app->mainWindowController());
    EXPECT_FALSE(app->isVaultFresh());
    EXPECT_EQ(screens.value(0), QStringLiteral("Passcode"));
    EXPECT_FALSE(session.holdsSleepDelayInhibitor());

    unlock();
    EXPECT_FALSE(app->gateWindowController());
    ASSERT_TRUE(isShown(mainWindow()));
    ASSERT_TRUE(manager->defaultVault());
    EXPECT_TRUE(session.holdsSleepDelayInhibitor());
    EXPECT_EQ(screens.last(), QStringLiteral("Main View"));
    EXPECT_EQ(terminations, 0);
}

// The gate of a lock takes the keyboard only from a window of the program. A lock while the main
// window has it hands it to the gate, and asks again a second later if the window manager gave it
// elsewhere; a lock while the user types in another program (the auto-lock counts while another program
// is in front) leaves it there, then and a second later: the gate stands inactive until the user comes.
TEST_F(AppDelegateTest, TheGateOfALockTakesTheKeyboardOnlyFromAWindowOfTheProgram)
{
    const auto askingAgain = [this] {
        return std::any_of(timers.cbegin(), timers.cend(), [](const auto &timer) {
            return timer->isActive() && timer->interval() == std::chrono::seconds(1);
        });
    };
    launch();
    unlock();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow(), kWaitMs));

    // The main window has the keyboard: the gate takes it, and looks again a second later.
    lockManager->setLocked(true);
    settle();
    ASSERT_TRUE(isShown(gateWindow()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(gateWindow(), kWaitMs));
    EXPECT_TRUE(app->gateWindowController()->passwordField()->hasFocus());
    EXPECT_TRUE(askingAgain());
    unlock();

    // Another program has it (a window standing in for it; the offscreen platform activates every window
    // it shows, so the test's stand-in takes the keyboard back as a real desktop leaves it there).
    QWidget otherProgram;
    otherProgram.setWindowTitle(QStringLiteral("Another program"));
    otherProgram.show();
    otherProgram.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherProgram, kWaitMs));
    programHasKeyboard = false;
    lockManager->setLocked(true);
    settle();
    ASSERT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(askingAgain()) << "the gate asks a second later for the keyboard the user types with";
    otherProgram.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherProgram, kWaitMs));
    for (const auto &timer : timers) {
        if (timer->interval() == std::chrono::seconds(1))
            timer->fire();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(otherProgram.isActiveWindow());
    EXPECT_FALSE(gateWindow()->isActiveWindow());
    EXPECT_FALSE(app->gateWindowController()->passwordField()->hasFocus());

    // The user comes to the gate: its field has the keyboard.
    gateWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gateWindow(), kWaitMs));
    EXPECT_TRUE(app->gateWindowController()->passwordField()->hasFocus());
}

// Where the keyboard is, is read as the lock begins: the alert or dialog that had it closes as the lock
// goes on, and the window manager's fallback may hand the keyboard to another program before the lock
// tells its observers it comes (here an observer that runs first moves it). The gate takes it all the same.
TEST_F(AppDelegateTest, TheGateTakesTheKeyboardTheProgramHadAsTheLockBeganWhereverItWentSince)
{
    beforeFinishLaunching = [this] {
        QObject::connect(lockManager.get(), &VQPasswordLockManager::willLock, lockManager.get(),
                         [this] { programHasKeyboard = false; });
    };
    launch();
    unlock();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow(), kWaitMs));
    programHasKeyboard = true;

    lockManager->setLocked(true);
    settle();
    ASSERT_TRUE(isShown(gateWindow()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(gateWindow(), kWaitMs));
    EXPECT_TRUE(app->gateWindowController()->passwordField()->hasFocus());
    // The keyboard is still elsewhere a second later: the gate asks for it again.
    bool askedAgain = false;
    for (const auto &timer : timers) {
        if (timer->isActive() && timer->interval() == std::chrono::seconds(1)) {
            timer->fire();
            askedAgain = true;
        }
    }
    EXPECT_TRUE(askedAgain);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gateWindow()->isActiveWindow());
}

TEST_F(AppDelegateTest, EverySessionTriggerLocksAndReleasesTheSleepDelay)
{
    const std::vector<std::pair<const char *, std::function<void(platform::FakeSessionEvents &)>>> triggers =
        {
            {"sleep", [](auto &s) { Q_EMIT s.willSleep(); }},
            {"session lock", [](auto &s) { Q_EMIT s.sessionLockRequested(); }},
            {"session switched away", [](auto &s) { Q_EMIT s.sessionActiveChanged(false); }},
            {"screen saver", [](auto &s) { Q_EMIT s.screenSaverActiveChanged(true); }},
        };
    launch();
    for (const auto &[name, fire] : triggers) {
        SCOPED_TRACE(name);
        unlock();
        ASSERT_TRUE(session.holdsSleepDelayInhibitor());
        app->changePassword();
        ASSERT_TRUE(isShown(app->passwordChangeController()->window()));
        // Events that are not triggers leave it unlocked.
        Q_EMIT session.sessionActiveChanged(true);
        Q_EMIT session.screenSaverActiveChanged(false);
        ASSERT_FALSE(lockManager->isLocked());

        fire(session);
        settle();
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_FALSE(session.holdsSleepDelayInhibitor());
        EXPECT_TRUE(isShown(gateWindow()));
        EXPECT_FALSE(app->mainWindowController());
        EXPECT_FALSE(app->passwordChangeController());
        // The vaults stay loaded across a lock.
        EXPECT_TRUE(manager->defaultVault());
    }
}

TEST_F(AppDelegateTest, ATriggerDuringAnAlertOrASheetLocksWhenItEnds)
{
    launch();
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet on the main window" : "application-modal alert");
        unlock();
        // The main window (and a sheet on it) goes at the lock.
        QPointer<QDialog> alert = new QDialog(sheet ? mainWindow() : nullptr);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(sheet ? Qt::WindowModal : Qt::ApplicationModal);
        alert->show();
        ASSERT_TRUE(app->applicationIsRunningModal());

        Q_EMIT session.willSleep();
        Q_EMIT session.screenSaverActiveChanged(true);
        EXPECT_FALSE(lockManager->isLocked());
        EXPECT_TRUE(app->lockTriggers()->isLockPending());
        // The machine may sleep: the delay is not held for an alert.
        EXPECT_FALSE(session.holdsSleepDelayInhibitor());

        alert->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return lockManager->isLocked(); }, kWaitMs));
        settle();
        EXPECT_TRUE(isShown(gateWindow()));
        EXPECT_FALSE(app->lockTriggers()->isLockPending());
    }
}

TEST_F(AppDelegateTest, WakingUnlockedTakesTheSleepDelayAgain)
{
    launch();
    unlock();
    QDialog alert;
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    Q_EMIT session.willSleep();
    ASSERT_FALSE(session.holdsSleepDelayInhibitor());
    Q_EMIT session.didWake();
    EXPECT_TRUE(session.holdsSleepDelayInhibitor());
    alert.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lockManager->isLocked(); }, kWaitMs));
}

TEST_F(AppDelegateTest, FilesAndVaultFoldersOpenedWhileLockedWaitForTheUnlock)
{
    monitoredVolumes = {};
    const QString file = dir.file(QStringLiteral("files/a.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "a"));
    launch();
    ASSERT_TRUE(VQVault::createVaultAtURL(stick() + QStringLiteral("/Stick.vvault"), kPassword, nullptr));
    const QString driveVault = stick() + QStringLiteral("/Stick.vvault");

    app->openFiles({file, driveVault, driveVault});
    EXPECT_EQ(app->filesToHideOnUnlock(), QStringList{file});
    EXPECT_EQ(app->volumesToMountOnUnlock(), QStringList({driveVault, driveVault}));
    EXPECT_TRUE(isShown(gateWindow()));
    EXPECT_TRUE(hidden.isEmpty());

    unlock();
    EXPECT_EQ(hidden, QStringList{file});
    EXPECT_TRUE(app->filesToHideOnUnlock().isEmpty());
    EXPECT_TRUE(app->volumesToMountOnUnlock().isEmpty());
    // The second request for the same folder found it open.
    EXPECT_EQ(manager->vaults().size(), 2);

    // Unlocked, a file goes to the main window at once.
    hidden.clear();
    app->openFiles({file});
    EXPECT_EQ(hidden, QStringList{file});
}

TEST_F(AppDelegateTest, AStartAtLoginStaysInTheTrayOnlyWhenThereIsOne)
{
    struct Case
    {
        const char *name;
        QString url;
        bool tray;
        bool iconEnabled;
        bool autolaunched;
        uint state;
        bool gate;
    };
    const QString login = VQPreferences::launchedAtLoginURL();
    const std::vector<Case> cases = {
        {"login start with a tray", login, true, true, true, VQAppDelegate::MenuBarOnly, false},
        {"login start without a tray", login, false, true, true, VQAppDelegate::DockApplication, true},
        {"login start, tray icon turned off", login, true, false, true, VQAppDelegate::DockApplication, true},
        {"another URL", QStringLiteral("velmo://other"), true, true, false, VQAppDelegate::DockApplication,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        trayAvailable = c.tray;
        preferences.setStatusBarIconEnabled(c.iconEnabled);
        launch(true, c.url);
        EXPECT_EQ(app->isAppAutolaunched(), c.autolaunched);
        EXPECT_EQ(app->appRunningState(), c.state);
        EXPECT_EQ(isShown(gateWindow()), c.gate);
        if (c.state == VQAppDelegate::MenuBarOnly) {
            EXPECT_TRUE(app->isStatusBarIconVisible());
            EXPECT_FALSE(app->applicationShouldTerminateAfterLastWindowClosed());
            // An unlock in the tray loads the vaults and makes no window; reopening shows the main window.
            unlock();
            EXPECT_TRUE(manager->defaultVault());
            EXPECT_FALSE(app->mainWindowController());
            app->applicationShouldHandleReopen();
            EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
            EXPECT_TRUE(isShown(mainWindow()));
        }
        app.reset();
        settle();
    }
}

TEST_F(AppDelegateTest, TurningTheTrayIconOffInTheTrayOnlyModeBringsTheWindowBack)
{
    trayAvailable = true;
    preferences.setStatusBarIconEnabled(true);
    launch(true, VQPreferences::launchedAtLoginURL());
    ASSERT_EQ(app->appRunningState(), VQAppDelegate::MenuBarOnly);
    ASSERT_FALSE(isShown(gateWindow()));

    app->statusBarModeChanged(false);
    EXPECT_FALSE(app->isStatusBarIconVisible());
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    EXPECT_TRUE(isShown(gateWindow()));
}

TEST_F(AppDelegateTest, AFirstRunShowsTheFirstRunWindowAlone)
{
    trayAvailable = true;
    preferences.setStatusBarIconEnabled(true);
    launch(false);
    EXPECT_TRUE(app->isVaultFresh());
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    ASSERT_TRUE(app->tutorialWindowController());
    EXPECT_TRUE(isShown(app->tutorialWindowController()->window()));
    EXPECT_FALSE(app->gateWindowController());
    EXPECT_FALSE(app->isStatusBarIconVisible());
    EXPECT_TRUE(presenter.shown.isEmpty()); // nothing was expected anywhere
}

// A crash in the middle of the vault's move left it at its new place with the move under way in the
// settings: the start finds it there, and the first-run window does not come.
TEST_F(AppDelegateTest, AStartAfterAnInterruptedMoveShowsTheGate)
{
    makeManager(true);
    const QString moved = dir.file(QStringLiteral("home/Hidden/MyVault.vvault"));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Hidden"))));
    ASSERT_TRUE(QDir().rename(documentsVault(), moved));
    settings.setValue(engine::kVaultMoveSourceKey, documentsVault());
    settings.setValue(engine::kVaultMoveDestinationKey, moved);

    launch(false);
    EXPECT_FALSE(app->isVaultFresh());
    EXPECT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(app->tutorialWindowController());
    EXPECT_TRUE(presenter.shown.isEmpty());
    unlock();
    ASSERT_TRUE(manager->defaultVault());
    EXPECT_EQ(manager->defaultVault()->vaultPath(), moved);
}

// The vault is gone from the place the settings name, and found nowhere else: the user is told where
// it was expected before the first-run window offers a new one.
TEST_F(AppDelegateTest, AVaultGoneFromItsPlaceIsNamedBeforeTheFirstRunWindow)
{
    makeManager(true);
    ASSERT_TRUE(QDir().rename(documentsVault(), dir.file(QStringLiteral("elsewhere.vvault"))));
    bool firstRunWindowDuringAlert = false;
    presenter.whileShown = [this, &firstRunWindowDuringAlert] {
        firstRunWindowDuringAlert = app && app->tutorialWindowController();
    };

    launch(false);
    ASSERT_EQ(presenter.shown.size(), 1);
    const shared::AlertDescription &alert = presenter.shown.constFirst().alert;
    EXPECT_EQ(alert.messageText, QStringLiteral("Secure vault has not been found."));
    EXPECT_TRUE(alert.informativeText.contains(documentsVault())) << alert.informativeText.toStdString();
    EXPECT_FALSE(firstRunWindowDuringAlert);
    EXPECT_TRUE(app->isVaultFresh());
    ASSERT_TRUE(app->tutorialWindowController());
    EXPECT_TRUE(isShown(app->tutorialWindowController()->window()));
}

// A move left under way whose destination is no place for the vault (here /tmp, emptied at the next
// start) is not settled there: the alert names both places, and the first-run window follows.
TEST_F(AppDelegateTest, AMoveLeftUnderWayIntoAPlaceTheVaultMayNotBeNamesBothPlaces)
{
    makeManager(true);
    QTemporaryDir inTmp(QStringLiteral("/tmp/velmo-test-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    const QString moved = inTmp.path() + QStringLiteral("/MyVault.vvault");
    if (!QDir().rename(documentsVault(), moved))
        GTEST_SKIP() << "/tmp lies on another file system than the build: no move could reach it";
    settings.setValue(engine::kVaultMoveSourceKey, documentsVault());
    settings.setValue(engine::kVaultMoveDestinationKey, moved);

    launch(false);
    ASSERT_EQ(presenter.shown.size(), 1);
    const shared::AlertDescription &alert = presenter.shown.constFirst().alert;
    EXPECT_EQ(alert.messageText, QStringLiteral("Secure vault has not been found."));
    EXPECT_TRUE(alert.informativeText.contains(documentsVault())) << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.contains(moved)) << alert.informativeText.toStdString();
    EXPECT_TRUE(app->isVaultFresh());
    ASSERT_TRUE(app->tutorialWindowController());
    // The record stays for a start that finds the vault where it may be.
    EXPECT_EQ(settings.stringValue(engine::kVaultMoveDestinationKey), moved);
}

TEST_F(AppDelegateTest, ALockThatArrivesWhileTheVaultsLoadWinsAndTheGateIsBack)
{
    launch();
    onMonitorStart = [this] { lockManager->setLocked(true); };
    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    settle();
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_FALSE(app->mainWindowController());
    EXPECT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(session.holdsSleepDelayInhibitor());
}

TEST_F(AppDelegateTest, ATriggerWhileTheVaultsLoadUnderAnAlertLocksWhenTheAlertEnds)
{
    launch();
    QPointer<QDialog> alert;
    onMonitorStart = [&] {
        alert = new QDialog;
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
        Q_EMIT session.willSleep();
    };
    unlock();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(lockManager->isLocked());
    EXPECT_TRUE(app->lockTriggers()->isLockPending());
    // The machine may sleep: the delay is not taken again for a lock that waits.
    EXPECT_FALSE(session.holdsSleepDelayInhibitor());

    alert->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lockManager->isLocked(); }, kWaitMs));
    settle();
    EXPECT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(app->mainWindowController());
}

// The work held for the unlock may run modal loops (a drive vault's password, the repair offer); a lock
// that comes meanwhile (the auto-lock, the tray's Lock) keeps its gate and the files still held.
TEST_F(AppDelegateTest, ALockDuringTheHeldWorkOfAnUnlockKeepsTheGateAndTheHeldFiles)
{
    monitoredVolumes = {};
    const QString file = dir.file(QStringLiteral("files/a.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "a"));
    const QString driveVault = stick() + QStringLiteral("/Stick.vvault");
    ASSERT_TRUE(VQVault::createVaultAtURL(driveVault, QStringLiteral("another password"), nullptr));
    launch();
    app->openFiles({driveVault, file});

    drivePrompt.during = [this] { lockManager->lock(); };
    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    // The held work comes once the unlock's load is over (the notes open on a worker).
    EXPECT_TRUE(QTest::qWaitFor([&] { return drivePrompt.runs == 1; }, kWaitMs));
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(app->mainWindowController());
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(hidden.isEmpty());
    EXPECT_EQ(app->filesToHideOnUnlock(), QStringList{file});

    drivePrompt.during = {};
    unlock();
    EXPECT_TRUE(isShown(mainWindow()));
    EXPECT_FALSE(app->gateWindowController());
    EXPECT_EQ(hidden, QStringList{file});
}

// The Return is answered at once: the unlock's held work (here a drive vault's password) comes from the
// event loop after it, and its dialogs turn event loops of their own; a lock that comes from a timer
// meanwhile (the auto-lock) drops the gate that unlocked; the new gate stays.
TEST_F(AppDelegateTest, ALockFromATimerInsideADialogOfTheUnlockKeepsTheNewGate)
{
    monitoredVolumes = {};
    const QString driveVault = stick() + QStringLiteral("/Stick.vvault");
    ASSERT_TRUE(VQVault::createVaultAtURL(driveVault, QStringLiteral("another password"), nullptr));
    launch();
    app->openFiles({driveVault});
    QPointer<VQGateWindowController> gate = app->gateWindowController();
    ASSERT_TRUE(gate);
    bool lockedInsideTheDialog = false;
    drivePrompt.during = [&] {
        QDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            lockManager->setLocked(true);
            lockedInsideTheDialog = true;
            QTimer::singleShot(0, &dialog, &QDialog::reject);
        });
        dialog.exec();
    };
    gate->passwordField()->setText(kPassword);
    QTest::keyClick(gate->passwordField(), Qt::Key_Return);
    EXPECT_EQ(drivePrompt.runs, 0) << "the Return waited for the unlock's held work";
    EXPECT_TRUE(QTest::qWaitFor([&] { return drivePrompt.runs == 1; }, kWaitMs));
    EXPECT_TRUE(lockedInsideTheDialog);

    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(gate);
    EXPECT_TRUE(lockManager->isLocked());
    ASSERT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(app->mainWindowController());

    // The new gate unlocks.
    drivePrompt.during = {};
    app->gateWindowController()->passwordField()->setText(kPassword);
    app->gateWindowController()->openGate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs));
    settle();
    EXPECT_FALSE(lockManager->isLocked());
    EXPECT_TRUE(isShown(mainWindow()));
    EXPECT_FALSE(app->gateWindowController());
}

TEST_F(AppDelegateTest, ClosingTheLastWindowQuitsButASwapOfWindowsDoesNot)
{
    launch();
    gateWindow()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminations == 1; }, kWaitMs));

    // A swap of windows is not a last window closed.
    unlock();
    lockManager->setLocked(true);
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, LaunchStatistics)
{
    launch();
    EXPECT_EQ(statistics().value(0), QStringLiteral("First Launch "));
    EXPECT_TRUE(statistics().value(1).startsWith(QStringLiteral("OS ")));
    EXPECT_EQ(settings.value(QStringLiteral("VQLastLaunchDate")).toDateTime(), now);

    events.clear();
    app.reset();
    now = now.addDays(3);
    launch();
    EXPECT_EQ(statistics(), QStringList{QStringLiteral("Launch 3")});
}

} // namespace

TEST_F(AppDelegateTest, TheTrayPanelFollowsTheLockAndAFileDroppedOnItWhileLockedWaitsForTheUnlock)
{
    trayAvailable = true;
    preferences.setStatusBarIconEnabled(true);
    launch(true);
    VQMenuAppController *tray = app->menuAppController();
    ASSERT_TRUE(tray->isInStatusBar());
    ASSERT_TRUE(tray->vaultIsLocked());

    const QString file = dir.file(QStringLiteral("dropped.txt"));
    tray->processDroppedItems({file});
    EXPECT_EQ(app->filesToHideOnUnlock(), QStringList{file});
    EXPECT_TRUE(hidden.isEmpty());
    unlock();
    EXPECT_FALSE(tray->vaultIsLocked());
    EXPECT_EQ(hidden, QStringList{file});
    EXPECT_TRUE(app->filesToHideOnUnlock().isEmpty());

    tray->lockFromMenuAction();
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_TRUE(tray->vaultIsLocked());
}

namespace {

// The windows raised, in their order (a raise tells the widget of its new place in the stacking order).
class RaiseLog : public QObject
{
public:
    void watch(QWidget *window, const QString &name)
    {
        window->installEventFilter(this);
        m_names.insert(window, name);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange && m_names.contains(watched))
            raised.append(m_names.value(watched));
        return false;
    }
    QStringList raised;

private:
    QHash<QObject *, QString> m_names;
};

} // namespace

// While an alert is up, a click on the tray icon (left or right) opens neither the panel nor the menu: the
// alert comes forward over the window it stands in front of, and takes the focus.
TEST_F(AppDelegateTest, AClickOnTheTrayIconWithAnAlertUpBringsTheAlertAndItsWindowForward)
{
    struct Case
    {
        const char *name;
        bool unlocked;
        bool rightClick;
    };
    const std::vector<Case> cases = {
        {"a click over the main window", true, false},
        {"a right click over the main window", true, true},
        {"a click over the gate", false, false},
    };
    trayAvailable = true;
    preferences.setStatusBarIconEnabled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch(true);
        if (c.unlocked)
            ASSERT_NO_FATAL_FAILURE(unlock());
        QWidget *window = c.unlocked ? mainWindow() : gateWindow();
        ASSERT_TRUE(isShown(window));
        VQMenuAppController *tray = app->menuAppController();
        ASSERT_TRUE(tray->isInStatusBar());

        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Velmo"), QStringLiteral("Waiting for you"));
        alert.setWindowModality(Qt::ApplicationModal);
        alert.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert, kWaitMs));
        RaiseLog log;
        log.watch(window, QStringLiteral("window"));
        log.watch(&alert, QStringLiteral("alert"));
        if (c.rightClick)
            tray->showActionMenu();
        else
            tray->showMenu();
        EXPECT_FALSE(tray->isPanelOpen());
        EXPECT_FALSE(tray->appMenu()->isVisible());
        ASSERT_FALSE(log.raised.isEmpty()) << "nothing came forward";
        EXPECT_EQ(log.raised.constLast(), QStringLiteral("alert")) << log.raised.join(u' ').toStdString();
        EXPECT_TRUE(log.raised.contains(QStringLiteral("window"))) << log.raised.join(u' ').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &alert; }, kWaitMs));
        alert.hide();
        app.reset();
        settle();
        lockManager.reset();
    }
}

namespace {

// A note as the notes database on disk holds it, read through a store of its own.
struct StoredNote
{
    QString title;
    QString body;
};

std::optional<StoredNote> readStoredNote(const QString &vaultFolder)
{
    VQNotesVault reader(vaultFolder);
    if (!reader.loadWithPassword(engine::HeldPassword::notesPassphraseFor(kPassword)) ||
        reader.items().size() != 1)
        return std::nullopt;
    const VQNote::Ptr note = reader.items().constFirst();
    StoredNote stored{note->title(), note->content() ? note->content()->toPlainText() : QString()};
    reader.unload();
    return stored;
}

} // namespace

// A note is being edited (its title too) when the application locks or quits: by the time the lock
// is announced ("Locked.", the gate) or the process is told to end, the database on disk holds all of
// it, and the notes are closed. Whatever kills the program after that loses nothing typed.
TEST_F(AppDelegateTest, EveryLockAndQuitWritesTheNoteBeingEditedBeforeItIsAnnounced)
{
    struct Case
    {
        const char *name;
        bool tray;
        std::function<void()> fire;
        bool locks;
        bool ends = false;
    };
    const std::vector<Case> cases = {
        {"lock command", false, [this] { app->lockFromMainMenuAction(); }, true},
        {"hot key", false, [this] { app->gotLockGlobalShortcut(); }, true},
        {"tray Lock", true, [this] { app->menuAppController()->lockFromMenuAction(); }, true},
        {"auto-lock", false, [this] { lockManager->lock(); }, true},
        {"sleep", false, [this] { Q_EMIT session.willSleep(); }, true},
        {"screen lock", false, [this] { Q_EMIT session.screenSaverActiveChanged(true); }, true},
        {"session lock", false, [this] { Q_EMIT session.sessionLockRequested(); }, true},
        {"session switched away", false, [this] { Q_EMIT session.sessionActiveChanged(false); }, true},
        {"quit into the tray", true, [this] { app->terminateApplication(); }, true},
        {"SIGTERM", false, [this] { app->terminateWithoutQuestions(QStringLiteral("signal 15")); }, true,
         true},
        {"quit", false, [this] { app->terminateApplication(); }, false, true},
    };
    settings.setValue(kVQKeepAssistantAlertWasShown, true);
    preferences.setStatusBarIconEnabled(true);
    const StoredNote typed{QStringLiteral("Diary, Tuesday"), QStringLiteral("typed before the lock")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        trayAvailable = c.tray;
        std::optional<StoredNote> announced;
        int announcements = 0;
        beforeFinishLaunching = [&] {
            QObject::connect(lockManager.get(), &VQPasswordLockManager::didLock, [&] {
                ++announcements;
                announced = readStoredNote(manager->defaultVaultPath());
            });
        };
        std::optional<StoredNote> atTheEnd;
        onTerminate = [&] { atTheEnd = readStoredNote(manager->defaultVaultPath()); };
        launch();
        unlock();
        ASSERT_TRUE(manager->notesVault());
        const VQNote::Ptr note = manager->notesVault()->addNoteWithTitle(QStringLiteral("Diary"));
        ASSERT_TRUE(note);
        VQMainWindowController *controller = app->mainWindowController();
        ASSERT_TRUE(controller);
        controller->selectNotesVault();
        MainWindow *w = controller->mainWindow();
        QAbstractItemModel *notesList = w->notesTable()->model();
        ASSERT_EQ(notesList->rowCount(), 1);
        w->notesTable()->selectionModel()->setCurrentIndex(notesList->index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect);
        ASSERT_EQ(controller->notesEditController()->selectedNote(), note);
        // The first change begins the editing and saves at once; what follows waits for the autosave.
        w->noteTextView()->insertPlainText(QStringLiteral("typed"));
        w->noteTextView()->insertPlainText(QStringLiteral(" before the lock"));
        w->noteTitleField()->setFocus();
        QTest::keyClicks(w->noteTitleField(), QStringLiteral(", Tuesday"));
        ASSERT_TRUE(note->haveUnsavedChanges());

        c.fire();
        settle();
        if (c.locks) {
            EXPECT_TRUE(lockManager->isLocked());
            EXPECT_EQ(announcements, 1);
            ASSERT_TRUE(announced) << "the notes could not be read when the lock was announced";
            EXPECT_EQ(announced->body, typed.body);
            EXPECT_EQ(announced->title, typed.title);
        }
        EXPECT_EQ(terminations > 0, c.ends);
        if (c.ends) {
            // A quit asks the process to end only once the notes are on disk.
            ASSERT_TRUE(atTheEnd) << "the notes could not be read when the process was told to end";
            EXPECT_EQ(atTheEnd->body, typed.body);
            EXPECT_EQ(atTheEnd->title, typed.title);
        }
        EXPECT_EQ(manager->notesVault(), nullptr) << "the notes are still open";
        app.reset();
        settle();
        terminations = 0;
        onTerminate = {};
        beforeFinishLaunching = {};
    }
}

// A drive vault's password prompt comes without the user asking (anyone's stick brings one): a lock
// trigger closes it and locks at once. Any other modal window in front of it holds the lock off until
// it ends, as every alert and sheet does.
TEST_F(AppDelegateTest, ALockTriggerClosesADrivePasswordPromptAndLocksAtOnce)
{
    monitoredVolumes = {};
    const QString driveVault = stick() + QStringLiteral("/Stick.vvault");
    ASSERT_TRUE(VQVault::createVaultAtURL(driveVault, QStringLiteral("another password"), nullptr));
    for (const bool alertOverThePrompt : {false, true}) {
        SCOPED_TRACE(alertOverThePrompt ? "an alert over the prompt" : "the prompt alone");
        launch();
        app->openFiles({driveVault});
        drivePrompt.modal = true;
        bool lockedWhileUp = false;
        bool deferredUnderTheAlert = false;
        bool promptClosedByTheLock = false;
        drivePrompt.during = [&] {
            QPointer<QDialog> prompt = drivePrompt.window;
            // Should the prompt hold the lock off, the test closes it, so that it fails instead of
            // waiting for ever.
            QTimer::singleShot(kWaitMs, prompt.data(), [prompt] {
                if (prompt)
                    prompt->reject();
            });
            if (alertOverThePrompt) {
                QDialog alert;
                alert.setWindowModality(Qt::ApplicationModal);
                alert.show();
                Q_EMIT session.screenSaverActiveChanged(true);
                deferredUnderTheAlert = !lockManager->isLocked() && app->lockTriggers()->isLockPending();
                alert.close();
                lockedWhileUp = QTest::qWaitFor([&] { return lockManager->isLocked(); }, kWaitMs);
            } else {
                Q_EMIT session.screenSaverActiveChanged(true);
                lockedWhileUp = lockManager->isLocked();
            }
            promptClosedByTheLock = !prompt || !prompt->isVisible();
        };
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The drive's prompt comes once the unlock's load is over (the notes open on a worker).
        EXPECT_TRUE(QTest::qWaitFor([&] { return drivePrompt.runs == 1; }, kWaitMs));
        EXPECT_EQ(deferredUnderTheAlert, alertOverThePrompt);
        EXPECT_TRUE(lockedWhileUp) << "the prompt held the lock off";
        EXPECT_TRUE(promptClosedByTheLock);
        settle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_TRUE(isShown(gateWindow()));
        EXPECT_FALSE(app->mainWindowController());
        EXPECT_FALSE(app->lockTriggers()->isLockPending());
        drivePrompt.during = {};
        drivePrompt.modal = false;
        drivePrompt.runs = 0;
        app.reset();
        settle();
    }
}

namespace {

// Answers every message box of the program while it lives: the n-th with the n-th of `acts` (the first
// act alone when one is given), the others with Escape; records their texts. A box still up long after
// it was acted on is closed, so that a test fails instead of waiting for ever.
class MessageBoxes
{
public:
    explicit MessageBoxes(std::function<void(QMessageBox *)> first)
        : MessageBoxes(QList<std::function<void(QMessageBox *)>>{std::move(first)})
    {}
    explicit MessageBoxes(QList<std::function<void(QMessageBox *)>> acts)
        : m_acts(std::move(acts))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
        m_timer.start();
    }

    QStringList texts;
    bool gaveUp = false;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box == m_current) {
            if (m_actedAt.hasExpired()) {
                gaveUp = true;
                box->done(QDialog::Rejected);
            }
            return;
        }
        m_current = box;
        m_actedAt = QDeadlineTimer(kWaitMs);
        texts.append(box->text());
        const std::function<void(QMessageBox *)> act = m_acts.value(texts.size() - 1);
        if (act)
            act(box);
        else
            box->reject();
    }

    QList<std::function<void(QMessageBox *)>> m_acts;
    QTimer m_timer;
    QPointer<QMessageBox> m_current;
    QDeadlineTimer m_actedAt;
};

} // namespace

// The alerts a drive brings without the user's action give way to a lock trigger as the drive's
// password prompt does: the lock comes at once, the alert closes unanswered, and it comes again,
// once, after the next unlock.
TEST_F(AppDelegateTest, ALockTriggerClosesTheAlertsADriveBringsAndTheyComeAgainAfterTheUnlock)
{
    monitoredVolumes = {};
    const QString broken = stick() + QStringLiteral("/Broken.vvault");
    ASSERT_TRUE(VQVault::createVaultAtURL(broken, kPassword, nullptr));
    // One planted link in place of the vault's own staging folder: the doctor finds it damaged.
    ASSERT_TRUE(QDir(broken + QStringLiteral("/.vvault_temp")).removeRecursively());
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), broken + QStringLiteral("/.vvault_temp")));
    const QString lost = stick() + QStringLiteral("/Lost.vvault");
    ASSERT_TRUE(VQVault::createVaultAtURL(lost, kPassword, nullptr));

    // The drive vault at `path` as it is open now (none when it is not).
    const auto openVault = [this](const QString &path) {
        for (const VQVault::Ptr &vault : manager->vaults()) {
            if (vault->vaultPath() == path)
                return vault;
        }
        return VQVault::Ptr();
    };
    struct Case
    {
        const char *name;
        QString text; // the start of the alert's message
        std::function<void()> bring;
    };
    const Case cases[] = {
        // A drive vault mounted while unlocked is checked, and the repair offered, at once (as the
        // program's manager does at every mount).
        {"repair offer", QStringLiteral("Your Broken is broken and needs to be repaired."),
         [&] {
             app->openFiles({broken});
             const VQVault::Ptr mounted = openVault(broken);
             ASSERT_TRUE(mounted);
             ASSERT_TRUE(mounted->needTreatment());
             manager->repairVaultsIfNeeded({mounted});
         }},
        {"lost drive vault", QStringLiteral("Secure vault on external drive has been moved"),
         [&] {
             app->openFiles({lost});
             const VQVault::Ptr mounted = openVault(lost);
             ASSERT_TRUE(mounted);
             ASSERT_TRUE(QDir().rename(lost, lost + QStringLiteral(".elsewhere")));
             manager->checkVault(mounted);
         }},
        {"new drive", QStringLiteral("A secure vault will be created on drive \"Stick\"."),
         [&] { manager->routeItemAtURL(stick() + QStringLiteral("/photo.jpg"), nullptr, true); }},
    };
    const auto alertEvents = [this] {
        return std::count_if(events.cbegin(), events.cend(), [](const QVariantMap &event) {
            return event.value(QStringLiteral("ec")) == QLatin1String("Alert");
        });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        unlock();
        // The program's own message boxes, offscreen.
        VQAlertManager::Services real;
        real.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        const VQAlertManager::Services scripted = VQAlertManager::setServices(real);
        events.clear();
        bool lockedAtOnce = false;
        bool closedByTheLock = false;
        MessageBoxes boxes([&](QMessageBox *box) {
            Q_EMIT session.screenSaverActiveChanged(true);
            lockedAtOnce = lockManager->isLocked();
            closedByTheLock = !box->isVisible();
        });
        c.bring();
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts.constFirst().startsWith(c.text)) << boxes.texts.constFirst().toStdString();
        EXPECT_TRUE(lockedAtOnce) << "the alert held the lock off";
        EXPECT_TRUE(closedByTheLock);
        settle();
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_TRUE(isShown(gateWindow()));
        EXPECT_FALSE(app->lockTriggers()->isLockPending());
        EXPECT_EQ(alertEvents(), 0) << "an alert nobody answered was recorded";

        unlock();
        ASSERT_EQ(boxes.texts.size(), 2) << "not offered again after the unlock, or more than once";
        EXPECT_TRUE(boxes.texts.constLast().startsWith(c.text)) << boxes.texts.constLast().toStdString();
        EXPECT_FALSE(boxes.gaveUp);
        EXPECT_EQ(alertEvents(), 1);
        VQAlertManager::setServices(scripted);
        app.reset();
        settle();
    }
}

// A report that comes of the user's action gives way to a lock as the drive's alerts do: after the user
// pressed Repair, the result alert of a repair that could not mend everything closes at the lock (which
// comes at once, however long the user is away), and it comes again, once, after the unlock; the repair
// is not offered again.
TEST_F(AppDelegateTest, TheRepairsResultAlertGivesWayToALockAndComesBackAfterTheUnlock)
{
    monitoredVolumes = {};
    const QString broken = stick() + QStringLiteral("/Broken.vvault");
    ASSERT_TRUE(VQVault::createVaultAtURL(broken, kPassword, nullptr));
    // One planted link in place of the vault's own staging folder: a repair cannot mend it.
    ASSERT_TRUE(QDir(broken + QStringLiteral("/.vvault_temp")).removeRecursively());
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("elsewhere")), broken + QStringLiteral("/.vvault_temp")));
    launch();
    unlock();
    VQAlertManager::Services real;
    real.trackEvent = [](const QVariantMap &) {};
    const VQAlertManager::Services scripted = VQAlertManager::setServices(real);
    const QString result = QStringLiteral("Your Broken could not be repaired completely.");
    bool lockedAtOnce = false;
    bool closedByTheLock = false;
    MessageBoxes boxes({[](QMessageBox *offer) { offer->defaultButton()->click(); },
                        [&](QMessageBox *box) {
                            Q_EMIT session.screenSaverActiveChanged(true);
                            lockedAtOnce = lockManager->isLocked();
                            closedByTheLock = !box->isVisible();
                        }});
    app->openFiles({broken});
    VQVault::Ptr mounted;
    for (const VQVault::Ptr &vault : manager->vaults()) {
        if (vault->vaultPath() == broken)
            mounted = vault;
    }
    ASSERT_TRUE(mounted && mounted->needTreatment());
    manager->repairVaultsIfNeeded({mounted});
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2 && !manager->isRepairing(); }, kWaitMs));
    EXPECT_TRUE(boxes.texts.at(0).startsWith(QStringLiteral("Your Broken is broken")));
    EXPECT_EQ(boxes.texts.at(1), result);
    EXPECT_TRUE(lockedAtOnce) << "the result alert held the lock off";
    EXPECT_TRUE(closedByTheLock);
    settle();
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_TRUE(isShown(gateWindow()));
    EXPECT_FALSE(app->lockTriggers()->isLockPending());

    unlock();
    ASSERT_EQ(boxes.texts.size(), 3) << "not told again after the unlock, or offered again";
    EXPECT_EQ(boxes.texts.at(2), result);
    EXPECT_FALSE(boxes.gaveUp);
    EXPECT_FALSE(VQAlertManager::hasAlertsHeldForUnlock());
    VQAlertManager::setServices(scripted);
}

namespace {

// Finds a vault named Broken damaged; its repair holds until released (or cancelled), then mends it.
class HeldDoctor : public VQVaultDoctorInterface
{
public:
    HeldDoctor(VQVault *vault, QSemaphore &started, QSemaphore &release, std::atomic<bool> &cancelled)
        : m_broken(vault->vaultPath().endsWith(QStringLiteral("/Broken.vvault")))
        , m_vault(vault)
        , m_started(started)
        , m_release(release)
        , m_cancelled(cancelled)
    {}
    bool vaultIsCorrupted() override { return m_broken; }
    bool treatVault() override
    {
        m_started.release();
        m_release.tryAcquire(1, 5 * 60 * 1000);
        if (m_cancelled)
            return false;
        m_vault->markTreated();
        return true;
    }
    void cancelTreating() override
    {
        m_cancelled = true;
        m_release.release();
    }

private:
    bool m_broken;
    VQVault *m_vault;
    QSemaphore &m_started;
    QSemaphore &m_release;
    std::atomic<bool> &m_cancelled;
};

} // namespace

// Unlocked, with a drive vault named Broken mounted and its repair begun by a HeldDoctor: holds it.
class HeldRepairTest : public AppDelegateTest
{
protected:
    void TearDown() override
    {
        release.release(100);
        if (manager) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isRepairing(); }, kWaitMs));
        }
        VQVaultDoctorInterface::setFactory({});
        AppDelegateTest::TearDown();
    }

    void startHeldRepair()
    {
        VQVaultDoctorInterface::setFactory([this](VQVault *vault) {
            return std::make_unique<HeldDoctor>(vault, started, release, cancelled);
        });
        monitoredVolumes = {};
        const QString broken = stick() + QStringLiteral("/Broken.vvault");
        ASSERT_TRUE(VQVault::createVaultAtURL(broken, kPassword, nullptr));
        launch();
        unlock();
        app->openFiles({broken});
        for (const VQVault::Ptr &vault : manager->vaults()) {
            if (vault->vaultPath() == broken)
                mounted = vault;
        }
        ASSERT_TRUE(mounted && mounted->needTreatment());
        manager->repairVaultsIfNeeded({mounted});
        ASSERT_TRUE(manager->isRepairing());
    }

    QSemaphore started;
    QSemaphore release;
    std::atomic<bool> cancelled = false;
    VQVault::Ptr mounted;
};

// The repair's progress window holds no lock off: every trigger locks at once, the window steps aside
// (the gate is not under a modal window) while the repair goes on, it comes back after an unlock while
// the repair still runs, and the completion a lock overtook is told after the unlock.
TEST_F(HeldRepairTest, ALockDuringARepairHidesItsWindowWhileTheRepairGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRepair());
    const QPointer<QProgressDialog> window = manager->repairWindow()->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.available() > 0; }, kWaitMs));
    ASSERT_TRUE(window && window->isVisible());
    ASSERT_TRUE(app->applicationIsRunningModal());
    const QString complete = QStringLiteral("Vault repair complete!");
    const auto completionsTold = [&] {
        return std::count_if(presenter.shown.cbegin(), presenter.shown.cend(),
                             [&](const auto &shown) { return shown.alert.messageText == complete; });
    };

    const std::pair<const char *, std::function<void()>> triggers[] = {
        {"screen saver", [&] { Q_EMIT session.screenSaverActiveChanged(true); }},
        {"hot key", [&] { app->gotLockGlobalShortcut(); }},
    };
    for (const auto &[name, fire] : triggers) {
        SCOPED_TRACE(name);
        fire();
        EXPECT_TRUE(lockManager->isLocked()) << "the repair's window held the lock off";
        settle();
        EXPECT_FALSE(app->lockTriggers()->isLockPending());
        EXPECT_TRUE(isShown(gateWindow()));
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(QApplication::activeModalWidget()) << "a modal window stands over the gate";
        EXPECT_TRUE(manager->isRepairing());
        EXPECT_FALSE(cancelled);
        if (std::string(name) == "screen saver") {
            // Back while the repair still runs, over the main window.
            unlock();
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(isShown(mainWindow()));
            EXPECT_TRUE(app->applicationIsRunningModal());
            Q_EMIT session.screenSaverActiveChanged(false);
        }
    }

    // The repair ends under the lock: nothing is told over the gate.
    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isRepairing(); }, kWaitMs));
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(mounted->needTreatment());
    EXPECT_FALSE(window);
    EXPECT_EQ(completionsTold(), 0);
    EXPECT_TRUE(lockManager->isLocked());

    unlock();
    EXPECT_EQ(completionsTold(), 1);
    EXPECT_FALSE(VQAlertManager::hasAlertsHeldForUnlock());
    EXPECT_FALSE(app->applicationIsRunningModal());
}

// A run that ends without questions (a signal, the session's end) while a repair runs cancels it as its
// Cancel button does and waits for its thread: no doctor works on after the application has gone.
TEST_F(HeldRepairTest, TheEndOfTheRunCancelsARunningRepairAndWaitsForIt)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRepair());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.available() > 0; }, kWaitMs));
    app->terminateWithoutQuestions(QStringLiteral("signal 15"));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(manager->isRepairing()) << "the repair was left running at the end of the run";
    EXPECT_FALSE(app->workersOutlivedTheRun());
    EXPECT_TRUE(mounted->needTreatment()) << "a repair cut short is offered again";
    EXPECT_TRUE(lockManager->isLocked());
}

// File choosers and sheets give way to a lock as alerts do: a trigger while one stands locks at once, the
// lock closes it as cancelled, and what it was opened for is not done, even with a choice made in it: no
// folder to unhide to, no file added.
TEST_F(AppDelegateTest, FileChoosersAndSheetsGiveWayToALockAndTheirRequestIsNotDone)
{
    const QString file = dir.file(QStringLiteral("files/a.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "a"));
    launch();
    // Each opens its chooser: a modal loop that returns when it ends, or a sheet that stays.
    const std::vector<std::pair<const char *, std::function<void(QString *)>>> choosers = {
        {"the folder chooser of Unhide to…",
         [](QString *chosen) {
             VQAlertManager::showMissingOriginLocationAlert(QStringLiteral("/gone/a.txt"), chosen);
         }},
        {"the sheet of Add Files… over the main window",
         [this](QString *) { app->mainWindowController()->itemCommands()->addFileAction(); }},
    };
    for (const auto &[name, open] : choosers) {
        SCOPED_TRACE(name);
        unlock();
        ASSERT_TRUE(isShown(mainWindow()));
        hidden.clear();
        bool lockedAtOnce = false;
        QPointer<QFileDialog> shown;
        QTimer chooserUp;
        chooserUp.setInterval(5);
        QObject::connect(&chooserUp, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            chooserUp.stop();
            shown = dialog;
            dialog->setDirectory(dir.file(QStringLiteral("files")));
            dialog->selectFile(file);
            Q_EMIT session.screenSaverActiveChanged(true);
            lockedAtOnce = lockManager->isLocked();
        });
        chooserUp.start();
        // Should the chooser hold the lock off, it is closed, so that the test fails instead of waiting.
        QTimer::singleShot(kWaitMs, app.get(), [&shown] {
            if (shown && shown->isVisible())
                shown->reject();
        });
        QString chosen;
        open(&chosen);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !chooserUp.isActive() && lockManager->isLocked(); }, 2 * kWaitMs));
        settle();
        EXPECT_TRUE(lockedAtOnce) << "the chooser held the lock off";
        EXPECT_TRUE(!shown || !shown->isVisible());
        EXPECT_TRUE(isShown(gateWindow()));
        EXPECT_FALSE(app->mainWindowController());
        EXPECT_FALSE(app->lockTriggers()->isLockPending());
        EXPECT_TRUE(chosen.isEmpty()) << qPrintable(chosen);
        EXPECT_TRUE(hidden.isEmpty()) << qPrintable(hidden.join(QLatin1Char(' ')));
    }
}

// The quit's questions give way to a lock: the first (keep the assistant?) and the statistics question
// close at the lock unanswered, which comes at once; the quit does not happen, nothing is decided, and
// the next quit asks again.
TEST_F(AppDelegateTest, TheQuitsQuestionsGiveWayToALockAndTheQuitDoesNotHappen)
{
    const QString keepAssistant =
        QStringLiteral("Would you like to keep Velmo assistant running in your menu bar?");
    for (const bool statistics : {false, true}) {
        SCOPED_TRACE(statistics ? "the statistics question" : "keep the assistant");
        settings.setValue(kVQKeepAssistantAlertWasShown, statistics);
        preferences.setStatusBarIconEnabled(true);
        // The assistant question is asked only where the assistant can stay in a tray.
        trayAvailable = !statistics;
        if (statistics) {
            settings.remove(kQXAnalyticsEnabledKey);
            undecidedTracker = std::make_unique<QXAnalyticsTracker>(settings);
        }
        launch();
        unlock();
        terminations = 0;
        VQAlertManager::Services real;
        real.trackEvent = [](const QVariantMap &) {};
        const VQAlertManager::Services scripted = VQAlertManager::setServices(real);
        bool lockedAtOnce = false;
        bool closedByTheLock = false;
        const auto lockNow = [&](QWidget *question) {
            Q_EMIT session.screenSaverActiveChanged(true);
            lockedAtOnce = lockManager->isLocked();
            closedByTheLock = !question->isVisible();
        };
        auto boxes = std::make_unique<MessageBoxes>([&](QMessageBox *box) { lockNow(box); });
        QTimer panelUp;
        panelUp.setInterval(5);
        QObject::connect(&panelUp, &QTimer::timeout, [&] {
            QWidget *panel = app->analyticsApprovalPanel();
            if (panel && panel->isVisible() && QApplication::activeModalWidget() == panel) {
                panelUp.stop();
                lockNow(panel);
            }
        });
        if (statistics)
            panelUp.start();
        // Should the question hold the lock off, it is closed, so that the test fails instead of waiting.
        QTimer::singleShot(kWaitMs, app.get(), [this] {
            if (app->analyticsApprovalPanel() && app->analyticsApprovalPanel()->isVisible())
                app->closeAnalyticsApprovalPanel();
        });

        app->terminateApplication();
        EXPECT_EQ(boxes->texts, statistics ? QStringList() : QStringList{keepAssistant});
        EXPECT_TRUE(lockedAtOnce) << "the question held the lock off";
        EXPECT_TRUE(closedByTheLock);
        EXPECT_EQ(terminations, 0) << "the quit went on after its question gave way";
        settle();
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_TRUE(isShown(gateWindow()));
        EXPECT_FALSE(app->lockTriggers()->isLockPending());
        EXPECT_TRUE(preferences.isStatusBarIconEnabled());
        EXPECT_EQ(settings.boolValue(kVQKeepAssistantAlertWasShown), statistics);
        if (statistics) {
            EXPECT_TRUE(undecidedTracker->isPostponed());
            EXPECT_FALSE(settings.contains(kQXAnalyticsEnabledKey));
        }

        // The next quit asks again; answered, it ends the run (no tray to stay in), or keeps the
        // assistant in its tray and turns into the tray-only mode.
        unlock();
        boxes = std::make_unique<MessageBoxes>([](QMessageBox *box) { box->defaultButton()->click(); });
        QObject::disconnect(&panelUp, nullptr, nullptr, nullptr);
        QObject::connect(&panelUp, &QTimer::timeout, [&] {
            RZAnalyticsApprovalPanel *panel = app->analyticsApprovalPanel();
            if (panel && panel->isVisible()) {
                panelUp.stop();
                panel->closeButton()->click();
            }
        });
        if (statistics)
            panelUp.start();
        app->terminateApplication();
        EXPECT_EQ(boxes->texts, statistics ? QStringList() : QStringList{keepAssistant});
        EXPECT_TRUE(settings.boolValue(kVQKeepAssistantAlertWasShown));
        if (statistics) {
            EXPECT_FALSE(undecidedTracker->isPostponed());
        }
        EXPECT_EQ(terminations, statistics ? 1 : 0);
        EXPECT_EQ(app->appRunningState(),
                  statistics ? VQAppDelegate::DockApplication : VQAppDelegate::MenuBarOnly);
        VQAlertManager::setServices(scripted);
        app.reset();
        settle();
        undecidedTracker.reset();
    }
}
