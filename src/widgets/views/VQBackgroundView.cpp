/*
 * Paints one gradient over the whole view when it is narrow, or two side by side: the strip's
 * gradient over the left m_leftWidth pixels and the content gradient over the rest. Each setter
 * stores its value and schedules a repaint.
 */
#include "widgets/views/VQBackgroundView.h"

#include "widgets/views/VQLeftBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>

VQBackgroundView::VQBackgroundView(QWidget *parent)
    : QWidget(parent)
    , m_bgGradient{{0.0, QColor::fromRgbF(0.28f, 0.28f, 0.31f, 1)},
                   {1.0, QColor::fromRgbF(0.33f, 0.33f, 0.35f, 1)}}
    , m_leftBGGradient(VQLeftBackgroundView::defaultGradient())
{
    // Every branch of paintEvent fills the whole rectangle, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VQBackgroundView::setBgGradient(const QGradientStops &gradient)
{
    m_bgGradient = gradient;
    update();
}

void VQBackgroundView::setLeftBGGradient(const QGradientStops &gradient)
{
    m_leftBGGradient = gradient;
    update();
}

void VQBackgroundView::setLeftWidth(int width)
{
    m_leftWidth = width;
    update();
}

void VQBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto fill = [&](const QRect &area, const QGradientStops &stops) {
        // The gradient runs from the bottom edge to the top, so stop 0 lies at the bottom. Both
        // areas share the same vertical ramp.
        QLinearGradient gradient(0, height(), 0, 0);
        gradient.setStops(stops);
        painter.fillRect(area, gradient);
    };
    // For example, a width of 350 gives one gradient. A width of 351 gives a 185-pixel strip and a
    // 166-pixel content area.
    if (width() <= kNarrowWidth) {
        fill(rect(), m_bgGradient);
        return;
    }
    fill(QRect(0, 0, m_leftWidth, height()), m_leftBGGradient);
    fill(QRect(m_leftWidth, 0, width() - m_leftWidth, height()), m_bgGradient);
}
