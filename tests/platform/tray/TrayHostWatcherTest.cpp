// The watchers of the desktop's tray against real hosts of the test's own: an XEmbed tray on an X
// server of the test's own (a host that comes after the watcher, goes, and comes back is seen each
// time; a flood of MANAGER messages from any client is not taken for hosts), and a StatusNotifierWatcher
// on a private bus that anyone floods with its registration signal, or that flaps. The
// StatusNotifierWatcher's side is run end to end with the program (VelmoTrayTest).

#include "ManualTimers.h"
#include "SessionBusFixture.h"
#include "StatusNotifierWatcher.h"
#include "TestSupport.h"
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
#include <cstdio>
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

// The desktop's StatusNotifierWatcher on a private bus, answering from a thread of its own as another
// process would; the program's connection to the same bus.
class DesktopTray
{
public:
    DesktopTray() = default;
    DesktopTray(const DesktopTray &) = delete;
    DesktopTray &operator=(const DesktopTray &) = delete;
    ~DesktopTray()
    {
        if (m_thread.isRunning()) {
            desktop.unregisterObject(QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath));
            m_thread.quit();
            m_thread.wait();
        }
        // Before the bus it was exported on goes.
        tray.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    }

    // Empty when the bus runs and the watcher owns its name there, otherwise why not.
    QString start()
    {
        if (const QString failed = m_bus.start(); !failed.isEmpty())
            return QStringLiteral("no private bus: ") + failed;
        desktop = m_bus.connection();
        m_thread.start();
        // Registered before it moves: the registration gives the object a child, made on this thread.
        if (!desktop.registerObject(QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath),
                                    tray.get(),
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                        QDBusConnection::ExportAllSignals))
            return QStringLiteral("the watcher's object could not be registered");
        tray->moveToThread(&m_thread);
        if (!desktop.registerService(QString::fromLatin1(platform::StatusNotifierHostWatcher::kService)))
            return desktop.lastError().message();
        program = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("program"));
        return {};
    }
    QString address() const { return m_bus.address(); }

    // The watcher's signal that a host registered, as anyone on the bus may send it.
    static QDBusMessage hostRegisteredSignal()
    {
        return QDBusMessage::createSignal(QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath),
                                          QString::fromLatin1(platform::StatusNotifierHostWatcher::kService),
                                          QStringLiteral("StatusNotifierHostRegistered"));
    }
    // Returns once the desktop has answered every question the program sent before this one, and the
    // program has read the answers.
    bool settle()
    {
        QDBusMessage probe = QDBusMessage::createMethodCall(
            desktop.baseService(), QString::fromLatin1(platform::StatusNotifierHostWatcher::kPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        probe << QString::fromLatin1(platform::StatusNotifierHostWatcher::kService)
              << QStringLiteral("ProtocolVersion");
        const bool answered =
            program.call(probe, QDBus::BlockWithGui, kLimitMs).type() != QDBusMessage::ErrorMessage;
        QCoreApplication::processEvents();
        return answered;
    }

    std::unique_ptr<apptest::StatusNotifierWatcher> tray = std::make_unique<apptest::StatusNotifierWatcher>();
    QDBusConnection desktop{QString()};
    QDBusConnection program{QString()};

private:
    sessiontest::PrivateBus m_bus{QStringLiteral("session")};
    QThread m_thread;
};

// Any client of the bus may send the watcher's registration signal: however many come, the watcher is
// asked one question at a time, and the last change is still heard.
TEST(StatusNotifierHostWatcher, AFloodOfRegistrationSignalsAsksTheWatcherOneQuestionAtATime)
{
    DesktopTray desktop;
    if (const QString failed = desktop.start(); !failed.isEmpty())
        GTEST_SKIP() << failed.toStdString();
    QDBusConnection flooder = QDBusConnection::connectToBus(desktop.address(), QStringLiteral("flooder"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("flooder")); });
    platform::StatusNotifierHostWatcher watcher(desktop.program);
    Spies spies(&watcher);
    ASSERT_TRUE(watcher.isTrayAvailable());
    const int questionsBefore = desktop.tray->hostQuestions;

    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(flooder.send(DesktopTray::hostRegisteredSignal()));
    // Once the bus has them all, a real change follows: the tray goes.
    ASSERT_TRUE(flooder.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
    ASSERT_TRUE(desktop.desktop.unregisterService(
        QString::fromLatin1(platform::StatusNotifierHostWatcher::kService)));
    ASSERT_TRUE(spies.disappeared.wait(kLimitMs) || spies.disappeared.count() == 1);
    ASSERT_TRUE(desktop.settle());
    EXPECT_LT(desktop.tray->hostQuestions - questionsBefore, 20);
    EXPECT_EQ(spies.appeared.count(), 0);
}

// A watcher that flaps, over and over while it tells of a new host: its answer changes at every question,
// or it drops its name and takes it again. However long it goes on, the program asks it at most once per
// pause, and tells at most twice per pause of a change (each one a log line of the program and its icon
// shown anew); the watcher writes no line of its own for it.
TEST(StatusNotifierHostWatcher, AFlappingWatcherIsAskedAndToldOfAtMostOncePerPause)
{
    enum class Flap { Answer, Name };
    for (const Flap flap : {Flap::Answer, Flap::Name}) {
        SCOPED_TRACE(flap == Flap::Answer ? "its answer flips" : "its name comes and goes");
        DesktopTray desktop;
        if (const QString failed = desktop.start(); !failed.isEmpty())
            GTEST_SKIP() << failed.toStdString();
        desktop.tray->flipsAnswer = flap == Flap::Answer;
        auto pause = std::make_shared<platform::ManualTimer>();
        platform::StatusNotifierHostWatcher watcher(
            desktop.program, nullptr, [pause] { return std::make_unique<testsupport::TrackedTimer>(pause); });
        Spies spies(&watcher);
        testsupport::LogCapture log;
        const int questionsBefore = desktop.tray->hostQuestions;

        const QString service = QString::fromLatin1(platform::StatusNotifierHostWatcher::kService);
        int flaps = 0;
        // Time runs as fast as the test fires the pause, many flaps in each.
        constexpr int kPauses = 10;
        for (int i = 0; i < kPauses; ++i) {
            for (int j = 0; j < 100; ++j, ++flaps) {
                if (flap == Flap::Name) {
                    ASSERT_TRUE(desktop.desktop.unregisterService(service));
                    ASSERT_TRUE(desktop.desktop.registerService(service));
                }
                ASSERT_TRUE(desktop.desktop.send(DesktopTray::hostRegisteredSignal()));
                // The bus answers this once it has passed on what came before; the program reads it.
                ASSERT_TRUE(desktop.desktop.interface()->isServiceRegistered(service).value());
                QCoreApplication::processEvents();
            }
            pause->fire();
        }
        ASSERT_TRUE(desktop.settle());
        // What the last pause held back.
        pause->fire();
        ASSERT_TRUE(desktop.settle());

        const int questions = desktop.tray->hostQuestions - questionsBefore;
        const int told = int(spies.appeared.count() + spies.disappeared.count());
        std::printf("[ figures  ] %d flaps: %d questions, %d changes told, %d log lines\n", flaps, questions,
                    told, int(log.lines().size()));
        EXPECT_LE(questions, kPauses + 2);
        EXPECT_LE(told, 2 * (kPauses + 2));
        // Still heard: the flapping is told.
        EXPECT_GE(told, 2);
        EXPECT_EQ(log.lines(), QStringList());
    }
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
