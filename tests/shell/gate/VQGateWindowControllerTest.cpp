#include "shell/gate/VQGateWindowController.h"

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "engine/lock/VQPasswordAuthority.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "platform/Settings.h"
#include "platform/autostart/AutostartEntry.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 30000;

class FakeAuthority : public VQPasswordAuthority
{
public:
    bool validateDefaultPassword(const QString &password) override
    {
        checked.append(password);
        if (duringCheck)
            duringCheck();
        return password == QStringLiteral("right");
    }
    bool createDefaultVaultAtURL(const QString &, const QString &, platform::Error *) override
    {
        return false;
    }
    bool createDefaultVaultInPlace(const engine::VaultPlace &, const QString &, const QString &,
                                   platform::Error *) override
    {
        return false;
    }
    bool changePassphraseTo(const QString &) override { return false; }
    void forgetPassword() override {}

    QStringList checked;
    // What the gate shows while the password is checked (the key's derivation takes a moment).
    std::function<void()> duringCheck;
};

// What the gate did, in order: analytics hits ("view Passcode", "Workflow/Passcode/Wrong Password")
// and the steps of the application's unlock handling.
using Trail = QStringList;

class GateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.conf")));
        // Hits are recorded only with a service; the user has not decided yet, so they are held back.
        settings->setValue(QXAnalyticsTracker::kEndpointKey, QStringLiteral("https://collect.example"));
        settings->setValue(QXAnalyticsTracker::kPropertyIDKey, QStringLiteral("UA-1-1"));
        QXAnalyticsTracker::Options options;
        options.observeFullScreen = false;
        tracker = std::make_unique<QXAnalyticsTracker>(*settings, options);
        QObject::connect(tracker.get(), &QXAnalyticsTracker::debugEvent, [this](const QVariantMap &hit) {
            if (hit.value(kQXAnalyticsHitTypeKey).toString() == QLatin1String("appview"))
                trail.append(QStringLiteral("view ") +
                             hit.value(kQXAnalyticsContentDescriptionKey).toString());
            else
                trail.append(QStringList{hit.value(kQXAnalyticsEventCategoryKey).toString(),
                                         hit.value(kQXAnalyticsEventActionKey).toString(),
                                         hit.value(kQXAnalyticsEventLabelKey).toString(),
                                         hit.value(kQXAnalyticsEventValueKey).toString()}
                                 .join(QLatin1Char('/')));
        });
        preferences = std::make_unique<VQPreferences>(
            *settings, platform::AutostartEntry(dir.file(QStringLiteral("autostart/velmo.desktop")),
                                                QStringLiteral("Velmo"), {QStringLiteral("velmo")}));
        lockManager = std::make_unique<VQPasswordLockManager>(
            authority, *preferences, [] { return std::make_unique<platform::ManualTimer>(); },
            [] { return true; }, [](const QVariantMap &) {});
    }

    void TearDown() override { delete gate.data(); }

    VQGateWindowController &makeGate()
    {
        delete gate.data();
        timers.clear();
        VQGateWindowController::Services services{lockManager.get(), settings.get(), tracker.get(), [this] {
                                                      auto timer = std::make_unique<platform::ManualTimer>();
                                                      timers.push_back(timer.get());
                                                      return timer;
                                                  }};
        // Unset: Qt's own answer (every window of the test is this program's).
        services.programHasKeyboard = [this] {
            return programHasKeyboard.value_or(QGuiApplication::focusWindow() != nullptr);
        };
        gate = new VQGateWindowController(services);
        return *gate;
    }

    VQGateWindowController &showGate()
    {
        makeGate().showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(gate->window(), kWaitMs));
        return *gate;
    }

    // The running timer of the given interval (the gate's delayed steps); null when there is none.
    platform::ManualTimer *runningTimer(std::chrono::milliseconds interval) const
    {
        for (platform::ManualTimer *timer : timers)
            if (timer->isActive() && timer->interval() == interval)
                return timer;
        return nullptr;
    }

    // Replaces the field's text as the user would, key by key.
    void retype(const QString &text)
    {
        gate->passwordField()->clear();
        QTest::keyClicks(gate->passwordField(), text);
    }

    testsupport::TempDir dir;
    std::optional<bool> programHasKeyboard;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<QXAnalyticsTracker> tracker;
    std::unique_ptr<VQPreferences> preferences;
    FakeAuthority authority;
    std::unique_ptr<VQPasswordLockManager> lockManager;
    QPointer<VQGateWindowController> gate;
    std::vector<platform::ManualTimer *> timers;
    Trail trail;

    // The popover shown now lies inside the screen's available area, over neither the field it explains nor
    // the Unlock button the user needs next (22 points under the field: the popover opens above the field).
    void expectPopoverClearOfTheFieldAndTheButton()
    {
        QWidget *popover = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits("GatePopover"))
                popover = top;
        }
        ASSERT_TRUE(popover);
        const QRect frame = popover->geometry();
        const auto global = [](QWidget *widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        EXPECT_FALSE(frame.intersects(global(gate->passwordField())));
        EXPECT_FALSE(frame.intersects(global(gate->unlockButton())));
        EXPECT_TRUE(popover->screen()->availableGeometry().contains(frame));
    }
};

