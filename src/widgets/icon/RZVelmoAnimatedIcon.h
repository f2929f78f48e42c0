#pragma once

// The product icon as a combination dial: a background, the dial and a shadow on top. The dial turns to a
// random angle and back (1 s each way, easing in and out) twice when its window becomes active and once
// when it is clicked; a new turn replaces a running one. Frames come from an injected timer and are
// placed by an injected monotonic clock, so that tests step a turn by hand.

#include "platform/timers/Timer.h"

#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class RZVelmoAnimatedIcon : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using RandomSource = std::function<quint32()>;

    static constexpr std::chrono::milliseconds kTurnDuration{1000};
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    // Qt timers, the steady clock and the global random generator.
    explicit RZVelmoAnimatedIcon(QWidget *parent = nullptr);
    RZVelmoAnimatedIcon(platform::TimerFactory timers, Clock clock, RandomSource random,
                        QWidget *parent = nullptr);
    ~RZVelmoAnimatedIcon() override;

    // Whether a turn was last asked for (it may have finished since).
    bool animates() const { return m_animates; }
    // Stops a running turn and, when `animates`, starts one that plays `repeatCount` times (to the
    // angle and back each time).
    void setAnimates(bool animates, int repeatCount = 2);

    bool isTurning() const { return m_turning; }
    // The angle the dial turns to, in radians from -pi to pi; a finished turn draws a new one.
    float targetAngle() const { return m_targetAngle; }
    // The dial's angle now, in radians; 0 at rest.
    qreal rotationAngle() const { return m_rotationAngle; }

    // A uniform 32-bit random number as an angle from -pi to pi.
    static float angleForRandom(quint32 random);

    QSize sizeHint() const override { return {100, 100}; }

Q_SIGNALS:
    void turnFinished();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void step();
    void renderLayers();

    std::unique_ptr<platform::Timer> m_frameTimer;
    Clock m_clock;
    RandomSource m_random;
    bool m_animates = false;
    bool m_turning = false;
    int m_repeatCount = 0;
    std::chrono::steady_clock::time_point m_turnStart;
    float m_targetAngle = 0;
    qreal m_rotationAngle = 0;
    QImage m_background;
    QImage m_dial;
    QImage m_shadow;
    QSize m_layersSize;
    qreal m_layersRatio = 0;
};
