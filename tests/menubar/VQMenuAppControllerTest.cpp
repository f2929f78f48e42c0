/*
 * Drives VQMenuAppController, the tray icon's panel and menus, through fakes. make() fills its
 * Services with lambdas that read or record into the fixture's fields (pointer, button state,
 * calls, analytics events, revealed paths, timers), so a test steers it by assigning a field and
 * checks it by reading one. Each test clicks the fake status item to open the panel, then types
 * passwords, sends keys, drags or menu commands, and checks visibility, height, rows, popovers,
 * counts and the calls that reached the fake application. Timers fire only when a test fires them,
 * while fades and height changes are awaited with QTest::qWaitFor.
 */
#include "menubar/VQMenuAppController.h"

#include "ManualTimers.h"
#include "MenuAppTestSupport.h"
#include "TestSupport.h"
#include "menubar/panel/MenuAppView.h"
#include "menubar/panel/VQMenuAppRowView.h"
#include "menubar/panel/VQMenuAppWindow.h"
#include "menubar/panel/VQMenuLockButton.h"
#include "platform/Settings.h"
#include "platform/tray/FakeTrayHostWatcher.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "vault/VQVault.h"
#include "widgets/controls/QXHoveredButton.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/GatePopover.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace menubartest;

namespace {

// Upper bound in milliseconds for every QTest::qWaitFor here; a wait ends as soon as its condition
// holds, so the bound matters only when a fade or a height change never finishes.
constexpr int kLimitMs = 30000;

// Turns expected UTF-8 texts into a QStringList in the same order, for comparing with shownPaths,
// the fake's calls or the events; an empty vector gives an empty list.
QStringList strings(const std::vector<const char *> &texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Each test gets its own temporary folder holding the vault and the settings file, so nothing
// passes between tests, though settings do pass between the cases of one test.
class MenuAppControllerTest : public ::testing::Test
{
protected:
    // A fatal failure here stops the test before its body, so every body can rely on vault being
    // set.
    void SetUp() override
    {
        vault = VQVault::createVaultAtURL(dir.file(QStringLiteral("Items.vvault")), QStringLiteral("pw"),
                                          nullptr);
        ASSERT_TRUE(vault);
    }
    // The controller is destroyed before the vault is unloaded; vault is null only when SetUp
    // failed, hence the check.
    void TearDown() override
    {
        controller.reset();
        if (vault)
            vault->unload();
    }

    // Makes an item of this vault for path. A negative minutesAgo leaves its last-used date unset;
    // otherwise the date is set that many minutes before now (5 gives 300 seconds ago), which
    // orders the recently used list.
    VQItem::Ptr item(const QString &path, int minutesAgo = -1)
    {
        VQItem::Ptr made = VQItem::itemWithOriginPath(path, 1, false, vault->context(), vault.get(), {},
                                                      vault->valueCryptor());
        if (minutesAgo >= 0)
            made->setLastUsedDate(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        return made;
    }

    // The controller over the fakes, its icon in the tray.
    void make()
    {
        // Every service is a lambda or a pointer into this fixture, so what the controller reads
        // comes from fields the tests set, and what it does lands in lists the tests check.
        VQMenuAppController::Services s;
        s.application = &application;
        s.preferences = &preferences;
        // Returns the fake's list as it stands at each call, so a test may fill items.items before
        // make().
        s.items = [this] { return items.items; };
        s.itemsAnnouncer = &items;
        // Records the hide but drops the completion, so no hide here ever reports its end.
        s.hideItem = [this](const VQItem::Ptr &item, QObject *, std::function<void()>) {
            application.calls << QStringLiteral("hideItem:") + item->originPath();
        };
        // Keeps the completion so that AnUnhideThatEndsAfterALockRevealsNothing can run it later
        // on a thread of its own.
        s.unhideItem = [this](const VQItem::Ptr &item, QObject *, std::function<void()> completion) {
            application.calls << QStringLiteral("unhideItem:") + item->originPath();
            unhideCompletion = std::move(completion);
        };
        s.trackViewIfNeeded = [](const QString &) {};
        // Each event is kept as action/label, for example Unlocked/Helper.
        s.trackEvent = [this](const QVariantMap &event) {
            events << event.value(kQXAnalyticsEventActionKey).toString() + QLatin1Char('/') +
                          event.value(kQXAnalyticsEventLabelKey).toString();
        };
        s.revealPaths = [this](const QStringList &paths) { revealed << paths; };
        // The controller owns the status item; statusItem is a plain pointer to it, valid only
        // until the controller is reset.
        s.makeStatusItem = [this] {
            auto made = std::make_unique<FakeStatusItem>();
            statusItem = made.get();
            return made;
        };
        // Reads the field at each call, so assigning pointer moves the pointer the controller
        // sees.
        s.cursorPosition = [this] { return pointer; };
        s.trayHost = &trayHost;
        s.isPointerButtonDown = [this] { return buttonDown; };
        // Each timer the controller asks for is a ManualTimer kept in timers, so a test fires it
        // by hand; the controller gets a TrackedTimer over the same shared timer.
        s.timers = [this] {
            timers.push_back(std::make_shared<platform::ManualTimer>());
            return std::make_unique<testsupport::TrackedTimer>(timers.back());
        };
        controller = std::make_unique<VQMenuAppController>(s);
        application.controller = controller.get();
        controller->addMenuAppToStatusBar();
        // The spies are made after the icon is added, so they count only what each test does
        // afterwards.
        activated = std::make_unique<QSignalSpy>(controller.get(), &VQMenuAppController::menuAppDidActivate);
        deactivated =
            std::make_unique<QSignalSpy>(controller.get(), &VQMenuAppController::menuAppDidDeactivate);
    }

    MenuAppView *view() const { return controller->view(); }
    VQMenuAppWindow *panel() const { return controller->window(); }
    QLineEdit *password() const { return view()->passwordTextField(); }
    // Sets the text directly and asks for the unlock, with no key events; typing by key is
    // exercised separately with QTest::keyClicks.
    void typePassword(const QString &text)
    {
        password()->setText(text);
        controller->unlockVault();
    }
    // False if the panel is still visible after kLimitMs, that is, if its fade never ended.
    bool waitUntilClosed()
    {
        return QTest::qWaitFor([&] { return !panel()->isVisible(); }, kLimitMs);
    }
    // The show-all button carries `title` whole, or elided with "…" inside the button and whole in its
    // tool tip: never cut mid-letter.
    void expectShowAllTitle(const QString &title) const
    {
        const QPushButton *button = view()->showAllInVelmoButton();
        // An empty tool tip means the title fitted and was not elided.
        if (button->toolTip().isEmpty()) {
            EXPECT_EQ(button->text(), title);
            return;
        }
        EXPECT_EQ(button->toolTip(), title);
        // 0x2026 is the single ellipsis character.
        EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
        // The elided text must fit within the button's width in the button's own font.
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
    }
    // The origin paths of the controller's recent items, in the order the controller holds them.
    QStringList shownPaths() const
    {
        QStringList paths;
        for (const VQItem::Ptr &shown : controller->recentItems())
            paths << shown->originPath();
        return paths;
    }

    // Declared first because the settings below are built inside it, and members are constructed
    // in declaration order.
    testsupport::TempDir dir;
    platform::Settings settings{dir.file(QStringLiteral("settings.ini"))};
    // Built over settings, which is declared just before it so that it exists first.
    VQPreferences preferences{settings};
    VQVault::Ptr vault;
    FakeApplication application;
    FakeItems items;
    FakeStatusItem *statusItem = nullptr;
    // Where the panel opens in most tests: near the top left, as under a top bar.
    QPoint pointer{100, 5};
    bool buttonDown = false;
    // Starts with a tray host present; TheIconWaitsForATray takes it down before make().
    platform::FakeTrayHostWatcher trayHost{true};
    // Every timer ever handed out, in the order asked for; entries stay after their controller is
    // gone.
    std::vector<std::shared_ptr<platform::ManualTimer>> timers;
    QStringList events;
    QStringList revealed;
    std::function<void()> unhideCompletion; // of the last unhide, called on a worker of the hide queue
    // Declared after every fake it points to, so when the fixture is destroyed the controller goes
    // first.
    std::unique_ptr<VQMenuAppController> controller;
    std::unique_ptr<QSignalSpy> activated;
    std::unique_ptr<QSignalSpy> deactivated;
};

// Wrong tries count up; the third shows the hint when one is stored, and the sixth sets the count
// back to zero and shows the keychain popover when keychain backup is on, otherwise the hint.
TEST_F(MenuAppControllerTest, WrongPasswordsShowTheHintAtTheThirdAndTheKeychainOrHintAtTheSixth)
{
    enum Popover { None, Hint, Keychain };
    // 'w' a wrong password, 'r' the right one, 'l' a lock; the popover after the step and the count.
    struct Step
    {
        char action;
        Popover popover;
        quint64 count;
    };
    // hint says whether a password hint is stored; keychain is the backup-to-keychain preference.
    struct Case
    {
        const char *name;
        bool hint;
        bool keychain;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the third gives the hint", true, false, {{'w', None, 1}, {'w', None, 2}, {'w', Hint, 3}}},
        {"no hint stored: nothing at the third",
         false,
         false,
         {{'w', None, 1}, {'w', None, 2}, {'w', None, 3}}},
        {"the sixth gives the keychain and starts again, the ninth the hint",
         true,
         true,
         {{'w', None, 1},
          {'w', None, 2},
          {'w', Hint, 3},
          {'w', None, 4},
          {'w', None, 5},
          {'w', Keychain, 0},
          {'w', None, 1},
          {'w', None, 2},
          {'w', Hint, 3}}},
        {"the sixth without a keychain copy gives the hint",
         true,
         false,
         {{'w', None, 1}, {'w', None, 2}, {'w', Hint, 3}, {'w', None, 4}, {'w', None, 5}, {'w', Hint, 0}}},
        {"a right password and a lock keep the count",
         true,
         false,
         {{'w', None, 1}, {'w', None, 2}, {'r', None, 2}, {'l', None, 2}, {'w', Hint, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings outlive each controller, so the previous case's hint is removed before this
        // case decides whether to store one.
        settings.remove(VQPasswordHintKey);
        if (c.hint)
            settings.setValue(VQPasswordHintKey, QStringLiteral("the cat's name"));
        settings.setValue(kVQPrefsBackupToKeychain, c.keychain);
        application.locked = true;
        make();
        // Opens the locked panel, the one with the password field.
        statusItem->click();
        ASSERT_TRUE(panel()->isVisible());
        int step = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(++step);
            // Each step starts with both popovers hidden, so the checks below see only what this
            // step brought up.
            controller->hintPopover()->hide();
            controller->keychainPopover()->hide();
            if (s.action == 'w') {
                // Ends the shake of the previous wrong try before the next one is typed.
                controller->finishAnimations();
                typePassword(QStringLiteral("wrong"));
                EXPECT_TRUE(controller->isShaking());
                EXPECT_EQ(password()->text(), QStringLiteral("wrong")) << "the typed text stays";
            } else if (s.action == 'r') {
                // The fake's right password unlocks without touching the count: in the last case
                // it stays at 2, and the next wrong try makes it 3.
                typePassword(application.password);
                EXPECT_FALSE(controller->vaultIsLocked());
            } else {
                // A lock coming from the application side, not from the panel; the count survives
                // it as well.
                application.lock();
                EXPECT_TRUE(controller->vaultIsLocked());
            }
            EXPECT_EQ(controller->hintPopover()->isVisible(), s.popover == Hint);
            EXPECT_EQ(controller->keychainPopover()->isVisible(), s.popover == Keychain);
            EXPECT_EQ(controller->numberOfWrongAttempts(), s.count);
        }
        // Destroys this case's controller; the next case's make() builds a new one over the same
        // settings.
        controller.reset();
    }
}

// Typed as a user types: a rejected password stays selected, so what is typed next replaces it, and each
// try counts once, as at the gate.
TEST_F(MenuAppControllerTest, ARejectedPasswordIsSelectedSoTheNextTypingReplacesIt)
{
    struct Case
    {
        const char *name;
        QStringList tries; // each typed, then Return
        bool unlocked;
        quint64 count;
    };
    const std::vector<Case> cases = {
        {"a typo, then the right password", {QStringLiteral("rigth"), QStringLiteral("right")}, true, 1},
        {"two wrong passwords", {QStringLiteral("rigth"), QStringLiteral("rihgt")}, false, 2},
        {"three: the third brings the hint",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         false,
         3},
    };
    // Stored once for all cases, so the third wrong try of the last case brings up the hint.
    settings.setValue(VQPasswordHintKey, QStringLiteral("the cat's name"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        application.locked = true;
        make();
        statusItem->click();
        ASSERT_TRUE(panel()->isVisible());
        for (const QString &typed : c.tries) {
            // Ends the shake left by the previous refusal before typing again.
            controller->finishAnimations();
            // After a refusal the old text is selected, so these key clicks replace it: rigth,
            // then right, leaves only right in the field.
            QTest::keyClicks(password(), typed);
            EXPECT_EQ(password()->text(), typed) << "what was typed before is replaced";
            QTest::keyClick(password(), Qt::Key_Return);
            // Once unlocked the password field is no longer in use, so the loop stops.
            if (!controller->vaultIsLocked())
                break;
            // A refused try leaves its whole text selected.
            EXPECT_EQ(password()->selectedText(), typed);
        }
        EXPECT_EQ(!controller->vaultIsLocked(), c.unlocked);
        EXPECT_EQ(controller->numberOfWrongAttempts(), c.count);
        // Only the three-tries case shows the hint; the typo case unlocks after a single wrong
        // try.
        EXPECT_EQ(controller->hintPopover()->isVisible(), c.count == 3);
        controller.reset();
    }
}

// As at the gate: a password refused after Unlock was pressed by key leaves the focus in the field, with
// the text selected, so the next try is typed there.
TEST_F(MenuAppControllerTest, ARefusedTryFromTheUnlockButtonLeavesTheFocusInTheField)
{
    application.locked = true;
    make();
    statusItem->click();
    ASSERT_TRUE(panel()->isVisible());
    // Typed by key, as a user would, before the focus moves away from the field.
    QTest::keyClicks(password(), QStringLiteral("wrong"));
    QAbstractButton *unlock = view()->unlockButton();
    ASSERT_TRUE(unlock->isVisible());
    // Moves the focus to the button as Tab would, away from the field.
    unlock->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(panel()->focusWidget(), unlock);
    // Space presses the focused button.
    QTest::keyClick(unlock, Qt::Key_Space);
    EXPECT_EQ(controller->numberOfWrongAttempts(), 1u);
    EXPECT_EQ(panel()->focusWidget(), password());
    EXPECT_EQ(password()->selectedText(), QStringLiteral("wrong"));
}

TEST_F(MenuAppControllerTest, AnEmptyPasswordIsNoAttempt)
{
    make();
    statusItem->click();
    // The empty text is turned away before any unlock is asked of the application.
    typePassword(QString());
    EXPECT_EQ(controller->numberOfWrongAttempts(), 0u);
    EXPECT_FALSE(controller->isShaking());
    EXPECT_TRUE(application.takeCalls().isEmpty());
}

TEST_F(MenuAppControllerTest, EachOpeningIsAnnouncedOnceAndItsClosingOnceWhateverClosesIt)
{
    struct Case
    {
        const char *name;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"a second click", [&] { statusItem->click(); }},
        {"Escape on the empty field", [&] { controller->cancelOperation(); }},
        {"the panel losing the focus with the pointer elsewhere",
         [&] {
             // The pointer is put away from the panel, so the lost focus closes it instead of
             // leaving it waiting for a drop.
             pointer = panel()->frameGeometry().bottomRight() + QPoint(50, 50);
             Q_EMIT panel()->didResignKey();
         }},
        {"several triggers together",
         [&] {
             // Four closing triggers in a row: the first closes the panel, and the rest must not
             // announce a second deactivation.
             pointer = panel()->frameGeometry().bottomRight() + QPoint(50, 50);
             Q_EMIT panel()->didResignKey();
             controller->cancelOperation();
             controller->closeWindowAndRemoveHighlight();
             statusItem->click();
         }},
        {"the action menu", [&] { statusItem->rightClick(); }},
    };
    // One controller for all cases; each case reopens the panel that the previous one closed.
    make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activated->clear();
        deactivated->clear();
        // Back near the top of the screen, where the previous case may have moved it away from.
        pointer = QPoint(100, 5);
        statusItem->click();
        ASSERT_TRUE(panel()->isVisible());
        EXPECT_TRUE(statusItem->highlighted);
        EXPECT_EQ(activated->count(), 1);
        EXPECT_EQ(deactivated->count(), 0);
        c.close();
        // The deactivation is announced as soon as closing starts, before the fade ends, and not
        // again once the panel is finally hidden.
        EXPECT_EQ(deactivated->count(), 1);
        ASSERT_TRUE(waitUntilClosed());
        EXPECT_EQ(deactivated->count(), 1);
        // The right-click case leaves the action menu up; it is hidden so the next case starts
        // with nothing shown.
        if (controller->appMenu()->isVisible())
            controller->appMenu()->hide();
    }
}

TEST_F(MenuAppControllerTest, AClickDuringTheFadeDoesNotOpenThePanelAgain)
{
    make();
    statusItem->click();
    // The second click starts the closing fade.
    statusItem->click();
    ASSERT_TRUE(panel()->isClosing());
    // A third click during the fade makes no new activation.
    statusItem->click();
    EXPECT_EQ(activated->count(), 1);
    ASSERT_TRUE(waitUntilClosed());
    EXPECT_FALSE(controller->isPanelOpen());
}

TEST_F(MenuAppControllerTest, TheActionMenuIsAnnouncedBeforeItShowsAndAfterItCloses)
{
    make();
    QStringList order;
    // Records at each activation whether the action menu was already up.
    QObject::connect(controller.get(), &VQMenuAppController::menuAppDidActivate, controller.get(), [&] {
        order << (controller->appMenu()->isVisible() ? QStringLiteral("activate, menu up")
                                                     : QStringLiteral("activate"));
    });
    statusItem->rightClick();
    // The menu comes up some time after the click, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->appMenu()->isVisible(); }, kLimitMs));
    EXPECT_EQ(order, QStringList{QStringLiteral("activate")});
    EXPECT_TRUE(statusItem->highlighted);
    EXPECT_EQ(deactivated->count(), 0);
    // Hiding the menu is enough to announce the deactivation and remove the highlight.
    controller->appMenu()->hide();
    EXPECT_EQ(deactivated->count(), 1);
    EXPECT_FALSE(statusItem->highlighted);
}

TEST_F(MenuAppControllerTest, EscapeEmptiesTheFieldFirstThenClosesThePanel)
{
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked: the password field" : "unlocked: the search field");
        application.locked = locked;
        make();
        statusItem->click();
        QLineEdit *field = locked ? password() : view()->searchField();
        field->setText(QStringLiteral("abc"));
        // Sent to the panel rather than the field, so the panel's own handling of Escape is what
        // is tested.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(panel(), &escape);
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_TRUE(controller->isPanelOpen());
        QApplication::sendEvent(panel(), &escape);
        EXPECT_FALSE(controller->isPanelOpen());
        EXPECT_EQ(deactivated->count(), 1);
        // A fresh controller for the next lock state.
        controller.reset();
    }
}

TEST_F(MenuAppControllerTest, AModalWindowKeepsThePanelAndTheMenuClosedAndBringsTheApplicationForward)
{
    struct Case
    {
        const char *name;
        bool menuBarOnly;
        bool rightClick;
        const char *call;
    };
    // A left click opens the main window when the application has windows, and only activates the
    // application when it lives in the tray; a right click opens the main window even in tray-only
    // mode.
    const std::vector<Case> cases = {
        {"left click, windows", false, false, "showVelmoWindow"},
        {"left click, tray only", true, false, "activateApplication"},
        {"right click", true, true, "showVelmoWindow"},
    };
    make();
    // Set once: every case below runs with a modal window up.
    application.modal = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        application.menuBarOnly = c.menuBarOnly;
        c.rightClick ? statusItem->rightClick() : statusItem->click();
        EXPECT_FALSE(panel()->isVisible());
        EXPECT_FALSE(controller->appMenu()->isVisible());
        EXPECT_FALSE(statusItem->highlighted);
        // takeCalls also empties the record, so each case sees only its own call.
        EXPECT_EQ(application.takeCalls(), QStringList{QString::fromLatin1(c.call)});
        EXPECT_EQ(activated->count(), 0);
    }
}

TEST_F(MenuAppControllerTest, TheRightPasswordGrowsThePanelAndALockShrinksIt)
{
    make();
    statusItem->click();
    // Opening while locked gives the panel the locked height.
    EXPECT_EQ(panel()->height(), int(VQMenuAppController::kLockedHeight));
    EXPECT_TRUE(view()->lockedView()->isVisible());
    typePassword(application.password);
    EXPECT_TRUE(password()->text().isEmpty()) << "no password kept in a hidden field";
    // The height changes by animation, so the test waits for the unlocked height.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return panel()->height() == int(VQMenuAppController::kUnlockedHeight); }, kLimitMs));
    EXPECT_TRUE(view()->unlockedView()->isVisible());
    // One unlock from the panel gives exactly one analytics event.
    EXPECT_EQ(events, QStringList{QStringLiteral("Unlocked/Helper")});
    // The layout's view keeps its whole height, anchored at the panel's top.
    EXPECT_EQ(view()->geometry(), QRect(0, 0, MenuAppView::kWidth, MenuAppView::kUnlockedHeight));

    // A lock from the application side shrinks the panel back, with the view still anchored at the
    // top.
    application.lock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->height() == int(VQMenuAppController::kLockedHeight); },
                                kLimitMs));
    EXPECT_TRUE(view()->lockedView()->isVisible());
    EXPECT_EQ(view()->geometry().topLeft(), QPoint(0, 0));
}

