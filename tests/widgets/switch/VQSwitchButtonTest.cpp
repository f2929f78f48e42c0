/*
 * Tests for VQSwitchButton, driven through SwitchFixture's manual timers, clock and synthetic
 * mouse events. They cover the status text and tooltip, the delayed waiting stripes, processing
 * with its fill and cancel button, the hide manager's refusal, clicks and drags, the knob
 * animation, and drawing, checked by rendering into an image and reading pixels at fixed points.
 * Table-driven tests share one switch across rows, so each row first resets it with
 * prepareForReuse and builds its state with a make* helper. near() compares colours with a
 * tolerance to allow for anti-aliasing.
 */
#include "widgets/switch/VQSwitchButton.h"

#include "SwitchTestSupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <algorithm>
#include <functional>

using namespace switchtest;

namespace {

using SwitchButtonTest = SwitchFixture;

// How close two colours are, channel by channel (anti-aliasing and rounding aside).
bool near(QColor actual, QColor expected, int tolerance = 3)
{
    // A fully transparent expectation checks only alpha, because the colour channels of a
    // transparent pixel carry no meaning.
    if (expected.alpha() == 0)
        return actual.alpha() <= tolerance;
    // Otherwise every channel must lie within the tolerance, by default 3 of 255.
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

// Formats a colour so that failing pixel checks print the actual value.
std::string describe(QColor color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toStdString();
}

} // namespace

// --- status label ---

TEST_F(SwitchButtonTest, TheStatusLabelAndTooltipTellTheStateThatIsTrue)
{
    // The switch writes its status text into this label as its state changes.
    QLabel label;
    button->setStatusLabel(&label);
    struct Case
    {
        const char *state;
        std::function<void()> make;
        const char *text;
        const char *toolTip;
    };
    // The tooltip changes to "Cancel operation" only while processing, when the cancel button is
    // shown; waiting keeps the switch tooltip for either side.
    const Case cases[] = {
        {"idle, visible", [&] { makeIdle(true); }, "Visible", "Switch to hide or unhide file"},
        // A hidden item is never called visible.
        {"idle, hidden", [&] { makeIdle(false); }, "Hidden", "Switch to hide or unhide file"},
        {"waiting, visible", [&] { makeWaiting(true); }, "Waiting…", "Switch to hide or unhide file"},
        {"waiting, hidden", [&] { makeWaiting(false); }, "Waiting…", "Switch to hide or unhide file"},
        {"hiding", [&] { makeProcessing(true); }, "Hiding…", "Cancel operation"},
        {"unhiding", [&] { makeProcessing(false); }, "Unhiding…", "Cancel operation"},
        {"refused while hidden",
         [&] {
             // Refusing an unhide of a hidden item brings back "Hidden": the refusal leaves the
             // item's side as it was.
             makeProcessing(false);
             button->processingRefused();
         },
         "Hidden", "Switch to hide or unhide file"},
    };
    for (const Case &c : cases) {
        // Resets to a visible idle item, so no row inherits the previous row's state.
        button->prepareForReuse();
        c.make();
        EXPECT_EQ(label.text(), QString::fromUtf8(c.text)) << c.state;
        EXPECT_EQ(button->statusText(), QString::fromUtf8(c.text)) << c.state;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.toolTip)) << c.state;
    }
}

TEST_F(SwitchButtonTest, AFreshSwitchLabelsItsHiddenDefaultAsHidden)
{
    QLabel label;
    button->setStatusLabel(&label);
    // Before any reuse the switch is off, meaning hidden, and the label already says so.
    ASSERT_FALSE(button->isOn());
    EXPECT_EQ(label.text(), QStringLiteral("Hidden"));
    button->prepareForReuse(); // a visible item
    EXPECT_EQ(label.text(), QStringLiteral("Visible"));
}

// --- the waiting display ---

