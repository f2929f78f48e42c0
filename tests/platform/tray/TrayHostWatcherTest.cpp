// The watchers of the desktop's tray against real hosts of the test's own: a StatusNotifierWatcher
// on a private session bus, and an XEmbed tray on an X server of the test's own. A host that comes
// after the watcher, goes, and comes back is seen each time.

#include "SessionBusFixture.h"
#include "StatusNotifierWatcher.h"
#include "VirtualDisplay.h"
#include "XEmbedTrayHost.h"
#include "platform/tray/FakeTrayHostWatcher.h"
#include "platform/tray/StatusNotifierHostWatcher.h"
#include "platform/tray/XEmbedTrayWatcher.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using platform::TrayHostWatcher;

namespace {

constexpr int kLimitMs = 60000;
const QString kWatcherService = QString::fromLatin1(platform::StatusNotifierHostWatcher::kService);
const QString kWatcherPath = QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath);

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

class StatusNotifierHostWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = m_bus.start();
        if (!reason.isEmpty())
            GTEST_SKIP() << "no private session bus: " << reason.toStdString();
        m_connection = m_bus.connection();
        // A second connection plays the desktop, so that its name comes and goes as a process's does;
        // its watcher answers on a thread of its own, as another process would while the watcher under
        // test waits for an answer.
        m_desktop =
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("desktop-%1").arg(++s_count));
        ASSERT_TRUE(m_desktop.isConnected());
        m_desktopThread.start();
    }
    void TearDown() override
    {
        stopWatcher();
        m_desktopThread.quit();
        m_desktopThread.wait();
        QDBusConnection::disconnectFromBus(m_desktop.name());
    }

    void startWatcher(bool hostRegistered)
    {
        m_watcher = new apptest::StatusNotifierWatcher;
        m_watcher->hostRegistered = hostRegistered;
        m_watcher->moveToThread(&m_desktopThread);
        ASSERT_TRUE(m_desktop.registerObject(kWatcherPath, m_watcher,
                                             QDBusConnection::ExportAllSlots |
                                                 QDBusConnection::ExportAllProperties |
                                                 QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(m_desktop.registerService(kWatcherService));
    }
    void stopWatcher()
    {
        if (!m_watcher)
            return;
        m_desktop.unregisterService(kWatcherService);
        m_desktop.unregisterObject(kWatcherPath);
        // Deleted on its own thread, at the latest when that thread ends.
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    // A host registers with the running watcher.
    void registerHost()
    {
        QMetaObject::invokeMethod(
            m_watcher, [watcher = m_watcher] { watcher->RegisterStatusNotifierHost(QStringLiteral("host")); },
            Qt::BlockingQueuedConnection);
    }

    static inline int s_count = 0;
    sessiontest::PrivateBus m_bus{QStringLiteral("session")};
    QDBusConnection m_connection{QString()};
    QDBusConnection m_desktop{QString()};
    QThread m_desktopThread;
    apptest::StatusNotifierWatcher *m_watcher = nullptr;
};

TEST_F(StatusNotifierHostWatcherTest, AWatcherThatComesLateGoesAndComesBackIsSeenEachTime)
{
    platform::StatusNotifierHostWatcher watcher(m_connection);
    Spies spies(&watcher);
    EXPECT_FALSE(watcher.isTrayAvailable());

    ASSERT_NO_FATAL_FAILURE(startWatcher(true));
    ASSERT_TRUE(spies.appeared.wait(kLimitMs) || spies.appeared.count() == 1);
    EXPECT_TRUE(watcher.isTrayAvailable());

    stopWatcher();
    ASSERT_TRUE(spies.disappeared.wait(kLimitMs) || spies.disappeared.count() == 1);
    EXPECT_FALSE(watcher.isTrayAvailable());

    ASSERT_NO_FATAL_FAILURE(startWatcher(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spies.appeared.count() == 2; }, kLimitMs));
    EXPECT_TRUE(watcher.isTrayAvailable());
}

TEST_F(StatusNotifierHostWatcherTest, AWatcherWithoutAHostIsNoTrayUntilAHostRegisters)
{
    ASSERT_NO_FATAL_FAILURE(startWatcher(false));
    platform::StatusNotifierHostWatcher watcher(m_connection);
    Spies spies(&watcher);
    EXPECT_FALSE(watcher.isTrayAvailable());

    registerHost();
    ASSERT_TRUE(spies.appeared.wait(kLimitMs) || spies.appeared.count() == 1);
    EXPECT_TRUE(watcher.isTrayAvailable());
}

TEST_F(StatusNotifierHostWatcherTest, AWatcherAlreadyThereIsKnownAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startWatcher(true));
    platform::StatusNotifierHostWatcher watcher(m_connection);
    EXPECT_TRUE(watcher.isTrayAvailable());
}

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
