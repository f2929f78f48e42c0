/*
 * Paints a flat QPushButton as a rounded fill, an optional focus ring and a centred title. Each
 * setter stores its value and repaints, except the inset, which changes only the size hint.
 * paintEvent reads its colours through the state getters.
 */
#include "shell/consent/TKGDPRButton.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TKGDPRButton::TKGDPRButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Until setFocusRingColor is called, the ring takes the palette's highlight colour.
    m_focusRingColor = palette().color(QPalette::Highlight);
}

void TKGDPRButton::setFocusRingColor(const QColor &color)
{
    setColor(m_focusRingColor, color);
}

void TKGDPRButton::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void TKGDPRButton::setHorizontalContentInset(double inset)
{
    m_horizontalContentInset = inset;
    // The inset changes only the size hint, so the layout is asked again; nothing is repainted.
    updateGeometry();
}

void TKGDPRButton::setColor(QColor &member, const QColor &color)
{
    member = color;
    update();
}

void TKGDPRButton::setBackgroundColor(const QColor &color)
{
    setColor(m_backgroundColor, color);
}

void TKGDPRButton::setHighlightedBackgroundColor(const QColor &color)
{
    setColor(m_highlightedBackgroundColor, color);
}

void TKGDPRButton::setTitleColor(const QColor &color)
{
    setColor(m_titleColor, color);
}

void TKGDPRButton::setHighlightedTitleColor(const QColor &color)
{
    setColor(m_highlightedTitleColor, color);
}

void TKGDPRButton::setDisabledBackgroundColor(const QColor &color)
{
    setColor(m_disabledBackgroundColor, color);
}

void TKGDPRButton::setDisabledTitleColor(const QColor &color)
{
    setColor(m_disabledTitleColor, color);
}

QColor TKGDPRButton::currentBackgroundColor() const
{
    // Disabled is checked first, so a disabled button shows its disabled colours even while it is
    // down.
    if (!isEnabled())
        return m_disabledBackgroundColor;
    return isDown() ? m_highlightedBackgroundColor : m_backgroundColor;
}

QColor TKGDPRButton::currentTitleColor() const
{
    if (!isEnabled())
        return m_disabledTitleColor;
    return isDown() ? m_highlightedTitleColor : m_titleColor;
}

QSize TKGDPRButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    // For example, an inset of 10 on a hint 80 wide gives 100.
    hint.rwidth() += qRound(2 * m_horizontalContentInset);
    return hint;
}

void TKGDPRButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    const QRectF bounds(rect());
    // Colours left unset are invalid, so a state without a background colour paints no fill.
    if (const QColor background = currentBackgroundColor(); background.isValid()) {
        // The corners keep their shape as the fill draws back for the ring.
        const qreal inset = focused ? kFocusInset : 0;
        // For example, a radius of 15 and the focus inset of 3 give a fill radius of 12; the
        // result is clamped at 0 for small radii.
        const qreal radius = std::max(0.0, m_cornerRadius - inset);
        QPainterPath bezel;
        bezel.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
        painter.fillPath(bezel, background);
    }
    if (focused) {
        // A stroke is centred on its path, so the path sits half the ring's width inside the edge
        // to keep the 2-point ring within the bounds. With a radius of 15, the ring's radius is
        // 14.
        const qreal half = kFocusRingWidth / 2;
        const qreal radius = std::max(0.0, m_cornerRadius - half);
        QPainterPath ring;
        ring.addRoundedRect(bounds.adjusted(half, half, -half, -half), radius, radius);
        painter.strokePath(ring, QPen(m_focusRingColor, kFocusRingWidth));
    }

    painter.setFont(font());
    painter.setPen(currentTitleColor());
    // The title sits one point above the centre.
    painter.drawText(QRectF(rect()).translated(0, -1), Qt::AlignCenter, text());
}
