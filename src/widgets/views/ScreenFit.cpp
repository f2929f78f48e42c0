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
    const QRect frame(window->pos(), window->size());
    const QScreen *screen = screenForFrame(frame);
    if (!screen)
        return;
    const QMargins decorations =
        window->windowHandle() && window->isVisible() ? window->windowHandle()->frameMargins() : QMargins();
    QRect area = screen->availableGeometry();
    // Scaled by a fraction, the client and the decorations each round to whole pixels of the screen:
    // one pixel is kept for that.
    const qreal ratio = screen->devicePixelRatio();
    if (ratio != std::floor(ratio))
        area.adjust(0, 0, -1, -1);
    const QRect fitted = fitFrameIntoArea(frame, decorations, area, window->minimumSize());
    if (fitted.size() != window->size())
        window->resize(fitted.size());
    if (fitted.topLeft() != window->pos())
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
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        fitWindowToScreen(m_window);
        m_waitingForDecorations = true;
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
        if (m_waitingForDecorations && m_window->isVisible() && m_window->windowHandle() &&
            !m_window->windowHandle()->frameMargins().isNull()) {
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
