#pragma once

// The images of the widgets layer, embedded as SVG under ":/images", rendered at the size they are shown
// and the device pixel ratio of the screen they are shown on.

#include <QImage>
#include <QSize>
#include <QString>

namespace widgets {

// ":/images/<name>.svg".
QString resourceImagePath(const QString &name);

// The image `name` rendered at `size` (device-independent pixels) for the pixel ratio `devicePixelRatio`;
// a null image, logged, when it cannot be read.
QImage resourceImage(const QString &name, QSize size, qreal devicePixelRatio);

} // namespace widgets
