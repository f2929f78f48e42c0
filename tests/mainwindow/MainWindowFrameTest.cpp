/*
 * Checks how MainWindowFrame stores a window's place in Settings and brings it back. Two keys hold
 * the place: a centre point, written as a zero-size rectangle string, and bounds, of which these
 * cases use only the size. storedFrame builds a frame around the stored centre, using the window's
 * own size when no usable bounds exist. restore applies that frame fitted to the primary screen; a
 * move writes the centre at once, and a resize writes both keys only when the resize-end timer
 * fires. The fixture gives the frame a ManualTimer, so a test ends a resize by firing it.
 */
#include "mainwindow/frame/MainWindowFrame.h"

#include "TestSupport.h"
#include "platform/Settings.h"
#include "widgets/views/WindowPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
// Upper limit for window exposure and for settings writes that arrive through the event loop.
constexpr int kWaitMs = 30000;

class MainWindowFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.ini")));
        window = std::make_unique<QWidget>();
        window->resize(500, 300);
        // The frame takes ownership of the timer the factory returns; resizeEnd only points at it
        // so the test can inspect and fire it.
        frame = std::make_unique<mainwindow::MainWindowFrame>(window.get(), *settings, [this] {
            auto timer = std::make_unique<platform::ManualTimer>();
            resizeEnd = timer.get();
            return timer;
        });
    }

    testsupport::TempDir dir;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<QWidget> window;
    platform::ManualTimer *resizeEnd = nullptr;
    // Declared last so it is destroyed first, before the window and settings it refers to.
    std::unique_ptr<mainwindow::MainWindowFrame> frame;
};

TEST_F(MainWindowFrameTest, TheStoredFrameIsTheStoredSizeOrTheWindowsOwnAroundTheStoredCentre)
{
    struct Case
    {
        QString center, bounds;
        std::optional<QRect> frame;
    };
    // Worked numbers: centre (100, 200) with the own 500×300 gives origin (100 − 250, 200 − 150) =
    // (−150, 50), and centre (640, 400) with 801×601 gives 640 − 400.5 = 239.5, rounded up to 240.
    // Bounds alone give nothing, since a centre is required; an unreadable or out-of-range centre
    // gives nothing; a zero or out-of-range size falls back to the own size.
    const QSize own(500, 300);
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt},
        // A move alone stores the centre: the window's own size goes around it.
        {QStringLiteral("{{100, 200}, {0, 0}}"), {}, QRect(-150, 50, 500, 300)},
        {{}, QStringLiteral("{{0, 0}, {800, 600}}"), std::nullopt},
        // Each coordinate of the origin is rounded up after halving the size.
        {QStringLiteral("{{100.3, 200.2}, {0, 0}}"), QStringLiteral("{{0, 0}, {800, 600}}"),
         QRect(-299, -99, 800, 600)},
        {QStringLiteral("{{640, 400}, {0, 0}}"), QStringLiteral("{{0, 0}, {801, 601}}"),
         QRect(240, 100, 801, 601)},
        {QStringLiteral("here"), QStringLiteral("{{0, 0}, {800, 600}}"), std::nullopt},
        {QStringLiteral("{{100, 200}, {0, 0}}"), QStringLiteral("{{0, 0}, {0, 600}}"),
         QRect(-150, 50, 500, 300)},
        // Damaged numbers beyond any screen.
        {QStringLiteral("{{99999999999, 10}, {0, 0}}"), QStringLiteral("{{0, 0}, {800, 600}}"), std::nullopt},
        {QStringLiteral("{{100, 200}, {0, 0}}"), QStringLiteral("{{0, 0}, {99999999999, 600}}"),
         QRect(-150, 50, 500, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.center + QLatin1Char(' ') + c.bounds).toStdString());
        // Both keys are cleared each round so no case sees the values of the one before.
        settings->remove(kVQGateWindowCenterPositionKey);
        settings->remove(kVQDepotWindowBoundsKey);
        if (!c.center.isEmpty())
            settings->setValue(kVQGateWindowCenterPositionKey, c.center);
        if (!c.bounds.isEmpty())
            settings->setValue(kVQDepotWindowBoundsKey, c.bounds);
        EXPECT_EQ(mainwindow::MainWindowFrame::storedFrame(*settings, own), c.frame);
    }
}