TEST_F(GateTest, WindowIsTitledAndFocusesTheField)
{
    showGate();
    EXPECT_EQ(gate->window()->windowTitle(), QStringLiteral("Velmo"));
    EXPECT_EQ(gate->window()->objectName(), QStringLiteral("gateWindow"));
    EXPECT_TRUE(gate->passwordField()->hasFocus());
    EXPECT_EQ(gate->passwordField()->echoMode(), QLineEdit::Password);

    // The field takes the focus back once more after 0.2 seconds.
    gate->unlockButton()->setFocusPolicy(Qt::StrongFocus);
    gate->makePasswordFieldKey();
    gate->unlockButton()->setFocus();
    platform::ManualTimer *refocus = runningTimer(200ms);
    ASSERT_NE(refocus, nullptr);
    refocus->fire();
    EXPECT_TRUE(gate->passwordField()->hasFocus());
}

// The gate a lock brings asks for the keyboard, and once more a second later when another window has
// it then (a window manager's late focus fallback); once only: what the user activates later keeps it.
TEST_F(GateTest, TheGateOfALockAsksForTheKeyboardOnceMoreWhenAnotherWindowTookIt)
{
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));

    makeGate().orderFront();
    gate->takeKeyboard();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate->window(), kWaitMs));
    EXPECT_TRUE(gate->passwordField()->hasFocus());

    // The focus goes to another program (no window of this one has it: told by the stand-in, as an
    // offscreen window of the test is always this program's): asked for once more.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));
    programHasKeyboard = false;
    platform::ManualTimer *settle = runningTimer(1000ms);
    ASSERT_NE(settle, nullptr);
    settle->fire();
    EXPECT_TRUE(QTest::qWaitForWindowActive(gate->window(), kWaitMs));
    EXPECT_TRUE(gate->passwordField()->hasFocus());

    // A later steal is not fought.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kWaitMs));
    EXPECT_EQ(runningTimer(1000ms), nullptr);
}

// A window of the program the user opens in the first moment after the lock (the tray panel, to unlock
// there) keeps the keyboard: the gate asks again only when the program has lost it.
TEST_F(GateTest, TheGateOfALockLeavesTheKeyboardToAWindowOfTheProgramOpenedMeanwhile)
{
    makeGate().orderFront();
    gate->takeKeyboard();
    ASSERT_TRUE(QTest::qWaitForWindowActive(gate->window(), kWaitMs));

    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Panel"));
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, kWaitMs));
    platform::ManualTimer *settle = runningTimer(1000ms);
    ASSERT_NE(settle, nullptr);
    settle->fire();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.isActiveWindow());
    EXPECT_FALSE(gate->window()->isActiveWindow());
}

