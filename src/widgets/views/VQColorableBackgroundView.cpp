/*
 * Stores a colour and fills only the area being repainted with it.
 */
#include "widgets/views/VQColorableBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

VQColorableBackgroundView::VQColorableBackgroundView(QWidget *parent)
    : QWidget(parent)
{}

void VQColorableBackgroundView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void VQColorableBackgroundView::paintEvent(QPaintEvent *event)
{
    // The default, invalid QColor paints nothing, so whatever lies behind shows through.
    if (!m_backgroundColor.isValid())
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
}
