/*
 * Paints a single vertical gradient, the strip's default unless one is set, over the whole view.
 */
#include "widgets/views/VQLeftBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>

VQLeftBackgroundView::VQLeftBackgroundView(QWidget *parent)
    : QWidget(parent)
    , m_leftBGGradient(defaultGradient())
{
    // paintEvent fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QGradientStops VQLeftBackgroundView::defaultGradient()
{
    return {{0.0, QColor::fromRgbF(0.23f, 0.23f, 0.26f, 1)}, {1.0, QColor::fromRgbF(0.28f, 0.28f, 0.30f, 1)}};
}

void VQLeftBackgroundView::setLeftBGGradient(const QGradientStops &gradient)
{
    m_leftBGGradient = gradient;
    update();
}

void VQLeftBackgroundView::paintEvent(QPaintEvent *)
{
    // The gradient runs from bottom to top, so position 0 lies at the bottom edge.
    QLinearGradient gradient(0, height(), 0, 0);
    gradient.setStops(m_leftBGGradient);
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}
