/*
 * Maps an image name to an SVG under :/images/ and reads it rasterised at device pixels. For
 * example, size 16×16 at ratio 2 is read at 32×32 and marked with ratio 2, so it paints 16×16
 * logical pixels.
 */
#include "widgets/views/ResourceImage.h"

#include "platform/Log.h"

#include <QImageReader>

namespace widgets {

QString resourceImagePath(const QString &name)
{
    return QStringLiteral(":/images/") + name + QStringLiteral(".svg");
}

QImage resourceImage(const QString &name, QSize size, qreal devicePixelRatio)
{
    QImageReader reader(resourceImagePath(name));
    // The SVG is rendered straight at the device size instead of being scaled afterwards.
    reader.setScaledSize(size * devicePixelRatio);
    QImage image = reader.read();
    if (image.isNull()) {
        VLOG_ERROR(QStringLiteral("Widgets Error: cannot read the image %1: %2")
                       .arg(reader.fileName(), reader.errorString()));
        // After logging, the null image is returned as it is; the caller gets no fallback.
        return image;
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace widgets
