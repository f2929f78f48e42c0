/*
 * Tests drive the Preferences window's controller through its widgets. For each control they check
 * the stored setting, the analytics event and the effect on the tray, the login start, the
 * keychain, the hot keys or the vault. The fixture builds the controller from a Services bundle
 * whose callbacks write every call into lists and counters, and the tests then compare those.
 * `open()` must unlock the lock manager before the controller is made. The vault-move tests script
 * the folder chooser, whose `during` hook can change state while the chooser is open, and
 * PreferencesInAppTest launches the full application delegate, which makes the controller and
 * drops it across locks.
 */
#include "shell/preferences/VQPreferencesWindowController.h"

#include "../app/AppDelegateFixture.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/volumes/Volumes.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/password/PasswordChangeWindow.h"
#include "shell/preferences/PreferencesWindow.h"
#include "shell/preferences/ShortcutRecorder.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "widgets/views/ElidedLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

using namespace registrytest;
using shell::PreferencesWindow;

// The starting hot keys: restoreShortcutDefaults puts the shared combos back to these, and the
// recorder tests compare against them.
const QKeyCombination kHideDefault(Qt::ControlModifier | Qt::MetaModifier, Qt::Key_H);
const QKeyCombination kLockDefault(Qt::ControlModifier | Qt::MetaModifier, Qt::Key_L);
// Upper bound in milliseconds for the qWaitFor waits; a wait that runs out fails its assertion
// instead of hanging the run.
constexpr int kWaitMs = 30000;

// A folder chooser that runs `during` while it is open, then answers.
class ChooserWithHook : public shared::FolderChooser
{
public:
    // Counts the call before the hook runs, so a test can tell that a folder was asked for even
    // when the hook changes state underneath; the scripted answer is returned whatever the hook
    // did.
    std::optional<QString> chooseFolder() override
    {
        ++calls;
        if (during)
            during();
        return answer;
    }
    // Empty unless a test sets it, so by default the chooser only answers; tests use it to lock an
    // item or the whole application during the choice.
    std::function<void()> during;
    std::optional<QString> answer;
    // ABusyOrLockedVaultDoesNotMove reads this to prove that no folder was asked for when the
    // vault was already busy.
    int calls = 0;
};