TEST_F(MenuAppControllerTest, TheUnlockedPanelShowsTheFiveItemsUsedLastAndFollowsTheirChanges)
{
    // By last use: d 1 minute ago, b 5, f 10, e 30, g 40, a 50, and c never. The five most recent
    // are d, b, f, e, g, so a and c fall outside the five.
    items.items = {item(QStringLiteral("/h/a"), 50), item(QStringLiteral("/h/b"), 5),
                   item(QStringLiteral("/h/c")),     item(QStringLiteral("/h/d"), 1),
                   item(QStringLiteral("/h/e"), 30), item(QStringLiteral("/h/f"), 10),
                   item(QStringLiteral("/h/g"), 40)};
    application.locked = false;
    make();
    statusItem->click();
    EXPECT_EQ(shownPaths(), strings({"/h/d", "/h/b", "/h/f", "/h/e", "/h/g"}));
    EXPECT_EQ(view()->rows().size(), 5);
    EXPECT_EQ(view()->tableNameLabel()->text(), QStringLiteral("Recently Used"));
    expectShowAllTitle(QStringLiteral("Show All in Velmo..."));

    // The vault manager's whole-list announcement replaces the mirror; its indexed ones change it.
    items.replaceAll({item(QStringLiteral("/h/x"), 3)});
    EXPECT_EQ(shownPaths(), strings({"/h/x"}));
    // y, used 1 minute ago, comes before x, used 3 minutes ago.
    items.insert(0, item(QStringLiteral("/h/y"), 1));
    EXPECT_EQ(shownPaths(), strings({"/h/y", "/h/x"}));

    // An empty list shows the no-files view, not the no-results one, and the button then invites
    // adding files.
    items.replaceAll({});
    EXPECT_TRUE(shownPaths().isEmpty());
    EXPECT_FALSE(view()->noFilesView()->isHidden());
    EXPECT_TRUE(view()->noResultsView()->isHidden());
    expectShowAllTitle(QStringLiteral("Show Velmo to Add Files..."));

    // After a lock the mirror no longer follows.
    application.lock();
    items.replaceAll({item(QStringLiteral("/h/z"), 1)});
    // The z item announced after the lock never reaches the controller's list.
    EXPECT_TRUE(controller->allItems().isEmpty());
}

