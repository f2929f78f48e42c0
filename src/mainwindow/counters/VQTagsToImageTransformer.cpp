/*
 * Draws a row of overlapping tag dots for a list of colour indexes. Each dot image is read once
 * per resource path at its scaled pixel size and cached. The dots are placed at a fixed step, and
 * the result has a device pixel ratio of kScale.
 */
#include "mainwindow/counters/VQTagsToImageTransformer.h"

#include "platform/Log.h"
#include "vault/tags/VQTag.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace {

// The dot of a colour index at 22 x 22 pixels, read once.
QImage dotImage(int colorIndex)
{
    // The cache is a function-local static keyed by resource path. A failed read logs once and
    // caches the null image, so that read is not tried again.
    static QHash<QString, QImage> cache;
    const QString path = VQTag::iconResourcePathForColorIndex(colorIndex);
    auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    QImageReader reader(path);
    const int pixels = VQTagsToImageTransformer::kDotSize * VQTagsToImageTransformer::kScale;
    reader.setScaledSize(QSize(pixels, pixels));
    QImage image = reader.read();
    if (image.isNull())
        VLOG_ERROR(QStringLiteral("Main Window Error: the tag image %1 cannot be read: %2")
                       .arg(path, reader.errorString()));
    cache.insert(path, image);
    return image;
}

} // namespace

QImage VQTagsToImageTransformer::transform(const QVariant &value) const
{
    // A QList<int> goes straight through. A QVariantList may hold only numbers: any element that
    // does not convert to int, or is a string even if numeric, gives a null image.
    if (value.typeId() == qMetaTypeId<QList<int>>())
        return imageForColorIndexes(value.value<QList<int>>());
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QList<int> indexes;
    for (const QVariant &element : value.toList()) {
        bool isNumber = false;
        const int index = element.toInt(&isNumber);
        if (!isNumber || element.typeId() == QMetaType::QString)
            return {};
        indexes.append(index);
    }
    return imageForColorIndexes(indexes);
}

QImage VQTagsToImageTransformer::imageForColorIndexes(const QList<int> &colorIndexes)
{
    const qsizetype n = colorIndexes.size();
    if (n == 0)
        return {};
    // Dots overlap, so n dots span n - 1 steps plus one dot in logical pixels; three tags take two
    // steps plus one dot. The buffer is kScale times that size.
    const int width = int(n - 1) * kDotStep + kDotSize;
    QImage image(width * kScale, kDotSize * kScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // From the right: the first tag rightmost and lowest, the last tag leftmost and on top.
        for (qsizetype i = n; i >= 1; --i) {
            const int colorIndex = colorIndexes.at(n - i);
            painter.drawImage(QPoint(int(i - 1) * kDotStep * kScale, 0), dotImage(colorIndex));
        }
    }
    // This ratio makes the image's logical size the unscaled width by the dot size.
    image.setDevicePixelRatio(kScale);
    return image;
}
