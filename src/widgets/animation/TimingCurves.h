#pragma once

// The timing curves of the program's animations: cubic Bézier curves from (0, 0) to (1, 1) given by
// their two control points, and the standard ones.

#include <QEasingCurve>
#include <QPointF>

namespace widgets {

QEasingCurve cubicCurve(QPointF first, QPointF second);
// Slow at both ends (control points (0.42, 0) and (0.58, 1)).
QEasingCurve easeInOutCurve();
// Slow at the end (control points (0, 0) and (0.58, 1)).
QEasingCurve easeOutCurve();
// The default timing of animated property changes (control points (0.25, 0.1) and (0.25, 1)).
QEasingCurve defaultTimingCurve();

} // namespace widgets
