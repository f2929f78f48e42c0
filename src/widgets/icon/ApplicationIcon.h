#pragma once

// The product's icon: the icon theme's "velmo" where one is installed, else the one compiled into the
// program, so that a program started from its build shows it too (windows, the consent window, the tray).

#include <QIcon>

namespace widgets {

QIcon applicationIcon();

} // namespace widgets
