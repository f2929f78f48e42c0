#pragma once

// A rectangle whose corners are each rounded or sharp, as one path for the stroked buttons and the
// hide/unhide switch.

#include <QPainterPath>
#include <QRectF>

namespace widgets {

// Which corners of the rectangle are rounded; corners as they appear on screen.
enum CornerRounding : unsigned {
    RoundTopLeft = 1,
    RoundBottomLeft = 2,
    RoundBottomRight = 4,
    RoundTopRight = 8,
    RoundAllCorners = 15,
};

// A path that runs clockwise on screen: the top edge from left to right, the right edge downwards, the
// bottom edge to the left and the left edge upwards. A corner whose bit is in `corners` is a clockwise
// quarter arc of `radius`, any other is sharp. The path starts at the top-left corner (moved right by
// `radius` when that corner is rounded) and ends at that same point, without closing the sub-path.
QPainterPath bezierPathWithRect(const QRectF &rect, qreal radius, unsigned corners);

} // namespace widgets
