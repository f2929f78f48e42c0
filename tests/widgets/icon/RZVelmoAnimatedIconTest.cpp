/*
 * Tests for RZVelmoAnimatedIcon, built by the fixture with a ManualTimer factory, a hand-set clock
 * and a queue of random numbers. A frame is shown only when frameAt moves the clock and fires the
 * timer, so each angle can be checked at an exact moment. Each random draw is mapped linearly onto
 * an angle from -π to π, and that angle becomes the target of a turn. The tests cover a turn
 * started by window activation (there and back twice, over 4 s), a click that restarts the turn,
 * stopping the animation, and painting.
 */
#include "widgets/icon/RZVelmoAnimatedIcon.h"

#include "../controls/ActiveWindow.h"

#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace std::chrono_literals;

namespace {

// Float π, so it compares directly with the float angles that angleForRandom returns.
constexpr float kPi = std::numbers::pi_v<float>;

// An icon whose frames, time and random numbers the test gives by hand.
class AnimatedIconTest : public testing::Test
{
protected:
    // The lambdas capture this and write frames, or read now and randoms. This works because those
    // members, and the parent window, come before icon in declaration order and so are initialised
    // first.
    AnimatedIconTest()
        : icon(
              [this] {
                  // Ownership of the timer passes to the icon; frames keeps a raw pointer to it,
                  // which is valid for as long as icon lives.
                  auto timer = std::make_unique<platform::ManualTimer>();
                  frames = timer.get();
                  return timer;
              },
              [this] { return now; }, [this] { return nextRandom(); }, &window)
    {
        icon.resize(100, 100);
    }

    quint32 nextRandom()
    {
        ++randomDraws;
        // Every call is counted, even with an empty queue, and an empty queue yields 0, that is
        // the angle -π.
        if (randoms.empty())
            return 0;
        const quint32 value = randoms.front();
        randoms.pop_front();
        return value;
    }

    // Moves the clock to `at` after the start and shows the frame of that moment.
    void frameAt(std::chrono::milliseconds at)
    {
        now = start + at;
        // An ASSERT here ends only this helper; the message treats a false result from fire() as
        // no frame timer running.
        ASSERT_TRUE(frames->fire()) << "no frame timer running";
    }

    // An arbitrary non-zero origin; each test gives its times as offsets from it.
    std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
    std::chrono::steady_clock::time_point now = start;
    std::deque<quint32> randoms;
    int randomDraws = 0;
    platform::ManualTimer *frames = nullptr;
    QWidget window;
    // Declared after window, so it is destroyed first and detaches from its parent before the
    // window deletes its own children.
    RZVelmoAnimatedIcon icon;
};

constexpr quint32 kMax = std::numeric_limits<quint32>::max();

} // namespace

TEST(RZVelmoAnimatedIconAngleTest, RandomNumbersSpanMinusPiToPi)
{
    // Linear mapping: 0 → -π, kMax → π, kMax / 2 → about 0, and kMax / 4 * 3 → 0.75 * 2π - π =
    // π/2.
    EXPECT_FLOAT_EQ(RZVelmoAnimatedIcon::angleForRandom(0), -kPi);
    EXPECT_FLOAT_EQ(RZVelmoAnimatedIcon::angleForRandom(kMax), kPi);
    EXPECT_NEAR(RZVelmoAnimatedIcon::angleForRandom(kMax / 2), 0, 1e-6);
    EXPECT_NEAR(RZVelmoAnimatedIcon::angleForRandom(kMax / 4 * 3), kPi / 2, 1e-6);
}

