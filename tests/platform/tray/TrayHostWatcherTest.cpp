// The watchers of the desktop's tray against real hosts of the test's own: an XEmbed tray on an X
// server of the test's own (a host that comes after the watcher, goes, and comes back is seen each
// time). The StatusNotifierWatcher's side is run end to end with the program (VelmoTrayTest).

#include "VirtualDisplay.h"
#include "XEmbedTrayHost.h"
#include "platform/tray/FakeTrayHostWatcher.h"
#include "platform/tray/XEmbedTrayWatcher.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using platform::TrayHostWatcher;

namespace {

constexpr int kLimitMs = 60000;

// What a watcher told since the spies were made.
struct Spies
{
    explicit Spies(TrayHostWatcher *watcher)
        : appeared(watcher, &TrayHostWatcher::hostAppeared)
        , disappeared(watcher, &TrayHostWatcher::hostDisappeared)
    {}
    QSignalSpy appeared;
    QSignalSpy disappeared;
};

class XEmbedTrayWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = m_display.start(QSize(640, 480));
        if (!reason.isEmpty())
            GTEST_SKIP() << "no X server of the test's own: " << reason.toStdString();
    }

    apptest::VirtualDisplay m_display;
};

TEST_F(XEmbedTrayWatcherTest, ATrayThatStartsLateEndsAndStartsAgainIsSeenEachTime)
{
    platform::XEmbedTrayWatcher watcher(m_display.display());
    Spies spies(&watcher);
    EXPECT_FALSE(watcher.isTrayAvailable());

    apptest::XEmbedTrayHost tray;
    ASSERT_EQ(tray.start(m_display.display()).toStdString(), "");
    ASSERT_TRUE(spies.appeared.wait(kLimitMs) || spies.appeared.count() == 1);
    EXPECT_TRUE(watcher.isTrayAvailable());

    tray.stop();
    ASSERT_TRUE(spies.disappeared.wait(kLimitMs) || spies.disappeared.count() == 1);
    EXPECT_FALSE(watcher.isTrayAvailable());

    ASSERT_EQ(tray.start(m_display.display()).toStdString(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return spies.appeared.count() == 2; }, kLimitMs));
    EXPECT_TRUE(watcher.isTrayAvailable());
}

TEST_F(XEmbedTrayWatcherTest, ATrayAlreadyThereIsKnownAtOnce)
{
    apptest::XEmbedTrayHost tray;
    ASSERT_EQ(tray.start(m_display.display()).toStdString(), "");
    platform::XEmbedTrayWatcher watcher(m_display.display());
    EXPECT_TRUE(watcher.isTrayAvailable());
}

TEST(XEmbedTrayWatcher, ADisplayThatCannotBeReachedHasNoTray)
{
    platform::XEmbedTrayWatcher watcher(QStringLiteral(":4999"));
    EXPECT_FALSE(watcher.isTrayAvailable());
}

TEST(AnyTrayHostWatcher, IsATrayWhileAnyHostIsAndTellsOfEveryHostThatComes)
{
    auto first = std::make_unique<platform::FakeTrayHostWatcher>();
    auto second = std::make_unique<platform::FakeTrayHostWatcher>();
    platform::FakeTrayHostWatcher *a = first.get();
    platform::FakeTrayHostWatcher *b = second.get();
    std::vector<std::unique_ptr<TrayHostWatcher>> watchers;
    watchers.push_back(std::move(first));
    watchers.push_back(std::move(second));
    platform::AnyTrayHostWatcher any(std::move(watchers));
    Spies spies(&any);

    EXPECT_FALSE(any.isTrayAvailable());
    a->bringUp();
    b->bringUp();
    EXPECT_EQ(spies.appeared.count(), 2);
    a->takeDown();
    EXPECT_TRUE(any.isTrayAvailable());
    b->takeDown();
    EXPECT_FALSE(any.isTrayAvailable());
    EXPECT_EQ(spies.disappeared.count(), 2);
}

} // namespace
