/*
 * Animates a dial angle held by a ClockAnimation and paints two cached images rotated by its
 * current value. spin and spinAfterPasswordSetup both go through turnTo, which restarts the
 * animation from the value now on screen towards a new target, and each value it reports asks for
 * a repaint. spin uses the stored direction sign and flips it after each call, so that alternate
 * steps turn opposite ways. The images are read from SVG resources at the widget's pixel size and
 * read again only when that size changes.
 */
#include "widgets/spinners/VQSpinnerView.h"

#include "platform/Log.h"
#include "widgets/animation/TimingCurves.h"

#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <cmath>
#include <numbers>

namespace {

// Ease in and out, as the platform's standard timing curve.
QEasingCurve stepCurve()
{
    return widgets::easeInOutCurve();
}

// Fast at first, settling slowly.
QEasingCurve finalTurnCurve()
{
    return widgets::cubicCurve(QPointF(0.19, 0.73), QPointF(0.55, 1.0));
}

} // namespace

VQSpinnerView::Services VQSpinnerView::defaultServices()
{
    // bounded(100) excludes 100, so the draw stays in 0 to 99.
    return {platform::qtTimerFactory(), [] { return std::chrono::steady_clock::now().time_since_epoch(); },
            [] { return int(QRandomGenerator::global()->bounded(100u)); }};
}

VQSpinnerView::VQSpinnerView(QWidget *parent)
    : VQSpinnerView(defaultServices(), parent)
{}

VQSpinnerView::VQSpinnerView(Services services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_turn(widgets::AnimationServices{m_services.timers, m_services.clock})
{
    setAttribute(Qt::WA_TranslucentBackground);
}

VQSpinnerView::~VQSpinnerView() = default;

void VQSpinnerView::spin()
{
    const double a = currentSpinningAngle();
    const double s = m_currentAngleSign;
    const int r = m_services.randomPercent();
    // Example: a = 0, s = +1, r = 50 gives target = -0.25 pi; with s = -1 the same draw gives
    // +0.25 pi. Since r stays below 100, a step is at most 0.495 pi.
    double target = a + (r * s / -200.0) * std::numbers::pi;
    // Grown too far: one full turn in the step's direction instead of the small step.
    if (std::abs(a) + std::abs(target) > 2 * std::numbers::pi)
        target = a + s * (-2 * std::numbers::pi);
    turnTo(target, kStepDuration, stepCurve());
    // The sign flips whichever branch chose the target.
    m_currentAngleSign = -s;
}

void VQSpinnerView::spinAfterPasswordSetup()
{
    const double x = currentSpinningAngle();
    // The direction sign is left unchanged by the final turn.
    turnTo(x - kFinalTurnAngle, kFinalTurnDuration, finalTurnCurve());
}

float VQSpinnerView::currentSpinningAngle() const
{
    return float(m_turn.value());
}

void VQSpinnerView::turnTo(double target, std::chrono::milliseconds duration, const QEasingCurve &curve)
{
    // Starts from the animation's own double value rather than the float that currentSpinningAngle
    // returns.
    m_turn.start(m_turn.value(), target, duration, curve, [this](double) { update(); });
    update();
}

const QImage &VQSpinnerView::image(const QString &name, QImage &cache) const
{
    // The pixel size includes the screen's ratio, so moving to a screen with another ratio
    // rebuilds the cache.
    const QSize pixels = size() * devicePixelRatioF();
    if (cache.size() != pixels) {
        QImageReader reader(QStringLiteral(":/images/gate/%1.svg").arg(name));
        // Rendering the SVG at the pixel size keeps it sharp instead of scaling a bitmap at draw
        // time.
        reader.setScaledSize(pixels);
        cache = reader.read();
        if (cache.isNull())
            VLOG_ERROR(QStringLiteral("Gate Error: the dial image %1 cannot be read: %2")
                           .arg(name, reader.errorString()));
        cache.setDevicePixelRatio(devicePixelRatioF());
    }
    return cache;
}

void VQSpinnerView::paintEvent(QPaintEvent *)
{
    // With a zero width or height nothing is drawn and no image is read.
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    // The angle counts counterclockwise; the painter turns clockwise.
    painter.rotate(-qRadiansToDegrees(double(currentSpinningAngle())));
    painter.translate(-width() / 2.0, -height() / 2.0);
    painter.setOpacity(kBackgroundOpacity);
    painter.drawImage(rect(), image(QStringLiteral("SpinnerBackgroundNumbers"), m_backgroundImage));
    painter.setOpacity(kNumbersOpacity);
    painter.drawImage(rect(), image(QStringLiteral("SpinnerWhiteNumbers"), m_numbersImage));
}
