#include "widgets/spinners/VQSpinnerView.h"

#include <QImage>
#include <QImageReader>
#include <deque>
#include <gtest/gtest.h>
#include <numbers>

using namespace std::chrono_literals;

namespace {

constexpr double pi = std::numbers::pi;

// A dial whose clock, random values and frame timer the test drives.
class SpinnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        spinner = std::make_unique<VQSpinnerView>(
            VQSpinnerView::Services{[this] {
                                        auto timer = std::make_unique<platform::ManualTimer>();
                                        frameTimer = timer.get();
                                        return timer;
                                    },
                                    [this] { return now; },
                                    [this] {
                                        EXPECT_FALSE(randoms.empty());
                                        const int r = randoms.front();
                                        randoms.pop_front();
                                        return r;
                                    }});
    }

    // One step with the random value `r`, run to its end.
    void step(int r)
    {
        randoms.push_back(r);
        spinner->spin();
        settle();
    }

    void settle()
    {
        now += 5s;
        frameTimer->fire();
    }

    std::chrono::nanoseconds now{1'000'000'000};
    std::deque<int> randoms;
    platform::ManualTimer *frameTimer = nullptr;
    std::unique_ptr<VQSpinnerView> spinner;
};

// Each step: from the angle on screen a, by r/200 of a half turn, the negative way first and then
// alternately; one full turn instead when |a| + |target| would pass 2 pi.
TEST_F(SpinnerTest, StepsAlternateAndTurnFullyWhenTheyGrowTooFar)
{
    struct Case
    {
        const char *name;
        std::vector<int> randoms;
        std::vector<double> angles; // at rest after each step
    };
    const std::vector<Case> cases = {
        {"two steps turn opposite ways", {50, 30}, {-0.25 * pi, -0.1 * pi}},
        {"zero only flips the direction", {0, 40, 0, 40}, {0, 0.2 * pi, 0.2 * pi, 0.4 * pi}},
        {"full turns",
         {99, 0, 99, 0, 99, 50},
         {-0.495 * pi, -0.495 * pi, -0.99 * pi, -0.99 * pi, -2.99 * pi, -0.99 * pi}},
        {"just short of the limit",
         {99, 0, 99, 0, 3},
         {-0.495 * pi, -0.495 * pi, -0.99 * pi, -0.99 * pi, -1.005 * pi}},
        {"just past the limit",
         {99, 0, 99, 0, 5},
         {-0.495 * pi, -0.495 * pi, -0.99 * pi, -0.99 * pi, -2.99 * pi}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        double sign = 1;
        for (size_t i = 0; i < c.randoms.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(spinner->currentAngleSign(), sign);
            step(c.randoms[i]);
            sign = -sign;
            EXPECT_EQ(spinner->currentAngleSign(), sign);
            EXPECT_NEAR(spinner->targetAngle(), c.angles[i], 1e-5);
            EXPECT_NEAR(spinner->currentSpinningAngle(), c.angles[i], 1e-5);
            EXPECT_FALSE(spinner->isTurning());
        }
    }
}

TEST_F(SpinnerTest, StepDuringAStepStartsFromTheAngleOnScreen)
{
    randoms = {80, 40};
    spinner->spin(); // towards -0.4 pi over 0.2 s, symmetric easing: halfway at 0.1 s
    EXPECT_EQ(frameTimer->isActive(), true);
    now += 100ms;
    EXPECT_NEAR(spinner->currentSpinningAngle(), -0.2 * pi, 1e-5);
    spinner->spin();
    EXPECT_NEAR(spinner->currentSpinningAngle(), -0.2 * pi, 1e-5); // no jump
    EXPECT_NEAR(spinner->targetAngle(), 0, 1e-5);
    now += 100ms;
    EXPECT_TRUE(spinner->isTurning());
    settle();
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_FALSE(frameTimer->isActive());
    EXPECT_NEAR(spinner->currentSpinningAngle(), 0, 1e-5);
}

TEST_F(SpinnerTest, FinalTurnEndsFourteenRadiansBelowItsStart)
{
    randoms = {70};
    spinner->spin();
    now += 50ms; // mid-step
    const double start = spinner->currentSpinningAngle();
    const double sign = spinner->currentAngleSign();
    spinner->spinAfterPasswordSetup();
    EXPECT_EQ(spinner->targetAngle(), start - 14.011503354852726);
    EXPECT_FLOAT_EQ(spinner->currentSpinningAngle(), float(start));
    now += 1s;
    EXPECT_LT(spinner->currentSpinningAngle(), start - 7); // fast at first
    now += 1s;
    EXPECT_FLOAT_EQ(spinner->currentSpinningAngle(), float(start - 14.011503354852726));
    EXPECT_EQ(spinner->currentAngleSign(), sign);
}

// The faint ring at 0.3 under the numbers at 0.65.
TEST_F(SpinnerTest, PaintsTheRingsAtTheirOpacities)
{
    if (!QImageReader::supportedImageFormats().contains("svg"))
        GTEST_SKIP() << "Qt's svg image plugin is not installed (qt6-svg-dev)";
    spinner->resize(220, 220);
    QImage image(spinner->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    spinner->render(&image);
    // The outer circle of the ring, straight above the centre, where no number lies.
    EXPECT_NEAR(qAlpha(image.pixel(110, 6)), qRound(0.3 * 255), 4);
    // The middle of the "0" at the top, drawn by both rings.
    int strongest = 0;
    for (int y = 18; y < 32; ++y)
        for (int x = 104; x < 116; ++x)
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
    EXPECT_NEAR(strongest, qRound((0.65 + 0.3 * 0.35) * 255), 4);
}

} // namespace