// Paths below the home folder read "~/…", as in the main window.
TEST_F(MenuAppControllerTest, ARowShowsItsFolderBelowTheHomeFolderWithATilde)
{
    const QString home = QDir::homePath();
    // If home were the root, every path would lie under it, including /srv/b.txt.
    ASSERT_NE(home, QStringLiteral("/")) << "the test needs a home folder";
    items.items = {item(home + QStringLiteral("/Documents/a.txt"), 1), item(QStringLiteral("/srv/b.txt"), 2)};
    application.locked = false;
    make();
    statusItem->click();
    ASSERT_EQ(view()->rows().size(), 2);
    // The row shows only the item's folder; the whole path, in tilde form, is in its tool tip.
    EXPECT_EQ(view()->rows().at(0)->folderLabel()->text(), QStringLiteral("~/Documents"));
    EXPECT_TRUE(view()->rows().at(0)->toolTip().contains(QStringLiteral("~/Documents/a.txt")));
    // /srv lies outside home and keeps its absolute form.
    EXPECT_EQ(view()->rows().at(1)->folderLabel()->text(), QStringLiteral("/srv"));
}

TEST_F(MenuAppControllerTest, TheSearchTakesTheTextAsDataAndShowsTheFirstFiveHitsInListOrder)
{
    struct Case
    {
        const char *text;
        std::vector<const char *> shown;
    };
    // Minutes since last use follow each path; its mine is the most recent, so it heads the recent
    // list once the search is cleared.
    items.items = {item(QStringLiteral("/h/it's mine"), 9),     item(QStringLiteral("/h/its mine"), 1),
                   item(QStringLiteral("/h/100% \"done\""), 2), item(QStringLiteral("/h/report-1"), 3),
                   item(QStringLiteral("/h/report-2"), 4),      item(QStringLiteral("/h/report-3"), 5),
                   item(QStringLiteral("/h/report-4"), 6),      item(QStringLiteral("/h/report-5"), 7),
                   item(QStringLiteral("/h/report-6"), 8)};
    application.locked = false;
    make();
    // Quotes, apostrophes and % match as plain characters. REPORT matches regardless of case and
    // stops at five of the six reports. * stands for the letters between, and ? for one character,
    // so it?s finds it's mine but not its mine.
    const std::vector<Case> cases = {
        {"it's", {"/h/it's mine"}},
        {"100%", {"/h/100% \"done\""}},
        {"\"done\"", {"/h/100% \"done\""}},
        {"REPORT", {"/h/report-1", "/h/report-2", "/h/report-3", "/h/report-4", "/h/report-5"}},
        {"rep*-6", {"/h/report-6"}},
        {"it?s", {"/h/it's mine"}},
        {"nothing like it", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Each text replaces the previous one, with no clearing in between.
        view()->searchField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(shownPaths(), strings(c.shown));
        EXPECT_EQ(view()->tableNameLabel()->text(), QStringLiteral("Search Results"));
        EXPECT_EQ(view()->noResultsView()->isHidden(), c.shown.size() != 0);
    }
    // Seven texts typed one after another still count as a single search for analytics.
    EXPECT_EQ(events, QStringList{QStringLiteral("Search/Helper")}) << "one event per search";
    view()->searchField()->clear();
    EXPECT_EQ(view()->tableNameLabel()->text(), QStringLiteral("Recently Used"));
    // Back to the recent list, where its mine, used 1 minute ago, comes first.
    EXPECT_EQ(shownPaths().first(), QStringLiteral("/h/its mine"));
    view()->searchField()->setText(QStringLiteral("x"));
    EXPECT_EQ(events.count(QStringLiteral("Search/Helper")), 2) << "a new search is counted again";
}

TEST_F(MenuAppControllerTest, ARowSwitchHidesOrUnhidesItsItemOnlyWhileUnlocked)
{
    const VQItem::Ptr visible = item(QStringLiteral("/h/visible"), 1);
    items.items = {visible};
    application.locked = false;
    make();
    statusItem->click();
    ASSERT_EQ(view()->rows().size(), 1);
    // The switch of a visible item asks for a hide.
    view()->rows().first()->processButton()->click();
    EXPECT_EQ(application.takeCalls(), QStringList{QStringLiteral("hideItem:/h/visible")});
    EXPECT_EQ(events.last(), QStringLiteral("Hide Selected/Helper"));

    // With one row shown, -1, 1 and 5 are all out of range.
    for (const int row : {-1, 1, 5})
        controller->switcherAction(row);
    EXPECT_TRUE(application.takeCalls().isEmpty()) << "rows that are not shown are never read";

    application.locked = true; // a lock on its way: the switch does nothing
    controller->switcherAction(0);
    EXPECT_TRUE(application.takeCalls().isEmpty());
}

// A press on the cancel button of a run that has ended, before the switch heard of its end, finds
// nothing to cancel: it never turns into the opposite request.
TEST_F(MenuAppControllerTest, TheCancelButtonOfARunThatHasEndedStartsNothing)
{
    const VQItem::Ptr visible = item(QStringLiteral("/h/visible"), 1);
    visible->setQuickHide(false);
    items.items = {visible};
    application.locked = false;
    make();
    statusItem->click();
    ASSERT_EQ(view()->rows().size(), 1);
    VQSwitchButton *button = view()->rows().first()->processButton();
    button->setProcessing(true, false); // as shown until the end of the run is announced
    ASSERT_TRUE(button->isProcessing());
    // The click lands on the running state; with no run to cancel, it must not ask for a hide
    // either.
    button->click();
    EXPECT_TRUE(application.takeCalls().isEmpty());
}

TEST_F(MenuAppControllerTest, CommandsReachTheApplicationAsTheLockStateAllows)
{
    struct Case
    {
        const char *name;
        bool locked;
        bool alt;
        std::function<void(VQMenuAppController &)> command;
        std::vector<const char *> calls;
        std::vector<const char *> events;
    };
    // The same string for every case that expects a lock call.
    const char *lock = "lock";
    // Each case gives the lock state before the command, whether the Lock button is in its Alt
    // state, the command, the calls expected on the fake application in order, and the analytics
    // events.
    const std::vector<Case> cases = {
        {"Lock button", false, false, [](auto &c) { c.lockAction(); }, {lock}, {"Lock Velmo/Helper"}},
        {"Lock button with Alt hides, then locks",
         false,
         true,
         [](auto &c) { c.lockAction(); },
         {"hideAll", lock},
         {"Lock Velmo/Helper"}},
        {"Hide and Lock",
         false,
         false,
         [](auto &c) { c.hideAndLockAction(); },
         {"hideAll", lock},
         {"Helper/Hide All Files and Lock"}},
        {"Hide All while locked",
         true,
         false,
         [](auto &c) { c.hideAllFromMenuAction(); },
         {"hideAll"},
         {"Hide All Files/Helper"}},
        {"Unhide All", false, false, [](auto &c) { c.unhideAllFromMenuAction(); }, {"unhideAll"}, {}},
        {"Unhide All while locked does nothing",
         true,
         false,
         [](auto &c) { c.unhideAllFromMenuAction(); },
         {},
         {}},
        {"Preferences",
         false,
         false,
         [](auto &c) { c.showPreferences(); },
         {"showPreferences"},
         {"Helper/Preferences"}},
        {"Preferences while locked does nothing", true, false, [](auto &c) { c.showPreferences(); }, {}, {}},
        {"Secure Notes",
         true,
         false,
         [](auto &c) { c.showSecureNotes(); },
         {"selectSecureNotesVault"},
         {"Helper/Show Secure Notes"}},
        {"Show Velmo (menu)",
         false,
         false,
         [](auto &c) { c.showVelmoAction(false); },
         {"showVelmoWindow"},
         {"Helper/Show Velmo"}},
        {"Quit", true, false, [](auto &c) { c.quitAction(); }, {"quitFromMenuApp"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        application.locked = c.locked;
        make();
        // The Alt state turns the Lock button into hide-and-lock, so hideAll comes before lock.
        view()->lockAppButton()->setAlternateState(c.alt);
        events.clear();
        // Drops what make() recorded, so only the command's own calls are compared.
        application.takeCalls();
        c.command(*controller);
        EXPECT_EQ(application.takeCalls(), strings(c.calls));
        EXPECT_EQ(events, strings(c.events));
        controller.reset();
    }
}

TEST_F(MenuAppControllerTest, ShowAllPassesTheSearchOnToTheWindow)
{
    application.locked = false;
    make();
    view()->searchField()->setText(QStringLiteral("report"));
    // true asks for Show All, which carries the search text, here report, into the main window.
    controller->showVelmoAction(true);
    EXPECT_EQ(application.takeCalls(), QStringList{QStringLiteral("showVelmoWindowWithSearchTerm:report")});
    EXPECT_EQ(events.last(), QStringLiteral("Helper/Show All in Velmo"));
}

TEST_F(MenuAppControllerTest, TheMenusOfferOnlyWhatTheLockStateAllows)
{
    make();
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        application.locked = locked;
        for (QMenu *menu : {controller->appMenu(), controller->gearMenu()}) {
            // Sets each action's enabled state from the lock state at the time of the call.
            controller->validateMenu(menu);
            for (QAction *action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                // Only these three need the vault unlocked; every other entry, separators aside,
                // stays enabled while locked.
                const bool needsUnlock = action->objectName() == QLatin1String("unhideAll") ||
                                         action->objectName() == QLatin1String("lock") ||
                                         action->objectName() == QLatin1String("preferences");
                EXPECT_EQ(action->isEnabled(), !(locked && needsUnlock)) << action->text().toStdString();
            }
        }
    }
}

// A tray that draws the item's menu itself gets the action menu from the status item, filled before the
// item is shown and its entries enabled for the lock state as it changes (a host may read it without
// asking before it shows it, and caches it); its clicks reach the application as the menu's own do.
TEST_F(MenuAppControllerTest, TheHostMenuIsTheActionMenuFilledAndKeptToTheLockState)
{
    make();
    // The status item receives a menu of its own for the host: a separate object from the action
    // menu, holding the same entries.
    QMenu *hostMenu = statusItem->hostMenu;
    ASSERT_TRUE(hostMenu) << "the status item got no menu for its host";
    EXPECT_NE(hostMenu, controller->appMenu());
    // Object names in order, with a dash for each separator.
    const auto names = [](QMenu *menu) {
        QStringList all;
        for (QAction *action : menu->actions())
            all.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
        return all;
    };
    EXPECT_EQ(names(hostMenu), names(controller->appMenu()));
    // Also false when the host menu has no such entry.
    const auto enabled = [&](const char *name) {
        const QAction *action = hostMenu->findChild<QAction *>(QLatin1String(name));
        return action && action->isEnabled();
    };
    // The fake application starts locked here, so lock is disabled and quit is enabled.
    EXPECT_FALSE(enabled("lock"));
    EXPECT_TRUE(enabled("quit"));

    typePassword(application.password);
    ASSERT_FALSE(application.locked);
    EXPECT_TRUE(enabled("lock")) << "unlocked, and the menu not shown since";
    application.lock();
    EXPECT_FALSE(enabled("lock"));
    // The lock state changed unseen: the host's request before it shows the menu brings it up to date.
    application.locked = false;
    Q_EMIT hostMenu->aboutToShow();
    EXPECT_TRUE(enabled("lock"));

    application.takeCalls();
    // Triggering quit on the host's copy reaches the application just as the action menu's own
    // quit does.
    for (QAction *action : hostMenu->actions()) {
        if (action->objectName() == QLatin1String("quit"))
            action->trigger();
    }
    EXPECT_EQ(application.takeCalls(), QStringList{QStringLiteral("quitFromMenuApp")});
}

TEST_F(MenuAppControllerTest, AltSwitchesTheLockButtonsTitleAndClosingResetsIt)
{
    application.locked = false;
    make();
    statusItem->click();
    VQMenuLockButton *button = view()->lockAppButton();
    QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(view()->searchField(), &altDown);
    // Alt held down switches the title to hide-and-lock; releasing it switches back.
    EXPECT_EQ(button->text(), QStringLiteral("Hide All Files and Lock"));
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(view()->searchField(), &altUp);
    EXPECT_EQ(button->text(), QStringLiteral("Lock Velmo"));
    QApplication::sendEvent(view()->searchField(), &altDown);
    // Closing while Alt is still held clears the Alt state anyway.
    controller->closeWindowAndRemoveHighlight();
    EXPECT_FALSE(button->alternateState());
}

TEST_F(MenuAppControllerTest, FilesDroppedOnThePanelGoToTheApplicationWhichHoldsThemWhileLocked)
{
    make();
    statusItem->click();
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/h/one")), QUrl::fromLocalFile(QStringLiteral("/h/two"))});
    // A drag of local files is accepted.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel(), &drop);
    // The fake application is locked here, yet the files still reach it, joined by |, to be hidden
    // after the unlock.
    EXPECT_EQ(application.takeCalls(), QStringList{QStringLiteral("hideFilesAfterUnlock:/h/one|/h/two")});
    EXPECT_EQ(events, QStringList{QStringLiteral("Add Item/Drag to Menu")});

    // Text, or an address of another machine, is not a file to hide.
    for (const QList<QUrl> &urls :
         {QList<QUrl>{}, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))}}) {
        QMimeData other;
        other.setText(QStringLiteral("text"));
        // The first case carries text only; the second carries an http address along with the
        // text.
        if (!urls.isEmpty())
            other.setUrls(urls);
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel(), &refused);
        EXPECT_FALSE(refused.isAccepted());
    }
}

