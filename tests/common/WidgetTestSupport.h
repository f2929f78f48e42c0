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

// A widget of an active window shows the keyboard focus: what it paints with the focus differs from what
// it paints without. Leaves the focus on the widget.
inline void expectShowsFocus(QWidget *widget, const char *where)
{
    widget->clearFocus();
    const QImage without = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(widget->hasFocus()) << where;
    const QImage with = widget->grab().toImage();
    EXPECT_NE(with, without) << where << ": the focus is not shown";
}

} // namespace testsupport
