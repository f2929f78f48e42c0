// The D-Bus session events against python3-dbusmock: its logind template on a private bus that
// stands in for the system bus, and a mocked org.freedesktop.ScreenSaver on a private session bus.
// The object under test and the calls that drive the mocks share one connection per bus, so a
// signal the mock sends after a call of the test reaches the object after its match rules.

#include "platform/session/DBusSessionEvents.h"

#include "SessionBusFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using sessiontest::mockCall;
using sessiontest::MockService;
using sessiontest::PrivateBus;

namespace {

// Names and paths of logind's manager and session interfaces and of the screen saver, shared by
// the mocks and by the calls that drive them.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Object path of a logind session; for example, "c1" gives /org/freedesktop/login1/session/c1.
QString sessionPath(const QString &id)
{
    return QStringLiteral("/org/freedesktop/login1/session/") + id;
}

// A connection that reaches no bus.
QDBusConnection noBus()
{
    // A named connection that was never opened, so it stays disconnected; passing it for one bus
    // leaves the object with only the other bus.
    return QDBusConnection(QStringLiteral("velmo-session-test-no-bus"));
}

// Two private buses, the one named system standing in for the system bus, with a mock service for
// each; because they are declared after the buses, the mocks are destroyed first.
class DBusSessionEventsTest : public ::testing::Test
{
protected:
    // Empty when logind's mock runs on the private system bus, else why not.
    QString startLogind()
    {
        // The bus starts first and the mock only if the bus did; the first non-empty reason is
        // what the caller gets.
        QString reason = m_system.start();
        if (reason.isEmpty())
            reason =
                m_logind.start(m_system, kLogind,
                               {QStringLiteral("--system"), QStringLiteral("-t"), QStringLiteral("logind")});
        return reason;
    }

    QString startScreenSaver()
    {
        QString reason = m_session.start();
        if (reason.isEmpty())
            reason = m_screenSaver.start(
                m_session, kScreenSaver,
                {QStringLiteral("--session"), kScreenSaver, kScreenSaverPath, kScreenSaver});
        return reason;
    }

