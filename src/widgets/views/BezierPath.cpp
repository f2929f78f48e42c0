/*
 * Builds the rectangle by walking its edges clockwise; each rounded corner is a line to where its
 * arc begins, then a quarter arc inside the corner's square of twice the radius.
 */
#include "widgets/views/BezierPath.h"

namespace widgets {

QPainterPath bezierPathWithRect(const QRectF &rect, qreal radius, unsigned corners)
{
    const qreal left = rect.left();
    const qreal right = rect.right();
    const qreal top = rect.top();
    const qreal bottom = rect.bottom();
    // Side of each arc's bounding square; e.g. radius 4 puts the top-right arc in the 8×8 square
    // in that corner.
    const qreal d = 2 * radius;
    auto rounded = [corners](unsigned bit) { return (corners & bit) != 0; };
    // Angles of QPainterPath::arcTo grow counter-clockwise on screen: a negative sweep turns clockwise.
    QPainterPath path;
    path.moveTo(rounded(RoundTopLeft) ? left + radius : left, top);
    if (rounded(RoundTopRight)) {
        path.lineTo(right - radius, top);
        // From 90° (the top of the square) clockwise to 0° (its right side).
        path.arcTo(QRectF(right - d, top, d, d), 90, -90);
    } else {
        path.lineTo(right, top);
    }
    if (rounded(RoundBottomRight)) {
        path.lineTo(right, bottom - radius);
        path.arcTo(QRectF(right - d, bottom - d, d, d), 0, -90);
    } else {
        path.lineTo(right, bottom);
    }
    if (rounded(RoundBottomLeft)) {
        path.lineTo(left + radius, bottom);
        path.arcTo(QRectF(left, bottom - d, d, d), 270, -90);
    } else {
        path.lineTo(left, bottom);
    }
    if (rounded(RoundTopLeft)) {
        path.lineTo(left, top + radius);
        // The last arc ends at (left + radius, top), the start point; the sub-path is left open.
        path.arcTo(QRectF(left, top, d, d), 180, -90);
    } else {
        path.lineTo(left, top);
    }
    return path;
}

} // namespace widgets