TEST_F(SwitchButtonTest, AnimatedWaitingShowsTheStripesAfterTheDelay)
{
    makeIdle(true);
    QSignalSpy waiting(button, &VQSwitchButton::waitingChanged);
    // An animated setWaiting only starts waitingTimer with kWaitingDelay; the waiting state, its
    // signal and the stripes come only when that timer fires.
    button->setWaiting(true);
    EXPECT_FALSE(button->isWaiting());
    EXPECT_FALSE(button->isProgressAreaShown());
    ASSERT_TRUE(waitingTimer->isActive());
    EXPECT_EQ(waitingTimer->interval(), VQSwitchButton::kWaitingDelay);

    waitingTimer->fire();
    EXPECT_TRUE(button->isWaiting());
    // Exactly one waitingChanged, emitted when the timer fires and not when setWaiting is called.
    EXPECT_EQ(waiting.count(), 1);
    EXPECT_TRUE(button->isProgressAreaShown());
    EXPECT_TRUE(button->progressLayer().isIndeterminate());
    // Waiting keeps the idle width of 50; only processing widens the switch.
    EXPECT_EQ(button->sizeHint(), QSize(50, 24));

    button->setWaiting(false);
    EXPECT_FALSE(button->isWaiting());
    EXPECT_FALSE(button->isProgressAreaShown());
}

// Whatever comes within the delay drops the pending waiting display: a queued operation that starts
// at once never shows stripes.
TEST_F(SwitchButtonTest, AChangeWithinTheDelayDropsThePendingWaitingDisplay)
{
    struct Case
    {
        const char *change;
        std::function<void()> apply;
        bool waiting;
    };
    // Each row shows that the change stops the pending timer; only the non-animated setWaiting
    // leaves the switch waiting, with the stripes shown at once.
    const Case cases[] = {
        {"processing starts", [&] { button->setProcessing(true); }, false},
        {"waiting ends", [&] { button->setWaiting(false); }, false},
        {"the item's state arrives", [&] { button->setItemHidden(true); }, false},
        {"the item is refused", [&] { button->processingRefused(); }, false},
        {"waiting, without animation", [&] { button->setWaiting(true, false); }, true},
    };
    for (const Case &c : cases) {
        button->prepareForReuse();
        makeIdle(true);
        button->setWaiting(true);
        // An ASSERT inside the loop ends the whole test, not just this row.
        ASSERT_TRUE(waitingTimer->isActive()) << c.change;
        c.apply();
        EXPECT_FALSE(waitingTimer->isActive()) << c.change;
        EXPECT_EQ(button->isWaiting(), c.waiting) << c.change;
        // The stripes count as shown only when the layer is indeterminate and the progress area is
        // visible.
        EXPECT_EQ(button->progressLayer().isIndeterminate() && button->isProgressAreaShown(), c.waiting)
            << c.change;
    }
}

TEST_F(SwitchButtonTest, WaitingChangesNothingWhileProcessing)
{
    // With an operation running, neither form of setWaiting starts the timer or changes the state,
    // and the layer stays determinate.
    makeProcessing(true, 30);
    button->setWaiting(true);
    EXPECT_FALSE(waitingTimer->isActive());
    button->setWaiting(true, false);
    EXPECT_FALSE(button->isWaiting());
    EXPECT_TRUE(button->isProcessing());
    EXPECT_FALSE(button->progressLayer().isIndeterminate());
}

// --- processing ---