// The Preferences window's controller over a real vault manager with its primary vault, a real lock
// manager and preferences whose start at login is an autostart entry in the test's folder; the tray,
// the hot keys, the keychain and the analytics are recorded.
class PreferencesControllerTest : public apptest::AppDelegateFixture
{
protected:
    // The vault moves only to places that outlive a reboot: the home lies on the build's disk.
    PreferencesControllerTest()
        : AppDelegateFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    // The base fixture's SetUp must run first, since the place check, the managers and the lock
    // manager below all use its `dir`, settings and vault manager.
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        // Skipped rather than failed: a home in such a place would make the move checks
        // meaningless.
        if (platform::Volumes::isVolatilePlace(dir.path()))
            GTEST_SKIP() << "the build lies in a place emptied at start-up: " << dir.path().toStdString();
        // With analytics off in the stored settings, the window's events reach the test only
        // through the trackEvent callback.
        settings.setValue(kQXAnalyticsEnabledKey, false);
        makeManagers(true);
        // The lock manager follows the preferences that the window changes.
        lockManager = std::make_unique<VQPasswordLockManager>(
            *manager, prefs, [] { return std::make_unique<platform::ManualTimer>(); }, [] { return true; },
            [](const QVariantMap &) {});
    }

    // Teardown order follows the pointers: the controller and the app delegate hold the
    // preferences, the lock manager and the vault manager, so they go first.
    void TearDown() override
    {
        controller.reset();
        app.reset();
        // Flushes queued deleteLater() calls so dropped windows are destroyed while the lock and
        // vault managers still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    // Each callback writes only into the fixture's recorders, so a test sees which service the
    // window used. The hot key getters and setters share hideCombo and lockCombo, so the
    // controller reads back what it just wrote.
    VQPreferencesWindowController::Services prefsServices()
    {
        VQPreferencesWindowController::Services s;
        s.preferences = &prefs;
        s.vaultManager = manager.get();
        s.statusBarModeChanged = [this](bool on) { trayCalls.append(on); };
        // The backup goes through the real vault manager into the fake keychain, so tests can read
        // the stored password back or make the keychain fail.
        s.setShouldBackupToKeychain = [this](bool on) {
            return manager->setShouldBackupToKeychain(keychain, on);
        };
        s.changePassword = [this] { ++passwordChanges; };
        // Locking goes through the real lock manager, so a lock raised from the window behaves as
        // it does in the application.
        s.lock = [this] { lockManager->setLocked(true); };
        s.hideAllCombo = [this] { return hideCombo; };
        s.lockCombo = [this] { return lockCombo; };
        // The comma operator first records the new combination, then makes it current, so the next
        // hideAllCombo() call returns it.
        s.updateHideAllCombo = [this](QKeyCombination c) { hideUpdates.append(c), hideCombo = c; };
        s.updateLockCombo = [this](QKeyCombination c) { lockUpdates.append(c), lockCombo = c; };
        // Resets the shared combos as a restore would, so the window can reload the defaults while
        // the test counts how many restores were asked for.
        s.restoreShortcutDefaults = [this] {
            ++restores;
            hideCombo = kHideDefault;
            lockCombo = kLockDefault;
        };
        s.folderChooser = &folderChooser;
        // Keeps the documents folder the controller is given inside the test's own folder.
        s.documentsFolder = dir.file(QStringLiteral("home/Documents"));
        s.trackViewIfNeeded = [this](const QString &screen) { screens.append(screen); };
        s.trackEvent = [this](const QVariantMap &event) { prefsEvents.append(event); };
        return s;
    }

    // Unlocked (the password held) with the controller made.
    PreferencesWindow &open()
    {
        // The unlock comes first: the controller is made over an unlocked vault manager, and the
        // keychain cases expect the unlock password to be the one backed up.
        EXPECT_TRUE(lockManager->unlockWithPassword(kPassword));
        controller = std::make_unique<VQPreferencesWindowController>(prefsServices());
        controller->showWindow();
        return *controller->window();
    }

    // The last analytics event as "action label".
    QString lastEvent() const
    {
        // With no event sent, the empty result compares unequal to every expected label.
        if (prefsEvents.isEmpty())
            return {};
        const QVariantMap &e = prefsEvents.last();
        // Every event the window sends must carry the Preferences category and the value 1; only
        // the action and the label differ between controls.
        EXPECT_EQ(e.value(QStringLiteral("ec")).toString(), QStringLiteral("Preferences"));
        EXPECT_EQ(e.value(QStringLiteral("ev")).toInt(), 1);
        // For example, action "Use Menu Bar Assistant" and label "OFF" give "Use Menu Bar
        // Assistant OFF". With an empty label, as for "Restore Default Shortcuts", trimming drops
        // the trailing space.
        const QString text = e.value(QStringLiteral("ea")).toString() + QLatin1Char(' ') +
                             e.value(QStringLiteral("el")).toString();
        return text.trimmed();
    }

    // Reads the key through a second settings object opened on the same file, so the check proves
    // the value reached the file and not only the in-memory settings.
    QVariant onDisk(QLatin1String key) const
    {
        return platform::Settings(settings.fileName()).value(QString(key));
    }

    // The last alert as "message|informative", so one string can match both parts; empty when no
    // alert was shown.
    QString alertTexts() const
    {
        if (presenter.shown.isEmpty())
            return {};
        const shared::AlertDescription &a = presenter.shown.last().alert;
        return a.messageText + QLatin1Char('|') + a.informativeText;
    }

    // The login entry lives in the test's folder, so tests can watch its file appear and
    // disappear.
    QString autostartPath() const { return dir.file(QStringLiteral("config/autostart/velmo.desktop")); }

    // Built from the base fixture's settings and `dir`, which exist before any member of this
    // class is constructed.
    VQPreferences prefs{settings, platform::AutostartEntry(autostartPath(), QStringLiteral("Velmo"),
                                                           {QStringLiteral("/usr/bin/velmo"),
                                                            VQPreferences::launchedAtLoginURL()})};
    platform::FakeKeychain keychain;
    ChooserWithHook folderChooser;
    std::unique_ptr<VQPreferencesWindowController> controller;
    std::unique_ptr<VQAppDelegate> app;
    QList<bool> trayCalls;
    QList<QKeyCombination> hideUpdates, lockUpdates;
    // The hot keys as the window sees them; only the update and restore callbacks change them.
    QKeyCombination hideCombo = kHideDefault, lockCombo = kLockDefault;
    QStringList screens;
    QList<QVariantMap> prefsEvents; // the window's own (the alerts record theirs in `events`)
    int passwordChanges = 0;
    int restores = 0;
};

// The tray setting outranks the login start. Turning the tray off removes the autostart file and
// the effective login start, while the login box and its stored key stay on, so the tray's return
// can bring the login start back.
TEST_F(PreferencesControllerTest, TrayOffTurnsTheLoginStartOffAndOnAgainOnlyWithItsBox)
{
    PreferencesWindow &w = open();
    ASSERT_TRUE(w.statusBarItemBox()->isChecked());
    // The login box starts off here, and one click turns it on and writes the autostart file.
    w.launchAtLoginBox()->click();
    ASSERT_TRUE(prefs.shouldLaunchAtLogin());
    EXPECT_TRUE(QFile::exists(autostartPath()));
    EXPECT_EQ(lastEvent(), QStringLiteral("Launch Assistant On Login ON"));

    // Off: the tray icon goes and so does the start at login, though its box stays on.
    w.statusBarItemBox()->click();
    EXPECT_EQ(trayCalls, QList<bool>{false});
    EXPECT_FALSE(prefs.isStatusBarIconEnabled());
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    EXPECT_FALSE(QFile::exists(autostartPath()));
    EXPECT_TRUE(w.launchAtLoginBox()->isChecked());
    // The stored key still holds the user's choice, which is what lets the tray's return restore
    // the login start.
    EXPECT_TRUE(settings.boolValue(kVQPrefsShouldStartAtLogin));
    EXPECT_EQ(lastEvent(), QStringLiteral("Use Menu Bar Assistant OFF"));

    // On again: the start at login comes back, since its box is on.
    w.statusBarItemBox()->click();
    EXPECT_EQ(trayCalls, (QList<bool>{false, true}));
    EXPECT_TRUE(prefs.shouldLaunchAtLogin());

    // With its box off, the tray's return leaves it off.
    w.launchAtLoginBox()->click();
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    // Two clicks take the tray off and on again; with the login box off, nothing comes back.
    w.statusBarItemBox()->click();
    w.statusBarItemBox()->click();
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    EXPECT_FALSE(QFile::exists(autostartPath()));

    // While the tray is off, the login box cannot start anything.
    w.statusBarItemBox()->click();
    // The box is disabled, not unchecked, so it cannot be toggled while the tray is off.
    EXPECT_FALSE(w.launchAtLoginBox()->isEnabled());
}

