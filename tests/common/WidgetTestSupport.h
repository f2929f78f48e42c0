#pragma once

// Helpers of the tests that look at what a widget paints.

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <gtest/gtest.h>

namespace testsupport {

// The view drawn alone over a transparent image.
inline QImage rendered(QWidget &view, QSize size)
{
    view.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Colour components 0-255 within one step of `expected`.
inline void expectColor(QColor actual, QColor expected, const char *where)
{
    EXPECT_NEAR(actual.red(), expected.red(), 1) << where;
    EXPECT_NEAR(actual.green(), expected.green(), 1) << where;
    EXPECT_NEAR(actual.blue(), expected.blue(), 1) << where;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), 1) << where;
}

} // namespace testsupport
