// The application's menus and keys over the application controller: the main window's menu bar, the
// validation before a menu opens and before a command acts, Quit's key in every window and running
// mode, the import item, the counter view and the Help pages.

#include "../app/AppDelegateFixture.h"
#include "engine/hiding/VQHideManager.h"
#include "mainwindow/window/MainWindow.h"
#include "platform/session/FakeSessionEvents.h"
#include "shared/QXAnalyticsTracker.h"
#include "shell/about/QXEULAStepController.h"
#include "shell/about/WBAboutPanelController.h"
#include "shell/consent/QXAnalyticsWindowController.h"
#include "shell/help/HelpWindowController.h"
#include "shell/menus/ApplicationCommands.h"
#include "shell/password/PasswordChangeWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

using namespace registrytest;
using shell::AppCommand;

constexpr int kWaitMs = 30000;

class FakeMigration : public MigrationCommands
{
public:
    bool isVelmo1DataPresent() const override { return velmo1; }
    bool isQuarnestDataPresent() const override { return quarnest; }
    QString velmo1Name() const override { return QStringLiteral("Velmo 1"); }
    void migrateFromVelmo1IfNeeded() override { ++migrations; }
    void applicationDidLock() override {}
    void applicationDidUnlock() override {}
    void settleImportedDataFiles() override {}

    bool velmo1 = false;
    bool quarnest = false;
    int migrations = 0;
};

class ApplicationMenusTest : public apptest::AppDelegateFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        // The first quit's questions belong to the quit flow's own tests.
        settings.setValue(kVQKeepAssistantAlertWasShown, true);
        settings.setValue(kQXAnalyticsEnabledKey, false);
    }

    void TearDown() override
    {
        app.reset();
        settle();
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    VQAppDelegate &launch(bool withMigration = true)
    {
        app.reset();
        settle();
        makeManagers(true);
        VQAppDelegate::Services s = baseServices();
        s.tracker = &tracker;
        s.sessionEvents = &session;
        s.hideManager = &hideManager;
        s.isTrayAvailable = [this] { return trayAvailable; };
        s.makeMainWindowController = [this] {
            return std::make_unique<VQMainWindowController>(windowServices(&hideManager));
        };
        s.terminate = [this] { ++terminations; };
        s.openURL = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        s.linkForAction = [this](const QString &action) {
            return linksConfigured ? QUrl(QStringLiteral("https://links.example/?action=") + action) : QUrl();
        };
        s.helpPagePaths = helpPages;
        s.analyticsWindowController = [this] { return debugWindow.get(); };
        if (withMigration)
            s.migrationAssistant = [this] { return &migration; };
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

    QWidget *gateWindow() const { return app->gateWindowController()->window(); }
    MainWindow *mainWindow() const { return app->mainWindowController()->mainWindow(); }
    QAction *action(AppCommand command) const { return app->commands()->action(command); }

    // Shows `window`, makes it the active window and presses `key` with Control in it.
    void pressInWindow(QWidget *window, Qt::Key key)
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kWaitMs));
        QTest::keyClick(window, key, Qt::ControlModifier);
    }

    // The menu of the main window's menu bar named `objectName`, opened and closed again, as a user
    // looks at it.
    QMenu *lookAtMenu(const QString &objectName)
    {
        QMenu *menu = mainWindow()->menuBar()->findChild<QMenu *>(objectName);
        EXPECT_TRUE(menu) << objectName.toStdString();
        if (!menu)
            return nullptr;
        Q_EMIT menu->aboutToShow();
        return menu;
    }

    QXAnalyticsTracker tracker{settings};
    platform::FakeSessionEvents session;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    FakeMigration migration;
    std::unique_ptr<QXAnalyticsWindowController> debugWindow;
    std::unique_ptr<VQAppDelegate> app;
    QList<QUrl> opened;
    bool linksConfigured = true;
    QStringList helpPages;
    int terminations = 0;
    bool trayAvailable = false;
};

} // namespace

