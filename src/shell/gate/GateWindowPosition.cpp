/*
 * Converts a window centre to and from the text of a zero-size rectangle at that point; reading
 * accepts any rectangle of that shape, with signed decimals, and keeps only its origin, rounded to
 * whole pixels.
 */
#include "shell/gate/GateWindowPosition.h"

#include <QRegularExpression>
#include <cmath>

namespace shell {

QString centerPositionString(QPoint center)
{
    return QStringLiteral("{{%1, %2}, {0, 0}}").arg(center.x()).arg(center.y());
}

std::optional<QPoint> centerFromPositionString(const QString &text)
{
    static const QRegularExpression rectangle(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(-?\d+(?:\.\d+)?)\s*,)"
        R"(\s*(-?\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = rectangle.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // std::lround rounds halves away from zero, so 10.5 gives 11 and -10.5 gives -11.
    return QPoint(int(std::lround(match.captured(1).toDouble())),
                  int(std::lround(match.captured(2).toDouble())));
}

} // namespace shell
