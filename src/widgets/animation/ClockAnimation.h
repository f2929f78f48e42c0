#pragma once

// One number moving from a start value to an end value over a fixed time, on an injected monotonic
// clock and frame timer: the value shown is computed from the clock, so tests step it exactly. A new
// start replaces the running movement (start from value() to continue from what is on screen).
// Main thread only.

#include "platform/timers/Timer.h"

#include <QEasingCurve>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace widgets {

// The timers and the monotonic clock of animations and delays.
struct AnimationServices
{
    platform::TimerFactory timers;
    std::function<std::chrono::nanoseconds()> clock;

    // Event-loop timers and the steady clock.
    static AnimationServices standard();
};

class ClockAnimation
{
public:
    using Frame = std::function<void(double value)>;
    using Done = std::function<void()>;

    static constexpr std::chrono::milliseconds kFrameInterval{16};

    ClockAnimation(AnimationServices services, double value = 0.0);
    ~ClockAnimation();

    // Moves from `from` to `to` in `duration` along `curve`. `frame` runs at every frame with the value
    // then shown (the last time with `to`), `done` once the end is reached (not when replaced or stopped).
    void start(double from, double to, std::chrono::nanoseconds duration, const QEasingCurve &curve,
               Frame frame, Done done = {});
    // Ends the movement where it is, without its end action.
    void stop();
    // Jumps to `value` at once (a running movement ends without its end action).
    void setValue(double value);

    // The value shown now, mid-movement included.
    double value() const;
    // The value the movement ends at (the value when none runs).
    double target() const;
    bool isRunning() const { return m_run.has_value(); }

private:
    struct Run
    {
        double from;
        double to;
        std::chrono::nanoseconds start;
        std::chrono::nanoseconds duration;
        QEasingCurve curve;
        Frame frame;
        Done done;
    };

    void onFrame();

    AnimationServices m_services;
    std::unique_ptr<platform::Timer> m_timer;
    std::optional<Run> m_run;
    double m_value;
};

} // namespace widgets
