// The pace of an action anyone may ask for: the first request runs it at once, any number during the
// pause after a run are answered by one run when the pause ends, and a pause with no request ends quiet.

#include "platform/timers/PacedAction.h"

#include "ManualTimers.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(PacedAction, RunsAtOnceThenAtMostOncePerPause)
{
    auto pause = std::make_shared<platform::ManualTimer>();
    int runs = 0;
    platform::PacedAction action(
        std::chrono::milliseconds(1000),
        [pause] { return std::make_unique<testsupport::TrackedTimer>(pause); }, [&] { ++runs; });

    action.request();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(pause->isActive());
    EXPECT_EQ(pause->interval(), std::chrono::milliseconds(1000));

    for (int i = 0; i < 1000; ++i)
        action.request();
    EXPECT_EQ(runs, 1) << "ran again before the pause ended";
    // The requests of the pause: one run, and a new pause after it.
    ASSERT_TRUE(pause->fire());
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(pause->isActive());
    // A pause without requests ends quiet; the next request runs at once.
    ASSERT_TRUE(pause->fire());
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(pause->isActive());
    action.request();
    EXPECT_EQ(runs, 3);
}

} // namespace
