/*
 * Moves a frameless window when the user drags its transparent layer with the left button, and
 * cuts two rectangles out of the layer's mask so clicks there reach the widgets beneath. A press
 * records the window's position and the mouse's screen position. Each move adds the mouse's travel
 * since the press, and the release ends the drag.
 */
#include "shell/tutorial/WBSmartMovableView.h"

#include <QMouseEvent>
#include <QRegion>
#include <QScreen>

WBSmartMovableView::WBSmartMovableView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    updateMask();
}

void WBSmartMovableView::setMousePassArea1(const QRect &area)
{
    m_mousePassArea1 = area;
    updateMask();
}

void WBSmartMovableView::setMousePassArea2(const QRect &area)
{
    m_mousePassArea2 = area;
    updateMask();
}

bool WBSmartMovableView::passesThrough(const QPoint &point) const
{
    return m_mousePassArea1.contains(point) || m_mousePassArea2.contains(point);
}

void WBSmartMovableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void WBSmartMovableView::updateMask()
{
    // Recomputed on every resize and on every change of an area; an empty rectangle cuts nothing.
    setMask(QRegion(rect()) - QRegion(m_mousePassArea1) - QRegion(m_mousePassArea2));
}

void WBSmartMovableView::mousePressEvent(QMouseEvent *event)
{
    QWidget *win = window();
    // Other buttons, pass-through points, a view that is itself the window, and a full-screen
    // window start no drag.
    if (event->button() != Qt::LeftButton || passesThrough(event->position().toPoint()) || win == this ||
        win->isFullScreen()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A Control-click drags an inactive window without raising it.
    if (!win->isActiveWindow() && !(event->modifiers() & Qt::ControlModifier)) {
        win->raise();
        win->activateWindow();
    }
    m_drag = Drag{win->pos(), event->globalPosition()};
    event->accept();
}

void WBSmartMovableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    QWidget *win = window();
    QPoint origin = m_drag->windowOrigin + (event->globalPosition() - m_drag->mouseOnScreen).toPoint();
    // Example: a window at (100, 50), pressed at (300, 200) and dragged to (320, 10), gets the
    // origin (120, -140), which becomes (120, 0) on a screen whose top is 0.
    if (const QScreen *screen = win->screen(); screen && origin.y() < screen->geometry().top())
        origin.setY(screen->geometry().top());
    if (origin != win->pos())
        win->move(origin);
    event->accept();
}

void WBSmartMovableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_drag) {
        m_drag.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