// Ctrl+Q runs the quit flow from the gate, from the main window and, after a quit has turned into the
// tray-only mode, from the window brought back from the tray.
TEST_F(ApplicationMenusTest, ControlQQuitsFromEveryWindowAndRunningMode)
{
    launch();
    pressInWindow(gateWindow(), Qt::Key_Q);
    EXPECT_EQ(terminations, 1) << "from the gate";

    terminations = 0;
    launch();
    unlock();
    pressInWindow(mainWindow(), Qt::Key_Q);
    EXPECT_EQ(terminations, 1) << "from the main window";

    // With the tray assistant, the quit keeps the tray icon, locked; the window brought back from the
    // tray (the gate) quits with the same key, which again ends in the tray.
    terminations = 0;
    trayAvailable = true;
    preferences.setStatusBarIconEnabled(true);
    launch();
    unlock();
    pressInWindow(mainWindow(), Qt::Key_Q);
    settle();
    EXPECT_EQ(terminations, 0);
    ASSERT_EQ(app->appRunningState(), VQAppDelegate::MenuBarOnly);
    EXPECT_TRUE(lockManager->isLocked());
    app->applicationShouldHandleReopen();
    ASSERT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    ASSERT_TRUE(app->gateWindowController());
    pressInWindow(gateWindow(), Qt::Key_Q);
    settle();
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::MenuBarOnly) << "the quit flow ran again";

    // The user who turned the assistant off quits from the brought-back window for good.
    preferences.setStatusBarIconEnabled(false);
    app->applicationShouldHandleReopen();
    ASSERT_TRUE(app->gateWindowController());
    pressInWindow(gateWindow(), Qt::Key_Q);
    EXPECT_EQ(terminations, 1);
}

// Unhide All gives files back: while locked its item is disabled and the command does nothing, also
// when fired without its menu; Hide All may act while locked.
TEST_F(ApplicationMenusTest, UnhideAllIsRefusedWhileLocked)
{
    launch();
    unlock();
    lookAtMenu(QStringLiteral("applicationMenu"));
    EXPECT_TRUE(action(AppCommand::UnhideAll)->isEnabled());
    EXPECT_TRUE(action(AppCommand::HideAll)->isEnabled());

    lockManager->setLocked(true);
    settle();
    app->commands()->validate();
    EXPECT_FALSE(action(AppCommand::UnhideAll)->isEnabled());
    EXPECT_TRUE(action(AppCommand::HideAll)->isEnabled());
    EXPECT_FALSE(app->commands()->trigger(AppCommand::UnhideAll));
    EXPECT_FALSE(hideManager.isProcessing());
    EXPECT_TRUE(app->commands()->trigger(AppCommand::HideAll));
}

