/*
 * Holds a grey level and an opacity, which can also be set as text that is parsed to float, and
 * paints a one-pixel line with them.
 */
#include "widgets/views/VQCustomizableLine.h"

#include <QPainter>

VQCustomizableLine::VQCustomizableLine(QWidget *parent)
    : QWidget(parent)
{}

void VQCustomizableLine::setIsVertical(bool vertical)
{
    m_isVertical = vertical;
    update();
}

void VQCustomizableLine::setWhiteComponent(double white)
{
    m_whiteComponent = white;
    update();
}

void VQCustomizableLine::setAlphaComponent(double alpha)
{
    m_alphaComponent = alpha;
    update();
}

void VQCustomizableLine::setWhiteComponentString(const QString &white)
{
    m_whiteComponentString = white;
    // QString::toFloat gives 0 for text that does not parse, so such text gives a black line.
    setWhiteComponent(white.toFloat());
}

void VQCustomizableLine::setAlphaComponentString(const QString &alpha)
{
    m_alphaComponentString = alpha;
    setAlphaComponent(alpha.toFloat());
}

QColor VQCustomizableLine::lineColor() const
{
    // The same value in red, green and blue makes a grey. The defaults, 0.7 and 1.0, give an
    // opaque light grey.
    return QColor::fromRgbF(float(m_whiteComponent), float(m_whiteComponent), float(m_whiteComponent),
                            float(m_alphaComponent));
}

void VQCustomizableLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_isVertical) {
        // The vertical line sits in column 0, with a white edge at 10% opacity in column 1. The
        // horizontal line is the bottom pixel row.
        painter.fillRect(QRect(1, 0, 1, height()), QColor::fromRgbF(1, 1, 1, 0.1f));
        painter.fillRect(QRect(0, 0, 1, height()), lineColor());
    } else {
        painter.fillRect(QRect(0, height() - 1, width(), 1), lineColor());
    }
}