// Which popover a wrong password brings: the hint with the 3rd, the keychain popover (when the password
// is backed up) or else the hint with the 6th, and the count starts over.
TEST_F(GateTest, WrongPasswordsBringTheHintAndTheKeychainPopover)
{
    enum Shown { None, Hint, Keychain };
    struct Case
    {
        const char *name;
        bool hint;
        bool backup;
        std::vector<Shown> shown; // after wrong passwords 1, 2, 3, ...
    };
    const std::vector<Case> cases = {
        {"no hint, no backup", false, false, {None, None, None, None, None, None, None, None, None}},
        {"hint", true, false, {None, None, Hint, None, None, Hint, None, None, Hint, None, None, Hint}},
        {"hint and backup",
         true,
         true,
         {None, None, Hint, None, None, Keychain, None, None, Hint, None, None, Keychain}},
        {"backup only",
         false,
         true,
         {None, None, None, None, None, Keychain, None, None, None, None, None, Keychain}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove(VQPasswordHintKey);
        if (c.hint)
            settings->setValue(VQPasswordHintKey, QStringLiteral("the cat"));
        settings->setValue(kVQPrefsBackupToKeychain, c.backup);
        showGate();
        for (size_t i = 0; i < c.shown.size(); ++i) {
            SCOPED_TRACE(i + 1);
            retype(QStringLiteral("wrong"));
            EXPECT_FALSE(gate->passwordField()->passwordIsWrong());
            gate->openGate();
            EXPECT_TRUE(gate->passwordField()->passwordIsWrong());
            EXPECT_TRUE(gate->isShaking());
            EXPECT_EQ(gate->numberOfWrongAttempts(), (i + 1) % 6);
            EXPECT_EQ(gate->isHintPopoverShown(), c.shown[i] == Hint);
            EXPECT_EQ(gate->isKeychainPopoverShown(), c.shown[i] == Keychain);
            // The popover leaves the field focused, so the user types on.
            EXPECT_TRUE(gate->passwordField()->hasFocus());
            if (c.shown[i] != None)
                expectPopoverClearOfTheFieldAndTheButton();
        }
    }
}

TEST_F(GateTest, EmptyPasswordMarksAndShakesWithoutCounting)
{
    showGate();
    retype(QStringLiteral("wrong"));
    gate->openGate();
    gate->passwordField()->clear();
    gate->openGate();
    EXPECT_TRUE(gate->passwordField()->passwordIsWrong());
    EXPECT_TRUE(gate->isShaking());
    EXPECT_EQ(gate->numberOfWrongAttempts(), 1u);
    EXPECT_EQ(authority.checked, QStringList{QStringLiteral("wrong")});
    EXPECT_EQ(trail,
              (Trail{QStringLiteral("view Passcode"), QStringLiteral("Workflow/Passcode/Wrong Password/1"),
                     QStringLiteral("Workflow/Passcode/Wrong Password/1")}));
    // The shake ends with the field back in its place.
    const QPoint home = gate->passwordField()->parentWidget()->pos();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gate->isShaking(); }, kWaitMs));
    EXPECT_EQ(gate->passwordField()->parentWidget()->pos().y(), home.y());
}

// The buttons follow the text, the mark goes, and the dial turns once per change (its direction flips).
TEST_F(GateTest, TypingClearsTheMarkAndTurnsTheDialOncePerChange)
{
    settings->setValue(VQPasswordHintKey, QStringLiteral("the cat"));
    showGate();
    VQPasswordTextField *field = gate->passwordField();
    EXPECT_TRUE(gate->hintButton()->isVisibleTo(gate->window()));
    gate->openGate();
    ASSERT_TRUE(field->passwordIsWrong());

    struct Step
    {
        const char *name;
        std::function<void()> edit;
        bool hintButton;
        bool unlockButton;
    };
    const std::vector<Step> steps = {
        {"first letter", [&] { QTest::keyClick(field, Qt::Key_A); }, false, true},
        {"second letter", [&] { QTest::keyClick(field, Qt::Key_B); }, false, true},
        {"one deleted", [&] { QTest::keyClick(field, Qt::Key_Backspace); }, false, true},
        {"all deleted", [&] { QTest::keyClick(field, Qt::Key_Backspace); }, true, false},
        {"pasted word", [&] { field->insert(QStringLiteral("pasted")); }, false, true},
    };
    double sign = gate->spinnerView()->currentAngleSign();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        field->setPasswordIsWrong(true);
        step.edit();
        EXPECT_FALSE(field->passwordIsWrong());
        EXPECT_EQ(gate->spinnerView()->currentAngleSign(), -sign);
        sign = -sign;
        EXPECT_EQ(gate->hintButton()->isVisibleTo(gate->window()), step.hintButton);
        EXPECT_EQ(gate->unlockButton()->isVisibleTo(gate->window()), step.unlockButton);
    }
}

