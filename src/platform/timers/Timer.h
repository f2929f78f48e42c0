#pragma once

// A timer that calls its action on the thread that owns it (the main thread, for every timer of the
// program), once or repeatedly. Services take a factory of timers, so that tests drive time by hand
// (ManualTimer) instead of waiting.

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class Timer
{
public:
    using Action = std::function<void()>;
    virtual ~Timer() = default;
    // (Re)starts the timer: `action` runs after `interval`, and again every `interval` when
    // `repeating`. A running timer is restarted.
    virtual void start(std::chrono::milliseconds interval, bool repeating, Action action) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using TimerFactory = std::function<std::unique_ptr<Timer>()>;

// Timers of the Qt event loop of the thread that makes them.
TimerFactory qtTimerFactory();

// A timer that fires only when told to; for tests.
class ManualTimer : public Timer
{
public:
    void start(std::chrono::milliseconds interval, bool repeating, Action action) override;
    void stop() override;
    bool isActive() const override { return m_active; }
    std::chrono::milliseconds interval() const { return m_interval; }
    // Runs the action as if the interval had passed; a one-shot timer stops. False when not active.
    bool fire();

private:
    bool m_active = false;
    bool m_repeating = false;
    std::chrono::milliseconds m_interval{0};
    Action m_action;
};

} // namespace platform
