// The Change Password window over a real lock manager and a real vault manager in a temporary home:
// a primary vault with its notes and a drive vault, both loaded and unlocked. Alerts are scripted and
// the keychain is one in memory. The re-keying that fails half-way runs in a child process with a
// private mount namespace, where the home is a small volume of its own.

#include "shell/password/VQPasswordChangeController.h"

#include "ChildMountNamespace.h"
#include "VaultManagerTestSupport.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "notes/VQNote.h"
#include "platform/autostart/AutostartEntry.h"
#include "platform/fs/FileMove.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/timers/Timer.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/password/PasswordChangeWindow.h"
#include "shell/password/VQPasswordStrengthChecker.h"
#include "vault/cryptors/VQKeysMaster.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

using namespace registrytest;

// Upper bound in milliseconds for waiting until the window is active. Key clicks only reach the
// fields once it is, so a window that never activates fails the assertion instead of hanging the
// test.
constexpr int kWaitMs = 30000;
// The password every successful change moves to. Where a change must not happen, it is the
// password that must open nothing.
const QString kNewPassword = QStringLiteral("New-pass1");

// Kept as standard strings so vectors of them compare directly with shownAlerts() in EXPECT_EQ,
// and a mismatch prints readable text.
const std::string kWeakAlert = "Would you like to proceed with the password you provided?";
const std::string kSuccessAlert = "Your Velmo password has been successfully changed!";
const std::string kFailureAlert = "An error occurred while changing password.";
const std::string kKeychainAlert = "Your new password could not be backed up in your keyring.";

