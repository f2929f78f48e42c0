/*
 * Moves one number from a start value to an end value. start() records the start time from the
 * injected clock and starts the frame timer, whose ticks call onFrame(). onFrame() reads value()
 * from the clock and hands it to the frame action. Because value() is worked out from the clock
 * and not stored at each tick, it is exact between frames and when a test steps the clock. The run
 * is dropped, and the timer stopped, when the end is reached, on stop() and on setValue().
 */
#include "widgets/animation/ClockAnimation.h"

namespace widgets {

AnimationServices AnimationServices::standard()
{
    return {platform::qtTimerFactory(), [] { return std::chrono::steady_clock::now().time_since_epoch(); }};
}

ClockAnimation::ClockAnimation(AnimationServices services, double value)
    : m_services(std::move(services))
    , m_timer(m_services.timers())
    , m_value(value)
{}

ClockAnimation::~ClockAnimation() = default;

void ClockAnimation::start(double from, double to, std::chrono::nanoseconds duration,
                           const QEasingCurve &curve, Frame frame, Done done)
{
    m_value = from;
    m_run = Run{from, to, m_services.clock(), duration, curve, std::move(frame), std::move(done)};
    m_timer->start(kFrameInterval, true, [this] { onFrame(); });
}

void ClockAnimation::stop()
{
    if (!m_run)
        return;
    m_value = value();
    m_run.reset();
    m_timer->stop();
}

void ClockAnimation::setValue(double value)
{
    m_run.reset();
    m_timer->stop();
    m_value = value;
}

double ClockAnimation::value() const
{
    if (!m_run)
        return m_value;
    const auto elapsed = m_services.clock() - m_run->start;
    // A zero or negative duration shows `to` at once, and onFrame() then finishes on its first
    // tick.
    if (m_run->duration.count() <= 0 || elapsed >= m_run->duration)
        return m_run->to;
    // Clamped at 0 in case the clock reads earlier than the start. For example, 40 ms into a 160
    // ms run gives a progress of 0.25, which is then passed through the curve.
    const double progress = std::max(0.0, double(elapsed.count()) / double(m_run->duration.count()));
    return m_run->from + (m_run->to - m_run->from) * m_run->curve.valueForProgress(progress);
}

double ClockAnimation::target() const
{
    return m_run ? m_run->to : m_value;
}

void ClockAnimation::onFrame()
{
    if (!m_run)
        return;
    const double shown = value();
    // This is the same test value() makes, so the frame that finishes the run is always shown
    // exactly `to`.
    const bool finished = m_services.clock() - m_run->start >= m_run->duration;
    // Moved out first: the actions may start the next movement.
    Frame frame = m_run->frame;
    Done done;
    if (finished) {
        done = std::move(m_run->done);
        m_run.reset();
        // Keeps the final value, so value() and target() still return it once the run is gone.
        m_value = shown;
        m_timer->stop();
    }
    if (frame)
        frame(shown);
    if (done)
        done();
}

} // namespace widgets