// The cases run in order against one window, so later ones build on earlier ones: "keychain off"
// needs "keychain on" before it, and the spy's count of one holds because auto-lock comes first.
TEST_F(PreferencesControllerTest, EachControlWritesItsKeyAndItsSideEffect)
{
    PreferencesWindow &w = open();
    QSignalSpy autoLockChanges(&prefs, &VQPreferences::autoLockModeDidChange);
    // Focus is set before the key. Key_Down moves a combo box to its next entry and Key_Space
    // toggles a check box.
    const auto press = [](QWidget *control, Qt::Key key) {
        control->setFocus();
        QTest::keyClick(control, key);
    };
    const struct
    {
        const char *name;
        std::function<void()> act;
        QLatin1String key;
        // The value the settings must hold after the action. For auto-lock, 4 is the entry below
        // the default index 3 (5 minutes): it reads "15 minutes" and gives an interval of 900
        // seconds, 15 × 60.
        QVariant stored;
        QString event;
        // Checks the effect beyond the stored key: a derived value, a signal count, the file on
        // disk, the keychain or the tray callback.
        std::function<bool()> sideEffect;
    } cases[] = {
        {"auto-lock", [&] { press(w.autoLockButton(), Qt::Key_Down); }, kVQPrefsAutoLockMode, 4,
         QStringLiteral("Lock Velmo When Idle After 15 minutes"),
         [&] { return prefs.autoLockTimeInterval() == 900 && autoLockChanges.size() == 1; }},
        {"quit behaviour", [&] { press(w.autohideButton(), Qt::Key_Down); }, kVQPrefsAutohideMode, 1,
         QStringLiteral("When Quitting Velmo Hide all files and quit"),
         [&] { return onDisk(kVQPrefsAutohideMode).toInt() == 1; }},
        {"reveal from the main window", [&] { press(w.revealFromMainAppBox(), Qt::Key_Space); },
         kVQPrefsAutoRevealFromMainApp, true, QStringLiteral("Show Files After Unhiding Via Main Window ON"),
         [&] { return prefs.shouldAutoRevealFromMainApp(); }},
        {"reveal from the tray", [&] { press(w.revealFromMenuAppBox(), Qt::Key_Space); },
         kVQPrefsAutoRevealFromMenuApp, true, QStringLiteral("Show Files After Unhiding Via Menu Bar ON"),
         [&] { return prefs.shouldAutoRevealFromMenuApp(); }},
        {"secure erase", [&] { press(w.secureEraseBox(), Qt::Key_Space); }, kVQPrefsEnableSecureErase, false,
         QStringLiteral("Erase File Data After Hiding OFF"), [&] { return !prefs.isSecureEraseEnabled(); }},
        {"erase method", [&] { press(w.eraseMethodButton(), Qt::Key_Down); }, kVQPrefsSecureEraseMode, 1,
         QStringLiteral("Secure Erase Method Random data (1 pass)"),
         [&] { return prefs.secureEraseMode() == 1 && onDisk(kVQPrefsSecureEraseMode).toInt() == 1; }},
        {"keychain on", [&] { press(w.backupToKeychainBox(), Qt::Key_Space); }, kVQPrefsBackupToKeychain,
         true, QStringLiteral("Back Up Velmo password in Keychain ON"),
         [&] {
             // A null result from readPassword is taken as success, and the bytes read must be the
             // UTF-8 form of the unlock password.
             QByteArray stored;
             return keychain
                        .readPassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, &stored)
                        .isNull() &&
                    stored == kPassword.toUtf8();
         }},
        {"keychain off", [&] { press(w.backupToKeychainBox(), Qt::Key_Space); }, kVQPrefsBackupToKeychain,
         false, QStringLiteral("Back Up Velmo password in Keychain OFF"),
         [&] { return keychain.itemCount() == 0; }},
        {"tray", [&] { press(w.statusBarItemBox(), Qt::Key_Space); }, kVQPrefsShowStatusBarItem, false,
         QStringLiteral("Use Menu Bar Assistant OFF"), [&] { return trayCalls == QList<bool>{false}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(settings.value(QString(c.key)), c.stored);
        EXPECT_EQ(lastEvent(), c.event);
        // value() on an empty list returns an empty string, so a missing screen view fails the
        // check instead of crashing.
        EXPECT_EQ(screens.value(screens.size() - 1), QStringLiteral("Preferences"));
        EXPECT_TRUE(c.sideEffect());
    }
}

// Choosing the entry that is already selected must still write the interval and send the event.
TEST_F(PreferencesControllerTest, PickingTheSameAutoLockIntervalAgainStillAnnouncesIt)
{
    PreferencesWindow &w = open();
    QSignalSpy changes(&prefs, &VQPreferences::autoLockModeDidChange);
    ASSERT_EQ(w.autoLockButton()->currentIndex(), 3);
    // Emitting activated directly repeats the current choice, which a key press could not do,
    // since a key would move the selection.
    Q_EMIT w.autoLockButton()->activated(3);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(lastEvent(), QStringLiteral("Lock Velmo When Idle After 5 minutes"));
}

TEST_F(PreferencesControllerTest, AKeychainThatRefusesTheBackupTurnsTheBoxOffAndSaysSo)
{
    PreferencesWindow &w = open();
    // Makes the fake keychain fail, so the backup cannot be stored.
    keychain.setFailure(7);
    w.backupToKeychainBox()->click();
    // On refusal the box is unchecked, the stored key is cleared and the OFF event is still sent,
    // so the window, the settings and the analytics agree.
    EXPECT_FALSE(w.backupToKeychainBox()->isChecked());
    EXPECT_FALSE(settings.boolValue(kVQPrefsBackupToKeychain));
    EXPECT_TRUE(
        alertTexts().startsWith(QStringLiteral("Your password could not be backed up in your keyring.")));
    EXPECT_EQ(lastEvent(), QStringLiteral("Back Up Velmo password in Keychain OFF"));
}

TEST_F(PreferencesControllerTest, ShortcutRecordersTakeOneCombinationWithAModifier)
{
    PreferencesWindow &w = open();
    controller->switchToTabNumber(PreferencesWindow::Shortcuts);
    shell::ShortcutRecorder *hide = w.hideAllShortcutControl();
    EXPECT_EQ(hide->combination(), kHideDefault);
    EXPECT_EQ(w.lockShortcutControl()->combination(), kLockDefault);
    EXPECT_FALSE(w.shortcutsUnavailableLabel()->isVisibleTo(&w));
    hide->setFocus();

    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool recorded;
    } cases[] = {
        {"a new combination", Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, true},
        {"the same again writes nothing", Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, false},
        {"a plain key", Qt::Key_K, Qt::NoModifier, false},
        {"Shift alone", Qt::Key_K, Qt::ShiftModifier, false},
        {"the other hot key's combination", Qt::Key_L, Qt::ControlModifier | Qt::MetaModifier, false},
    };
    // Only the first case is accepted. A repeat writes nothing, a key needs a modifier other than
    // Shift alone, and the lock hot key's combination is refused for the hide hot key.
    const QKeyCombination recorded(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = hideUpdates.size();
        QTest::keyClick(hide, c.key, c.modifiers);
        // One update for an accepted case and none otherwise; every rejected case must leave the
        // first recorded combination in place.
        EXPECT_EQ(hideUpdates.size(), before + (c.recorded ? 1 : 0));
        EXPECT_EQ(hide->combination(), recorded);
        // The recorder's key sequence must match its combination.
        EXPECT_EQ(hide->keySequence(), QKeySequence(recorded));
    }
    EXPECT_EQ(hideUpdates, QList<QKeyCombination>{recorded});
    EXPECT_TRUE(lockUpdates.isEmpty());

    // Tab is not recorded: it moves on to the next recorder.
    QTest::keyClick(hide, Qt::Key_Tab);
    EXPECT_EQ(hide->combination(), recorded);
    EXPECT_EQ(hideUpdates.size(), 1);
    // Focus may land on the lock recorder itself or on a child inside it, such as its text field.
    EXPECT_TRUE(w.lockShortcutControl()->isAncestorOf(w.focusWidget()) ||
                w.focusWidget() == w.lockShortcutControl());

    QTest::keyClick(w.lockShortcutControl(), Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(lockUpdates,
              QList<QKeyCombination>{QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_U)});

    // The restore goes through the service, which resets the shared combos; both recorders must
    // then show the defaults read back from it.
    w.restoreShortcutsButton()->click();
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(hide->combination(), kHideDefault);
    EXPECT_EQ(w.lockShortcutControl()->combination(), kLockDefault);
    EXPECT_EQ(lastEvent(), QStringLiteral("Restore Default Shortcuts"));
}

