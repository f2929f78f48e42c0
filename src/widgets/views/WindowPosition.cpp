/*
 * Writes window rectangles as "{{x, y}, {width, height}}" strings and reads them back. A centre is
 * stored as a zero-size rectangle at that point and read through the same parser, then rounded to
 * whole pixels. Parsing gives nothing for text of any other form, or for a value whose magnitude
 * exceeds 1048576.
 */
#include "widgets/views/WindowPosition.h"

#include <QRegularExpression>
#include <cmath>

namespace widgets {

namespace {

constexpr double kMaxCoordinate = 1 << 20;

QString number(qreal value)
{
    // The 'g' format drops trailing zeros, so 100.0 is written as "100".
    return QString::number(value, 'g', 12);
}

} // namespace

QString rectString(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

std::optional<QRectF> rectFromString(const QString &text)
{
    static const QRegularExpression rectangle(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(-?\d+(?:\.\d+)?)\s*,)"
        R"(\s*(-?\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = rectangle.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Read back from a settings file: a number beyond any screen is damage, not a place.
    double values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = match.captured(i + 1).toDouble();
        // A digit string too long for a double reads as infinity, which fails this test as well.
        if (!(std::abs(values[i]) <= kMaxCoordinate))
            return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

QString centerPositionString(QPoint center)
{
    return rectString(QRectF(center, QSizeF(0, 0)));
}

std::optional<QPoint> centerFromPositionString(const QString &text)
{
    const std::optional<QRectF> rect = rectFromString(text);
    if (!rect)
        return std::nullopt;
    // std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return QPoint(int(std::lround(rect->x())), int(std::lround(rect->y())));
}

} // namespace widgets
