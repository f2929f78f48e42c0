// The test display itself: every end-to-end test starts its program while xdotool's short-lived
// clients come and go on the same server, so a client that connects just as the last other one leaves
// must still be taken.

#include "VirtualDisplay.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <xcb/xcb.h>

using namespace apptest;

namespace {

// Connects to `display` and leaves again; whether the server took the connection.
bool connectAndLeave(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool taken = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return taken;
}

} // namespace

TEST(VirtualDisplayTest, AClientConnectingAsTheLastOtherOneLeavesIsTaken)
{
    VirtualDisplay display;
    const QString reason = display.start(QSize(320, 240));
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();

    // Two clients that each connect and leave at once: the server is often left without a client just
    // as the other one connects. A server that starts over when its last client leaves drops a
    // connection that comes in meanwhile: here a good part of them.
    constexpr int kRounds = 100;
    std::atomic<int> refused{0};
    const auto client = [&] {
        for (int round = 0; round < kRounds; ++round) {
            if (!connectAndLeave(display.display()))
                ++refused;
        }
    };
    std::thread other(client);
    client();
    other.join();
    EXPECT_EQ(refused.load(), 0) << "of " << 2 * kRounds << " connections; "
                                 << display.describeServer().toStdString();
}
