/*
 * Draws three cached image layers, with the middle dial rotated about the centre by an angle that
 * step() recomputes on each timer frame. setAnimates resets the dial to rest, then draws a target
 * from the random source, notes the clock time and starts the frame timer. step derives the angle
 * from elapsed clock time rather than from counted frames, so late frames do not stretch the turn.
 * Once all plays have elapsed it stops the timer, returns the dial to 0, draws the next target and
 * emits turnFinished. Window activation and clicks both go through setAnimates.
 */
#include "widgets/icon/RZVelmoAnimatedIcon.h"

#include "widgets/views/ResourceImage.h"

#include <QEasingCurve>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The ease-in-ease-out timing curve of the turn.
QEasingCurve easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Control points (0.42, 0) and (0.58, 1), ending at (1, 1), make a curve that starts and ends
    // slowly; valueForProgress maps 0 to 0 and 1 to 1.
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

RZVelmoAnimatedIcon::RZVelmoAnimatedIcon(QWidget *parent)
    : RZVelmoAnimatedIcon(
          platform::qtTimerFactory(), [] { return std::chrono::steady_clock::now(); },
          [] { return QRandomGenerator::global()->generate(); }, parent)
{}

RZVelmoAnimatedIcon::RZVelmoAnimatedIcon(platform::TimerFactory timers, Clock clock, RandomSource random,
                                         QWidget *parent)
    : QWidget(parent)
    , m_frameTimer(timers())
    , m_clock(std::move(clock))
    , m_random(std::move(random))
{}

RZVelmoAnimatedIcon::~RZVelmoAnimatedIcon() = default;

float RZVelmoAnimatedIcon::angleForRandom(quint32 random)
{
    const float pi = std::numbers::pi_v<float>;
    // Example: 0 gives -pi, the maximum gives pi, and 2147483648 gives about 0.
    const float unit = float(random) / float(std::numeric_limits<quint32>::max());
    return unit * 2 * pi - pi;
}

void RZVelmoAnimatedIcon::setAnimates(bool animates, int repeatCount)
{
    m_animates = animates;
    // Stopping and zeroing first means a call made mid-turn drops the old turn at once and shows
    // the dial at rest, whether or not a new turn follows.
    m_frameTimer->stop();
    m_turning = false;
    m_rotationAngle = 0;
    update();
    if (!animates)
        return;
    // A fresh target is drawn on every start, replacing the one drawn when the last turn finished.
    m_targetAngle = angleForRandom(m_random());
    // Counts below 1 are raised to 1, so at least one play runs.
    m_repeatCount = std::max(repeatCount, 1);
    // Elapsed time is measured from this instant, which is also what restarts a turn that was
    // running.
    m_turnStart = m_clock();
    m_turning = true;
    m_frameTimer->start(kFrameInterval, true, [this] { step(); });
}

void RZVelmoAnimatedIcon::step()
{
    using std::chrono::duration;
    const duration<double> elapsed = m_clock() - m_turnStart;
    const duration<double> turn = kTurnDuration;
    const double played = elapsed / turn; // one play is two turns: to the angle and back
    // With repeatCount 2 and 1 s turns this ends once 4 s have passed; the dial is then put back
    // at exactly 0 rather than at the last eased value.
    if (played >= 2.0 * m_repeatCount) {
        m_frameTimer->stop();
        m_turning = false;
        m_rotationAngle = 0;
        m_targetAngle = angleForRandom(m_random());
        update();
        Q_EMIT turnFinished();
        return;
    }
    // Example: played 1.5 gives withinPlay 1.5 and progress 0.5, halfway back; played 2.3 gives
    // withinPlay 0.3 and progress 0.3, on the second play's way out. The clamp keeps a clock
    // reading before the start at progress 0.
    const double withinPlay = std::fmod(std::max(played, 0.0), 2.0);
    const double progress = withinPlay < 1.0 ? withinPlay : 2.0 - withinPlay;
    // Built once and shared by all instances.
    static const QEasingCurve curve = easeInEaseOut();
    m_rotationAngle = m_targetAngle * curve.valueForProgress(progress);
    update();
}

bool RZVelmoAnimatedIcon::event(QEvent *event)
{
    // Activation uses the default of two plays.
    if (event->type() == QEvent::WindowActivate)
        setAnimates(true);
    return QWidget::event(event);
}

void RZVelmoAnimatedIcon::mousePressEvent(QMouseEvent *event)
{
    // A click asks for one play and restarts even a running turn.
    setAnimates(true, 1);
    QWidget::mousePressEvent(event);
}

void RZVelmoAnimatedIcon::paintEvent(QPaintEvent *)
{
    // The layers are reloaded only when the size or the pixel ratio has changed since the last
    // paint.
    renderLayers();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_background);
    painter.save();
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    // The angle is kept in radians and converted to degrees for QPainter; turning about the centre
    // leaves the background and shadow unrotated.
    painter.rotate(m_rotationAngle * 180.0 / std::numbers::pi);
    painter.translate(-centre);
    painter.drawImage(rect(), m_dial);
    painter.restore();
    painter.drawImage(rect(), m_shadow);
}

void RZVelmoAnimatedIcon::renderLayers()
{
    // The layers follow the view's size and the pixel ratio of the screen it is on.
    const qreal ratio = devicePixelRatioF();
    // m_layersRatio starts at 0, so the first paint loads the layers.
    if (m_layersSize == size() && m_layersRatio == ratio)
        return;
    m_layersSize = size();
    m_layersRatio = ratio;
    m_background = widgets::resourceImage(QStringLiteral("VelmoIconBackground"), size(), ratio);
    m_dial = widgets::resourceImage(QStringLiteral("VelmoIconRoundPassword"), size(), ratio);
    m_shadow = widgets::resourceImage(QStringLiteral("VelmoIconShadow"), size(), ratio);
}
