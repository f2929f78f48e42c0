#pragma once

// An item's tag colours (as VQItem::tagColorIndexes keeps them) as one small image of overlapping
// dots for the items list: 11 points high, one 11-point dot per tag, each 6 points right of the one
// before, the item's last tag leftmost and on top. Drawn at twice the point size (device pixel ratio
// 2). Colour indices 1 to 7 are gray, green, purple, blue, yellow, red, orange; any other value the
// empty dot. An empty list, or a value that is not a list of numbers, gives a null image.

#include <QImage>
#include <QList>
#include <QVariant>

class VQTagsToImageTransformer
{
public:
    static constexpr int kDotSize = 11;
    static constexpr int kDotStep = 6;
    static constexpr int kScale = 2;

    QImage transform(const QVariant &value) const;
    static QImage imageForColorIndexes(const QList<int> &colorIndexes);
};
