/*
 * Drives QVariantAnimation objects by hand: none is started; instead each one's current time is
 * set on every frame from the injected clock. animate records a Move with its start time and makes
 * sure the frame timer runs; step advances every Move, drops the finished ones and then emits
 * frame. updateTimer keeps the timer running exactly while a Move is pending or continuous frames
 * are asked for. A value at rest sits in a settled one-millisecond animation whose start and end
 * are both the rest value.
 */
#include "widgets/switch/FrameAnimations.h"

#include <QVariantAnimation>
#include <algorithm>

namespace widgets {

namespace {

// A value's animation is put at its end by giving it one millisecond and the time of its end.
void settle(QVariantAnimation *value, const QVariant &target)
{
    value->setEasingCurve(QEasingCurve(QEasingCurve::Linear));
    value->setDuration(1);
    value->setStartValue(target);
    value->setEndValue(target);
    // With start and end equal, currentValue() is the target whatever the time; time 1 is simply
    // the animation's end.
    value->setCurrentTime(1);
}

} // namespace

FrameAnimations::FrameAnimations(platform::TimerFactory timers, Clock clock, QObject *parent)
    : QObject(parent)
    , m_frameTimer(timers())
    , m_clock(std::move(clock))
{}

FrameAnimations::~FrameAnimations() = default;

QVariantAnimation *FrameAnimations::makeValue(const QVariant &value)
{
    // Parented to this object, so it is deleted with it.
    auto *animation = new QVariantAnimation(this);
    settle(animation, value);
    return animation;
}

void FrameAnimations::animate(QVariantAnimation *value, const QVariant &target,
                              std::chrono::milliseconds duration, const QEasingCurve &curve)
{
    // Zero or negative durations go through jump, which also ends a running move.
    if (duration.count() <= 0) {
        jump(value, target);
        return;
    }
    // A value already resting at the target starts no move and no timer; a moving value is
    // redirected even when the new target is where it was heading.
    if (!isAnimating(value) && value->currentValue() == target)
        return;
    // Starting from the current value makes a redirected move continue from where it is on screen.
    const QVariant from = value->currentValue();
    value->setEasingCurve(curve);
    value->setDuration(int(duration.count()));
    value->setStartValue(from);
    value->setEndValue(target);
    value->setCurrentTime(0);
    const auto start = m_clock();
    auto running =
        std::find_if(m_moves.begin(), m_moves.end(), [&](const Move &m) { return m.value == value; });
    // Reusing the entry keeps one Move per value and restarts its clock.
    if (running != m_moves.end())
        running->start = start;
    else
        m_moves.push_back({value, start});
    updateTimer();
}

void FrameAnimations::jump(QVariantAnimation *value, const QVariant &target)
{
    std::erase_if(m_moves, [&](const Move &m) { return m.value == value; });
    settle(value, target);
    updateTimer();
}

QVariant FrameAnimations::target(const QVariantAnimation *value)
{
    // For a settled value the start and end are the same, so this is also where it rests.
    return value->endValue();
}

bool FrameAnimations::isAnimating(const QVariantAnimation *value) const
{
    return std::any_of(m_moves.begin(), m_moves.end(), [&](const Move &m) { return m.value == value; });
}

bool FrameAnimations::isRunning() const
{
    return m_frameTimer->isActive();
}

void FrameAnimations::setContinuous(bool continuous)
{
    m_continuous = continuous;
    updateTimer();
}

void FrameAnimations::step()
{
    const auto now = m_clock();
    std::vector<Move> moves;
    // Swapping the list out lets unfinished moves be pushed back while finished ones simply drop
    // out.
    moves.swap(m_moves);
    for (const Move &move : moves) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - move.start);
        const int duration = move.value->duration();
        // Example: a 200 ms move read 250 ms in is set to 200 and dropped; read 120 ms in, it is
        // set to 120 and kept.
        if (elapsed.count() >= duration) {
            move.value->setCurrentTime(duration);
        } else {
            // Clamped at 0 for a clock reading earlier than the move's start.
            move.value->setCurrentTime(int(std::max<qint64>(elapsed.count(), 0)));
            m_moves.push_back(move);
        }
    }
    updateTimer();
    // Emitted even on the frame that finishes the last move, so the control repaints with the
    // final values.
    Q_EMIT frame();
}

void FrameAnimations::updateTimer()
{
    // Continuous mode keeps frames coming with no move pending.
    const bool wanted = m_continuous || !m_moves.empty();
    if (wanted && !m_frameTimer->isActive())
        m_frameTimer->start(kFrameInterval, true, [this] { step(); });
    else if (!wanted && m_frameTimer->isActive())
        m_frameTimer->stop();
}

} // namespace widgets