TEST_F(MenuAppControllerTest, ThePanelOpensInsideTheScreenAtThePointerWhenTheTrayDoesNotTellTheIcon)
{
    make();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel follows the pointer, put at the bottom-right corner of the real primary screen's
    // available area.
    pointer = available.bottomRight();
    statusItem->click();
    EXPECT_TRUE(available.contains(panel()->geometry())) << "panel outside the screen";
    EXPECT_LT(panel()->geometry().bottom(), pointer.y()) << "low on the screen it opens upwards";
}

// The unlock's dialogs turn event loops in which a lock may come: once the unlock returns, the panel is
// the locked one, its field holds nothing, and no unlock from the panel is counted.
TEST_F(MenuAppControllerTest, ALockDuringTheUnlocksDialogsLeavesThePanelLockedAndItsFieldWiped)
{
    make();
    statusItem->click();
    // Runs inside the unlock, where its dialogs turn event loops, so the application is locked
    // before the unlock returns.
    application.duringUnlock = [this] { application.lock(); };
    QTest::keyClicks(password(), application.password);
    // A copy of the typed text taken before the unlock, checked after it.
    const QString typed = password()->text();
    controller->unlockVault();
    EXPECT_TRUE(controller->vaultIsLocked());
    EXPECT_TRUE(application.locked);
    EXPECT_TRUE(password()->text().isEmpty());
    // Every character of that copy must read as zero afterwards, so the field's text was
    // overwritten in place and not merely replaced.
    EXPECT_TRUE(std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isNull(); }))
        << "the typed password is still in the field's memory";
    // Qt's line edit disables undo in password echo mode; switching to Normal shows whether its
    // undo history still holds the password.
    password()->setEchoMode(QLineEdit::Normal);
    password()->undo();
    EXPECT_TRUE(password()->text().isEmpty()) << "undo gives the password back";
    // No Unlocked event is recorded, so the panel did not count an unlock.
    EXPECT_TRUE(events.isEmpty()) << events.join(u' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel()->height() == int(VQMenuAppController::kLockedHeight); },
                                kLimitMs));
    EXPECT_TRUE(view()->lockedView()->isVisible());
}