// Builds on VaultManagerFixture, whose manager, settings, dir, presenter and events members the
// tests use. It adds a real lock manager, an in-memory keychain and the controller under test.
class PasswordChangeTest : public VaultManagerFixture
{
protected:
    void TearDown() override
    {
        // The controller holds a raw pointer to the lock manager, and the lock manager was built
        // over *manager. So the controller goes first, then the lock manager, and only then does
        // the base fixture tear the manager down.
        controller.reset();
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    // The drive vault lives on the stick volume, which openVaults() puts among the monitored
    // volumes.
    QString stickVault() const { return stick() + QStringLiteral("/Stick.vvault"); }

    // The primary vault (with a note) and a drive vault, loaded and unlocked with kPassword; the
    // window shown and active.
    void openVaults()
    {
        withPrimaryVault();
        // The drive vault is created with kPassword and unloaded at once. Both steps must succeed
        // for the assertion to pass.
        VQVault::Ptr drive = VQVault::createVaultAtURL(stickVault(), kPassword, nullptr);
        ASSERT_TRUE(drive && drive->unload());
        // With the stick monitored before restart(), the restarted manager can find the drive
        // vault; loadAllVaults() below then expects exactly two vaults.
        monitoredVolumes = {stick()};
        restart();
        // The lock manager gets a factory of ManualTimer objects, a predicate that always returns
        // true and an event sink that drops its events.
        lockManager = std::make_unique<VQPasswordLockManager>(
            *manager, preferences, [] { return std::make_unique<platform::ManualTimer>(); },
            [] { return true; }, [](const QVariantMap &) {});
        // The manager is unlocked with the current password before the vaults are loaded and the
        // note is added.
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        ASSERT_EQ(manager->vaults().size(), 2);
        ASSERT_NE(manager->notesVault(), nullptr);
        // A committed note gives the notes vault content, so the later check that notes open only
        // with one password has something to decrypt.
        ASSERT_TRUE(manager->notesVault()->addNoteWithTitle(QStringLiteral("A note")));
        ASSERT_TRUE(manager->notesVault()->commit());
        showController();
    }

    // A new controller with its window shown and active.
    void showController()
    {
        // Every service is a raw pointer into this fixture, so the fixture must outlive the
        // controller; TearDown() and expectOnlyPasswordEverywhere() reset the controller first.
        VQPasswordChangeController::Services s;
        s.lockManager = lockManager.get();
        s.settings = &settings;
        s.keychain = &keychain;
        // Each counted event lands in events, which the tests read to see whether a change was
        // recorded.
        s.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        controller = std::make_unique<VQPasswordChangeController>(s);
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kWaitMs));
    }

    PasswordChangeWindow *window() { return controller->window(); }

    static void retype(QLineEdit *field, const QString &text)
    {
        // The field is cleared and then typed key by key, so the controller sees edits as a user
        // would make them. The strength meter and the hiding of error labels both react to these
        // edits.
        field->clear();
        QTest::keyClicks(field, text);
    }

    // All four fields are rewritten, and the hint defaults to empty. A call without a hint
    // therefore leaves the hint field blank, which is what removes a stored hint.
    void fill(const QString &oldPassword, const QString &password, const QString &verify,
              const QString &hint = {})
    {
        retype(window()->oldPasswordTextField(), oldPassword);
        retype(window()->passwordTextField(), password);
        retype(window()->verifyPasswordTextField(), verify);
        retype(window()->hintTextField(), hint);
    }

    // The backup setting on, and the keychain holding the current password.
    void keepBackup()
    {
        // Both the setting and a stored password are needed for a change to rewrite the backup.
        settings.setValue(kVQPrefsBackupToKeychain, true);
        ASSERT_TRUE(VQKeysMaster::backupPasswordToKeychain(keychain, kPassword));
    }

    // The backed-up password, or "<none>".
    std::string keychainPassword()
    {
        QByteArray data;
        const platform::Error error =
            keychain.readPassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, &data);
        return error.isNull() ? data.toStdString() : "<none>";
    }

    std::string hint() const { return settings.stringValue(VQPasswordHintKey).toStdString(); }

    // The messages of the alerts shown (as standard strings, which the test framework prints).
    std::vector<std::string> shownAlerts() const
    {
        std::vector<std::string> messages;
        // The presenter records each alert in the order shown, including alerts answered by a
        // script.
        for (const auto &shown : presenter.shown)
            messages.push_back(shown.alert.messageText.toStdString());
        return messages;
    }

    // The error labels that are shown: "old", "new", "verify".
    std::vector<std::string> shownErrors()
    {
        std::vector<std::string> shown;
        // Labels are checked in field order; isVisible() is only true while the window itself is
        // shown.
        if (window()->oldPasswordWrongLabel()->isVisible())
            shown.push_back("old");
        if (window()->passwordWrongLabel()->isVisible())
            shown.push_back("new");
        if (window()->verifyPasswordWrongLabel()->isVisible())
            shown.push_back("verify");
        return shown;
    }

    // Only `password` opens the vaults and the notes, after a restart of the manager.
    void expectOnlyPasswordEverywhere(const QString &password, const QString &other)
    {
        // Both the controller and the lock manager are dropped before restart(), so the manager
        // reloads from disk. Only what was actually written to disk is then tested.
        controller.reset();
        lockManager.reset();
        restart();
        for (const QString &path : {documentsVault(), stickVault()}) {
            EXPECT_TRUE(opensWith(path, password)) << path.toStdString();
            EXPECT_FALSE(opensWith(path, other)) << path.toStdString();
        }
        EXPECT_TRUE(notesOpenWith(documentsVault(), password));
        EXPECT_FALSE(notesOpenWith(documentsVault(), other));
    }

    // Preferences over the fixture's settings, with an autostart entry inside the temporary
    // directory; it is handed to the lock manager.
    VQPreferences preferences{settings,
                              platform::AutostartEntry(dir.file(QStringLiteral("autostart/velmo.desktop")),
                                                       QStringLiteral("Velmo"), {QStringLiteral("velmo")})};
    platform::FakeKeychain keychain;
    std::unique_ptr<VQPasswordLockManager> lockManager;
    std::unique_ptr<VQPasswordChangeController> controller;
};

