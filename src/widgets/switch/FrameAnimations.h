#pragma once

// The animated values of a painted control, played on the frames of an injected timer and placed in
// time by an injected monotonic clock, so that tests step an animation by hand. Each value is a
// QVariantAnimation (its interpolation and easing curve) that is never started itself: every frame
// sets its current time from the clock. `frame()` is emitted after each frame; the control repaints
// then. Frames also keep coming while the control asks for them (`setContinuous`), for a motion that
// it computes from `now()` itself. Main thread only.

#include "platform/timers/Timer.h"

#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QVariantAnimation;

namespace widgets {

class FrameAnimations : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::nanoseconds()>;
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    // `timers` makes the one repeating frame timer; `clock` is monotonic.
    FrameAnimations(platform::TimerFactory timers, Clock clock, QObject *parent = nullptr);
    ~FrameAnimations() override;

    // A new value at rest at `value`, owned by this object.
    QVariantAnimation *makeValue(const QVariant &value);
    // Moves `value` from where it is now to `target` in `duration` along `curve`; a running move is
    // replaced. A duration of 0 is `jump`.
    void animate(QVariantAnimation *value, const QVariant &target, std::chrono::milliseconds duration,
                 const QEasingCurve &curve = QEasingCurve(QEasingCurve::Linear));
    // Puts `value` at `target` at once, ending its move.
    void jump(QVariantAnimation *value, const QVariant &target);
    // Where `value` is going (where it is, when it is at rest).
    static QVariant target(const QVariantAnimation *value);
    bool isAnimating(const QVariantAnimation *value) const;
    bool isRunning() const;

    // While set, frames come even when no value moves.
    void setContinuous(bool continuous);
    std::chrono::nanoseconds now() const { return m_clock(); }

Q_SIGNALS:
    void frame();

private:
    struct Move
    {
        QVariantAnimation *value;
        std::chrono::nanoseconds start;
    };
    void step();
    void updateTimer();

    std::unique_ptr<platform::Timer> m_frameTimer;
    Clock m_clock;
    std::vector<Move> m_moves;
    bool m_continuous = false;
};

} // namespace widgets
