// Qt's own messages reach the program's log, each category a bounded number of lines per window of
// time, the rest told in one summary line.

#include "platform/QtMessageLog.h"

#include "TestSupport.h"
#include "platform/Log.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

namespace {

// Two categories, so the test can show that each has a line budget of its own.
Q_LOGGING_CATEGORY(lcFlood, "velmo.test.flood")
Q_LOGGING_CATEGORY(lcQuiet, "velmo.test.quiet")

qsizetype countContaining(const QStringList &lines, const QString &text)
{
    // Lines are matched by substring, so whatever the log writes around a message does not matter.
    return std::count_if(lines.cbegin(), lines.cend(),
                         [&](const QString &line) { return line.contains(text); });
}

TEST(QtMessageLog, AFloodOfQtMessagesWritesABoundedNumberOfLinesAndASummary)
{
    testsupport::LogCapture capture;
    // A fake clock that QtMessageLog reads through the lambda; moving it forward ends a window
    // without waiting.
    qint64 nowMs = 0;
    {
        platform::QtMessageLog::Limits limits;
        // At most 20 lines per category in each 60000 ms window.
        limits.burst = 20;
        limits.windowMs = 60000;
        platform::QtMessageLog routed(limits, [&] { return nowMs; });
        for (int i = 0; i < 10000; ++i)
            qCWarning(lcFlood) << "Unhandled client message:" << i;
        qCWarning(lcQuiet) << "a message of another category";
        // Flushed before each check so that the capture holds everything written so far.
        platform::Log::flush();
        EXPECT_EQ(
            countContaining(capture.lines(), QStringLiteral("warning: Qt (velmo.test.flood): Unhandled")),
            20);
        EXPECT_TRUE(capture.contains(QStringLiteral("Qt (velmo.test.quiet): a message of another category")))
            << "another category has a budget of its own";

        // The window has passed: its count is told before the next message, which is written.
        nowMs += 60000;
        qCWarning(lcFlood) << "Unhandled client message: last";
        platform::Log::flush();
        // 10000 sent, 20 written: 9980 left out, told when the first message of the next window
        // arrives.
        EXPECT_TRUE(capture.contains(QStringLiteral("Qt (velmo.test.flood): 9980 more message(s) left out")))
            << capture.lines().join(u'\n').right(400).toStdString();
        EXPECT_TRUE(capture.contains(QStringLiteral("Unhandled client message: last")));

        for (int i = 0; i < 100; ++i)
            qCWarning(lcFlood) << "again" << i;
    }
    // Ending the routing tells what the current window left out.
    platform::Log::flush();
    // In the new window "last" uses 1 of the 20 lines and 19 of the 100 "again" are written, so 81
    // are left out, told when the routing ends at the close of the block.
    EXPECT_TRUE(capture.contains(QStringLiteral("Qt (velmo.test.flood): 81 more message(s) left out")));
    EXPECT_LT(capture.lines().size(), 60);
}

TEST(QtMessageLog, QtsMessagesAreLinesOfTheLogAtTheirLevel)
{
    testsupport::LogCapture capture;
    {
        // Default limits; three messages are far below any budget.
        platform::QtMessageLog routed;
        qWarning("a plain warning");
        qCritical("a critical message");
        qInfo("an information");
    }
    platform::Log::flush();
    // qWarning is logged as warning, qCritical as error and qInfo as info; messages without a
    // category appear under "default".
    EXPECT_TRUE(capture.contains(QStringLiteral("warning: Qt (default): a plain warning")))
        << capture.lines().join(u'\n').toStdString();
    EXPECT_TRUE(capture.contains(QStringLiteral("error: Qt (default): a critical message")));
    EXPECT_TRUE(capture.contains(QStringLiteral("info: Qt (default): an information")));
}

} // namespace
