#pragma once

// Where a popover goes beside the control it explains (the About panel's acknowledgements, the hint and
// keyring popovers of the gate and of the tray panel): below the control, or above it when below there is
// not room enough inside the screen's available area before the area's edge or another control the user
// needs next. It never covers the control itself, is centred on it and moved sideways to stay inside the
// area. When neither side has room for the whole popover it takes the side with more room, cut to that
// room (its content scrolls), never lower than its minimum height.
//
// Rectangles are in global (screen) coordinates.

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

namespace widgets {

struct PopoverRequest
{
    QRect anchor;           // the control the popover explains
    QSize size;             // the size it wants
    QRect available;        // the available area of the anchor's screen
    QList<QRect> keepClear; // controls it must not cover (the button the user needs next)
    int gap = 4;            // between the anchor and the popover
    int minimumHeight = 0;  // the least height worth showing when it must be cut
};

QRect popoverFrame(const PopoverRequest &request);

// The request for a popover of `size` beside the widget `anchor`, keeping `keepClear` clear (hidden widgets
// are left out), on the anchor's screen.
PopoverRequest popoverRequest(const QWidget *anchor, const QSize &size,
                              const QList<const QWidget *> &keepClear, int gap);

} // namespace widgets