TEST_F(SwitchButtonTest, ProcessingShowsTheFillAndTheCancelButtonThenEmptiesTheFillAfterItFades)
{
    makeWaiting(true);
    QSignalSpy waiting(button, &VQSwitchButton::waitingChanged);
    QSignalSpy processing(button, &VQSwitchButton::processingChanged);
    // Starting from waiting, this emits one waitingChanged (to false) and one processingChanged.
    button->setProcessing(true);
    EXPECT_TRUE(button->isProcessing());
    EXPECT_FALSE(button->isWaiting());
    EXPECT_EQ(waiting.count(), 1);
    EXPECT_EQ(processing.count(), 1);
    EXPECT_FALSE(button->progressLayer().isIndeterminate());
    // 71 wide, 21 px more than idle, which leaves room for the cancel button at x 55 to 71.
    EXPECT_EQ(button->sizeHint(), QSize(71, 24));
    button->setProgressValue(80);
    // Lets the animated progress reach 80 before processing stops.
    settle();

    button->setProcessing(false);
    EXPECT_EQ(button->sizeHint(), QSize(50, 24));
    EXPECT_FALSE(button->isProgressAreaShown());
    // The fill keeps its width while the area fades out, and empties 0.25 s later.
    EXPECT_EQ(button->progressLayer().currentProgress(), 80);
    // The test fires the delay timer itself; only then does the fill drop to 0.
    ASSERT_TRUE(nullProgressTimer->isActive());
    EXPECT_EQ(nullProgressTimer->interval(), VQSwitchButton::kNullProgressDelay);
    nullProgressTimer->fire();
    EXPECT_EQ(button->progressLayer().currentProgress(), 0);
    EXPECT_FALSE(button->progressLayer().isIndeterminate());
}

TEST_F(SwitchButtonTest, AQuickHideItemNeverShowsTheFillOrTheCancelButton)
{
    makeIdle(true);
    // A quick-hide item ignores setProcessing(true): its width stays the idle 50.
    button->setAbleToQuickHide(true);
    button->setProcessing(true);
    EXPECT_FALSE(button->isProcessing());
    EXPECT_EQ(button->sizeHint(), QSize(50, 24));
    EXPECT_FALSE(button->isProgressAreaShown());

    // Queued for longer than the delay, it still shows the stripes until it runs.
    button->setWaiting(true);
    waitingTimer->fire();
    EXPECT_TRUE(button->isWaiting());
    button->setItemHidden(true);
    EXPECT_FALSE(button->isWaiting());
    EXPECT_FALSE(button->isOn());
}

// The hide manager's refusal returns the switch to idle, from running or from waiting, without
// moving the knob.
TEST_F(SwitchButtonTest, ProcessingRefusedResetsTheRunningAndWaitingDisplay)
{
    struct Case
    {
        const char *state;
        std::function<void()> make;
        int processingSignals;
        int waitingSignals;
        int progressSignals;
    };
    // Expected signals per row: a running switch emits processingChanged and progressValueChanged,
    // a waiting one waitingChanged; a pending wait emits nothing, because nothing was shown yet
    // and only the timer is stopped.
    const Case cases[] = {
        {"running", [&] { makeProcessing(false, 60); }, 1, 0, 1},
        {"waiting", [&] { makeWaiting(false); }, 0, 1, 0},
        {"waiting pending",
         [&] {
             makeIdle(false);
             button->setWaiting(true);
         },
         0, 0, 0},
    };
    for (const Case &c : cases) {
        button->prepareForReuse();
        c.make();
        QSignalSpy processing(button, &VQSwitchButton::processingChanged);
        QSignalSpy waiting(button, &VQSwitchButton::waitingChanged);
        QSignalSpy progress(button, &VQSwitchButton::progressValueChanged);
        // Called by name through the meta-object system, so this also fails if processingRefused
        // is not invokable.
        ASSERT_TRUE(QMetaObject::invokeMethod(button, "processingRefused", Qt::DirectConnection)) << c.state;
        EXPECT_FALSE(button->isProcessing()) << c.state;
        EXPECT_FALSE(button->isWaiting()) << c.state;
        EXPECT_EQ(button->progressValue(), 0) << c.state;
        EXPECT_EQ(button->progressLayer().currentProgress(), 0) << c.state;
        EXPECT_FALSE(button->isProgressAreaShown()) << c.state;
        EXPECT_FALSE(waitingTimer->isActive()) << c.state;
        // Every row starts with a hidden item, and the refusal keeps the switch off.
        EXPECT_FALSE(button->isOn()) << c.state;
        EXPECT_EQ(processing.count(), c.processingSignals) << c.state;
        EXPECT_EQ(waiting.count(), c.waitingSignals) << c.state;
        EXPECT_EQ(progress.count(), c.progressSignals) << c.state;
        // Lets the fade animations end, so the knob is drawn in full colour at its off position.
        settle();
        // The knob shows again, on its side.
        EXPECT_TRUE(near(render().pixelColor(kKnobOffCentre.toPoint()),
                         button->color(VQSwitchButton::Color::KnobOff)))
            << c.state;
    }
}

