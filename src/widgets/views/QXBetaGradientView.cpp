/*
 * Paints only a strip kBandHeight high along the bottom, with a vertical gradient from the stored
 * stops; the rest of the view is left unpainted. setGradientColor builds stops that fade one
 * colour to transparent.
 */
#include "widgets/views/QXBetaGradientView.h"

#include <QLinearGradient>
#include <QPainter>

QXBetaGradientView::QXBetaGradientView(QWidget *parent)
    : QWidget(parent)
    , m_simpleGradient{{0.0, QColor::fromRgbF(1, 1, 1, 1)}, {1.0, QColor::fromRgbF(1, 1, 1, 0)}}
{}

void QXBetaGradientView::setGradientColor(const QColor &color)
{
    m_gradientColor = color;
    QColor clear = color;
    // Only the alpha changes along the fade; the hue stays the same.
    clear.setAlphaF(0);
    setSimpleGradient({{0.0, color}, {1.0, clear}});
}

void QXBetaGradientView::setSimpleGradient(const QGradientStops &gradient)
{
    m_simpleGradient = gradient;
    update();
}

void QXBetaGradientView::paintEvent(QPaintEvent *)
{
    const QRect band(0, height() - kBandHeight, width(), kBandHeight);
    // Runs from just below the band's last row up to its top, so stop 0 is the bottom edge; e.g.
    // height 100 gives y 100 to 36.
    QLinearGradient gradient(0, band.bottom() + 1, 0, band.top());
    gradient.setStops(m_simpleGradient);
    QPainter painter(this);
    painter.fillRect(band, gradient);
}
