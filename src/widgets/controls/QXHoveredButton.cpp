/*
 * Tracks whether the mouse is over the button from enter and leave events. It repaints and signals
 * only when the flag changes.
 */
#include "widgets/controls/QXHoveredButton.h"

QXHoveredButton::QXHoveredButton(QWidget *parent)
    : QPushButton(parent)
{}

void QXHoveredButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    // Entering the button of an inactive window leaves the flag as it was. Leaving always clears
    // it, so the flag cannot stay set after the mouse has gone.
    if (isActiveWindow())
        setMouseInside(true);
}

void QXHoveredButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    setMouseInside(false);
}

void QXHoveredButton::setMouseInside(bool inside)
{
    if (m_mouseInside == inside)
        return;
    m_mouseInside = inside;
    update();
    Q_EMIT mouseInsideChanged(inside);
}