// A menu validates its items before it opens; once closed, the keys reach their commands again, which
// judge the state of the moment: Ctrl+L locks after the menu showed it while a modal ran.
TEST_F(ApplicationMenusTest, MenusValidateBeforeOpeningAndKeysJudgeTheMomentTheyFire)
{
    launch();
    unlock();
    QMenu *menu = lookAtMenu(QStringLiteral("applicationMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(action(AppCommand::Lock)->isEnabled());
    EXPECT_FALSE(action(AppCommand::Migrate)->isVisible()) << "no old data";

    // Under a modal only Preferences and About stay; Quit, which could not go on, is shown disabled.
    QDialog modal(mainWindow());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(action(AppCommand::Lock)->isEnabled());
    EXPECT_FALSE(action(AppCommand::ChangePassword)->isEnabled());
    EXPECT_TRUE(action(AppCommand::Preferences)->isEnabled());
    EXPECT_TRUE(action(AppCommand::About)->isEnabled());
    EXPECT_FALSE(action(AppCommand::Quit)->isEnabled());
    EXPECT_FALSE(app->commands()->trigger(AppCommand::Lock));
    EXPECT_FALSE(lockManager->isLocked());
    EXPECT_FALSE(app->commands()->trigger(AppCommand::Quit));
    EXPECT_EQ(terminations, 0);
    Q_EMIT menu->aboutToHide();
    modal.close();

    pressInWindow(mainWindow(), Qt::Key_L);
    EXPECT_TRUE(lockManager->isLocked());
}

// The import item: hidden without the previous version's data or without the import, titled with the
// previous product's name with it, and it starts the import.
TEST_F(ApplicationMenusTest, TheImportItemFollowsThePreviousVersionsData)
{
    launch();
    unlock();
    lookAtMenu(QStringLiteral("applicationMenu"));
    EXPECT_FALSE(action(AppCommand::Migrate)->isVisible());

    migration.quarnest = true;
    lookAtMenu(QStringLiteral("applicationMenu"));
    EXPECT_TRUE(action(AppCommand::Migrate)->isVisible());
    EXPECT_EQ(action(AppCommand::Migrate)->text(), QStringLiteral("Migrate Files from Velmo 1"));
    action(AppCommand::Migrate)->trigger();
    EXPECT_EQ(migration.migrations, 1);

    launch(false);
    unlock();
    lookAtMenu(QStringLiteral("applicationMenu"));
    EXPECT_FALSE(action(AppCommand::Migrate)->isVisible());
}

// The View menu stores the counter mode, which the group counters follow, and checks the chosen item.
TEST_F(ApplicationMenusTest, TheViewMenuSwitchesBetweenCountsAndTheIndicator)
{
    launch();
    unlock();
    QStringList changed;
    QObject::connect(&settings, &platform::Settings::valueChanged,
                     [&](const QString &key) { changed.append(key); });
    lookAtMenu(QStringLiteral("viewMenu"));
    EXPECT_TRUE(action(AppCommand::ShowIndicator)->isChecked());

    action(AppCommand::ShowCounter)->trigger();
    EXPECT_TRUE(settings.boolValue(kVQPrefsShowCounterNearGroup));
    EXPECT_TRUE(changed.contains(kVQPrefsShowCounterNearGroup));
    EXPECT_TRUE(action(AppCommand::ShowCounter)->isChecked());
    EXPECT_FALSE(action(AppCommand::ShowIndicator)->isChecked());

    action(AppCommand::ShowIndicator)->trigger();
    EXPECT_FALSE(settings.boolValue(kVQPrefsShowCounterNearGroup));
    EXPECT_TRUE(action(AppCommand::ShowIndicator)->isChecked());

    // Locked, the choice is refused and the marks stay with the setting.
    lockManager->setLocked(true);
    settle();
    action(AppCommand::ShowCounter)->trigger();
    EXPECT_FALSE(settings.boolValue(kVQPrefsShowCounterNearGroup));
    EXPECT_FALSE(action(AppCommand::ShowCounter)->isChecked());
}

// The Help menu's web pages open the tracked link of their action word; the tutorial, About and the
// terms open their windows. Without "ShowDebugMenu" there is no Debug menu.
TEST_F(ApplicationMenusTest, HelpAboutTermsAndTheDebugMenu)
{
    launch();
    unlock();
    QMenuBar *bar = mainWindow()->menuBar();
    EXPECT_FALSE(bar->findChild<QMenu *>(QStringLiteral("debugMenu")));
    lookAtMenu(QStringLiteral("helpMenu"));
    for (const AppCommand command :
         {AppCommand::Faqs, AppCommand::ContactSupport, AppCommand::SuggestFeature}) {
        EXPECT_TRUE(action(command)->isVisible());
        action(command)->trigger();
    }
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://links.example/?action=velmo2faqs")),
                                   QUrl(QStringLiteral("https://links.example/?action=velmo2support")),
                                   QUrl(QStringLiteral("https://links.example/?action=velmo2feature"))}));

    action(AppCommand::Tutorial)->trigger();
    ASSERT_TRUE(app->tutorialWindowController());
    EXPECT_TRUE(app->tutorialWindowController()->isInTutorialOnlyMode());
    EXPECT_TRUE(app->tutorialWindowController()->window()->isVisible());
    app->tutorialWindowController()->window()->hide();

    action(AppCommand::About)->trigger();
    ASSERT_TRUE(app->aboutWindowController());
    EXPECT_TRUE(app->aboutWindowController()->window()->isVisible());
    action(AppCommand::Terms)->trigger();
    ASSERT_TRUE(app->EULAController());
    EXPECT_TRUE(app->EULAController()->window()->isVisible());
    // Their windows answer the application's keys too.
    pressInWindow(app->EULAController()->window(), Qt::Key_L);
    EXPECT_TRUE(lockManager->isLocked());
}

// F1 answers in every window with the help shipped with the program, centred over the main window; without
// a page where it should be, the window says where it looked.
TEST_F(ApplicationMenusTest, F1ShowsTheHelpShippedWithTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString page = dir.filePath(QStringLiteral("help/index.html"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("help"))));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>Velmo Help</title></head><body><h1>Hiding files</h1></body></html>");
    file.close();
    helpPages = {dir.filePath(QStringLiteral("missing.html")), page};
    launch();
    gateWindow()->show();
    gateWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gateWindow(), kWaitMs));
    QTest::keyClick(gateWindow(), Qt::Key_F1);
    ASSERT_TRUE(app->helpWindowController());
    QWidget *help = app->helpWindowController()->window();
    EXPECT_TRUE(help->isVisible()) << "from the gate, locked";
    EXPECT_EQ(app->helpWindowController()->pagePath(), QFileInfo(page).absoluteFilePath());
    EXPECT_TRUE(
        app->helpWindowController()->browser()->toPlainText().contains(QStringLiteral("Hiding files")));
    help->close();

    unlock();
    lookAtMenu(QStringLiteral("helpMenu"));
    EXPECT_TRUE(action(AppCommand::UserGuide)->isVisible());
    EXPECT_EQ(action(AppCommand::UserGuide)->shortcut(), QKeySequence(QKeySequence::HelpContents));
    action(AppCommand::UserGuide)->trigger();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(opened.isEmpty()) << "no browser is needed";

    // No page: the window still answers, naming the places it looked in.
    helpPages = {dir.filePath(QStringLiteral("gone.html"))};
    launch();
    app->commands()->trigger(AppCommand::UserGuide);
    ASSERT_TRUE(app->helpWindowController());
    EXPECT_TRUE(app->helpWindowController()->window()->isVisible());
    EXPECT_TRUE(app->helpWindowController()->browser()->toPlainText().contains(QStringLiteral("gone.html")));
    app->helpWindowController()->window()->close();
}