// The recorders write a hot key as the desktop and Velmo Help do ("Super", not Qt's "Meta"), also once
// a recording has ended.
TEST_F(PreferencesControllerTest, ShortcutRecordersWriteTheDesktopsForm)
{
    PreferencesWindow &w = open();
    controller->switchToTabNumber(PreferencesWindow::Shortcuts);
    const auto shown = [](shell::ShortcutRecorder *recorder) {
        // The recorder's text field holds the written form of its combination.
        return recorder->findChild<QLineEdit *>()->text();
    };
    EXPECT_EQ(shown(w.hideAllShortcutControl()), QStringLiteral("Ctrl+Super+H"));
    EXPECT_EQ(shown(w.lockShortcutControl()), QStringLiteral("Ctrl+Super+L"));

    shell::ShortcutRecorder *hide = w.hideAllShortcutControl();
    hide->setFocus();
    // Meta with Shift is accepted, and the written form puts Shift before Super.
    QTest::keyClick(hide, Qt::Key_J, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown(hide), QStringLiteral("Shift+Super+J"));
    // The recording ends as the focus moves on.
    QTest::keyClick(hide, Qt::Key_Tab);
    ASSERT_FALSE(hide->hasFocus());
    EXPECT_EQ(shown(hide), QStringLiteral("Shift+Super+J"));
    EXPECT_EQ(hideUpdates,
              QList<QKeyCombination>{QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_J)});
}