    void addSession(const QString &id, bool active)
    {
        // dbusmock's AddSession takes the session id, seat, uid, user name and whether the session
        // is active; the uid is this process's, so the sessions belong to the test's user.
        const QString error =
            mockCall(m_system.connection(), kLogind, kManagerPath, QStringLiteral("AddSession"),
                     {id, QStringLiteral("seat0"), quint32(::getuid()), QStringLiteral("tester"), active});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Makes the mock answer GetSessionByPID with the session `id`.
    void answerSessionByPid(const QString &id)
    {
        // Adds GetSessionByPID with a u argument and an o reply, whose Python body returns the
        // given session whatever process id is asked about.
        const QString error =
            mockCall(m_system.connection(), kLogind, kManagerPath, QStringLiteral("AddMethod"),
                     {kManager, QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                      QStringLiteral("ret = dbus.ObjectPath('%1')").arg(sessionPath(id))});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void emitManagerSignal(const QString &name, bool value)
    {
        // EmitSignal takes the interface, name, signature and the arguments as one list, so a
        // single bool is wrapped in a one-element list.
        const QString error =
            mockCall(m_system.connection(), kLogind, kManagerPath, QStringLiteral("EmitSignal"),
                     {kManager, name, QStringLiteral("b"), QVariant(QVariantList{value})});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void lockSession(const QString &id)
    {
        // Calls Lock on the session object as a client would, through the same system connection
        // the object under test listens on.
        const QDBusMessage reply = sessiontest::call(m_system.connection(), kLogind, sessionPath(id),
                                                     kSession, QStringLiteral("Lock"));
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    void setSessionProperty(const QString &id, const QString &name, const QVariant &value)
    {
        // UpdateProperties changes one property of the mocked session; the tests then wait for the
        // object's matching signal.
        const QString error =
            mockCall(m_system.connection(), kLogind, sessionPath(id), QStringLiteral("UpdateProperties"),
                     {kSession, QVariantMap{{name, value}}});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void emitScreenSaverActive(bool active)
    {
        const QString error =
            mockCall(m_session.connection(), kScreenSaver, kScreenSaverPath, QStringLiteral("EmitSignal"),
                     {kScreenSaver, QStringLiteral("ActiveChanged"), QStringLiteral("b"),
                      QVariant(QVariantList{active})});
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // The inhibitors logind holds, each "what/who/mode".
    QStringList inhibitors()
    {
        // ListInhibitors answers one array of structures of what, who, why, mode, uid and pid;
        // only what, who and mode are kept, joined by slashes.
        const QDBusMessage reply = sessiontest::call(m_system.connection(), kLogind, kManagerPath, kManager,
                                                     QStringLiteral("ListInhibitors"));
        QStringList list;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {QStringLiteral("error: ") + reply.errorMessage()};
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString what, who, why, mode;
            quint32 uid = 0, pid = 0;
            argument.beginStructure();
            argument >> what >> who >> why >> mode >> uid >> pid;
            argument.endStructure();
            list << what + QLatin1Char('/') + who + QLatin1Char('/') + mode;
        }
        argument.endArray();
        return list;
    }

    // Waits until logind holds no inhibitor (the mock notices a closed descriptor on its own time).
    bool waitForNoInhibitor()
    {
        // Polls every 20 milliseconds for up to 30 seconds; qWait runs the event loop between
        // polls.
        const QDeadlineTimer deadline(30000);
        while (!inhibitors().isEmpty()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    PrivateBus m_system{QStringLiteral("system")};
    PrivateBus m_session{QStringLiteral("session")};
    MockService m_logind;
    MockService m_screenSaver;
};

// The do-while makes the macro a single statement; GTEST_SKIP returns from the enclosing function,
// so the macro belongs in test bodies.
#define START_OR_SKIP(what)                                                                                  \
    do {                                                                                                     \
        const QString reason = (what);                                                                       \
        if (!reason.isEmpty())                                                                               \
            GTEST_SKIP() << "cannot start the mocked services: " << reason.toStdString();                    \
    } while (false)

} // namespace

// c1 is active and c2 inactive, and GetSessionByPID answers c1, so the object follows c1; the
// session bus is left out.
TEST_F(DBusSessionEventsTest, LogindTriggersArriveAsSignals)
{
    START_OR_SKIP(startLogind());
    addSession(QStringLiteral("c1"), true);
    addSession(QStringLiteral("c2"), false);
    answerSessionByPid(QStringLiteral("c1"));
    platform::DBusSessionEvents events(m_system.connection(), noBus());
    EXPECT_EQ(events.sessionPath(), sessionPath(QStringLiteral("c1")));

    QSignalSpy willSleep(&events, &platform::SessionEvents::willSleep);
    QSignalSpy didWake(&events, &platform::SessionEvents::didWake);
    QSignalSpy willPowerOff(&events, &platform::SessionEvents::willPowerOff);
    QSignalSpy lockRequested(&events, &platform::SessionEvents::sessionLockRequested);
    QSignalSpy activeChanged(&events, &platform::SessionEvents::sessionActiveChanged);

    // A shutdown called off announces nothing; signals of one sender keep their order.
    emitManagerSignal(QStringLiteral("PrepareForShutdown"), false);
    emitManagerSignal(QStringLiteral("PrepareForSleep"), true);
    ASSERT_TRUE(willSleep.wait(30000));
    EXPECT_EQ(willPowerOff.count(), 0);
    EXPECT_EQ(didWake.count(), 0);

    // PrepareForSleep with false is the wake-up, reported as didWake without a second willSleep.
    emitManagerSignal(QStringLiteral("PrepareForSleep"), false);
    ASSERT_TRUE(didWake.wait(30000));
    EXPECT_EQ(willSleep.count(), 1);

    emitManagerSignal(QStringLiteral("PrepareForShutdown"), true);
    ASSERT_TRUE(willPowerOff.wait(30000));

    // Only this process's session counts.
    lockSession(QStringLiteral("c2"));
    lockSession(QStringLiteral("c1"));
    ASSERT_TRUE(lockRequested.wait(30000));
    EXPECT_EQ(lockRequested.count(), 1);

    // The same ordering check for properties: c2 turning active is sent first and must not count,
    // and then c1 turning inactive gives one signal carrying false.
    setSessionProperty(QStringLiteral("c2"), QStringLiteral("Active"), true);
    setSessionProperty(QStringLiteral("c1"), QStringLiteral("Active"), false);
    ASSERT_TRUE(activeChanged.wait(30000));
    ASSERT_EQ(activeChanged.count(), 1);
    EXPECT_FALSE(activeChanged.takeFirst().at(0).toBool());
    setSessionProperty(QStringLiteral("c1"), QStringLiteral("Active"), true);
    ASSERT_TRUE(activeChanged.wait(30000));
    EXPECT_TRUE(activeChanged.takeFirst().at(0).toBool());
}

TEST_F(DBusSessionEventsTest, WithoutPidLookupTheAutoSessionIsFollowedToItsOwnObject)
{
    START_OR_SKIP(startLogind());
    // XDG_SESSION_ID is cleared so the object must find its session through logind; the guard puts
    // it back on exit only if it had been set.
    const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
    qunsetenv("XDG_SESSION_ID");
    const auto restore = qScopeGuard([&] {
        if (!sessionId.isNull())
            qputenv("XDG_SESSION_ID", sessionId);
    });
    // The template has no GetSessionByPID; logind's "auto" alias names session c7.
    addSession(QStringLiteral("auto"), true);
    // The auto session's Id property names c7, and the object is expected to end on c7's own path
    // rather than on auto's.
    setSessionProperty(QStringLiteral("auto"), QStringLiteral("Id"), QStringLiteral("c7"));
    addSession(QStringLiteral("c7"), true);
    platform::DBusSessionEvents events(m_system.connection(), noBus());
    EXPECT_EQ(events.sessionPath(), sessionPath(QStringLiteral("c7")));

    QSignalSpy lockRequested(&events, &platform::SessionEvents::sessionLockRequested);
    // A lock sent to c7's object reaches the object, which shows it watches the resolved session.
    lockSession(QStringLiteral("c7"));
    EXPECT_TRUE(lockRequested.wait(30000));
}

TEST_F(DBusSessionEventsTest, SleepDelayInhibitorIsTakenFromLogindAndReleased)
{
    START_OR_SKIP(startLogind());
    const QStringList held{QStringLiteral("sleep/Velmo/delay")};
    {
        platform::DBusSessionEvents events(m_system.connection(), noBus());
        EXPECT_FALSE(events.holdsSleepDelayInhibitor());
        platform::Error error;
        // error is filled only when taking fails, and its text goes into the failure report.
        ASSERT_TRUE(events.takeSleepDelayInhibitor(&error)) << error.toString().toStdString();
        EXPECT_TRUE(events.holdsSleepDelayInhibitor());
        EXPECT_EQ(inhibitors(), held);
        // Holding one already asks for no second.
        EXPECT_TRUE(events.takeSleepDelayInhibitor());
        EXPECT_EQ(inhibitors(), held);

        events.releaseSleepDelayInhibitor();
        EXPECT_FALSE(events.holdsSleepDelayInhibitor());
        // Release closes the descriptor, but the mock drops the inhibitor in its own time, hence
        // the wait; a second release while none is held is tolerated.
        EXPECT_TRUE(waitForNoInhibitor()) << inhibitors().join(u',').toStdString();
        events.releaseSleepDelayInhibitor();

        // Taken again and left held when the object goes out of scope.
        ASSERT_TRUE(events.takeSleepDelayInhibitor());
        EXPECT_EQ(inhibitors(), held);
    }
    // Destroying the object lets the machine sleep.
    EXPECT_TRUE(waitForNoInhibitor()) << inhibitors().join(u',').toStdString();
}

TEST_F(DBusSessionEventsTest, ShutdownDelayInhibitorIsHeldApartFromTheSleepOne)
{
    START_OR_SKIP(startLogind());
    const QString sleep = QStringLiteral("sleep/Velmo/delay");
    const QString shutdown = QStringLiteral("shutdown/Velmo/delay");
    {
        platform::DBusSessionEvents events(m_system.connection(), noBus());
        platform::Error error;
        ASSERT_TRUE(events.takeShutdownDelayInhibitor(&error)) << error.toString().toStdString();
        EXPECT_TRUE(events.holdsShutdownDelayInhibitor());
        EXPECT_FALSE(events.holdsSleepDelayInhibitor());
        EXPECT_TRUE(events.takeShutdownDelayInhibitor());
        EXPECT_EQ(inhibitors(), QStringList{shutdown});

        ASSERT_TRUE(events.takeSleepDelayInhibitor());
        QStringList both = inhibitors();
        // Sorted so the check does not depend on the order in which logind lists inhibitors.
        both.sort();
        EXPECT_EQ(both, QStringList({shutdown, sleep}));

        // Releasing one leaves the other.
        events.releaseSleepDelayInhibitor();
        EXPECT_TRUE(events.holdsShutdownDelayInhibitor());
        // Waits until only the shutdown inhibitor remains, because releasing the sleep one takes
        // effect at the mock later.
        const QDeadlineTimer deadline(30000);
        while (inhibitors() != QStringList{shutdown} && !deadline.hasExpired())
            QTest::qWait(20);
        EXPECT_EQ(inhibitors(), QStringList{shutdown});
        events.releaseShutdownDelayInhibitor();
        EXPECT_FALSE(events.holdsShutdownDelayInhibitor());
        EXPECT_TRUE(waitForNoInhibitor()) << inhibitors().join(u',').toStdString();

        // Held again, to show that destruction drops it too.
        ASSERT_TRUE(events.takeShutdownDelayInhibitor());
    }
    // Destroying the object lets the machine shut down.
    EXPECT_TRUE(waitForNoInhibitor()) << inhibitors().join(u',').toStdString();
}

TEST_F(DBusSessionEventsTest, ScreenSaverActiveChangedArrives)
{
    START_OR_SKIP(startScreenSaver());
    // Only the session bus is connected here; the screen saver signal goes out as true and then
    // false, and each argument is checked.
    platform::DBusSessionEvents events(noBus(), m_session.connection());
    QSignalSpy activeChanged(&events, &platform::SessionEvents::screenSaverActiveChanged);
    for (const bool active : {true, false}) {
        emitScreenSaverActive(active);
        ASSERT_TRUE(activeChanged.wait(30000)) << active;
        EXPECT_EQ(activeChanged.takeFirst().at(0).toBool(), active);
    }
}

TEST_F(DBusSessionEventsTest, MissingServicesAreToleratedAndTheOthersStillWork)
{
    // LogindOnLiveBus and ScreenSaverOnLiveBus put a running bus with no services in place of the
    // real one, while SystemBus gives no bus at all.
    enum class Missing { LogindOnLiveBus, SystemBus, ScreenSaverOnLiveBus };
    struct Case
    {
        const char *name;
        Missing missing;
        const char *logLine;
    };
    const Case cases[] = {
        {"logind not on the system bus", Missing::LogindOnLiveBus, "logind on the system bus"},
        {"no system bus", Missing::SystemBus, "the system bus"},
        {"no screen saver on the session bus", Missing::ScreenSaverOnLiveBus, "a screen saver"},
    };
    START_OR_SKIP(startLogind());
    START_OR_SKIP(startScreenSaver());
    addSession(QStringLiteral("c1"), true);
    answerSessionByPid(QStringLiteral("c1"));
    // A private bus with nothing on it, used for either role.
    PrivateBus emptyBus(QStringLiteral("session"));
    START_OR_SKIP(emptyBus.start());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so only the lines from this construction are counted.
        testsupport::LogCapture log;
        const QDBusConnection system = c.missing == Missing::LogindOnLiveBus ? emptyBus.connection()
                                       : c.missing == Missing::SystemBus     ? noBus()
                                                                             : m_system.connection();
        const QDBusConnection session =
            c.missing == Missing::ScreenSaverOnLiveBus ? emptyBus.connection() : m_session.connection();
        platform::DBusSessionEvents events(system, session);

        QStringList notes;
        for (const QString &line : log.lines()) {
            if (line.contains(QStringLiteral("Session Events: working without")))
                notes << line;
        }
        // Each missing service yields exactly one info line saying what the object works without,
        // naming it as logLine does.
        ASSERT_EQ(notes.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(notes.constFirst().startsWith(QStringLiteral("info: ")))
            << notes.constFirst().toStdString();
        EXPECT_TRUE(notes.constFirst().contains(QString::fromLatin1(c.logLine)))
            << notes.constFirst().toStdString();

        // With only the screen saver missing, logind still delivers a lock request.
        if (c.missing == Missing::ScreenSaverOnLiveBus) {
            QSignalSpy lockRequested(&events, &platform::SessionEvents::sessionLockRequested);
            lockSession(QStringLiteral("c1"));
            EXPECT_TRUE(lockRequested.wait(30000));
            continue;
        }
        // Otherwise the screen saver still works, while taking a sleep inhibitor fails with
        // Unavailable in the session error domain and leaves none held.
        QSignalSpy activeChanged(&events, &platform::SessionEvents::screenSaverActiveChanged);
        emitScreenSaverActive(true);
        EXPECT_TRUE(activeChanged.wait(30000));

        platform::Error error;
        EXPECT_FALSE(events.takeSleepDelayInhibitor(&error));
        EXPECT_EQ(error.domain(), QString::fromLatin1(platform::kSessionErrorDomain));
        EXPECT_EQ(error.code(), platform::SessionErrorCode::Unavailable) << error.toString().toStdString();
        EXPECT_FALSE(events.holdsSleepDelayInhibitor());
    }
}

// The default object takes the process's buses, the system bus from DBUS_SYSTEM_BUS_ADDRESS: a
// child process of this executable runs with the private buses as its own.
TEST_F(DBusSessionEventsTest, ProcessBusesAreTheOnesTheEnvironmentNames)
{
    START_OR_SKIP(startLogind());
    START_OR_SKIP(startScreenSaver());
    addSession(QStringLiteral("c1"), true);
    answerSessionByPid(QStringLiteral("c1"));

    // The child gets this environment plus the private bus addresses, and the offscreen platform
    // so it needs no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_system.address());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Reruns this executable on just the disabled child test, which gtest otherwise skips.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DBusSessionEventsChild.DISABLED_ProcessBuses"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    // Waits up to three minutes; a child still running after that is killed.
    const bool finished = child.waitForFinished(180000);
    const QString output = QString::fromUtf8(child.readAll());
    if (!finished)
        child.kill();
    // Requires exit code 0 and gtest's line for one passed test, so a filter that matches nothing,
    // which also exits 0, still fails.
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << output.toStdString();
}

// Runs only when the test above starts it with the private buses.
TEST(DBusSessionEventsChild, DISABLED_ProcessBuses)
{
    // The mocks are driven through the process's default connections, which reach the buses the
    // environment names.
    const QDBusConnection system = QDBusConnection::systemBus();
    const QDBusConnection session = QDBusConnection::sessionBus();
    // Built with no connections given, it must still find session c1 on the private system bus.
    platform::DBusSessionEvents events;
    EXPECT_EQ(events.sessionPath(), sessionPath(QStringLiteral("c1")));
    QSignalSpy willSleep(&events, &platform::SessionEvents::willSleep);
    QSignalSpy lockRequested(&events, &platform::SessionEvents::sessionLockRequested);
    QSignalSpy screenSaver(&events, &platform::SessionEvents::screenSaverActiveChanged);

    QString error = mockCall(
        system, kLogind, kManagerPath, QStringLiteral("EmitSignal"),
        {kManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"), QVariant(QVariantList{true})});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(willSleep.wait(30000));

    const QDBusMessage reply = sessiontest::call(system, kLogind, sessionPath(QStringLiteral("c1")), kSession,
                                                 QStringLiteral("Lock"));
    ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(lockRequested.wait(30000));

    error = mockCall(
        session, kScreenSaver, kScreenSaverPath, QStringLiteral("EmitSignal"),
        {kScreenSaver, QStringLiteral("ActiveChanged"), QStringLiteral("b"), QVariant(QVariantList{true})});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(screenSaver.wait(30000));

    platform::Error inhibitError;
    // With logind reachable on the process's system bus, taking a sleep inhibitor succeeds.
    EXPECT_TRUE(events.takeSleepDelayInhibitor(&inhibitError)) << inhibitError.toString().toStdString();
}