// --- mouse ---

TEST_F(SwitchButtonTest, AClickOnTheKnobTrackSendsTheActionOnceAndLeavesTheKnob)
{
    for (const bool on : {true, false}) {
        actions = 0;
        makeIdle(on);
        const QRectF knob = button->knobRect();
        // Pressing the knob's side makes the switch active and widens the knob to
        // kActiveKnobWidth; releasing on the same spot is a click, not a drag.
        press(on ? kKnobOnCentre : kKnobOffCentre);
        EXPECT_TRUE(button->isActive());
        EXPECT_DOUBLE_EQ(button->knobRect().width(), VQSwitchButton::kActiveKnobWidth);
        release(on ? kKnobOnCentre : kKnobOffCentre);
        EXPECT_EQ(actions, 1) << on;
        EXPECT_FALSE(button->isActive());
        EXPECT_FALSE(button->hasDragged());
        EXPECT_EQ(button->isOn(), on);
        settle();
        // After settling the knob is back where it started: the action alone does not move it.
        EXPECT_EQ(button->knobRect(), knob) << on;
        // Outside the track nothing happens.
        click(kOutsideBar);
        EXPECT_EQ(actions, 1) << on;
    }
}

TEST_F(SwitchButtonTest, ADragSendsTheActionOnlyWhenItEndsOnTheOtherSide)
{
    // The active knob is 19.2 wide; its left edge is the pointer's x minus 5 (the track) minus 9.6.
    // It counts as on the visible side from (40 - 19.2) / 2 = 10.4 on, that is from x = 25.
    struct Case
    {
        bool on;
        double to;
        int actions;
    };
    // Worked: at x = 25 the left edge is 25 - 14.6 = 10.4, exactly the threshold, so it counts as
    // visible. At 24.9 the edge is 10.3, which is hidden, so only a switch that started on sends
    // the action.
    const Case cases[] = {
        {true, 8, 1},   // visible, dragged to the hidden end
        {false, 44, 1}, // hidden, dragged to the visible end
        {true, 40, 0},  // dragged along its own side
        {false, 2, 0},  // past the hidden end: held at it
        {false, 25, 1}, // exactly at the middle counts as visible
        {true, 24.9, 1}, {false, 24.9, 0},
    };
    for (const Case &c : cases) {
        actions = 0;
        makeIdle(c.on);
        const QRectF knob = button->knobRect();
        const QPointF from = c.on ? kKnobOnCentre : kKnobOffCentre;
        press(from);
        // The pointer goes through the midpoint before it reaches the end, so the knob follows a
        // real drag path; the 50 ms advance then shows one frame.
        move(QPointF((from.x() + c.to) / 2, from.y()));
        move(QPointF(c.to, from.y()));
        advance(50ms);
        release(QPointF(c.to, from.y()));
        EXPECT_EQ(actions, c.actions) << c.on << " to " << c.to;
        // The knob goes back to its side; only the item's state moves it.
        EXPECT_EQ(button->isOn(), c.on);
        settle();
        EXPECT_EQ(button->knobRect(), knob) << c.on << " to " << c.to;
    }
}

