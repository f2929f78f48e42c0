// The velmo program on small and scaled screens under a real window manager (openbox): once unlocked,
// its main window lies wholly on the screen, decorations included, at least as large as its minimum
// size (so every control of its layout is on the screen too), and the source list's text stands out
// from the strip behind it. The window carries the program's icon, from the build. A first run's window
// (frameless) lies on the screen too.

#include "ColourContrast.h"
#include "VelmoProcessTest.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

using namespace apptest;
using testsupport::textContrast;

namespace {

const QString kPassword = QStringLiteral("velmo-screen-5120");

struct Screen
{
    const char *name;
    QSize size;
    const char *scale; // QT_SCALE_FACTOR
};

void PrintTo(const Screen &screen, std::ostream *out)
{
    *out << screen.size.width() << "x" << screen.size.height() << " at " << screen.scale;
}

// The program under a window manager on the screen of the test's parameter.
class ScreenProcessTest : public VelmoProcessTest, public ::testing::WithParamInterface<Screen>
{
protected:
    ScreenProcessTest()
    {
        m_screenSize = GetParam().size;
        m_withWindowManager = true;
        m_extraEnvironment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(GetParam().scale));
    }
};

class VelmoScreenTest : public ScreenProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
    }
};

TEST_P(VelmoScreenTest, TheMainWindowLiesOnTheScreenWithAReadableSourceList)
{
    const double scale = QString::fromLatin1(GetParam().scale).toDouble();
    startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    unlock(kPassword);
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window, {gate}));

    // The program's own icon, though it is not installed.
    EXPECT_TRUE(m_display.hasIcon(window));

    // Framed by the window manager, then moved and cut by the program where it did not fit.
    const QRect screen(QPoint(0, 0), m_display.screenSize());
    std::optional<QRect> frame;
    const bool onScreen = waitFor([&] {
        frame = m_display.frameOnScreen(window);
        return frame && screen.contains(*frame);
    });
    ASSERT_TRUE(frame) << "never framed" << diagnostics();
    EXPECT_TRUE(onScreen) << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x"
                          << frame->height() << " on a screen of " << screen.width() << "x"
                          << screen.height();
    const std::optional<QSize> size = m_display.windowSize(window);
    const std::optional<QSize> minimum = m_display.minimumSize(window);
    ASSERT_TRUE(size && minimum);
    EXPECT_GE(size->width(), minimum->width());
    EXPECT_GE(size->height(), minimum->height());

    // The source list: its strip is dark and its first rows (the vault, "All Files") stand out from it,
    // once the window has drawn them.
    const int strip = int(std::floor(185 * scale));
    QColor background;
    double best = 1;
    waitFor([&] {
        const QImage image = m_display.grab(window, QRect(0, 0, strip, int(60 * scale)));
        if (image.isNull())
            return false;
        // Inside the focus ring the list draws along its edge while it has the keys.
        background = image.pixelColor(int(6 * scale), image.height() / 2);
        const int left = int(10 * scale);
        best = textContrast(image, QRect(left, 0, image.width() - int(40 * scale) - left, image.height()),
                            background);
        return background.lightnessF() < 0.4 && best >= 4.5;
    });
    EXPECT_LT(background.lightnessF(), 0.4) << "a dark strip behind the source list";
    EXPECT_GE(best, 4.5) << "the source list's text against its strip";
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
        m_display.grab(window, QRect(QPoint(0, 0), *size))
            .save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                  QStringLiteral("/main-%1.png").arg(QString::fromLatin1(GetParam().name)));
}

// The gate, the first window a returning user sees: framed by the window manager, its title bar
// included, it lies on the screen, however large the scale makes it.
TEST_P(VelmoScreenTest, TheGateLiesOnTheScreenWithItsTitleBar)
{
    startVelmo({});
    QString gate;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &gate));
    const QRect screen(QPoint(0, 0), m_display.screenSize());
    std::optional<QRect> frame;
    const bool onScreen = waitFor([&] {
        frame = m_display.frameOnScreen(gate);
        return frame && frame->top() < frame->bottom() && screen.contains(*frame);
    });
    ASSERT_TRUE(frame) << "never framed" << diagnostics();
    EXPECT_TRUE(onScreen) << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x"
                          << frame->height() << " on a screen of " << screen.width() << "x"
                          << screen.height();
}

// A home without a vault: the first-run window, cut to the screen where it is larger.
class VelmoFirstRunScreenTest : public ScreenProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        acceptPrivacyPolicy();
    }
};

TEST_P(VelmoFirstRunScreenTest, TheFirstRunWindowLiesOnTheScreen)
{
    startVelmo({});
    QString window;
    ASSERT_TRUE(waitForWindow(QStringLiteral("^Velmo$"), &window));
    const QRect screen(QPoint(0, 0), m_display.screenSize());
    std::optional<QRect> frame;
    const bool onScreen = waitFor([&] {
        frame = m_display.frameOnScreen(window);
        return frame && screen.contains(*frame);
    });
    ASSERT_TRUE(frame) << "never framed" << diagnostics();
    EXPECT_TRUE(onScreen) << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x"
                          << frame->height() << " on a screen of " << screen.width() << "x"
                          << screen.height();
    const std::optional<QSize> size = m_display.windowSize(window);
    const std::optional<QSize> minimum = m_display.minimumSize(window);
    ASSERT_TRUE(size && minimum);
    EXPECT_GE(size->width(), minimum->width());
    EXPECT_GE(size->height(), minimum->height());
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
        m_display.grab(window, QRect(QPoint(0, 0), *size))
            .save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                  QStringLiteral("/first-run-%1.png").arg(QString::fromLatin1(GetParam().name)));
}

const auto kScreens =
    ::testing::Values(Screen{"Small", QSize(800, 600), "1"}, Screen{"Scaled", QSize(1280, 800), "1.5"},
                      Screen{"SmallScaled", QSize(800, 600), "1.5"});
const auto kScreenName = [](const ::testing::TestParamInfo<Screen> &info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Screens, VelmoScreenTest, kScreens, kScreenName);
INSTANTIATE_TEST_SUITE_P(Screens, VelmoFirstRunScreenTest, kScreens, kScreenName);

} // namespace
