#pragma once

// The dial of numbers beside a password field, like the dial of a safe: a faint ring under a brighter
// one, both turned together. Every keystroke turns it a little, alternately one way and the other; a
// new primary vault ends with a long turn. Each turn is animated from the angle on screen, so a step
// taken while another runs starts where the dial is, not where it was going.
//
// The frame timer, the monotonic clock and the random source are passed in, so that tests step the
// animation by hand. Main thread only.

#include "platform/timers/Timer.h"
#include "widgets/VQGateSpinnable.h"
#include "widgets/animation/ClockAnimation.h"

#include <QEasingCurve>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class VQSpinnerView : public QWidget, public VQGateSpinnable
{
    Q_OBJECT

public:
    struct Services
    {
        platform::TimerFactory timers;                   // the frame timer of a running turn
        std::function<std::chrono::nanoseconds()> clock; // monotonic
        std::function<int()> randomPercent;              // uniform in 0...99
    };
    // Event-loop timers, the steady clock and the system's random generator.
    static Services defaultServices();

    static constexpr double kBackgroundOpacity = 0.3;
    static constexpr double kNumbersOpacity = 0.65;
    static constexpr std::chrono::milliseconds kStepDuration{200};
    static constexpr std::chrono::milliseconds kFinalTurnDuration{2000};
    // How far the final turn goes, in the negative direction (4.46 pi).
    static constexpr double kFinalTurnAngle = 14.011503354852726;

    explicit VQSpinnerView(QWidget *parent = nullptr);
    explicit VQSpinnerView(Services services, QWidget *parent = nullptr);
    ~VQSpinnerView() override;

    // One small animated step in the current direction; the next step goes the other way.
    void spin() override;
    // One long turn of 2 seconds, about two and a quarter turns in the negative direction.
    void spinAfterPasswordSetup() override;

    // The angle on screen now (radians, counterclockwise), mid-turn included.
    float currentSpinningAngle() const;
    // The angle at which the dial comes to rest.
    double targetAngle() const { return m_turn.target(); }
    // +1 or -1: the direction factor of the next step (+1 turns the negative way).
    double currentAngleSign() const { return m_currentAngleSign; }
    bool isTurning() const { return m_turn.isRunning(); }

    QSize sizeHint() const override { return {220, 220}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void turnTo(double target, std::chrono::milliseconds duration, const QEasingCurve &curve);
    const QImage &image(const QString &name, QImage &cache) const;

    Services m_services;
    widgets::ClockAnimation m_turn; // the angle
    double m_currentAngleSign = 1;
    mutable QImage m_backgroundImage;
    mutable QImage m_numbersImage;
};