// Empty hot key callbacks mean the desktop offers no global hot keys. The tab must then disable
// both recorders and the restore button and show its notice.
TEST_F(PreferencesControllerTest, WithoutHotKeysTheShortcutsTabSaysSo)
{
    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    VQPreferencesWindowController::Services s = prefsServices();
    s.hideAllCombo = {};
    s.lockCombo = {};
    s.updateHideAllCombo = {};
    s.updateLockCombo = {};
    s.restoreShortcutDefaults = {};
    controller = std::make_unique<VQPreferencesWindowController>(s);
    controller->switchToTabNumber(PreferencesWindow::Shortcuts);
    PreferencesWindow &w = *controller->window();
    // isVisibleTo below checks the label against the window, so the result does not depend on
    // whether the window is on screen.
    EXPECT_FALSE(w.hideAllShortcutControl()->isEnabled());
    EXPECT_FALSE(w.lockShortcutControl()->isEnabled());
    EXPECT_FALSE(w.restoreShortcutsButton()->isEnabled());
    EXPECT_TRUE(w.shortcutsUnavailableLabel()->isVisibleTo(&w));
}

// The window resizes to the new tab's height while its top edge keeps the same y.
TEST_F(PreferencesControllerTest, TabsSwitchFromTheToolbarAndKeepTheTopEdge)
{
    PreferencesWindow &w = open();
    EXPECT_EQ(w.currentTab(), PreferencesWindow::General);
    w.move(100, 100);
    const int top = w.geometry().top();
    const int generalHeight = w.height();
    // tabActions() is indexed from zero while tab numbers start at General, so tab N is action N -
    // 1.
    w.tabActions().at(PreferencesWindow::Password - 1)->trigger();
    EXPECT_EQ(w.currentTab(), PreferencesWindow::Password);
    EXPECT_TRUE(w.tabActions().at(PreferencesWindow::Password - 1)->isChecked());
    EXPECT_TRUE(w.tabView(PreferencesWindow::Password)->isVisible());
    EXPECT_FALSE(w.tabView(PreferencesWindow::General)->isVisible());
    // The resize can happen after the trigger returns, so the test waits for the height to change
    // before comparing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.height() != generalHeight; }, 30000));
    EXPECT_LT(w.height(), generalHeight);
    EXPECT_EQ(w.geometry().top(), top);

    w.changePasswordButton()->click();
    EXPECT_EQ(passwordChanges, 1);
    // The password tab shows the primary vault's current path.
    EXPECT_EQ(w.defaultVaultPathView()->text(), documentsVault());
}

TEST_F(PreferencesControllerTest, TheTabsAreReachedAndChosenWithTheKeyboard)
{
    PreferencesWindow &w = open();
    const auto button = [&](int tab) { return w.toolBar()->widgetForAction(w.tabActions().at(tab - 1)); };
    // Every toolbar tab button must take Tab focus, so the tabs can be reached without a mouse.
    for (int tab = PreferencesWindow::General; tab <= PreferencesWindow::Security; ++tab)
        EXPECT_TRUE(button(tab)->focusPolicy() & Qt::TabFocus);
    // Space and Return both choose a focused tab button, and only the chosen tab's action stays
    // checked.
    QTest::keyClick(button(PreferencesWindow::Password), Qt::Key_Space);
    EXPECT_EQ(w.currentTab(), PreferencesWindow::Password);
    QTest::keyClick(button(PreferencesWindow::Security), Qt::Key_Return);
    EXPECT_EQ(w.currentTab(), PreferencesWindow::Security);
    EXPECT_TRUE(w.tabActions().at(PreferencesWindow::Security - 1)->isChecked());
    EXPECT_FALSE(w.tabActions().at(PreferencesWindow::Password - 1)->isChecked());
}

// An 800x600 screen at a scale of 1.5 leaves about 520x360 for a window: every tab fits, with each of
// its controls whole inside the window. VELMO_SCREENSHOT_DIR keeps a picture of each tab.
TEST_F(PreferencesControllerTest, EveryTabFitsASmallScreen)
{
    PreferencesWindow &w = open();
    const QString pictures = qEnvironmentVariable("VELMO_SCREENSHOT_DIR");
    for (int tab = PreferencesWindow::General; tab <= PreferencesWindow::Security; ++tab) {
        SCOPED_TRACE(tab);
        controller->switchToTabNumber(tab);
        // The window is measured only once it has settled at the size hint for this tab.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.size() == w.sizeHint(); }, 30000));
        EXPECT_LE(w.width(), 520);
        EXPECT_LE(w.height(), 360);
        const QList<QWidget *> controls = w.tabView(tab)->findChildren<QWidget *>();
        for (QWidget *control : controls) {
            // Hidden controls and Qt's own internal children, whose names start with qt_, are
            // skipped; only what the user can see must fit.
            if (!control->isVisibleTo(&w) || control->objectName().startsWith(QLatin1String("qt_")))
                continue;
            // Maps the control's origin into window coordinates, so nested controls are measured
            // against the window's own rectangle.
            const QRect area(control->mapTo(&w, QPoint(0, 0)), control->size());
            EXPECT_TRUE(w.rect().contains(area)) << control->metaObject()->className();
        }
        if (!pictures.isEmpty())
            w.grab().save(pictures + QStringLiteral("/preferences-%1.png").arg(tab));
    }
}

