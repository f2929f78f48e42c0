/*
 * A flat, unfocusable, bold push button whose size hint and painting follow the mouseOvered flag.
 * With the flag off, it is zero wide and draws nothing; with it on, it is as wide as its text plus
 * 8 pixels.
 */
#include "mainwindow/sourcelist/VQShowHideButton.h"

#include <QPainter>

VQShowHideButton::VQShowHideButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void VQShowHideButton::setMouseOvered(bool overed)
{
    if (overed == m_mouseOvered)
        return;
    m_mouseOvered = overed;
    // The width hint changes with the flag, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize VQShowHideButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 4;
    // A 40-pixel-wide text gives a hint 48 wide and 4 pixels taller than the font.
    return {m_mouseOvered ? metrics.horizontalAdvance(text()) + 8 : 0, height};
}

void VQShowHideButton::paintEvent(QPaintEvent *)
{
    if (!m_mouseOvered)
        return;
    QPainter painter(this);
    QColor color(Qt::white);
    // Dimmer while pressed.
    color.setAlphaF(isDown() ? 0.2f : 0.3f);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