TEST_F(SwitchButtonTest, WhileProcessingOnlyAReleaseOnTheCancelButtonSendsTheAction)
{
    struct Case
    {
        const char *gesture;
        QPointF pressAt;
        QList<QPointF> moves;
        int actions;
    };
    // Only where the release happens decides the action: a release on the cancel button sends it
    // even if the press started elsewhere.
    const Case cases[] = {
        {"click on cancel", kCancelCentre, {}, 1},
        {"pressed on cancel, released outside", kCancelCentre, {QPointF(30, 12)}, 0},
        {"pressed outside, released on cancel", QPointF(30, 12), {kCancelCentre}, 1},
        {"out and back in", kCancelCentre, {QPointF(30, 12), kCancelCentre}, 1},
        {"click on the bar", kKnobOnCentre, {}, 0},
    };
    for (const Case &c : cases) {
        actions = 0;
        makeProcessing(true, 40);
        press(c.pressAt);
        QPointF last = c.pressAt;
        for (const QPointF &point : c.moves) {
            move(point);
            last = point;
        }
        release(last);
        EXPECT_EQ(actions, c.actions) << c.gesture;
        // Sending the action does not end processing by itself, and every gesture leaves the
        // switch inactive.
        EXPECT_TRUE(button->isProcessing()) << c.gesture;
        EXPECT_FALSE(button->isActive()) << c.gesture;
    }
}

TEST_F(SwitchButtonTest, APressOnTheCancelButtonDimsItUntilThePointerLeavesIt)
{
    makeProcessing(true, 40);
    // (63, 6) is near the top of the cancel disc, whose box is (55, 4, 16, 16).
    const QColor before = render().pixelColor(QPoint(63, 6));
    press(kCancelCentre);
    const QColor pressed = render().pixelColor(QPoint(63, 6));
    EXPECT_LT(pressed.alpha(), before.alpha());
    // Moving off the button restores its normal look, and the release outside keeps it.
    move(QPointF(30, 12));
    EXPECT_EQ(render().pixelColor(QPoint(63, 6)), before);
    release(QPointF(30, 12));
    EXPECT_EQ(render().pixelColor(QPoint(63, 6)), before);
}

TEST_F(SwitchButtonTest, APressWhileWaitingGoesToTheRow)
{
    makeWaiting(true);
    // While waiting, the switch lets the press pass to its parent Row; Row counts only presses, so
    // the release adds nothing.
    click(kKnobOnCentre);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(row->presses, 1);
    EXPECT_FALSE(button->isActive());
}

TEST_F(SwitchButtonTest, ADisabledSwitchSendsNothing)
{
    makeIdle(true);
    // Disabled, neither the click nor the drag sends anything; once the switch is enabled again,
    // one click sends exactly one action.
    button->setEnabled(false);
    click(kKnobOnCentre);
    press(kKnobOnCentre);
    move(QPointF(8, 12));
    release(QPointF(8, 12));
    EXPECT_EQ(actions, 0);
    button->setEnabled(true);
    click(kKnobOnCentre);
    EXPECT_EQ(actions, 1);
}

TEST_F(SwitchButtonTest, TheSpaceBarSendsTheAction)
{
    makeIdle(true);
    button->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // A space press and release emits clicked once, without changing the side.
    QApplication::sendEvent(button, &down);
    QApplication::sendEvent(button, &up);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(button->isOn());
}

// --- the item's side ---

