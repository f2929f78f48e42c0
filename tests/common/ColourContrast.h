#pragma once

// How well text stands out from what is behind it, measured on a grabbed image: the contrast
// ratio of two colours and the best one of any pixel of an area.

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>

namespace testsupport {

// The contrast ratio of two opaque colours (the WCAG relative-luminance ratio, 1 to 21).
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The best contrast of any pixel of `area` of `shot` (the text's strokes) against `background`.
inline double textContrast(const QImage &shot, const QRect &area, const QColor &background)
{
    double best = 1;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrastRatio(shot.pixelColor(x, y), background));
    }
    return best;
}

} // namespace testsupport
