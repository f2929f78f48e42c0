/*
 * Holds the progress area's state and turns it into pixels. The setters report whether a value
 * changed. The static helpers turn a progress or an elapsed time into the fill fraction and the
 * stripes' shift. paint() takes those two numbers as arguments rather than reading its own
 * progress, so a caller computes them first (possibly animated) and passes them in. While stripes
 * mode is on, paint() draws stripes whatever the progress.
 */
#include "widgets/switch/VQSwitchProgressLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

bool VQSwitchProgressLayer::setCurrentProgress(double progress)
{
    // Compared exactly: any different value, however close, counts as a change and returns true.
    if (progress == m_currentProgress)
        return false;
    m_currentProgress = progress;
    return true;
}

bool VQSwitchProgressLayer::setIndeterminate(bool indeterminate)
{
    if (indeterminate == m_indeterminate)
        return false;
    m_indeterminate = indeterminate;
    return true;
}

void VQSwitchProgressLayer::nullCurrentProgress()
{
    // Stripes mode is left first so that paint() shows the fill again; both return values are
    // dropped, so nothing changes when the layer was already out of stripes mode at 0.
    setIndeterminate(false);
    setCurrentProgress(0);
}

double VQSwitchProgressLayer::fillFraction(double progress, double divider)
{
    // Zero or negative progress gives an empty fill whatever the divider; e.g. progress 30 with
    // divider 0 divides by 100 and gives 0.3, with divider 60 gives 0.5.
    if (progress <= 0)
        return 0;
    return progress / (divider > 0 ? divider : 100.0);
}

double VQSwitchProgressLayer::stripePeriod(double height)
{
    // With the angle's tangent of 0.5 and height 10: 5 + 5 = 10 per period.
    return kStripeWidth + std::tan(kStripeAngle) * height;
}

double VQSwitchProgressLayer::stripesShift(std::chrono::nanoseconds elapsed, double height)
{
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(kStripesPeriodDuration).count();
    // A negative elapsed time counts as the start; otherwise only the part within one period
    // counts, e.g. 450 ms is 150 ms into a 300 ms period, half of it, so a shift of 5 at height
    // 10.
    const auto into = elapsed.count() < 0 ? 0 : elapsed.count() % period;
    return stripePeriod(height) * double(into) / double(period);
}

void VQSwitchProgressLayer::paint(QPainter &painter, const QRectF &bounds, const QColor &fillColor,
                                  double fillFraction, double stripesShift) const
{
    // save/restore keeps the clip set below from reaching the caller's later drawing.
    painter.save();
    QPainterPath mask;
    const double radius = bounds.height() / 2;
    mask.addRoundedRect(bounds, radius, radius);
    // IntersectClip keeps any clip the caller already set, narrowing it to the rounded bar.
    painter.setClipPath(mask, Qt::IntersectClip);
    if (m_indeterminate) {
        paintStripes(painter, bounds, fillColor, stripesShift);
    } else if (fillFraction > 0) {
        // The fill grows from the left edge; a fraction above 1 reaches past the right edge and
        // the clip cuts it.
        painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width() * fillFraction, bounds.height()),
                         fillColor);
    }
    painter.restore();
}

void VQSwitchProgressLayer::paintStripes(QPainter &painter, const QRectF &bounds, const QColor &fillColor,
                                         double shift) const
{
    // The stripes are drawn over the bounds widened by one period on each side, then moved right by
    // `shift` from one period to the left: the pattern repeats, so the motion looks endless.
    const double h = bounds.height();
    // How far a stripe leans right between its bottom and its top edge.
    const double d = std::tan(kStripeAngle) * h;
    const double period = stripePeriod(h);
    // The shift runs from 0 to one period, so the band's left edge lies between one period left of
    // the bounds and the bounds' left edge, and its width of two extra periods still reaches past
    // the right edge.
    const QRectF stripes(bounds.left() - period + shift, bounds.top(), bounds.width() + 2 * period, h);

    QColor background = fillColor;
    // The background keeps the fill's hue and takes a fraction of its alpha, so it stays lighter
    // than the stripes drawn over it.
    background.setAlphaF(float(fillColor.alphaF() * kStripesBackgroundAlpha));
    painter.fillRect(stripes, background);

    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const double top = stripes.top();
    const double bottom = stripes.bottom();
    // One stripe per period: a parallelogram kStripeWidth wide at the bottom, leaning right by d,
    // followed by a gap of d.
    for (double x = 0; x < stripes.width(); x += kStripeWidth + d) {
        const double left = stripes.left() + x;
        QPolygonF stripe;
        stripe << QPointF(left, bottom) << QPointF(left + d, top) << QPointF(left + d + kStripeWidth, top)
               << QPointF(left + kStripeWidth, bottom) << QPointF(left, bottom);
        path.addPolygon(stripe);
    }
    // The stripes take the full fill colour over the faded background.
    painter.fillPath(path, fillColor);
}
