/*
 * Fills itself with a solid colour, as a plain rectangle or an antialiased rounded one. It keeps
 * WA_OpaquePaintEvent in step with whether that fill covers every pixel; each setter recomputes
 * the attribute and repaints. A left-button press starts a window move.
 */
#include "widgets/views/RZColoredView.h"

#include "widgets/views/WindowAdditions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

RZColoredView::RZColoredView(QWidget *parent)
    : QWidget(parent)
{}

void RZColoredView::setSolidColor(const QColor &color)
{
    m_solidColor = color;
    updateOpacity();
    update();
}

void RZColoredView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    updateOpacity();
    update();
}

bool RZColoredView::isOpaque() const
{
    // Any transparency, rounding or invalid colour leaves pixels uncovered, and with
    // WA_OpaquePaintEvent set Qt would not draw what lies behind them.
    return m_solidColor.isValid() && m_solidColor.alpha() == 255 && m_cornerRadius == 0;
}

void RZColoredView::updateOpacity()
{
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
}

void RZColoredView::paintEvent(QPaintEvent *)
{
    // With no valid colour nothing is painted; isOpaque() is false then, so what lies behind shows
    // through.
    if (!m_solidColor.isValid())
        return;
    QPainter painter(this);
    // An exact zero radius gives a square fill without antialiasing.
    if (m_cornerRadius == 0) {
        painter.fillRect(rect(), m_solidColor);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, m_solidColor);
}

void RZColoredView::mousePressEvent(QMouseEvent *event)
{
    // When beginWindowMove returns false, the press goes to QWidget as usual.
    if (event->button() == Qt::LeftButton && widgets::beginWindowMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
