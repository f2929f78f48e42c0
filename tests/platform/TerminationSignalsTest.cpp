#include "platform/process/TerminationSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000;

void (*handlerOf(int signalNumber))(int)
{
    struct sigaction current = {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

extern "C" void formerHandler(int) {}

// Sets the handling of a signal for the length of a test and puts back what was there.
class SignalHandling
{
public:
    SignalHandling(int signalNumber, void (*handler)(int))
        : m_number(signalNumber)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(m_number, &action, &m_before);
    }
    ~SignalHandling() { ::sigaction(m_number, &m_before, nullptr); }

private:
    int m_number;
    struct sigaction m_before = {};
};

// Each signal that ends a run comes to the main thread as its number, with the process still alive.
TEST(TerminationSignalsTest, EachEndingSignalReachesTheMainThread)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        const SignalHandling defaults(number, SIG_DFL);
        platform::TerminationSignals signals;
        ASSERT_TRUE(signals.isInstalled());
        QSignalSpy requested(&signals, &platform::TerminationSignals::terminationRequested);
        ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requested.isEmpty(); }, kWaitMs));
        EXPECT_EQ(requested.constFirst().constFirst().toInt(), number);
    }
}

// A start under nohup keeps SIGHUP ignored; once the object goes, each signal is handled as before it.
TEST(TerminationSignalsTest, AnIgnoredHangUpStaysIgnoredAndFormerHandlingComesBack)
{
    const SignalHandling ignoredHangUp(SIGHUP, SIG_IGN);
    const SignalHandling formerTerm(SIGTERM, formerHandler);
    {
        platform::TerminationSignals signals;
        ASSERT_TRUE(signals.isInstalled());
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        EXPECT_NE(handlerOf(SIGTERM), formerHandler);
        QSignalSpy requested(&signals, &platform::TerminationSignals::terminationRequested);
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !requested.isEmpty(); }, kWaitMs));
        QCoreApplication::processEvents();
        ASSERT_EQ(requested.size(), 1);
        EXPECT_EQ(requested.constFirst().constFirst().toInt(), SIGTERM);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGTERM), formerHandler);
}

// Run in a child process by the test below: the main thread is busy with one long step when the signal
// comes, and takes nothing before it ends. Its log file is the one the test names.
TEST(TerminationSignalsChild, DISABLED_BusyWhenTheSignalComes)
{
    platform::TerminationSignals signals;
    ASSERT_TRUE(signals.isInstalled());
    const int logFile =
        ::open(qgetenv("VELMO_TEST_LOG_FILE").constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(logFile, 0);
    ASSERT_TRUE(platform::TerminationSignals::setLogFile(logFile));
    // The log begins a new file: the line goes to the newest.
    ::close(logFile);
    const int newFile = ::open(qgetenv("VELMO_TEST_NEW_LOG_FILE").constData(),
                               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(newFile, 0);
    ASSERT_TRUE(platform::TerminationSignals::setLogFile(newFile));
    std::fprintf(stderr, "child: busy\n");
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

// A signal the main thread does not take within the limit ends the process at once, as a kill would,
// instead of after the step that keeps it busy; standard error and the log file say why.
TEST(TerminationSignalsTest, ASignalNotTakenInTimeEndsTheProcessAtOnce)
{
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMO_TEST_LOG_FILE"), logs.filePath(QStringLiteral("first.log")));
    environment.insert(QStringLiteral("VELMO_TEST_NEW_LOG_FILE"), logs.filePath(QStringLiteral("new.log")));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TerminationSignalsChild.DISABLED_BusyWhenTheSignalComes"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(kWaitMs));
    QByteArray output;
    while (!output.contains("child: busy") && child.state() == QProcess::Running &&
           child.waitForReadyRead(kWaitMs))
        output += child.readAll();
    ASSERT_TRUE(output.contains("child: busy")) << output.toStdString();
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    // The limit is 15 s; the step would go on for 10 minutes.
    ASSERT_TRUE(child.waitForFinished(kWaitMs * 4)) << "the busy process outlived the signal";
    output += child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 1);
    EXPECT_TRUE(output.contains("not taken in time")) << output.toStdString();
    QFile newLog(logs.filePath(QStringLiteral("new.log")));
    ASSERT_TRUE(newLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newLog.readAll().contains("not taken in time"));
    QFile firstLog(logs.filePath(QStringLiteral("first.log")));
    ASSERT_TRUE(firstLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(firstLog.size(), 0);
}

} // namespace