TEST_F(SwitchButtonTest, TheKnobSlidesToTheItemsSideAlongTheOvershootingCurve)
{
    makeIdle(true);
    QSignalSpy hidden(button, &VQSwitchButton::itemHiddenChanged);
    // itemHiddenChanged fires once and knobRect jumps straight to the off position, while the
    // drawn knob animates from the right end.
    button->setItemHidden(true);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_TRUE(button->isItemHidden());
    EXPECT_EQ(button->knobRect(), QRectF(5, 4, 16, 16));
    // It starts from the right end, is on its way after 0.15 s and rests on the left after 0.4 s.
    EXPECT_TRUE(
        near(render().pixelColor(kKnobOnCentre.toPoint()), button->color(VQSwitchButton::Color::KnobOn)));
    advance(150ms);
    EXPECT_TRUE(frameTimer->isActive());
    const QColor midway = render().pixelColor(kKnobOnCentre.toPoint());
    EXPECT_FALSE(near(midway, button->color(VQSwitchButton::Color::KnobOn)));
    // 450 ms in total, past the 0.4 s slide, so the frame timer has stopped.
    advance(300ms);
    EXPECT_FALSE(frameTimer->isActive());
    const QImage image = render();
    EXPECT_TRUE(
        near(image.pixelColor(kKnobOffCentre.toPoint()), button->color(VQSwitchButton::Color::KnobOff)));
    EXPECT_EQ(image.pixelColor(kKnobOnCentre.toPoint()).alpha(), 0);
}

// --- drawing ---

TEST_F(SwitchButtonTest, TheKnobIsDrawnOnTheItemsSideInItsColour)
{
    // In the hovered rows the knob centre shows this border colour when on and the transparent bar
    // colour when off.
    button->setColor(VQSwitchButton::Color::KnobBorder, QColor(Qt::white));
    struct Case
    {
        bool on;
        bool hovered;
        bool enabled;
        QColor colour;
    };
    // The on colour is about (255, 224, 135); a disabled switch draws it at alpha 0.65.
    const QColor onColour = QColor::fromRgbF(1.0f, 0.88f, 0.53f);
    const QColor offColour = QColor::fromRgbF(0.58f, 0.58f, 0.61f);
    QColor dimmedOn = onColour;
    dimmedOn.setAlphaF(0.65f);
    const Case cases[] = {
        {true, false, true, onColour},
        {false, false, true, offColour},
        {true, true, true, QColor(Qt::white)},        // the knob border colour
        {false, true, true, QColor(Qt::transparent)}, // the bar colour
        {true, false, false, dimmedOn},
    };
    for (const Case &c : cases) {
        // Hover and enabled are set before makeIdle, so its settle also finishes any transition
        // they start.
        button->setEnabled(c.enabled);
        button->setHovered(c.hovered);
        makeIdle(c.on);
        const QImage image = render();
        const QPoint knob = (c.on ? kKnobOnCentre : kKnobOffCentre).toPoint();
        const QPoint other = (c.on ? kKnobOffCentre : kKnobOnCentre).toPoint();
        EXPECT_TRUE(near(image.pixelColor(knob), c.colour))
            << c.on << c.hovered << c.enabled << " " << describe(image.pixelColor(knob));
        // The opposite end of the track stays fully transparent in every row.
        EXPECT_EQ(image.pixelColor(other).alpha(), 0) << c.on << c.hovered << c.enabled;
    }
}

TEST_F(SwitchButtonTest, TheFillCoversTheBarByPercent)
{
    const QColor fill(Qt::blue);
    button->setColor(VQSwitchButton::Color::ProgressFill, fill);
    // The bar runs from x = 5 to 45; the fill from 5 to 5 + 40 x percent / 100, clipped by the bar.
    struct Case
    {
        double progress;
        QList<int> filled;
        QList<int> empty;
    };
    // Worked: 50 % fills to 5 + 20 = 25, so 24 is filled and 26 empty; 100 % reaches 45, so 42 is
    // filled; 150 % is clipped at the bar's end, leaving 47 and 50 empty; -10 fills nothing.
    const Case cases[] = {
        {50, {10, 20, 24}, {26, 30, 40}}, {0, {}, {10, 20, 40}},         {-10, {}, {10, 20, 40}},
        {100, {10, 30, 42}, {}},          {150, {10, 30, 42}, {47, 50}},
    };
    for (const Case &c : cases) {
        makeProcessing(true, c.progress);
        const QImage image = render();
        for (int x : c.filled)
            EXPECT_TRUE(near(image.pixelColor(x, 12), fill))
                << c.progress << " at " << x << " " << describe(image.pixelColor(x, 12));
        for (int x : c.empty)
            EXPECT_EQ(image.pixelColor(x, 12).alpha(), 0) << c.progress << " at " << x;
        // The knob does not show while the operation runs; the cancel button does.
        EXPECT_FALSE(
            near(image.pixelColor(kKnobOnCentre.toPoint()), button->color(VQSwitchButton::Color::KnobOn)));
        // The top of the cancel disc is drawn in every row.
        EXPECT_GT(image.pixelColor(QPoint(63, 6)).alpha(), 0);
    }
}