// --- the vault's move ---

TEST_F(PreferencesControllerTest, ARefusedFolderMovesNothing)
{
    // One target is made for each kind of refusal: a folder inside the vault, a link into it, a
    // link into /tmp and a folder that already holds an empty folder with the vault's name.
    open();
    QDir().mkpath(documentsVault() + QStringLiteral("/inside"));
    QDir().mkpath(dir.file(QStringLiteral("home/Link")));
    QFile::link(documentsVault() + QStringLiteral("/inside"), dir.file(QStringLiteral("home/IntoVault")));
    QDir().mkpath(dir.file(QStringLiteral("home/Taken/MyVault.vvault")));
    // A place emptied at start-up, and a link on the disk that leads there.
    const QTemporaryDir inTmp(QStringLiteral("/tmp/velmo-test-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    ASSERT_TRUE(QFile::link(inTmp.path(), dir.file(QStringLiteral("home/IntoTmp"))));
    const QString inMemory = QStringLiteral(
        "The vault could not be moved.|The vault cannot be kept in a folder that is emptied at start-up or "
        "held in memory. Please choose a folder on your disk.");
    const struct
    {
        const char *name;
        QString folder;
        QString alert;
    } cases[] = {
        {"another volume", stick(),
         QStringLiteral(
             "The vault could not be moved.|Primary vault can only be created on your local disk.")},
        {"a folder in /tmp", inTmp.path(), inMemory},
        {"a link into /tmp", dir.file(QStringLiteral("home/IntoTmp")), inMemory},
        {"the vault itself", documentsVault(),
         QStringLiteral(
             "The vault could not be moved.|The vault cannot be moved into itself. Please choose a "
             "folder outside it.")},
        {"inside the vault", documentsVault() + QStringLiteral("/inside"),
         QStringLiteral(
             "The vault could not be moved.|The vault cannot be moved into itself. Please choose a "
             "folder outside it.")},
        {"a link into the vault", dir.file(QStringLiteral("home/IntoVault")),
         QStringLiteral(
             "The vault could not be moved.|The vault cannot be moved into itself. Please choose a "
             "folder outside it.")},
        // An empty folder of the vault's name at the target is never replaced.
        {"an empty folder at the target", dir.file(QStringLiteral("home/Taken")),
         QStringLiteral("The vault could not be moved.|")},
    };
    // Each refusal must leave everything as it was: the application unlocked, the primary vault
    // path unchanged and still openable with the password, and no analytics event sent.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        folderChooser.answer = c.folder;
        EXPECT_FALSE(controller->changeDefaultVaultLocation());
        EXPECT_TRUE(alertTexts().startsWith(c.alert)) << alertTexts().toStdString();
        EXPECT_FALSE(lockManager->isLocked());
        EXPECT_EQ(manager->defaultVaultPath(), documentsVault());
        EXPECT_TRUE(opensWith(documentsVault(), kPassword));
        EXPECT_TRUE(prefsEvents.isEmpty());
    }
    // The empty folder that blocked the last case is still there and still empty, so the refusal
    // wrote nothing into it.
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("home/Taken/MyVault.vvault"))).isEmpty());
}

TEST_F(PreferencesControllerTest, ABusyOrLockedVaultDoesNotMove)
{
    open();
    const QString origin = dir.file(QStringLiteral("files/report.txt"));
    ASSERT_TRUE(testsupport::writeFile(origin, "report"));
    // Adds an item to the primary vault; the test sets its lock flag to mark the vault as busy.
    const VQItem::Ptr item = manager->defaultVault()->addItemWithOriginURL(origin, nullptr, 6, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    QDir().mkpath(dir.file(QStringLiteral("home/Elsewhere")));
    folderChooser.answer = dir.file(QStringLiteral("home/Elsewhere"));
    const QString busy =
        QStringLiteral("Cannot change Velmo 2 primary vault location.|Please let all hiding and "
                       "unhiding operations complete prior to moving the vault.");

    // Busy before: no folder is asked for.
    item->setLocked(true);
    // A busy vault is refused before the chooser opens, so the chooser's count stays at zero.
    EXPECT_FALSE(controller->changeDefaultVaultLocation());
    EXPECT_EQ(folderChooser.calls, 0);
    EXPECT_EQ(alertTexts(), busy);

    // Busy by the time a folder was chosen.
    item->setLocked(false);
    // The hook makes the vault busy while the chooser is open, so the busy check must be repeated
    // after the choice.
    folderChooser.during = [&] { item->setLocked(true); };
    EXPECT_FALSE(controller->changeDefaultVaultLocation());
    EXPECT_EQ(folderChooser.calls, 1);
    EXPECT_EQ(alertTexts(), busy);
    EXPECT_EQ(manager->defaultVaultPath(), documentsVault());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("home/Elsewhere/MyVault.vvault"))));
    item->setLocked(false);

    // Locked by the time a folder was chosen: nothing moves.
    folderChooser.during = [&] { lockManager->setLocked(true); };
    // A lock raised during the choice also stops the move: no vault appears at the target.
    EXPECT_FALSE(controller->changeDefaultVaultLocation());
    EXPECT_EQ(manager->defaultVaultPath(), documentsVault());
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("home/Elsewhere/MyVault.vvault"))));
}