TEST_F(PasswordChangeTest, TheFirstFailingCheckShowsItsLabelAndChangesNothing)
{
    openVaults();
    // Each case gives the three passwords typed, the single error label expected and the field
    // that must then have focus.
    struct Case
    {
        const char *name;
        const char *oldPassword;
        const char *password;
        const char *verify;
        const char *error;
        QLineEdit *(PasswordChangeWindow::*focused)() const;
    };
    using W = PasswordChangeWindow;
    // The order of the checks shows in the cases. A wrong old password wins even when the new
    // password is empty and the repetition differs, and an empty new password wins over a
    // differing repetition.
    const Case cases[] = {
        {"empty old password", "", "New-pass1", "New-pass1", "old", &W::oldPasswordTextField},
        {"wrong old password", "wrong horse", "New-pass1", "New-pass1", "old", &W::oldPasswordTextField},
        {"wrong old password before all else", "wrong horse", "", "x", "old", &W::oldPasswordTextField},
        {"empty new password", "correct horse", "", "", "new", &W::passwordTextField},
        {"empty new password before the repetition", "correct horse", "", "x", "new", &W::passwordTextField},
        {"repetition differs", "correct horse", "New-pass1", "New-pass2", "verify",
         &W::verifyPasswordTextField},
        {"repetition differs only in case", "correct horse", "New-pass1", "new-pass1", "verify",
         &W::verifyPasswordTextField},
        // A weak password that does not match is not asked about.
        {"weak and mismatched", "correct horse", "abc", "abd", "verify", &W::verifyPasswordTextField},
    };
    QLineEdit *const fields[] = {window()->oldPasswordTextField(), window()->passwordTextField(),
                                 window()->verifyPasswordTextField(), window()->hintTextField()};
    // Cycles through the four fields with modulo 4: cases 0 and 4 type into the old password
    // field, cases 1 and 5 into the new one, and so on.
    int typedInto = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill(QString::fromUtf8(c.oldPassword), QString::fromUtf8(c.password), QString::fromUtf8(c.verify),
             QStringLiteral("a hint"));
        window()->changeButton()->click();
        EXPECT_EQ(shownErrors(), std::vector<std::string>{c.error});
        EXPECT_TRUE((window()->*c.focused)()->hasFocus());
        EXPECT_TRUE(window()->isVisible());
        EXPECT_EQ(shownAlerts(), std::vector<std::string>{});
        EXPECT_FALSE(settings.contains(VQPasswordHintKey));

        // Typing in any field takes every error label away.
        QTest::keyClicks(fields[typedInto++ % 4], QStringLiteral("x"));
        EXPECT_TRUE(shownErrors().empty());
    }
    // After all eight refused attempts, nothing was counted and the password is still kPassword on
    // disk.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
    expectOnlyPasswordEverywhere(kPassword, kNewPassword);
}

TEST_F(PasswordChangeTest, OnlyAWeakPasswordIsAskedAbout)
{
    openVaults();
    struct Case
    {
        const char *name;
        const char *password;
        QList<int> answers;
        bool asked;
        bool changed;
    };
    // Scripted answers to the weak-password question: the alternate return cancels, Escape
    // dismisses and the default return proceeds. Moderate and strong passwords get no question, so
    // their answer lists stay empty.
    const Case cases[] = {
        {"weak, cancelled", "abcd", {shared::kAlertAlternateReturn}, true, false},
        {"weak, dismissed", "abcd", {testsupport::kEscape}, true, false},
        {"weak, proceed anyway", "abcd", {shared::kAlertDefaultReturn}, true, true},
        {"moderate", "abcd1", {}, false, true},
        {"strong", "Abcd1", {}, false, true},
    };
    // The password changes during the loop, so the old password typed must follow it. After "weak,
    // proceed anyway", current is "abcd", which the moderate case then types as its old password.
    QString current = kPassword;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        presenter.answers = c.answers;
        const QString password = QString::fromUtf8(c.password);
        // A success hides the window, so each case shows it again and waits for it to be active.
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kWaitMs));
        fill(current, password, password);
        window()->changeButton()->click();

        std::vector<std::string> expected;
        if (c.asked)
            expected.push_back(kWeakAlert);
        if (c.changed)
            expected.push_back(kSuccessAlert);
        EXPECT_EQ(shownAlerts(), expected);
        EXPECT_EQ(window()->isVisible(), !c.changed);
        EXPECT_TRUE(shownErrors().empty());
        if (c.changed)
            current = password;
        EXPECT_TRUE(manager->validateDefaultPassword(current));
        // kPassword still validates only until the first case that changes the password.
        EXPECT_EQ(manager->validateDefaultPassword(kPassword), current == kPassword);
    }
}