TEST_F(SwitchButtonTest, AnAnimatedProgressMovesTheFillOverTime)
{
    const QColor fill(Qt::blue);
    button->setColor(VQSwitchButton::Color::ProgressFill, fill);
    makeProcessing(true, 0);
    // The animated setProgressValue leaves the fill at 0 at first, and it reaches x = 40 only
    // after settling.
    button->setProgressValue(100);
    EXPECT_EQ(render().pixelColor(40, 12).alpha(), 0);
    settle();
    EXPECT_TRUE(near(render().pixelColor(40, 12), fill));
}

TEST_F(SwitchButtonTest, TheCancelGlyphIsADiscWithASeeThroughCross)
{
    button->setColor(VQSwitchButton::Color::CancelFill, QColor(Qt::red));
    makeProcessing(true, 10);
    const QImage image = render();
    EXPECT_TRUE(near(image.pixelColor(63, 5), QColor(Qt::red)));  // the disc's top
    EXPECT_EQ(image.pixelColor(63, 12).alpha(), 0);               // the cross's centre
    EXPECT_TRUE(near(image.pixelColor(59, 12), QColor(Qt::red))); // between the arms
}

TEST_F(SwitchButtonTest, TheStripesMoveRightByOnePeriodEveryThreeTenthsOfASecond)
{
    button->setColor(VQSwitchButton::Color::ProgressFill, QColor(Qt::blue));
    makeWaiting(true);
    ASSERT_TRUE(frameTimer->isActive()); // the stripes keep the frames coming
    const auto row = [&] {
        const QImage image = render();
        QList<int> alphas;
        for (int x = 10; x < 40; ++x)
            alphas.append(image.pixelColor(x, 12).alpha());
        return alphas;
    };
    const QList<int> start = row();
    // Uneven alphas along the row show that the stripes are there.
    EXPECT_GT(*std::max_element(start.begin(), start.end()), *std::min_element(start.begin(), start.end()));
    // After half a period the row differs; after a full 0.3 s period it matches the start again.
    advance(150ms);
    EXPECT_NE(row(), start);
    advance(150ms);
    EXPECT_EQ(row(), start);

    // Once waiting ends and the fade settles, nothing keeps the frames coming.
    button->setWaiting(false);
    settle();
    EXPECT_FALSE(frameTimer->isActive());
}

// --- reuse ---

TEST_F(SwitchButtonTest, PrepareForReuseShowsAVisibleIdleItemAtOnce)
{
    makeProcessing(false, 70);
    QSignalSpy hidden(button, &VQSwitchButton::itemHiddenChanged);
    QSignalSpy processing(button, &VQSwitchButton::processingChanged);
    // Starting from hidden and processing at 70, reuse emits one itemHiddenChanged and one
    // processingChanged, and draws the knob on at once, with no settle.
    button->prepareForReuse();
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(processing.count(), 1);
    EXPECT_TRUE(button->isOn());
    EXPECT_FALSE(button->isProcessing());
    EXPECT_EQ(button->progressValue(), 0);
    EXPECT_FALSE(button->isProgressAreaShown());
    EXPECT_TRUE(
        near(render().pixelColor(kKnobOnCentre.toPoint()), button->color(VQSwitchButton::Color::KnobOn)));
}
