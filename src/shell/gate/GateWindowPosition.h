#pragma once

// The remembered place of a window: its centre, written as the string of a zero-size rectangle at that
// point, "{{x, y}, {0, 0}}", in screen coordinates. The gate and the main window share one such value.

#include <QPoint>
#include <QString>
#include <optional>

namespace shell {

QString centerPositionString(QPoint center);
// The origin of the rectangle a string of that form gives; nothing when the text is not one.
std::optional<QPoint> centerFromPositionString(const QString &text);

} // namespace shell
