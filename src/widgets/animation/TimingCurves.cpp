/*
 * Builds easing curves, each a single cubic Bézier segment from (0, 0) to (1, 1), and the named
 * curves built on it.
 */
#include "widgets/animation/TimingCurves.h"

namespace widgets {

QEasingCurve cubicCurve(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Qt takes the two control points and the end point. The start at (0, 0) is implied.
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

QEasingCurve easeInOutCurve()
{
    return cubicCurve(QPointF(0.42, 0), QPointF(0.58, 1));
}

QEasingCurve easeOutCurve()
{
    return cubicCurve(QPointF(0, 0), QPointF(0.58, 1));
}

QEasingCurve defaultTimingCurve()
{
    return cubicCurve(QPointF(0.25, 0.1), QPointF(0.25, 1.0));
}

} // namespace widgets
