#pragma once

// Where the tray panel goes: under the tray icon when the tray tells where the icon is, else under the
// pointer (where the user clicked); opening upwards when that place lies in the lower half of its
// screen (a tray at the bottom); always whole inside the screen's available area.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace menubar {

// The panel's frame of `size` for an icon at `iconRect` (empty: not known) and the pointer at `pointer`,
// inside `available` (the available geometry of the screen holding the icon or the pointer).
QRect panelFrame(const QRect &iconRect, const QPoint &pointer, const QRect &available, const QSize &size);

} // namespace menubar
