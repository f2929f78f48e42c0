/*
 * Mirrors the keyboard focus into the isFirstResponder property from focus-in and focus-out
 * events. setIsFirstResponder repaints and emits only on a real change, so repeated focus events
 * send no extra signals.
 */
#include "widgets/controls/VQResponderFeedbackButton.h"

VQResponderFeedbackButton::VQResponderFeedbackButton(QWidget *parent)
    : QPushButton(parent)
{}

void VQResponderFeedbackButton::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    setIsFirstResponder(true);
}

void VQResponderFeedbackButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    setIsFirstResponder(false);
}

void VQResponderFeedbackButton::setIsFirstResponder(bool firstResponder)
{
    if (m_isFirstResponder == firstResponder)
        return;
    m_isFirstResponder = firstResponder;
    update();
    Q_EMIT isFirstResponderChanged(firstResponder);
}
