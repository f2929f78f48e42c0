// The watchers of the desktop's tray against real hosts of the test's own: an XEmbed tray on an X
// server of the test's own (a host that comes after the watcher, goes, and comes back is seen each
// time; a flood of MANAGER messages from any client is not taken for hosts), and a StatusNotifierWatcher
// on a private bus that anyone floods with its registration signal. The StatusNotifierWatcher's side is
// run end to end with the program (VelmoTrayTest).

#include "ManualTimers.h"
#include "SessionBusFixture.h"
#include "StatusNotifierWatcher.h"
#include "VirtualDisplay.h"
#include "XEmbedTrayHost.h"
#include "platform/tray/FakeTrayHostWatcher.h"
#include "platform/tray/StatusNotifierHostWatcher.h"
#include "platform/tray/XEmbedTrayWatcher.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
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

// A watcher whose pause between look-ups of the owner the test ends by hand.
struct PacedWatcher
{
    explicit PacedWatcher(const QString &display)
        : watcher(display, nullptr, [this] { return std::make_unique<testsupport::TrackedTimer>(pause); })
    {}
    // Lets the watcher read everything the server sent it so far (its question about the owner
    // comes back after those events).
    void readAll()
    {
        watcher.isTrayAvailable();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::shared_ptr<platform::ManualTimer> pause = std::make_shared<platform::ManualTimer>();
    platform::XEmbedTrayWatcher watcher;
};

TEST_F(XEmbedTrayWatcherTest, AFloodOfManagerMessagesIsNoHostAndTheTraysEndStillIs)
{
    apptest::XEmbedTrayHost tray;
    ASSERT_EQ(tray.start(m_display.display()).toStdString(), "");
    PacedWatcher paced(m_display.display());
    Spies spies(&paced.watcher);
    ASSERT_TRUE(paced.watcher.isTrayAvailable());

    // Another client claims, over and over, that the tray (or a window of its own) took the selection.
    apptest::XEmbedTrayHost flooder;
    ASSERT_EQ(flooder.connectTo(m_display.display()).toStdString(), "");
    for (const uint32_t claimed : {tray.window(), tray.window() + 1, uint32_t(0x1234567)})
        flooder.announce(claimed, 2000);
    flooder.sync();
    tray.stop();
    tray.sync();

    // Time runs as fast as the test fires the pause: still only the real change is told.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            paced.pause->fire();
            return spies.disappeared.count() == 1;
        },
        kLimitMs));
    paced.readAll();
    paced.pause->fire();
    EXPECT_EQ(spies.appeared.count(), 0);
    EXPECT_EQ(spies.disappeared.count(), 1);
    EXPECT_FALSE(paced.watcher.isTrayAvailable());
}

TEST_F(XEmbedTrayWatcherTest, OwnersThatChangeQuicklyAreToldOncePerPause)
{
    PacedWatcher paced(m_display.display());
    Spies spies(&paced.watcher);
    apptest::XEmbedTrayHost tray;
    ASSERT_EQ(tray.start(m_display.display()).toStdString(), "");
    // The first change is told at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spies.appeared.count() == 1; }, kLimitMs));
    ASSERT_TRUE(paced.pause->isActive());
    EXPECT_EQ(paced.pause->interval(), platform::XEmbedTrayWatcher::kRecheckInterval);

    // Five restarts within the pause: each a real new owner.
    for (int i = 0; i < 5; ++i) {
        tray.stop();
        ASSERT_EQ(tray.start(m_display.display()).toStdString(), "");
    }
    tray.sync();
    paced.readAll();
    EXPECT_EQ(spies.appeared.count(), 1) << "told again before the pause ended";

    // The pause ends: one look-up finds the newest owner and tells it once.
    ASSERT_TRUE(paced.pause->fire());
    EXPECT_EQ(spies.appeared.count(), 2);
    paced.readAll();
    paced.pause->fire();
    paced.readAll();
    paced.pause->fire();
    EXPECT_EQ(spies.appeared.count(), 2);
    EXPECT_EQ(spies.disappeared.count(), 0);
    EXPECT_TRUE(paced.watcher.isTrayAvailable());
}

TEST(XEmbedTrayWatcher, ADisplayThatCannotBeReachedHasNoTray)
{
    platform::XEmbedTrayWatcher watcher(QStringLiteral(":4999"));
    EXPECT_FALSE(watcher.isTrayAvailable());
}

// Any client of the bus may send the watcher's registration signal: however many come, the watcher is
// asked one question at a time, and the last change is still heard.
TEST(StatusNotifierHostWatcher, AFloodOfRegistrationSignalsAsksTheWatcherOneQuestionAtATime)
{
    sessiontest::PrivateBus bus(QStringLiteral("session"));
    const QString failed = bus.start();
    if (!failed.isEmpty())
        GTEST_SKIP() << "no private bus: " << failed.toStdString();
    QDBusConnection desktop = bus.connection();
    // The desktop answers from a thread of its own, as another process would.
    QThread desktopThread;
    desktopThread.start();
    auto tray = std::make_unique<apptest::StatusNotifierWatcher>();
    const auto stopDesktop = qScopeGuard([&] {
        desktop.unregisterObject(QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath));
        desktopThread.quit();
        desktopThread.wait();
    });
    // Registered before it moves: the registration gives the object a child, made on this thread.
    ASSERT_TRUE(
        desktop.registerObject(QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath), tray.get(),
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                   QDBusConnection::ExportAllSignals));
    tray->moveToThread(&desktopThread);
    ASSERT_TRUE(desktop.registerService(QString::fromLatin1(platform::StatusNotifierHostWatcher::kService)));

    QDBusConnection program = QDBusConnection::connectToBus(bus.address(), QStringLiteral("program"));
    QDBusConnection flooder = QDBusConnection::connectToBus(bus.address(), QStringLiteral("flooder"));
    {
        platform::StatusNotifierHostWatcher watcher(program);
        Spies spies(&watcher);
        ASSERT_TRUE(watcher.isTrayAvailable());
        const int questionsBefore = tray->hostQuestions;

        const QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath),
                                       QString::fromLatin1(platform::StatusNotifierHostWatcher::kService),
                                       QStringLiteral("StatusNotifierHostRegistered"));
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(flooder.send(signal));
        // Once the bus has them all, a real change follows: the tray goes.
        ASSERT_TRUE(flooder.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
        ASSERT_TRUE(
            desktop.unregisterService(QString::fromLatin1(platform::StatusNotifierHostWatcher::kService)));
        ASSERT_TRUE(spies.disappeared.wait(kLimitMs) || spies.disappeared.count() == 1);
        // Every question the program sent before this one has been answered when this one is.
        QDBusMessage probe = QDBusMessage::createMethodCall(
            desktop.baseService(), QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        probe << QString::fromLatin1(platform::StatusNotifierHostWatcher::kService)
              << QStringLiteral("ProtocolVersion");
        ASSERT_NE(program.call(probe, QDBus::BlockWithGui, kLimitMs).type(), QDBusMessage::ErrorMessage);
        EXPECT_LT(tray->hostQuestions - questionsBefore, 20);
        EXPECT_EQ(spies.appeared.count(), 0);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    QDBusConnection::disconnectFromBus(QStringLiteral("flooder"));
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
