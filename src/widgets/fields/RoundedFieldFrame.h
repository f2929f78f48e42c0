#pragma once

// The frame the rounded text fields draw under their text: a rounded rectangle of the field's bounds,
// filled, with its line clipped to the inside so that only the inner half of a wide line shows.

#include <QColor>
#include <QRect>

class QPainter;

namespace widgets {

void paintRoundedFieldFrame(QPainter &painter, const QRect &bounds, qreal cornerRadius, const QColor &fill,
                            const QColor &stroke, qreal lineWidth);

} // namespace widgets