// An unhide from the panel reveals its item in the file manager when it ends, unless the application
// locked meanwhile: nothing of a hidden item comes on screen in front of the locked application.
TEST_F(MenuAppControllerTest, AnUnhideThatEndsAfterALockRevealsNothing)
{
    // Reveal after an unhide from the panel is on, so only the lock can stop it.
    preferences.setShouldAutoRevealFromMenuApp(true);
    for (const bool lockedMeanwhile : {false, true}) {
        SCOPED_TRACE(lockedMeanwhile ? "locked before the unhide ended" : "still unlocked");
        const VQItem::Ptr hidden = item(QStringLiteral("/h/hidden"), 1);
        hidden->setIsHidden(true);
        items.items = {hidden};
        application.locked = false;
        revealed.clear();
        make();
        statusItem->click();
        ASSERT_EQ(view()->rows().size(), 1);
        // The switch of a hidden item asks for an unhide, whose completion make() kept.
        view()->rows().first()->processButton()->click();
        ASSERT_TRUE(unhideCompletion);

        // The item is marked as unhidden, as a finished unhide would leave it.
        hidden->setIsHidden(false);
        if (lockedMeanwhile)
            application.lock();
        // The completion runs on another thread, as it would on the hide queue's worker; exchange
        // empties the field, so the next case starts without it.
        std::thread worker(std::exchange(unhideCompletion, {}));
        worker.join();
        // Whatever the completion posted to the main thread is delivered now, before the check.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(revealed, lockedMeanwhile ? QStringList() : QStringList{QStringLiteral("/h/hidden")});
        controller.reset();
    }
}

