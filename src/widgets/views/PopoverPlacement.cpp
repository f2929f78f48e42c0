#include "widgets/views/PopoverPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace widgets {

namespace {

// Whether two spans [a, a + la) and [b, b + lb) overlap.
bool overlaps(int a, int la, int b, int lb)
{
    return a < b + lb && b < a + la;
}

} // namespace

QRect popoverFrame(const PopoverRequest &request)
{
    const QRect &anchor = request.anchor;
    const QRect &area = request.available;
    const int width = area.isEmpty() ? request.size.width() : std::min(request.size.width(), area.width());
    int x = anchor.left() + (anchor.width() - width) / 2;
    if (!area.isEmpty())
        x = std::max(area.left(), std::min(x, area.right() + 1 - width));

    // The room on each side: from the anchor (and the gap) to the area's edge or to the nearest control to
    // keep clear that lies on that side within the popover's columns.
    const int belowTop = anchor.bottom() + 1 + request.gap;
    const int aboveBottom = anchor.top() - request.gap; // one past the popover's last row
    int belowEnd = area.isEmpty() ? belowTop + request.size.height() : area.bottom() + 1;
    int aboveStart = area.isEmpty() ? aboveBottom - request.size.height() : area.top();
    for (const QRect &control : request.keepClear) {
        if (!control.isValid() || !overlaps(control.left(), control.width(), x, width))
            continue;
        if (control.top() >= anchor.center().y())
            belowEnd = std::min(belowEnd, control.top() - request.gap);
        else
            aboveStart = std::max(aboveStart, control.bottom() + 1 + request.gap);
    }
    const int roomBelow = std::max(0, belowEnd - belowTop);
    const int roomAbove = std::max(0, aboveBottom - aboveStart);

    const int wanted = request.size.height();
    bool below = true;
    int height = wanted;
    if (wanted <= roomBelow) {
        below = true;
    } else if (wanted <= roomAbove) {
        below = false;
    } else {
        below = roomBelow >= roomAbove;
        height = std::max(std::min(wanted, below ? roomBelow : roomAbove), request.minimumHeight);
    }
    return QRect(x, below ? belowTop : aboveBottom - height, width, height);
}

PopoverRequest popoverRequest(const QWidget *anchor, const QSize &size,
                              const QList<const QWidget *> &keepClear, int gap)
{
    PopoverRequest request;
    request.anchor = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    request.size = size;
    request.gap = gap;
    const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen)
        request.available = screen->availableGeometry();
    for (const QWidget *control : keepClear) {
        if (control && control->isVisible())
            request.keepClear.append(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
    }
    return request;
}

} // namespace widgets
