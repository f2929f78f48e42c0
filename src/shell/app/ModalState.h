#pragma once

// Whether a window has a sheet: a window-modal dialog shown over it.

class QWidget;

namespace shell {

// False for no window.
bool hasAttachedSheet(const QWidget *window);

} // namespace shell