// A lock while an alert is up drops the controller (the application deletes it from the alert's event
// loop): what follows the alert must not touch it, and a weak password left unconfirmed changes nothing.
TEST_F(PasswordChangeTest, AControllerDroppedWhileAnAlertIsUpIsNotTouchedAfterIt)
{
    struct Case
    {
        const char *name;
        QString password;
        bool changed;
    };
    const Case cases[] = {
        {"dropped while asked about a weak password", QStringLiteral("abcd"), false},
        {"dropped while told of the success", kNewPassword, true},
    };
    openVaults();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case ends with the controller dropped, so the second case needs a new one.
        if (!controller)
            showController();
        presenter.shown.clear();
        events.clear();
        const QString &password = c.password;
        fill(kPassword, password, password);
        // The callback runs while the alert is up and drops the controller, just as a lock would.
        presenter.whileShown = [this] { controller.reset(); };
        // The call goes through a raw pointer taken beforehand, because the unique_ptr is emptied
        // during the call.
        VQPasswordChangeController *changing = controller.get();
        changing->changePassword();
        // Cleared so that no later alert drops anything.
        presenter.whileShown = nullptr;

        EXPECT_EQ(controller, nullptr);
        // The single alert is the weak question in the first case and the success alert in the
        // second.
        EXPECT_EQ(shownAlerts().size(), 1u);
        EXPECT_EQ(manager->validateDefaultPassword(password), c.changed);
        EXPECT_EQ(events.isEmpty(), !c.changed); // the change is still counted
        if (c.changed)
            expectOnlyPasswordEverywhere(password, kPassword);
    }
}

// The primary vault's folder replaced while open: the change is refused, told by the alert of the
// replaced folder, in whose loop the screen locks. The failure's report then waits for the unlock: over
// the gate it would take the Return of the password typed there.
TEST_F(PasswordChangeTest, TheOutcomeOfAChangeALockOvertookIsToldAfterTheUnlock)
{
    openVaults();
    // The folder is moved aside and an empty folder put at its path while the vault is open, which
    // makes the change fail.
    const QString aside = documentsVault() + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(documentsVault(), aside));
    ASSERT_TRUE(QDir().mkdir(documentsVault()));
    fill(kPassword, kNewPassword, kNewPassword);
    // The one scripted answer is that the alert was closed by the lock.
    presenter.answers = {testsupport::kClosedByLock};
    presenter.whileShown = [this] {
        // The callback clears itself before locking, so only the first alert locks the screen.
        presenter.whileShown = nullptr;
        lockManager->setLocked(true);
    };
    controller->changePassword();
    QTest::qWait(100); // alerts handed to the main thread's queue come now, if at all

    const std::string replaced = "The folder of the vault at \"" + documentsVault().toStdString() +
                                 "\" was moved or replaced while it was open.";
    ASSERT_TRUE(lockManager->isLocked());
    EXPECT_EQ(shownAlerts(), std::vector{replaced}) << "the failure must not stand over the gate";

    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    // After the unlock, the held alerts are shown. The expected sequence is the replaced-folder
    // alert twice and then the failure alert.
    VQAlertManager::showAlertsHeldForUnlock();
    EXPECT_EQ(shownAlerts(), (std::vector{replaced, replaced, kFailureAlert}));
    EXPECT_FALSE(VQAlertManager::hasAlertsHeldForUnlock());
    EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
    EXPECT_FALSE(manager->validateDefaultPassword(kNewPassword));

    // Puts the original folder back so that teardown finds the vault as it was created.
    ASSERT_TRUE(QDir().rmdir(documentsVault()));
    ASSERT_TRUE(QDir().rename(aside, documentsVault()));
}

