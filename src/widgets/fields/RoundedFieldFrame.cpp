/*
 * Fills a rounded rectangle over the given bounds and strokes its outline, clipping to the same
 * shape so only the inner half of the line is drawn, then restores the painter's state.
 */
#include "widgets/fields/RoundedFieldFrame.h"

#include <QPainter>
#include <QPainterPath>

namespace widgets {

void paintRoundedFieldFrame(QPainter &painter, const QRect &bounds, qreal cornerRadius, const QColor &fill,
                            const QColor &stroke, qreal lineWidth)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(bounds), cornerRadius, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(path);
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(stroke, lineWidth));
    painter.restore();
}

} // namespace widgets
