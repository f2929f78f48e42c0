/*
 * Paints a pill-shaped button whose icon and title share one colour. That colour is the tint
 * normally, and white while the mouse is over the button, when the pill is filled with the tint.
 * Hover state comes from enter and leave events through setMouseInside, which repaints and signals
 * only on a change.
 */
#include "shell/consent/TKGDPRTintedButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

TKGDPRTintedButton::TKGDPRTintedButton(QWidget *parent)
    : QPushButton(parent)
    , m_tintColor(Qt::black)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void TKGDPRTintedButton::setTintColor(const QColor &color)
{
    m_tintColor = color;
    update();
}

void TKGDPRTintedButton::setMouseInside(bool inside)
{
    // Repeated enters or leaves neither repaint nor signal.
    if (m_mouseInside == inside)
        return;
    m_mouseInside = inside;
    update();
    Q_EMIT mouseInsideChanged(inside);
}

QColor TKGDPRTintedButton::contentColor() const
{
    return m_mouseInside ? QColor(Qt::white) : m_tintColor;
}

void TKGDPRTintedButton::enterEvent(QEnterEvent *event)
{
    setMouseInside(true);
    QPushButton::enterEvent(event);
}

void TKGDPRTintedButton::leaveEvent(QEvent *event)
{
    setMouseInside(false);
    QPushButton::leaveEvent(event);
}

void TKGDPRTintedButton::paintEvent(QPaintEvent *)
{
    const QRectF frame(rect());
    // The image at the left edge, the title in the rest, both nudged as the original artwork wants.
    const qreal imageWidth = icon().isNull() ? 0 : iconSize().width();
    // For example, a 16-point icon on a 100-wide button takes x 2 to 18 and the title takes x 10
    // to 100. Without an icon, the title rectangle starts 6 points left of the edge.
    QRectF imageSlice(frame.x() + 2, frame.y(), imageWidth, frame.height() - 1);
    QRectF titleRect(frame.x() + imageWidth - 6, frame.y() + 2, frame.width() - imageWidth + 6,
                     frame.height());

    // Image and title become a mask, filled with the content colour, so that both show in that one
    // colour.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels with the ratio attached, so the drawing below uses logical
    // coordinates: at ratio 2, a 100 by 30 button gives a 200 by 60 image.
    QImage content((frame.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    content.setDevicePixelRatio(ratio);
    content.fill(Qt::transparent);
    {
        QPainter mask(&content);
        mask.setRenderHint(QPainter::Antialiasing);
        if (imageWidth > 0)
            icon().paint(&mask, imageSlice.toRect(), Qt::AlignCenter);
        mask.setFont(font());
        mask.setPen(Qt::black);
        mask.drawText(titleRect, Qt::AlignCenter, text());
        // SourceIn keeps only the pixels already drawn, recolouring icon and title while leaving
        // the rest transparent.
        mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mask.fillRect(QRectF(QPointF(0, 0), frame.size()), contentColor());
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One point less high than the button, its ends half circles.
    const QRectF pill(frame.x(), frame.y() + 1, frame.width(), frame.height() - 1);
    if (m_mouseInside) {
        // Half the height gives round ends: a 30-point button gives a 29-point pill with radius
        // 14.5.
        const qreal radius = pill.height() / 2;
        QPainterPath path;
        path.addRoundedRect(pill, radius, radius);
        painter.fillPath(path, m_tintColor);
    } else if (hasFocus()) {
        // Focus shows only when the mouse is not over the button. The outline is inset by 1 so
        // that the 2-point stroke stays within the pill.
        const QRectF outline = pill.adjusted(1, 1, -1, -1);
        const qreal radius = outline.height() / 2;
        QPainterPath path;
        path.addRoundedRect(outline, radius, radius);
        painter.strokePath(path, QPen(m_tintColor, 2));
    }
    // The content goes over whichever pill was drawn, or over nothing.
    painter.drawImage(frame.topLeft(), content);
}
