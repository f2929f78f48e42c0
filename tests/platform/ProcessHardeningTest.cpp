// A core of the program would hold its secrets: the process is made not dumpable and writes no core.

#include "platform/process/ProcessHardening.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessHardeningTest, TheProcessCanNeitherBeDumpedNorWriteACore)
{
    // In a child, so that this test process keeps its own settings.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = platform::isProcessDumpable() ? 0 : 1; // a fresh process is dumpable
        failures |= platform::hardenProcess() ? 0 : 2;
        failures |= platform::isProcessDumpable() ? 4 : 0;
        struct rlimit core = {};
        failures |= ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 8;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int failures = WEXITSTATUS(status);
    EXPECT_FALSE(failures & 1) << "the child was not dumpable to begin with";
    EXPECT_FALSE(failures & 2) << "a setting was refused";
    EXPECT_FALSE(failures & 4) << "still dumpable";
    EXPECT_FALSE(failures & 8) << "core files still allowed";
}
