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
constexpr int kWaitMs = 30000;

class MainWindowFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.ini")));
        window = std::make_unique<QWidget>();
        window->resize(500, 300);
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
    std::unique_ptr<mainwindow::MainWindowFrame> frame;
};

TEST_F(MainWindowFrameTest, StoredFrameNeedsBothSettings)
{
    struct Case
    {
        QString center, bounds;
        std::optional<QRect> frame;
    };
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt},
        {QStringLiteral("{{100, 200}, {0, 0}}"), {}, std::nullopt},
        {{}, QStringLiteral("{{0, 0}, {800, 600}}"), std::nullopt},
        // Each coordinate of the origin is rounded up after halving the size.
        {QStringLiteral("{{100.3, 200.2}, {0, 0}}"), QStringLiteral("{{0, 0}, {800, 600}}"),
         QRect(-299, -99, 800, 600)},
        {QStringLiteral("{{640, 400}, {0, 0}}"), QStringLiteral("{{0, 0}, {801, 601}}"),
         QRect(240, 100, 801, 601)},
        {QStringLiteral("here"), QStringLiteral("{{0, 0}, {800, 600}}"), std::nullopt},
        {QStringLiteral("{{100, 200}, {0, 0}}"), QStringLiteral("{{0, 0}, {0, 600}}"), std::nullopt},
        // Damaged numbers beyond any screen.
        {QStringLiteral("{{99999999999, 10}, {0, 0}}"), QStringLiteral("{{0, 0}, {800, 600}}"), std::nullopt},
        {QStringLiteral("{{100, 200}, {0, 0}}"), QStringLiteral("{{0, 0}, {99999999999, 600}}"),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.center + QLatin1Char(' ') + c.bounds).toStdString());
        settings->remove(kVQGateWindowCenterPositionKey);
        settings->remove(kVQDepotWindowBoundsKey);
        if (!c.center.isEmpty())
            settings->setValue(kVQGateWindowCenterPositionKey, c.center);
        if (!c.bounds.isEmpty())
            settings->setValue(kVQDepotWindowBoundsKey, c.bounds);
        EXPECT_EQ(mainwindow::MainWindowFrame::storedFrame(*settings), c.frame);
    }
}

TEST_F(MainWindowFrameTest, RestoresAndRemembersTheFrame)
{
    // Nothing stored, or a place on no screen: the window keeps its own frame.
    frame->restore();
    EXPECT_EQ(window->size(), QSize(500, 300));
    settings->setValue(kVQGateWindowCenterPositionKey, QStringLiteral("{{-50000, -50000}, {0, 0}}"));
    settings->setValue(kVQDepotWindowBoundsKey, QStringLiteral("{{0, 0}, {600, 400}}"));
    frame->restore();
    EXPECT_EQ(window->size(), QSize(500, 300));
    // Larger than the screen: cut to it.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    settings->setValue(kVQGateWindowCenterPositionKey, QStringLiteral("{{400, 300}, {0, 0}}"));
    settings->setValue(kVQDepotWindowBoundsKey,
                       QStringLiteral("{{0, 0}, {%1, %2}}").arg(screen.width() * 3).arg(screen.height() * 3));
    frame->restore();
    EXPECT_EQ(window->size(), screen);

    settings->setValue(kVQGateWindowCenterPositionKey, QStringLiteral("{{400, 300}, {0, 0}}"));
    settings->setValue(kVQDepotWindowBoundsKey, QStringLiteral("{{0, 0}, {600, 400}}"));
    frame->restore();
    EXPECT_EQ(window->size(), QSize(600, 400));
    EXPECT_EQ(window->pos(), QPoint(100, 100));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));

    // A move writes the centre only.
    settings->remove(kVQDepotWindowBoundsKey);
    window->move(150, 120);
    const QString center = QStringLiteral("{{450, 320}, {0, 0}}");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return settings->stringValue(kVQGateWindowCenterPositionKey) == center; }, kWaitMs));
    EXPECT_EQ(settings->stringValue(kVQGateWindowCenterPositionKey), center);
    EXPECT_FALSE(settings->contains(kVQDepotWindowBoundsKey));

    // A resize writes both once it has ended.
    window->resize(700, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resizeEnd->isActive(); }, kWaitMs));
    EXPECT_FALSE(settings->contains(kVQDepotWindowBoundsKey));
    resizeEnd->fire();
    EXPECT_EQ(settings->stringValue(kVQDepotWindowBoundsKey), QStringLiteral("{{0, 0}, {700, 500}}"));
    EXPECT_EQ(settings->stringValue(kVQGateWindowCenterPositionKey),
              widgets::rectString(QRectF(QRectF(window->pos(), window->size()).center(), QSizeF(0, 0))));
    EXPECT_EQ(mainwindow::MainWindowFrame::storedFrame(*settings), QRect(window->pos(), window->size()));
}

} // namespace