TEST_F(PasswordChangeTest, ASuccessfulChangeReKeysEverythingThenStoresTheHintAndTheBackup)
{
    keepBackup();
    openVaults();
    // Counts the processingChanged signals; a full change is expected to emit it exactly twice and
    // end with processing off.
    QSignalSpy processing(controller.get(), &VQPasswordChangeController::processingChanged);
    fill(kPassword, kNewPassword, kNewPassword, QStringLiteral("the new hint"));
    // Return in the repetition field starts the change just as the button does.
    QTest::keyClick(window()->verifyPasswordTextField(), Qt::Key_Return);

    EXPECT_EQ(shownAlerts(), std::vector{kSuccessAlert});
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(processing.size(), 2);
    EXPECT_FALSE(controller->isProcessing());
    EXPECT_EQ(hint(), "the new hint");
    EXPECT_EQ(keychainPassword(), kNewPassword.toStdString());
    EXPECT_TRUE(settings.boolValue(kVQPrefsBackupToKeychain));
    // QList::value returns an empty map when events is empty, so a missing event fails the checks
    // below instead of crashing.
    const QVariantMap event = events.value(events.size() - 1);
    EXPECT_EQ(event.value(kQXAnalyticsEventCategoryKey), QStringLiteral("Preferences"));
    EXPECT_EQ(event.value(kQXAnalyticsEventActionKey), QStringLiteral("Change Password"));
    // A successful change is counted under "Preferences", "Change Password", with the value 1 and
    // no label.
    EXPECT_EQ(event.value(kQXAnalyticsEventValueKey), 1);
    EXPECT_FALSE(event.contains(kQXAnalyticsEventLabelKey));
    EXPECT_TRUE(manager->validateDefaultPassword(kNewPassword));
    expectOnlyPasswordEverywhere(kNewPassword, kPassword);
}

// Escape closes the window without changing anything, from whichever field has the keys, and leaves
// nothing typed in the fields.
TEST_F(PasswordChangeTest, EscapeClosesTheWindowWithoutChangingAnything)
{
    keepBackup();
    openVaults();
    settings.setValue(VQPasswordHintKey, QStringLiteral("the old hint"));
    using W = PasswordChangeWindow;
    // Each field in turn holds the focus when Escape is pressed, each time in a fresh controller
    // with all four fields filled.
    for (QLineEdit *(W::*field)() const :
         {&W::oldPasswordTextField, &W::passwordTextField, &W::verifyPasswordTextField, &W::hintTextField}) {
        showController();
        fill(kPassword, kNewPassword, kNewPassword, QStringLiteral("the new hint"));
        (window()->*field)()->setFocus();
        QTest::keyClick((window()->*field)(), Qt::Key_Escape);
        EXPECT_FALSE(window()->isVisible());
        // The hint field is not in this check; only the three password fields must be emptied.
        for (QLineEdit *typed : {window()->oldPasswordTextField(), window()->passwordTextField(),
                                 window()->verifyPasswordTextField()})
            EXPECT_TRUE(typed->text().isEmpty());
    }
    EXPECT_EQ(shownAlerts(), std::vector<std::string>{});
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(hint(), "the old hint");
    EXPECT_EQ(keychainPassword(), kPassword.toStdString());
    expectOnlyPasswordEverywhere(kPassword, kNewPassword);
}