TEST_F(AnimatedIconTest, ActivatingItsWindowTurnsTheDialToTheAngleAndBackTwice)
{
    // The first draw (π/2) is the activation turn's target; the second (-π/2) is the new target
    // drawn once that turn ends.
    randoms = {kMax / 4 * 3, kMax / 4};
    QSignalSpy finished(&icon, &RZVelmoAnimatedIcon::turnFinished);
    QWidget otherWindow;
    // Another window is activated first, to show that only the icon's own window starts a turn.
    if (!widgetstest::showActive(&otherWindow))
        GTEST_SKIP() << "the platform did not activate the window";
    EXPECT_FALSE(icon.isTurning()) << "another window's activation does not turn the dial";

    ASSERT_TRUE(widgetstest::showActive(&window));
    ASSERT_TRUE(icon.isTurning());
    EXPECT_TRUE(icon.animates());
    EXPECT_NEAR(icon.targetAngle(), kPi / 2, 1e-6);
    EXPECT_EQ(frames->interval(), RZVelmoAnimatedIcon::kFrameInterval);

    struct Frame
    {
        std::chrono::milliseconds at;
        double fraction; // of the target angle
        double tolerance;
    };
    // The 4 s play reaches the target at 1 s and 3 s and returns to 0 at 2 s. 0.13 at 250 ms
    // against 0.5 at 500 ms shows a slow, eased start.
    const Frame timeline[] = {
        {0ms, 0, 1e-6},    {250ms, 0.13, 0.03}, {500ms, 0.5, 1e-3}, {1000ms, 1, 1e-6},    {1500ms, 0.5, 1e-3},
        {2000ms, 0, 1e-6}, {2500ms, 0.5, 1e-3}, {3000ms, 1, 1e-6},  {3750ms, 0.13, 0.03},
    };
    for (const Frame &f : timeline) {
        SCOPED_TRACE(testing::Message() << f.at.count() << " ms");
        frameAt(f.at);
        EXPECT_TRUE(icon.isTurning());
        EXPECT_NEAR(icon.rotationAngle(), f.fraction * kPi / 2, f.tolerance * kPi / 2);
    }
    EXPECT_EQ(finished.count(), 0);

    // At 4 s the turn ends: the timer stops, the angle is exactly 0, turnFinished fires once and a
    // fresh target is drawn.
    frameAt(4000ms);
    EXPECT_FALSE(icon.isTurning());
    EXPECT_FALSE(frames->isActive());
    EXPECT_EQ(icon.rotationAngle(), 0);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_NEAR(icon.targetAngle(), -kPi / 2, 1e-6) << "a finished turn gets a new target";
}

TEST_F(AnimatedIconTest, AClickDuringATurnStartsOneNewPlay)
{
    // kMax (π) is the target of the turn that setAnimates starts; kMax / 4 * 3 (π/2) is drawn by
    // the click.
    randoms = {kMax, kMax / 4 * 3};
    icon.setAnimates(true);
    // The first turn began at 0, so at 3 s it is still running.
    frameAt(3000ms);
    ASSERT_TRUE(icon.isTurning());

    QTest::mousePress(&icon, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(icon.isTurning());
    EXPECT_EQ(icon.rotationAngle(), 0) << "the running turn is removed";
    EXPECT_NEAR(icon.targetAngle(), kPi / 2, 1e-6) << "the new turn has its own angle";

    // The click restarted at 3 s, so the new target is reached at 4 s and the play ends at 5 s.
    frameAt(4000ms);
    EXPECT_NEAR(icon.rotationAngle(), kPi / 2, 1e-6);
    frameAt(4500ms);
    EXPECT_TRUE(icon.isTurning()) << "the first turn would have ended at 4 s";
    frameAt(5000ms);
    EXPECT_FALSE(icon.isTurning()) << "one play of 2 s, not two";
}

TEST_F(AnimatedIconTest, StoppingPutsTheDialBackAtRest)
{
    // Only one number is queued, so a count of 1 afterwards shows that setAnimates(false) draws
    // nothing.
    randoms = {kMax};
    icon.setAnimates(true);
    frameAt(600ms);
    ASSERT_NE(icon.rotationAngle(), 0);

    icon.setAnimates(false);
    EXPECT_FALSE(icon.animates());
    EXPECT_FALSE(icon.isTurning());
    EXPECT_FALSE(frames->isActive());
    EXPECT_EQ(icon.rotationAngle(), 0);
    EXPECT_EQ(randomDraws, 1) << "stopping draws no angle";
}

TEST_F(AnimatedIconTest, PaintsItsThreeLayers)
{
    // grab() paints the icon without showing it; (50, 50) is the dial and (50, 6), near the top
    // edge, is the background's rim.
    const QImage image = icon.grab().toImage();
    EXPECT_EQ(icon.sizeHint(), QSize(100, 100));
    EXPECT_GT(image.pixelColor(50, 50).alpha(), 0) << "the dial";
    EXPECT_GT(image.pixelColor(50, 6).alpha(), 0) << "the background's rim";
}