// The application controller with the window's controller made by the test (the scripted chooser).
class PreferencesInAppTest : public PreferencesControllerTest
{
protected:
    // With `scriptedWindow` false, the window's controller is the application's own.
    VQAppDelegate &launch(bool scriptedWindow = true)
    {
        // Starts from the base services and swaps in the shared objects, so the app delegate and
        // the test see the same preferences, lock manager, keychain, tracker and hide manager.
        VQAppDelegate::Services s = baseServices();
        s.preferences = &prefs;
        s.lockManager = lockManager.get();
        s.keychain = &keychain;
        s.tracker = &tracker; // over the test's settings, where analytics are off
        s.hideManager = &hideManager;
        s.makeMainWindowController = [this] {
            return std::make_unique<VQMainWindowController>(windowServices(&hideManager));
        };
        // `made` counts how often the app asks for a new controller. Change Password is routed
        // back to the app delegate, so the app's own password window opens.
        if (scriptedWindow)
            s.makePreferencesWindowController = [this] {
                ++made;
                VQPreferencesWindowController::Services p = prefsServices();
                p.lock = [this] { lockManager->setLocked(true); };
                p.changePassword = [this] { app->changePassword(); };
                return std::make_unique<VQPreferencesWindowController>(p);
            };
        app = std::make_unique<VQAppDelegate>(s);
        // The delegate starts locked; showPreferences makes no controller until unlock() has run.
        app->applicationDidFinishLaunching();
        return *app;
    }

