#pragma once

// The remembered place and size of a window, kept in the settings as rectangle strings
// "{{x, y}, {width, height}}": the centre as a zero-size rectangle at that point, shared by the gate and
// the main window, and the main window's size as a rectangle at the origin.

#include <QLatin1String>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <optional>

inline constexpr QLatin1String kVQGateWindowCenterPositionKey{"GateWindowCenterPosition"};

namespace widgets {

QString rectString(const QRectF &rect);
// The rectangle a string of that form gives; nothing when the text is not one.
std::optional<QRectF> rectFromString(const QString &text);

QString centerPositionString(QPoint center);
// The point of a centre string, rounded to whole pixels; nothing when the text is not one.
std::optional<QPoint> centerFromPositionString(const QString &text);

} // namespace widgets
