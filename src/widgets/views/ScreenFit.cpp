#include "widgets/views/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// The start of a span of `length` moved the least into [areaStart, areaStart + areaLength); its start
// stays inside when it is longer than the area.
int fitSpan(int start, int length, int areaStart, int areaLength)
{
    start = std::min(start, areaStart + areaLength - length);
    return std::max(start, areaStart);
}

} // namespace

QRect fitFrameIntoArea(const QRect &frame, const QMargins &decorations, const QRect &area,
                       const QSize &minimum)
{
    const QSize extra(decorations.left() + decorations.right(), decorations.top() + decorations.bottom());
    const QSize room = (area.size() - extra).expandedTo(QSize(0, 0));
    const QSize size = frame.size().boundedTo(room).expandedTo(minimum);
    const QSize outer = size + extra;
    return QRect(QPoint(fitSpan(frame.x(), outer.width(), area.x(), area.width()),
                        fitSpan(frame.y(), outer.height(), area.y(), area.height())),
                 size);
}

QScreen *screenForFrame(const QRect &frame)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (!common.isEmpty() && area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

bool fitsOnAScreen(const QRect &frame)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&frame](const QScreen *screen) {
        return screen->availableGeometry().contains(frame);
    });
}

void fitWindowToScreen(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    const QMargins decorations = handle && window->isVisible() ? handle->frameMargins() : QMargins();
    // Once the window manager has framed the window, its frame's place is the native window's: Qt's
    // widget keeps the place it had without decorations until the window moves (a window placed
    // before it was framed, its client where its frame was meant to be, would be taken for one whose
    // title bar is on the screen).
    const bool framed = !decorations.isNull();
    const QRect frame(framed ? handle->framePosition() : window->pos(), window->size());
    const QScreen *screen = screenForFrame(frame);
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    // Scaled by a fraction, the client and the decorations each round to whole pixels of the screen:
    // one pixel is kept for that.
    const qreal ratio = screen->devicePixelRatio();
    if (ratio != std::floor(ratio))
        area.adjust(0, 0, -1, -1);
    const QRect fitted = fitFrameIntoArea(frame, decorations, area, window->minimumSize());
    if (fitted.size() != window->size())
        window->resize(fitted.size());
    if (fitted.topLeft() == frame.topLeft())
        return;
    if (framed)
        handle->setFramePosition(fitted.topLeft());
    else
        window->move(fitted.topLeft());
}

KeepOnScreen::KeepOnScreen(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
}

bool KeepOnScreen::eventFilter(QObject *watched, QEvent *event)
{
    QWindow *handle = m_window->windowHandle();
    if (watched != m_window && (!handle || watched != handle))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        if (watched != m_window)
            break;
        // The window manager's framing may change neither the window's place nor its size as Qt sees
        // them (the decorations unknown at the first placement, the frame taken for the window): only
        // the native window hears of it then, with its expose.
        if (handle)
            handle->installEventFilter(this);
        fitWindowToScreen(m_window);
        m_waitingForDecorations = true;
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
        if (m_waitingForDecorations && m_window->isVisible() && handle && !handle->frameMargins().isNull()) {
            m_waitingForDecorations = false;
            fitWindowToScreen(m_window);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace widgets
