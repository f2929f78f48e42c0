/*
 * Draws the two edge fades and keeps them in step with the scroll area. ScrollFades sizes the
 * strips to the viewport's edges and turns the vertical scroll bar's value and range into
 * opacities through fadeOpacities. It redoes this on every scroll, range change and viewport
 * resize, and each VQScrollFadeView paints its vertical gradient at its own opacity.
 */
#include "mainwindow/scroll/ScrollFades.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace mainwindow {

namespace {

constexpr qreal kFullFadeLength = 15;

qreal fadeFor(qreal hiddenLength)
{
    // Linear up to the full length: 6 hidden points give 0.4, 15 or more give 1, and none or a
    // negative length gives 0.
    return hiddenLength > 0 ? std::min<qreal>(1, hiddenLength / kFullFadeLength) : 0;
}

QColor fadeColor(bool isBottom)
{
    const float base = isBottom ? 0.22f : 0.25f;
    return QColor::fromRgbF(base, base, base + 0.03f);
}

} // namespace

FadeOpacities fadeOpacities(qreal visibleOriginY, qreal visibleHeight, qreal documentHeight)
{
    // The bottom's hidden length is what lies below the visible part: a document of 500 at origin
    // 100 showing 300 leaves 100 hidden below, so both fades are 1; at origin 0 the top fade is 0.
    return {fadeFor(visibleOriginY), fadeFor(documentHeight - visibleOriginY - visibleHeight)};
}

VQScrollFadeView::VQScrollFadeView(bool isBottom, QWidget *parent)
    : QWidget(parent)
    , m_isBottom(isBottom)
    , m_color(fadeColor(isBottom))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(isBottom ? QStringLiteral("bottomFadeView") : QStringLiteral("topFadeView"));
}

void VQScrollFadeView::setOpacity(qreal opacity)
{
    opacity = std::clamp<qreal>(opacity, 0, 1);
    // Repaints only when the clamped value changed, so repeated updates at the ends cost no
    // painting.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void VQScrollFadeView::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // Opaque at the list's outer edge, transparent towards the list.
    const QRectF bounds = rect();
    QLinearGradient gradient(0, m_isBottom ? bounds.bottom() : bounds.top(), 0,
                             m_isBottom ? bounds.top() : bounds.bottom());
    QColor clear = m_color;
    clear.setAlphaF(0);
    gradient.setColorAt(0, m_color);
    gradient.setColorAt(1, clear);
    painter.fillRect(bounds, gradient);
}

ScrollFades::ScrollFades(QAbstractScrollArea *area)
    : QObject(area)
    , m_area(area)
    , m_viewport(area->viewport())
    , m_top(new VQScrollFadeView(false, area->viewport()))
    , m_bottom(new VQScrollFadeView(true, area->viewport()))
{
    // The fades follow the list point by point.
    if (auto *list = qobject_cast<QAbstractItemView *>(area))
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScrollBar *bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollFades::reflectScroll);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollFades::reflectScroll);
    area->viewport()->installEventFilter(this);
    // The first call places the strips and sets their opacities before any scroll.
    reflectScroll();
}

bool ScrollFades::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) {
        reflectScroll();
    } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        // Row widgets come and go over the viewport; the fades stay above them.
        m_top->raise();
        m_bottom->raise();
    }
    return QObject::eventFilter(watched, event);
}

void ScrollFades::reflectScroll()
{
    QWidget *viewport = m_area->viewport();
    const int width = viewport->width();
    // The strips are placed on every update as well as on resize, so they always span the
    // viewport's current width, at its top and its last 15 points.
    m_top->setGeometry(0, 0, width, VQScrollFadeView::kHeight);
    m_bottom->setGeometry(0, viewport->height() - VQScrollFadeView::kHeight, width,
                          VQScrollFadeView::kHeight);
    // In a list scrolled by pixels the bar's range is the hidden length: the document is the visible
    // height plus the range.
    const QScrollBar *bar = m_area->verticalScrollBar();
    const qreal visibleHeight = viewport->height();
    const qreal offset = bar->value() - bar->minimum();
    // Example: a viewport 300 high with a bar range of 0..200 at value 50 gives offset 50 and
    // document 500, so top 1 and bottom 1 (150 hidden); at value 195 only 5 are hidden below, so
    // bottom is 1/3.
    const qreal documentHeight = visibleHeight + (bar->maximum() - bar->minimum());
    const FadeOpacities fades = fadeOpacities(offset, visibleHeight, documentHeight);
    m_top->setOpacity(fades.top);
    m_bottom->setOpacity(fades.bottom);
}

} // namespace mainwindow