TEST_F(PasswordChangeTest, AnEmptyHintRemovesTheHintAndNoBackupLeavesTheKeychainAlone)
{
    // A backup exists but the backup setting is never turned on, unlike keepBackup(). The change
    // must then make no keychain call at all.
    ASSERT_TRUE(VQKeysMaster::backupPasswordToKeychain(keychain, kPassword));
    settings.setValue(VQPasswordHintKey, QStringLiteral("the old hint"));
    openVaults();
    // Counted after openVaults(), so only calls made during the change are compared.
    const int keychainCalls = keychain.callCount();
    fill(kPassword, kNewPassword, kNewPassword);
    window()->changeButton()->click();

    EXPECT_EQ(shownAlerts(), std::vector{kSuccessAlert});
    EXPECT_FALSE(settings.contains(VQPasswordHintKey));
    EXPECT_EQ(keychain.callCount(), keychainCalls);
    EXPECT_EQ(keychainPassword(), kPassword.toStdString());
    EXPECT_TRUE(manager->validateDefaultPassword(kNewPassword));
}

TEST_F(PasswordChangeTest, ABackupThatCannotBeWrittenIsReportedAndTurnedOff)
{
    keepBackup();
    openVaults();
    // From here on, the in-memory keychain fails its calls.
    keychain.setFailure(7);
    fill(kPassword, kNewPassword, kNewPassword, QStringLiteral("the new hint"));
    window()->changeButton()->click();

    // The password change itself succeeds, and its success alert comes first. Only then is the
    // failed backup reported and the backup setting switched off.
    EXPECT_EQ(shownAlerts(), (std::vector{kSuccessAlert, kKeychainAlert}));
    EXPECT_FALSE(settings.boolValue(kVQPrefsBackupToKeychain));
    EXPECT_EQ(hint(), "the new hint");
    EXPECT_TRUE(manager->validateDefaultPassword(kNewPassword));
}

TEST_F(PasswordChangeTest, TheMeterScoresTheNewPasswordAsItIsTyped)
{
    openVaults();
    struct Case
    {
        const char *typed;
        VQPasswordStrengthChecker::Strength strength;
        const char *title;
        QColor colour;
    };
    using S = VQPasswordStrengthChecker;
    const QColor red = QColor::fromRgbF(0.8f, 0.0f, 0.01f);
    const QColor orange = QColor::fromRgbF(0.96f, 0.65f, 0.14f);
    const QColor green = QColor::fromRgbF(0.45f, 0.65f, 0.0f);
    // The last case, "abcd" after the strong "aBc1", drops back to Weak. This shows the score is
    // recomputed on each edit rather than kept at its highest.
    const Case cases[] = {
        {"abc", S::Weak, "Weak", red},
        {"abc1", S::Moderate, "Moderate", orange},
        {"aBc1", S::Strong, "Strong", green},
        {"abcd", S::Weak, "Weak", red},
    };
    QLabel *label = window()->strengthTextField();
    EXPECT_FALSE(label->isVisible());
    // Before anything is typed, the label is hidden and the score is 0.
    EXPECT_EQ(controller->passwordStrength(), 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        retype(window()->passwordTextField(), QString::fromUtf8(c.typed));
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text().toStdString(), c.title);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(controller->passwordStrength(), uint(c.strength));
    }

    // Emptied, the label goes and the last score stays; the other fields are not scored.
    retype(window()->passwordTextField(), QStringLiteral("aBc1"));
    // Clearing the field hides the label but does not rescore, so the last score, Strong, remains.
    window()->passwordTextField()->clear();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(controller->passwordStrength(), uint(S::Strong));
    // Typing into the other fields leaves the score at Strong.
    retype(window()->verifyPasswordTextField(), QStringLiteral("abc"));
    retype(window()->oldPasswordTextField(), QStringLiteral("abc"));
    EXPECT_EQ(controller->passwordStrength(), uint(S::Strong));

    // Shown again, the window starts empty.
    fill(QStringLiteral("o"), QStringLiteral("abc1"), QStringLiteral("v"), QStringLiteral("h"));
    window()->changeButton()->click();
    ASSERT_FALSE(shownErrors().empty());
    controller->showWindow();
    for (QLineEdit *field : {window()->oldPasswordTextField(), window()->passwordTextField(),
                             window()->verifyPasswordTextField(), window()->hintTextField()})
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(shownErrors().empty());
    EXPECT_FALSE(label->isVisible());
}

