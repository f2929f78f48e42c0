#include "platform/process/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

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

} // namespace
