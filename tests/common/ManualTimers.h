#pragma once

// Timers that a test fires by hand, made by a service through its timer factory: the test keeps the
// manual timer behind each one, so it still sees (and can fire) it while the service owns it.

#include "platform/timers/Timer.h"

#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

// A service's timer over a manual timer the test holds too. Destroying it stops the timer, as
// destroying a timer of the event loop does.
class TrackedTimer : public platform::Timer
{
public:
    explicit TrackedTimer(std::shared_ptr<platform::ManualTimer> timer)
        : m_timer(std::move(timer))
    {}
    ~TrackedTimer() override { m_timer->stop(); }
    void start(std::chrono::milliseconds interval, bool repeating, Action action) override
    {
        m_timer->start(interval, repeating, std::move(action));
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    std::shared_ptr<platform::ManualTimer> m_timer;
};

} // namespace testsupport