TEST_F(MenuAppControllerTest, TheIconWaitsForATrayAndIsShownAgainToEveryTrayHostThatComes)
{
    // No tray when the controller is built.
    trayHost.takeDown();
    make();
    ASSERT_TRUE(statusItem);
    EXPECT_FALSE(statusItem->visible) << "shown with no tray on the desktop";

    // The first tray to come shows the icon exactly once.
    trayHost.bringUp();
    EXPECT_TRUE(statusItem->visible);
    EXPECT_EQ(statusItem->shows, 1);

    // The tray restarts: it has forgotten the icon, which is shown to it again.
    trayHost.takeDown();
    trayHost.bringUp();
    EXPECT_EQ(statusItem->shows, 2);

    // An icon taken out of the tray stays out when a tray comes.
    controller->removeMenuAppFromStatusBar();
    trayHost.bringUp();
    EXPECT_FALSE(controller->statusBarItem());
}

// The panel after it lost the focus: it waits while a drop may still come to it and closes once none
// can (no drag over it, no button held, the pointer outside), or once the files are dropped on it.
TEST_F(MenuAppControllerTest, AfterLosingTheFocusThePanelStaysOpenWhileADropMayStillComeToIt)
{
    // Fires each running timer once, as if its interval had passed.
    const auto tick = [&] {
        for (const std::shared_ptr<platform::ManualTimer> &timer : timers) {
            if (timer->isActive())
                timer->fire();
        }
    };
    // Puts the pointer over the panel's centre, or 80 pixels beyond its bottom-right corner.
    const auto over = [&] { pointer = panel()->frameGeometry().center(); };
    const auto outside = [&] { pointer = panel()->frameGeometry().bottomRight() + QPoint(80, 80); };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/h/one"))});
    // A drag of one local file arriving over the panel, with the pointer moved onto the panel
    // first.
    const auto dragEnters = [&] {
        over();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel(), &enter);
        EXPECT_TRUE(enter.isAccepted());
    };
    // The drag leaves: the pointer goes outside first, then the leave event is sent.
    const auto dragLeaves = [&] {
        outside();
        QDragLeaveEvent leave;
        QApplication::sendEvent(panel(), &leave);
    };
    // The dropped files go to the application, whose window comes forward: the panel gives way.
    const auto drops = [&] {
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel(), &drop);
        // The drop ends the drag, so the button is released.
        buttonDown = false;
        EXPECT_TRUE(application.takeCalls().contains(QStringLiteral("hideFilesAfterUnlock:/h/one")));
    };
    // The panel loses the key focus, as when another window takes it.
    const auto loseFocus = [&] { Q_EMIT panel()->didResignKey(); };

    struct Case
    {
        const char *name;
        // Each keeps the panel open (also once the waiting checks have run).
        std::vector<std::function<void()>> keepOpen;
        // This one lets it close.
        std::function<void()> closes;
    };
    // In the first case the focus goes while the pointer is over the panel, and moving the pointer
    // away lets it close. In the second, a button held elsewhere keeps it open until the button is
    // released.
    const std::vector<Case> cases = {
        {"the focus lost with the pointer over the panel", {over, loseFocus}, outside},
        {"a press elsewhere, released there",
         {outside, [&] { buttonDown = true; }, loseFocus},
         [&] { buttonDown = false; }},
        {"a drag from elsewhere dropped on the panel",
         {outside, [&] { buttonDown = true; }, loseFocus, dragEnters},
         drops},
        {"a drag that leaves the panel and comes back to it",
         {outside, [&] { buttonDown = true; }, loseFocus, dragEnters, dragLeaves, dragEnters},
         drops},
        {"a drag that passes over the panel and is released elsewhere",
         {outside, [&] { buttonDown = true; }, loseFocus, dragEnters, dragLeaves},
         [&] { buttonDown = false; }},
    };
    // One controller for all cases; each case reopens the panel.
    make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the pointer at the top, no button down and no calls recorded.
        pointer = QPoint(100, 5);
        buttonDown = false;
        application.takeCalls();
        statusItem->click();
        ASSERT_TRUE(controller->isPanelOpen());
        // Each step, followed by a tick of the waiting checks, must leave the panel open.
        for (size_t step = 0; step < c.keepOpen.size(); ++step) {
            c.keepOpen[step]();
            tick();
            EXPECT_TRUE(controller->isPanelOpen()) << "closed at step " << step;
        }
        // The closing step, once ticked, shuts the panel; the fade is then awaited.
        c.closes();
        tick();
        EXPECT_FALSE(controller->isPanelOpen());
        ASSERT_TRUE(waitUntilClosed());
    }
}

TEST_F(MenuAppControllerTest, APanelThatTakesTheFocusBackStopsWaitingToClose)
{
    make();
    statusItem->click();
    // With the pointer over the panel, losing the focus starts the wait instead of closing.
    pointer = panel()->frameGeometry().center();
    Q_EMIT panel()->didResignKey();
    // Taking the focus back stops the wait.
    Q_EMIT panel()->didBecomeKey();
    // Moving away now would close a waiting panel, so every timer must already have been stopped.
    pointer = panel()->frameGeometry().bottomRight() + QPoint(80, 80);
    for (const std::shared_ptr<platform::ManualTimer> &timer : timers)
        EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(controller->isPanelOpen());
    // Escape still closes it.
    controller->cancelOperation();
    EXPECT_FALSE(controller->isPanelOpen());
}

} // namespace
