/*
 * Paints the preview panel's background: the widget's own background is translucent, so only the
 * antialiased rounded rectangle filled with fillColor() shows.
 */
#include "mainwindow/preview/VQPreviewContainerView.h"

#include <QPainter>
#include <QPainterPath>

VQPreviewContainerView::VQPreviewContainerView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void VQPreviewContainerView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, fillColor());
}
