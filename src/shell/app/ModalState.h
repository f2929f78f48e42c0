#pragma once

// What makes the application modal: alerts (application-modal) and sheets (a window-modal dialog shown
// over a window).

class QWidget;

namespace shell {

// False for no window.
bool hasAttachedSheet(const QWidget *window);
// The modal window in front: the active modal widget, else a shown window-modal one; null when none.
QWidget *frontModalWidget();

} // namespace shell