TEST_F(GateTest, HintButtonFollowsTheStoredHint)
{
    struct Case
    {
        const char *name;
        QVariant hint;
        bool button;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"no hint", QVariant(), false, false},
        {"empty hint", QStringLiteral(""), true, false},
        {"hint", QStringLiteral("the cat"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove(VQPasswordHintKey);
        if (c.hint.isValid())
            settings->setValue(VQPasswordHintKey, c.hint);
        showGate();
        trail.clear();
        EXPECT_EQ(gate->isHintPresented(), c.button);
        EXPECT_EQ(gate->hintButton()->isVisibleTo(gate->window()), c.button);
        if (!c.button)
            continue;
        gate->hintButton()->click();
        EXPECT_EQ(gate->isHintPopoverShown(), c.opens);
        if (c.opens) {
            EXPECT_EQ(gate->shownHint(), QStringLiteral("the cat"));
            EXPECT_TRUE(gate->passwordField()->hasFocus());
            EXPECT_EQ(trail,
                      (Trail{QStringLiteral("view Passcode"), QStringLiteral("Workflow/Passcode/Hint/1")}));
            // Typing goes on in the field and closes the popover.
            QTest::keyClick(gate->passwordField(), Qt::Key_X);
            EXPECT_EQ(gate->passwordField()->text(), QStringLiteral("x"));
            EXPECT_FALSE(gate->isHintPopoverShown());
        } else {
            EXPECT_TRUE(trail.isEmpty());
        }
    }
}

// A rejected password is selected and marked in red: the next key replaces it.
TEST_F(GateTest, WrongPasswordIsSelectedSoTheNextTryReplacesIt)
{
    showGate();
    VQPasswordTextField *field = gate->passwordField();
    retype(QStringLiteral("wrong"));
    gate->openGate();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectedText(), QStringLiteral("wrong"));
    EXPECT_EQ(field->frameStrokeColor(), QColor::fromRgbF(1, 0.45f, 0.45f));
    QTest::keyClicks(field, QStringLiteral("ri"));
    EXPECT_EQ(field->text(), QStringLiteral("ri"));
    EXPECT_FALSE(field->passwordIsWrong());
}

// Tab reaches the hint button, which shows the focus and opens the hint on Space and Return; Escape
// closes the hint and the keychain popover, and the field keeps the typing.
TEST_F(GateTest, HintButtonAndPopoversByKeyboard)
{
    settings->setValue(VQPasswordHintKey, QStringLiteral("the cat"));
    showGate();
    VQPasswordTextField *field = gate->passwordField();
    QAbstractButton *hint = gate->hintButton();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(hint->hasFocus());
    testsupport::expectShowsFocus(hint, "hint button");

    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        hint->setFocus(Qt::TabFocusReason);
        QTest::keyClick(hint, key);
        ASSERT_TRUE(gate->isHintPopoverShown());
        // The hint hands the focus back to the field; Escape there closes it.
        EXPECT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(gate->isHintPopoverShown());
    }

    gate->showKeychainPopover();
    ASSERT_TRUE(gate->isKeychainPopoverShown());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(gate->isKeychainPopoverShown());
    EXPECT_TRUE(gate->window()->isVisible()) << "Escape closes the popover, never the gate";
}

