#pragma once

// Telling a widget that the window it lies in became active or inactive. Qt sends ActivationChange to
// the window alone; the window and every visible widget in it get WindowActivate or WindowDeactivate,
// so a widget that looks different in an inactive window repaints on these.

#include <QEvent>

namespace widgets {

inline bool isWindowActivationChange(const QEvent *event)
{
    return event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate;
}

} // namespace widgets
