#include "shell/consent/TKGDPRButton.h"

#include <QPainter>
#include <QPainterPath>

TKGDPRButton::TKGDPRButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void TKGDPRButton::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void TKGDPRButton::setHorizontalContentInset(double inset)
{
    m_horizontalContentInset = inset;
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
    hint.rwidth() += qRound(2 * m_horizontalContentInset);
    return hint;
}

void TKGDPRButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const QColor background = currentBackgroundColor(); background.isValid()) {
        QPainterPath bezel;
        bezel.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        painter.fillPath(bezel, background);
    }

    painter.setFont(font());
    painter.setPen(currentTitleColor());
    // The title sits one point above the centre.
    painter.drawText(QRectF(rect()).translated(0, -1), Qt::AlignCenter, text());
}