// Every button the gate shows is in the Tab chain with the field: the hint button while the field is
// empty, the unlock button once it holds text, which shows the focus and tries the password on Return.
TEST_F(GateTest, TabGoesRoundTheFieldAndTheButtonShown)
{
    settings->setValue(VQPasswordHintKey, QStringLiteral("the cat"));
    showGate();
    VQPasswordTextField *field = gate->passwordField();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(gate->hintButton()->hasFocus());
    // Round to the field again, the hidden unlock button passed over.
    const auto tabsBackToTheField = [&] {
        for (int i = 0; i < 3 && !field->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return field->hasFocus();
    };
    EXPECT_TRUE(tabsBackToTheField());

    QTest::keyClicks(field, QStringLiteral("wrong"));
    ASSERT_TRUE(gate->hintButton()->isHidden());
    QAbstractButton *unlock = gate->unlockButton();
    ASSERT_TRUE(unlock->isVisible());
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(unlock->hasFocus());
    testsupport::expectShowsFocus(unlock, "unlock button");
    QTest::keyClick(unlock, Qt::Key_Return);
    EXPECT_EQ(gate->numberOfWrongAttempts(), 1u);
    EXPECT_TRUE(field->passwordIsWrong());
    EXPECT_TRUE(tabsBackToTheField());
}

// After any refused try the field has the focus, whatever pressed Unlock: Return or Space on the focused
// button, with the field empty (as the gate opens, the button shown) or holding a wrong password. The
// field is marked, and what the user types next goes into it.
TEST_F(GateTest, ARefusedTryLeavesTheFocusInTheField)
{
    struct Case
    {
        const char *name;
        QString typed;
        Qt::Key key;
    };
    const Case cases[] = {{"an empty field, Return", QString(), Qt::Key_Return},
                          {"an empty field, Space", QString(), Qt::Key_Space},
                          {"a wrong password, Return", QStringLiteral("wrong"), Qt::Key_Return},
                          {"a wrong password, Enter", QStringLiteral("wrong"), Qt::Key_Enter},
                          {"a wrong password, Space", QStringLiteral("wrong"), Qt::Key_Space}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showGate();
        VQPasswordTextField *field = gate->passwordField();
        QAbstractButton *unlock = gate->unlockButton();
        retype(c.typed);
        ASSERT_TRUE(unlock->isVisible());
        QTest::keyClick(field, Qt::Key_Tab);
        ASSERT_TRUE(unlock->hasFocus());

        QTest::keyClick(unlock, c.key);
        EXPECT_TRUE(field->passwordIsWrong());
        EXPECT_TRUE(field->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("next"));
        EXPECT_EQ(field->text(), QStringLiteral("next"));
    }
}

TEST_F(GateTest, PopoverClosesOnAClickElsewhere)
{
    settings->setValue(VQPasswordHintKey, QStringLiteral("the cat"));
    showGate();
    gate->showHint(true);
    ASSERT_TRUE(gate->isHintPopoverShown());
    QTest::mouseClick(gate->spinnerView(), Qt::LeftButton);
    EXPECT_FALSE(gate->isHintPopoverShown());
}

// The unlock handling closes the gate and lets it go while openGate() runs; the analytics still follow.
TEST_F(GateTest, CorrectPasswordUnlocksAndSurvivesBeingLetGo)
{
    showGate();
    QObject::connect(lockManager.get(), &VQPasswordLockManager::didUnlock, [this] {
        trail.append(QStringLiteral("unlocked"));
        gate->close();
        gate->deleteLater();
    });
    retype(QStringLiteral("right"));
    gate->openGate();
    EXPECT_FALSE(lockManager->isLocked());
    ASSERT_FALSE(gate.isNull());
    EXPECT_FALSE(gate->window()->isVisible());
    EXPECT_EQ(trail, (Trail{QStringLiteral("unlocked"), QStringLiteral("view Passcode"),
                            QStringLiteral("Workflow/Passcode/Correct Password/1"),
                            QStringLiteral("Workflow/Unlocked/Lock Screen/1")}));
    EXPECT_EQ(tracker->contentDescription(), QStringLiteral("Passcode"));
    EXPECT_EQ(tracker->heldBackCount(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gate.isNull());
}

// A password that opened the gate, or one typed into a gate that goes, does not stay in its field.
TEST_F(GateTest, ThePasswordLeavesTheFieldWhenItOpensTheGateOrTheGateGoes)
{
    showGate();
    retype(QStringLiteral("right"));
    gate->openGate();
    ASSERT_FALSE(lockManager->isLocked());
    EXPECT_TRUE(gate->passwordField()->text().isEmpty());

    lockManager->setLocked(true);
    showGate();
    retype(QStringLiteral("half typed"));
    gate->close();
    EXPECT_TRUE(gate->passwordField()->text().isEmpty());

    // A wrong one stays, marked, for the user to correct.
    showGate();
    retype(QStringLiteral("wrong"));
    gate->openGate();
    EXPECT_EQ(gate->passwordField()->text(), QStringLiteral("wrong"));
}

TEST_F(GateTest, RemembersItsCentre)
{
    showGate();
    const QSize size = gate->window()->size();
    gate->window()->move(123, 77);
    const QString expected = QStringLiteral("{{%1, %2}, {0, 0}}")
                                 .arg(123 + (size.width() + 1) / 2)
                                 .arg(77 + (size.height() + 1) / 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return settings->stringValue(kVQGateWindowCenterPositionKey) == expected; }, kWaitMs));
    EXPECT_EQ(settings->stringValue(kVQGateWindowCenterPositionKey), expected);

    makeGate();
    EXPECT_EQ(gate->window()->pos(), QPoint(123, 77));

    // The main window writes the same value; what is not a point leaves the window centred, and so does a
    // centre the whole window does not fit around on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QPoint centred((screen.width() - size.width() + 1) / 2, (screen.height() - size.height() + 1) / 2);
    const QPoint half((size.width() + 1) / 2, (size.height() + 1) / 2);
    const auto at = [](QPoint center) {
        return QStringLiteral("{{%1, %2}, {0, 0}}").arg(center.x()).arg(center.y());
    };
    ASSERT_GT(area.width(), size.width() + 2);
    ASSERT_GT(area.height(), size.height() + 2);
    const std::vector<std::pair<QVariant, QPoint>> cases = {
        {QStringLiteral("{{%1.5, %2}, {0, 0}}").arg(area.center().x() - 1).arg(area.center().y()),
         area.center() - half},
        // Just fitting in a corner, and one pixel beyond it.
        {at(area.topLeft() + half), area.topLeft()},
        {at(area.topLeft() + half - QPoint(1, 0)), centred},
        {at(area.topLeft() + half - QPoint(0, 1)), centred},
        // Remembered on a larger screen: its bottom-right corner lies off this one.
        {at(area.bottomRight() - QPoint(10, 10)), centred},
        {QStringLiteral("{{-50, 20}, {0, 0}}"), centred},
        {QStringLiteral("somewhere"), centred},
        {QVariant(), centred},
        // On no screen (a monitor unplugged since): centred where it can be seen.
        {QStringLiteral("{{100000, 100000}, {0, 0}}"), centred},
        {QStringLiteral("{{-5000, 20}, {0, 0}}"), centred},
    };
    for (const auto &[stored, origin] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        settings->remove(kVQGateWindowCenterPositionKey);
        if (stored.isValid())
            settings->setValue(kVQGateWindowCenterPositionKey, stored);
        EXPECT_EQ(makeGate().window()->pos(), origin);
    }
}

