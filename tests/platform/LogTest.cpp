#include "platform/Log.h"

#include "platform/WorkerPool.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

// In a child process: keeps pool threads writing every kind of line, then leaves the program the way a
// return from main does (static objects are destroyed while the threads still write).
[[noreturn]] void logFromWorkersWhileExiting()
{
    ::alarm(30); // a hang at exit ends the child with a signal instead of blocking the run
    const int nothing = ::open("/dev/null", O_WRONLY);
    ::dup2(nothing, STDERR_FILENO);
    static std::atomic<int> writing{0};
    constexpr int kWriters = 8;
    for (int i = 0; i < kWriters; ++i) {
        platform::WorkerPool::shared().submit([] {
            ++writing;
            for (int line = 0;; ++line) {
                VLOG_INFO(QStringLiteral("Log Test: information %1").arg(line));
                VLOG_WARN(QStringLiteral("Log Test: warning %1").arg(line));
                if (line % 16 == 0)
                    VLOG_ERROR(QStringLiteral("Log Test: error %1").arg(line));
            }
        });
    }
    while (writing < kWriters)
        std::this_thread::yield();
    std::exit(0);
}

// In a child process: one line written asynchronously, then the exit.
[[noreturn]] void writeALineAndExit()
{
    ::alarm(30);
    VLOG_INFO(QStringLiteral("Log Test: the last line before the exit"));
    std::exit(0);
}

} // namespace

// The log outlives every thread that can write to it: it is never destroyed, and what was written before
// the exit still reaches the sinks.
TEST(LogTest, WritingFromPoolThreadsWhileTheProgramExitsIsSafe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, not a fork of this threaded one
    for (int run = 0; run < 20; ++run)
        EXPECT_EXIT(logFromWorkersWhileExiting(), ::testing::ExitedWithCode(0), "") << "run " << run;
    EXPECT_EXIT(writeALineAndExit(), ::testing::ExitedWithCode(0), "Log Test: the last line before the exit");
}