// Without a configured link service the Help menu offers no web page and the About panel no link: nothing
// that would do nothing. Velmo Help stays.
TEST_F(ApplicationMenusTest, LinksWithoutAnAddressAreNotOffered)
{
    linksConfigured = false;
    launch();
    unlock();
    lookAtMenu(QStringLiteral("helpMenu"));
    for (const AppCommand command :
         {AppCommand::Faqs, AppCommand::ContactSupport, AppCommand::SuggestFeature}) {
        SCOPED_TRACE(shell::appCommandInfo(command).title);
        EXPECT_FALSE(action(command)->isVisible());
        EXPECT_FALSE(app->commands()->trigger(command));
    }
    EXPECT_TRUE(action(AppCommand::UserGuide)->isVisible());
    EXPECT_TRUE(opened.isEmpty());

    action(AppCommand::About)->trigger();
    WBAboutPanelController *about = app->aboutWindowController();
    ASSERT_TRUE(about);
    EXPECT_FALSE(about->siteButton()->isVisible());
    EXPECT_FALSE(about->ukraineButton()->isVisible());
    EXPECT_TRUE(about->acknowledgementsButton()->isVisible());
    EXPECT_EQ(about->logoButton()->focusPolicy(), Qt::NoFocus) << "the icon is only a picture";
    about->window()->close();
}

// Preferences and About open centred over the main window.
TEST_F(ApplicationMenusTest, PreferencesAndAboutOpenCentredOverTheMainWindow)
{
    launch();
    unlock();
    MainWindow *main = mainWindow();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kWaitMs));
    const QPoint centre = main->frameGeometry().center();
    for (const AppCommand command : {AppCommand::Preferences, AppCommand::About}) {
        SCOPED_TRACE(shell::appCommandInfo(command).title);
        ASSERT_TRUE(app->commands()->trigger(command));
        QWidget *window = QApplication::activeWindow();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                window = QApplication::activeWindow();
                return window && window != main;
            },
            kWaitMs));
        const QPoint shown = window->frameGeometry().center();
        EXPECT_LE(std::abs(shown.x() - centre.x()), 1) << shown.x() << " " << centre.x();
        EXPECT_LE(std::abs(shown.y() - centre.y()), 1) << shown.y() << " " << centre.y();
        window->close();
    }
}

TEST_F(ApplicationMenusTest, TheDebugMenuOffersTheAnalyticsWindowToDevelopersWhoAskedForIt)
{
    settings.setValue(kVQPrefsShouldShowDebugMenu, true);
    debugWindow = std::make_unique<QXAnalyticsWindowController>(&tracker);
    launch();
    unlock();
    QMenu *debug = mainWindow()->menuBar()->findChild<QMenu *>(QStringLiteral("debugMenu"));
    ASSERT_TRUE(debug);
    ASSERT_EQ(debug->actions().size(), 1);
    EXPECT_EQ(debug->actions().constFirst()->text(), QStringLiteral("Debug Analytics"));
    debug->actions().constFirst()->trigger();
    EXPECT_TRUE(debugWindow->window()->isVisible());
    debugWindow->window()->hide();
}

// Change Password brings its open window forward; once the window was closed it makes a new one.
TEST_F(ApplicationMenusTest, ChangePasswordReusesAnOpenWindowOnly)
{
    launch();
    unlock();
    action(AppCommand::ChangePassword)->trigger();
    VQPasswordChangeController *first = app->passwordChangeController();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->window()->isVisible());
    action(AppCommand::ChangePassword)->trigger();
    EXPECT_EQ(app->passwordChangeController(), first);

    first->window()->close();
    action(AppCommand::ChangePassword)->trigger();
    ASSERT_TRUE(app->passwordChangeController());
    EXPECT_NE(app->passwordChangeController(), first);
    EXPECT_TRUE(app->passwordChangeController()->window()->isVisible());
}
