/*
 * Paints the first-run window's Create Vault button itself: a rounded outline whose inset, line
 * width and fill alpha follow its focus and pressed state, then its title over it. Each setter
 * repaints.
 */
#include "shell/tutorial/VQCreateVaultButton.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCornerRadius = 2;

} // namespace

VQCreateVaultButton::VQCreateVaultButton(QWidget *parent)
    : VQResponderFeedbackButton(parent)
    , m_strokeColor(255, 255, 255, 191)
    , m_fillColor(Qt::white)
{
    m_textAttributes.foreground = Qt::white;
    m_textAttributes.font = font();
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void VQCreateVaultButton::setStrokeColor(const QColor &color)
{
    m_strokeColor = color;
    update();
}

void VQCreateVaultButton::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void VQCreateVaultButton::setTextAttributes(const TextAttributes &attributes)
{
    m_textAttributes = attributes;
    update();
}

void VQCreateVaultButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = outlineInset();
    // The inset is half the line width, so the centred stroke stays inside the bounds: width 2 at
    // inset 1 covers 0 to 2.
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    QColor fill = m_fillColor;
    // The fill colour's own alpha is replaced by 0.1, or by 0.3 while the button is pressed.
    fill.setAlphaF(fillAlpha());
    painter.fillPath(path, fill);
    painter.setPen(QPen(m_strokeColor, outlineWidth()));
    painter.drawPath(path);

    painter.setFont(m_textAttributes.font);
    painter.setPen(m_textAttributes.foreground);
    // The title is drawn one pixel lower than its alignment would put it.
    painter.drawText(QRectF(rect()).translated(0, 1), int(m_textAttributes.alignment), text());
}