void runChild(const char *name)
{
    // Runs the named disabled test in a child with its own mount namespace. An empty result means
    // it passed; a "skip: " prefix means the environment cannot provide the namespace; any other
    // text is the failure to report.
    const QString result = testsupport::runTestInOwnMountNamespace(
        QStringLiteral("PasswordChangeVolumeTest.DISABLED_") + QString::fromLatin1(name), {});
    // GTEST_SKIP returns from runChild, so the expectation below is not reached.
    if (result.startsWith(QStringLiteral("skip: ")))
        GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << result.toStdString();
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
}

// The child's name carries the DISABLED_ prefix, so the test runner does not run it on its own;
// this parent test runs it through runChild().
TEST(PasswordChangeWindowTest, NotesThatCannotBeReKeyedLeaveTheOldPasswordHintAndBackup)
{
    runChild("NotesFail");
}

// The home is a small volume of its own (in the child's mount namespace).
class PasswordChangeVolumeTest : public PasswordChangeTest
{
protected:
    void SetUp() override
    {
        PasswordChangeTest::SetUp();
        const QString home = dir.file(QStringLiteral("home"));
        // A 32 MiB tmpfs is mounted over home, and the test is skipped if that fails. The mount
        // hides whatever home held before, so Documents is created again inside it.
        if (::mount("velmo-test", QFile::encodeName(home).constData(), "tmpfs", 0, "size=32m") != 0)
            GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Documents"))));
    }
};

TEST_F(PasswordChangeVolumeTest, DISABLED_NotesFail)
{
    // Returns at once if SetUp() skipped, since nothing was mounted.
    if (IsSkipped())
        return;
    keepBackup();
    settings.setValue(VQPasswordHintKey, QStringLiteral("the old hint"));
    openVaults();
    // Notes large enough that re-keying them needs far more room than the vaults' new key files.
    QString body;
    // One body of 40000 numbers, reused for each of the six notes.
    for (int i = 0; i < 40000; ++i)
        body += QString::number(i * 7919) + QLatin1Char(' ');
    for (int i = 0; i < 6; ++i) {
        const std::shared_ptr<VQNote> note =
            manager->notesVault()->addNoteWithTitle(QStringLiteral("Note %1").arg(i));
        ASSERT_TRUE(note);
        auto *document = new QTextDocument;
        document->setPlainText(body);
        note->setContent(document);
        note->save();
    }
    ASSERT_TRUE(manager->notesVault()->commit());
    const QString home = dir.file(QStringLiteral("home"));
    QFile filler(home + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray chunk(65536, 'f');
    // Writes 64 KiB chunks until at most 512 KiB is free or a write comes up short. An unknown
    // free space counts as zero, which ends the loop. Flushing after each chunk makes the
    // free-space reading follow what was written.
    while (platform::freeSpaceForPath(home).value_or(0) > 512 * 1024 && filler.write(chunk) == chunk.size())
        filler.flush();
    filler.close();

    // Captures the log so the test can check which step of the re-keying failed.
    testsupport::LogCapture log;
    fill(kPassword, kNewPassword, kNewPassword, QStringLiteral("the new hint"));
    window()->changeButton()->click();
    // Removing the filler gives the volume its room back before the checks, which restart the
    // manager and open the vaults again.
    ASSERT_TRUE(filler.remove());

    // Only the failure alert is shown and the window is closed. The hint, the backup setting, the
    // keychain and the event count all stay as they were before the attempt.
    EXPECT_EQ(shownAlerts(), std::vector{kFailureAlert});
    EXPECT_TRUE(log.contains(QStringLiteral("Error creating vault.")));
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(hint(), "the old hint");
    EXPECT_TRUE(settings.boolValue(kVQPrefsBackupToKeychain));
    EXPECT_EQ(keychainPassword(), kPassword.toStdString());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
    EXPECT_FALSE(manager->validateDefaultPassword(kNewPassword));
    expectOnlyPasswordEverywhere(kPassword, kNewPassword);
}

} // namespace
