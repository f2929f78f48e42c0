#include "menubar/PanelPlacement.h"

#include <algorithm>

namespace menubar {

QRect panelFrame(const QRect &iconRect, const QPoint &pointer, const QRect &available, const QSize &size)
{
    const QRect anchor = iconRect.isValid() && !iconRect.isEmpty() ? iconRect : QRect(pointer, QSize(1, 1));
    const bool upwards = anchor.center().y() > available.center().y();
    QRect frame(QPoint(anchor.left(), upwards ? anchor.top() - size.height() : anchor.bottom() + 1), size);
    if (available.isEmpty())
        return frame;
    // Whole inside the available area: a panel larger than the area keeps its top-left corner in it.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - size.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - size.height()));
    frame.moveTopLeft(QPoint(x, y));
    return frame;
}

} // namespace menubar