    // Waits for the vault load to end, then flushes deferred deletes, so nothing dropped during
    // the unlock is still alive when the test checks.
    void unlock()
    {
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QXAnalyticsTracker tracker{settings};
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    int made = 0;
};

// Showing Preferences again while unlocked reuses the controller. A lock drops it along with its
// window, and the next controller starts on the General tab even though Security was chosen
// before.
TEST_F(PreferencesInAppTest, TheWindowIsMadeOnFirstUseAndDroppedAtEveryLock)
{
    launch();
    app->showPreferences();
    EXPECT_EQ(made, 0); // locked: nothing

    unlock();
    app->showPreferences();
    ASSERT_TRUE(app->preferencesWindowController());
    // QPointer becomes null once the window is deleted, which is how the test proves that the lock
    // destroyed it.
    QPointer<QWidget> window = app->preferencesWindowController()->window();
    EXPECT_TRUE(window->isVisible());
    app->preferencesWindowController()->switchToTabNumber(PreferencesWindow::Security);
    app->showPreferences();
    EXPECT_EQ(made, 1);

    lockManager->setLocked(true);
    // Flushes deferred deletes so the dropped controller and window are destroyed before the
    // checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app->preferencesWindowController());
    EXPECT_FALSE(window);

    unlock();
    app->showPreferences();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(app->preferencesWindowController()->window()->currentTab(), PreferencesWindow::General);

    // Its Change Password button opens the application's password window.
    app->preferencesWindowController()->window()->changePasswordButton()->click();
    ASSERT_TRUE(app->passwordChangeController());
    EXPECT_TRUE(app->passwordChangeController()->window()->isVisible());
}

TEST_F(PreferencesInAppTest, AMovedVaultLocksTheApplicationAndOpensFromItsNewPlace)
{
    launch();
    unlock();
    QDir().mkpath(dir.file(QStringLiteral("home/Elsewhere")));
    // The target is compared in canonical form, with MyVault.vvault appended as the vault's folder
    // name.
    const QString target = QFileInfo(dir.file(QStringLiteral("home/Elsewhere"))).canonicalFilePath() +
                           QStringLiteral("/MyVault.vvault");
    folderChooser.answer = dir.file(QStringLiteral("home/Elsewhere"));
    app->showPreferences();
    QPointer<VQPreferencesWindowController> prefsController = app->preferencesWindowController();

    EXPECT_TRUE(prefsController->changeDefaultVaultLocation());
    EXPECT_EQ(alertTexts(),
              QStringLiteral("Default vault location was successfully changed.|Be informed that "
                             "Velmo will lock now and you will need to unlock it."));
    EXPECT_EQ(lastEvent(), QStringLiteral("Change Vault Location"));
    EXPECT_TRUE(lockManager->isLocked());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The lock dropped the controller during the move, so the QPointer is null once deferred
    // deletes have run.
    EXPECT_FALSE(prefsController);
    EXPECT_FALSE(QFileInfo::exists(documentsVault()));
    EXPECT_TRUE(opensWith(target, kPassword));

    unlock();
    EXPECT_FALSE(lockManager->isLocked());
    ASSERT_TRUE(manager->defaultVault());
    EXPECT_EQ(manager->defaultVault()->vaultPath(), target);
    app->showPreferences();
    EXPECT_EQ(app->preferencesWindowController()->window()->defaultVaultPathView()->text(), target);
}

// The global lock key works over the success alert: the lock drops the window's controller from
// inside the alert's loop, and the move ends without touching it (an ASan build sees any use).
TEST_F(PreferencesInAppTest, ALockDuringTheSuccessAlertDropsTheControllerSafely)
{
    launch();
    unlock();
    QDir().mkpath(dir.file(QStringLiteral("home/Elsewhere")));
    folderChooser.answer = dir.file(QStringLiteral("home/Elsewhere"));
    app->showPreferences();
    QPointer<VQPreferencesWindowController> prefsController = app->preferencesWindowController();
    // Runs while the alert is up, as the lock hot key would, and flushes deletes as the alert's
    // loop would.
    presenter.whileShown = [this] {
        lockManager->setLocked(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the alert's own loop
    };

    EXPECT_TRUE(prefsController->changeDefaultVaultLocation());
    // Cleared so that no later alert locks again.
    presenter.whileShown = {};
    EXPECT_FALSE(prefsController);
    EXPECT_TRUE(lockManager->isLocked());
}

// With the application's own controller, the backup box reaches the keychain and Change Password
// opens the app's password window, with no test callbacks in between.
TEST_F(PreferencesInAppTest, TheApplicationsOwnWindowReachesTheKeychainAndThePasswordChange)
{
    launch(false);
    unlock();
    app->showPreferences();
    ASSERT_TRUE(app->preferencesWindowController());
    PreferencesWindow &w = *app->preferencesWindowController()->window();

    w.backupToKeychainBox()->click();
    QByteArray stored;
    EXPECT_TRUE(keychain.readPassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, &stored)
                    .isNull());
    EXPECT_EQ(stored, kPassword.toUtf8());
    EXPECT_TRUE(settings.boolValue(kVQPrefsBackupToKeychain));
    w.backupToKeychainBox()->click();
    EXPECT_EQ(keychain.itemCount(), 0);

    w.changePasswordButton()->click();
    ASSERT_TRUE(app->passwordChangeController());
    EXPECT_TRUE(app->passwordChangeController()->window()->isVisible());
}

// Change Password opens centred over the main window, as Preferences does; Escape closes Preferences
// without changing a setting, also from a hot key recorder (Escape is no hot key).
TEST_F(PreferencesInAppTest, ChangePasswordOpensOverTheMainWindowAndEscapeClosesPreferences)
{
    launch();
    unlock();
    ASSERT_TRUE(app->mainWindowController());
    QWidget *main = app->mainWindowController()->window();
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kWaitMs));
    // Both dialogs must centre on the main window's frame centre.
    const QPoint mainCentre = main->frameGeometry().center();

    app->showPreferences();
    PreferencesWindow &w = *app->preferencesWindowController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, kWaitMs));
    w.changePasswordButton()->click();
    ASSERT_TRUE(app->passwordChangeController());
    QWidget *password = app->passwordChangeController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(password, kWaitMs));
    // A Manhattan distance of at most 2 allows a couple of pixels between the centres.
    EXPECT_LE((password->frameGeometry().center() - mainCentre).manhattanLength(), 2)
        << password->frameGeometry().center().x() << "," << password->frameGeometry().center().y();
    EXPECT_LE((w.frameGeometry().center() - mainCentre).manhattanLength(), 2);
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
        password->grab().save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                              QStringLiteral("/change-password.png"));
    password->close();

    // Every setting as stored, the main window's place (which follows the window) left out.
    const auto stored = [this] {
        // sync() comes first, so the file read below holds every value written so far. Keys
        // containing Window are skipped because window positions change as windows move.
        settings.sync();
        QSettings file(settings.fileName(), QSettings::IniFormat);
        QMap<QString, QVariant> values;
        for (const QString &key : file.allKeys()) {
            if (!key.contains(QLatin1String("Window")))
                values.insert(key, file.value(key));
        }
        return values;
    };
    const QMap<QString, QVariant> before = stored();
    // Escape is tried from a combo box on the General tab and from a hot key recorder on the
    // Shortcuts tab, where it must not be taken as a combination.
    QWidget *const focused[] = {w.autoLockButton(), w.hideAllShortcutControl()};
    for (QWidget *widget : focused) {
        SCOPED_TRACE(widget->objectName().toStdString());
        app->showPreferences();
        if (widget == w.hideAllShortcutControl())
            app->preferencesWindowController()->switchToTabNumber(PreferencesWindow::Shortcuts);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w, kWaitMs));
        widget->setFocus();
        // The key goes to whichever widget actually holds focus, which may be a child of the
        // control, such as the recorder's text field.
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : widget, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
    // The recorder still holds the default, so Escape was not recorded.
    EXPECT_EQ(w.hideAllShortcutControl()->combination(), kHideDefault);
    const QMap<QString, QVariant> after = stored();
    for (auto it = after.begin(); it != after.end(); ++it)
        EXPECT_EQ(before.value(it.key()), it.value()) << it.key().toStdString();
    // The value loop checks only keys present afterwards, so comparing the key lists also catches
    // keys that were removed.
    EXPECT_EQ(before.keys(), after.keys());
}

} // namespace