// The window is made anew at every unlock: a place the user gave it by a move alone comes back.
TEST_F(MainWindowFrameTest, AMoveAloneComesBackWithTheNextWindow)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    // A move alone writes the centre; the bounds stay absent until a resize ends.
    window->move(150, 120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->contains(kVQGateWindowCenterPositionKey); }, kWaitMs));
    EXPECT_FALSE(settings->contains(kVQDepotWindowBoundsKey));
    // The first frame and window go away before a new pair reads the same settings, as happens at
    // each unlock.
    frame.reset();
    window.reset();

    QWidget next;
    next.resize(500, 300);
    mainwindow::MainWindowFrame nextFrame(&next, *settings,
                                          [] { return std::make_unique<platform::ManualTimer>(); });
    nextFrame.restore();
    // The centre stored for top-left (150, 120) and 500×300 gives back that same top-left around
    // the own size.
    EXPECT_EQ(next.pos(), QPoint(150, 120));
    EXPECT_EQ(next.size(), QSize(500, 300));
}

TEST_F(MainWindowFrameTest, RestoresAndRemembersTheFrame)
{
    // Nothing stored (a first start): the window keeps its size and opens in the middle of the screen,
    // not wherever the window manager puts new windows.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Moved away from the middle first, so the check below shows that restore placed it.
    window->move(screen.topLeft() + QPoint(3, 5));
    frame->restore();
    EXPECT_EQ(window->size(), QSize(500, 300));
    EXPECT_EQ(QRect(window->pos(), window->size()).center(), screen.center());
    // A place on no screen: the size alone comes back, centred.
    settings->setValue(kVQGateWindowCenterPositionKey, QStringLiteral("{{-50000, -50000}, {0, 0}}"));
    settings->setValue(kVQDepotWindowBoundsKey, QStringLiteral("{{0, 0}, {320, 200}}"));
    frame->restore();
    EXPECT_EQ(window->size(), QSize(320, 200));
    EXPECT_EQ(QRect(window->pos(), window->size()).center(), screen.center());
    // Larger than the screen: cut to it, and inside it.
    settings->setValue(kVQGateWindowCenterPositionKey, QStringLiteral("{{400, 300}, {0, 0}}"));
    settings->setValue(kVQDepotWindowBoundsKey,
                       QStringLiteral("{{0, 0}, {%1, %2}}").arg(screen.width() * 3).arg(screen.height() * 3));
    frame->restore();
    EXPECT_EQ(QRect(window->pos(), window->size()), screen);
    // Partly off the screen: moved in.
    settings->setValue(kVQGateWindowCenterPositionKey,
                       QStringLiteral("{{%1, %2}, {0, 0}}").arg(screen.right()).arg(screen.bottom()));
    settings->setValue(kVQDepotWindowBoundsKey, QStringLiteral("{{0, 0}, {200, 100}}"));
    frame->restore();
    // QRect's right and bottom are inclusive, hence the +1 when laying the window flush against
    // them.
    EXPECT_EQ(QRect(window->pos(), window->size()),
              QRect(screen.right() + 1 - 200, screen.bottom() + 1 - 100, 200, 100));

    settings->setValue(kVQGateWindowCenterPositionKey, QStringLiteral("{{400, 300}, {0, 0}}"));
    settings->setValue(kVQDepotWindowBoundsKey, QStringLiteral("{{0, 0}, {600, 400}}"));
    frame->restore();
    EXPECT_EQ(window->size(), QSize(600, 400));
    // Centre (400, 300) with 600×400 gives top-left (400 − 300, 300 − 200) = (100, 100).
    EXPECT_EQ(window->pos(), QPoint(100, 100));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));

    // A move writes the centre only.
    settings->remove(kVQDepotWindowBoundsKey);
    window->move(150, 120);
    // Top-left (150, 120) plus half of 600×400 gives the centre (450, 320).
    const QString center = QStringLiteral("{{450, 320}, {0, 0}}");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return settings->stringValue(kVQGateWindowCenterPositionKey) == center; }, kWaitMs));
    EXPECT_EQ(settings->stringValue(kVQGateWindowCenterPositionKey), center);
    EXPECT_FALSE(settings->contains(kVQDepotWindowBoundsKey));

    // A resize writes both once it has ended.
    window->resize(700, 500);
    // The resize only starts the timer; nothing is written until it fires.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resizeEnd->isActive(); }, kWaitMs));
    EXPECT_FALSE(settings->contains(kVQDepotWindowBoundsKey));
    resizeEnd->fire();
    EXPECT_EQ(settings->stringValue(kVQDepotWindowBoundsKey), QStringLiteral("{{0, 0}, {700, 500}}"));
    EXPECT_EQ(settings->stringValue(kVQGateWindowCenterPositionKey),
              widgets::rectString(QRectF(QRectF(window->pos(), window->size()).center(), QSizeF(0, 0))));
    // With both keys written, the stored bounds supply the size, so the empty size passed here is
    // not used and the window's own rect comes back.
    EXPECT_EQ(mainwindow::MainWindowFrame::storedFrame(*settings, QSize()),
              QRect(window->pos(), window->size()));
}

} // namespace