TEST_F(GateTest, LoadingHidesTheButtonAndStartsTheIndicatorLater)
{
    showGate();
    retype(QStringLiteral("x"));
    gate->setVaultIsLoading(true);
    EXPECT_FALSE(gate->unlockButton()->isVisibleTo(gate->window()));
    EXPECT_FALSE(gate->isIndicatorAnimating());
    platform::ManualTimer *start = runningTimer(2000ms);
    ASSERT_NE(start, nullptr);
    start->fire();
    EXPECT_TRUE(gate->isIndicatorAnimating());

    gate->setVaultIsLoading(false);
    EXPECT_TRUE(gate->unlockButton()->isVisibleTo(gate->window()));
    EXPECT_FALSE(gate->isIndicatorAnimating());

    // Loading that ends within the 2 seconds never shows the indicator.
    gate->setVaultIsLoading(true);
    gate->setVaultIsLoading(false);
    if (platform::ManualTimer *late = runningTimer(2000ms))
        late->fire();
    EXPECT_FALSE(gate->isIndicatorAnimating());
    EXPECT_TRUE(gate->unlockButton()->isVisibleTo(gate->window()));
}

// The Return is answered before the password's check, which takes a moment (the key's derivation, the
// index's opening), and before the event loop turns again: the field stands disabled and "Unlocking…"
// takes the button's place, with no timer fired. A right password keeps it while the vaults load (the
// application's unlock handling starts the load, as it does; the indicator joins it after its 2
// seconds, the time a load takes that ends unseen), and a load that ends gives the field back with the
// keyboard; a wrong one gives the field back at once, its text selected for the next try.
TEST_F(GateTest, TheReturnIsAnsweredAtOnceAndTheSignStaysWhileTheVaultsLoad)
{
    settings->setValue(VQPasswordHintKey, QStringLiteral("the cat"));
    showGate();
    const QLabel *opening = gate->window()->findChild<QLabel *>(QStringLiteral("openingLabel"));
    ASSERT_TRUE(opening) << "the gate has no opening text";
    const auto openingShown = [&] {
        return opening->isVisibleTo(gate->window()) && !gate->passwordField()->isEnabled() &&
               !gate->unlockButton()->isVisibleTo(gate->window()) &&
               !gate->hintButton()->isVisibleTo(gate->window());
    };
    EXPECT_FALSE(openingShown());
    std::optional<bool> shownDuringCheck;
    authority.duringCheck = [&] { shownDuringCheck = openingShown(); };
    QObject::connect(lockManager.get(), &VQPasswordLockManager::didUnlock,
                     [this] { gate->setVaultIsLoading(true); });

    retype(QStringLiteral("wrong"));
    QTest::keyClick(gate->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(shownDuringCheck.has_value());
    EXPECT_TRUE(*shownDuringCheck) << "nothing showed that the wrong password was being checked";
    EXPECT_FALSE(openingShown());
    EXPECT_TRUE(gate->passwordField()->isEnabled());
    EXPECT_TRUE(gate->passwordField()->hasFocus());
    EXPECT_TRUE(gate->unlockButton()->isVisibleTo(gate->window()));
    EXPECT_EQ(gate->passwordField()->selectedText(), QStringLiteral("wrong"));

    shownDuringCheck.reset();
    retype(QStringLiteral("right"));
    QTest::keyClick(gate->passwordField(), Qt::Key_Return);
    ASSERT_FALSE(lockManager->isLocked());
    ASSERT_TRUE(shownDuringCheck.has_value());
    EXPECT_TRUE(*shownDuringCheck) << "nothing showed that the right password was being checked";
    EXPECT_TRUE(openingShown());
    EXPECT_FALSE(gate->isIndicatorAnimating());
    // What the window draws next shows it.
    EXPECT_EQ(opening->text(), QStringLiteral("Unlocking…"));
    EXPECT_TRUE(gate->window()->rect().contains(opening->geometry()));

    platform::ManualTimer *start = runningTimer(2000ms);
    ASSERT_NE(start, nullptr);
    start->fire();
    EXPECT_TRUE(gate->isIndicatorAnimating());
    EXPECT_TRUE(openingShown());
    const QProgressBar *indicator = gate->window()->findChild<QProgressBar *>();
    ASSERT_TRUE(indicator);
    EXPECT_FALSE(opening->geometry().intersects(indicator->geometry()));

    gate->setVaultIsLoading(false);
    EXPECT_FALSE(opening->isVisibleTo(gate->window()));
    EXPECT_FALSE(gate->isIndicatorAnimating());
    EXPECT_TRUE(gate->passwordField()->isEnabled());
    EXPECT_TRUE(gate->passwordField()->hasFocus());
    EXPECT_TRUE(gate->unlockButton()->isVisibleTo(gate->window()));
    // The field was emptied by the unlock: the hint button is back.
    EXPECT_TRUE(gate->hintButton()->isVisibleTo(gate->window()));
}

// Nothing of a password that opened the gate, or that was typed into a gate that goes, stays in the
// field's memory or in its undo history.
TEST_F(GateTest, NothingTypedStaysInTheFieldsMemoryOrInItsUndoHistory)
{
    const auto nothingLeft = [](QLineEdit *field, const QString &handedOut) {
        const bool overwritten =
            std::all_of(handedOut.cbegin(), handedOut.cend(), [](QChar c) { return c.isNull(); });
        field->setEchoMode(QLineEdit::Normal);
        field->undo();
        const bool undone = field->text().isEmpty();
        field->setEchoMode(QLineEdit::Password);
        return overwritten && undone;
    };
    showGate();
    retype(QStringLiteral("right"));
    QString typed = gate->passwordField()->text();
    gate->openGate();
    ASSERT_FALSE(lockManager->isLocked());
    EXPECT_TRUE(nothingLeft(gate->passwordField(), typed));

    lockManager->setLocked(true);
    showGate();
    retype(QStringLiteral("half typed"));
    typed = gate->passwordField()->text();
    gate->close();
    EXPECT_TRUE(nothingLeft(gate->passwordField(), typed));
}

} // namespace
