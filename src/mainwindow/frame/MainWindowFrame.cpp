/*
 * Saves the main window's place and size in the settings and puts them back at start. An event
 * filter on the window sees its moves and resizes while it is visible. Each move stores the
 * frame's centre and syncs at once. Resizes restart a single timer, and when it fires the centre
 * and the size are both stored. restore() reads them back through storedFrame() and storedSize(),
 * and sets m_restoring while it moves the window so that the filter does not write back the frame
 * being restored.
 */
#include "mainwindow/frame/MainWindowFrame.h"

#include "platform/Settings.h"
#include "widgets/views/ScreenFit.h"
#include "widgets/views/WindowAdditions.h"
#include "widgets/views/WindowPosition.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace mainwindow {

MainWindowFrame::MainWindowFrame(QWidget *window, platform::Settings &settings,
                                 const platform::TimerFactory &timers, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_settings(settings)
    , m_resizeEnd(timers())
{
    m_window->installEventFilter(this);
}

MainWindowFrame::~MainWindowFrame() = default;

std::optional<QSize> MainWindowFrame::storedSize(const platform::Settings &settings)
{
    if (!settings.contains(kVQDepotWindowBoundsKey))
        return std::nullopt;
    const std::optional<QRectF> bounds =
        widgets::rectFromString(settings.stringValue(kVQDepotWindowBoundsKey));
    // A width or height below 1 counts as no stored size, so a collapsed rect never shrinks the
    // window to nothing.
    if (!bounds || bounds->width() < 1 || bounds->height() < 1)
        return std::nullopt;
    // Rounded to the nearest pixel: a stored width of 799.6 gives 800.
    return QSize(int(std::lround(bounds->width())), int(std::lround(bounds->height())));
}

std::optional<QRect> MainWindowFrame::storedFrame(const platform::Settings &settings, const QSize &size)
{
    if (!settings.contains(kVQGateWindowCenterPositionKey))
        return std::nullopt;
    const std::optional<QRectF> center =
        widgets::rectFromString(settings.stringValue(kVQGateWindowCenterPositionKey));
    if (!center)
        return std::nullopt;
    // The stored size is preferred over the window's current one, so the frame lies around the
    // same centre it was saved with.
    const QSize frameSize = storedSize(settings).value_or(size);
    const auto origin = [](qreal middle, qreal length) {
        // Example: centre x 500 and width 301 give 500 − 150.5 = 349.5, rounded up to 350.
        return int(std::ceil(float(middle - length * 0.5)));
    };
    return QRect(origin(center->x(), frameSize.width()), origin(center->y(), frameSize.height()),
                 frameSize.width(), frameSize.height());
}

void MainWindowFrame::restore()
{
    // Reset when restore() returns; until then the filter ignores the moves and resizes that
    // restore() causes itself.
    const QScopedValueRollback restoring(m_restoring, true);
    const std::optional<QRect> stored = storedFrame(m_settings, m_window->size());
    // A place on a screen that has gone since (a monitor unplugged) would leave the window out of sight:
    // the window keeps the size alone then.
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Touching any part of a screen's available area counts; fitWindowToScreen() later pulls a
    // partly visible window in.
    const bool onAScreen = stored && std::any_of(screens.begin(), screens.end(), [&](const QScreen *screen) {
                               return screen->availableGeometry().intersects(*stored);
                           });
    if (onAScreen) {
        m_window->resize(stored->size());
        m_window->move(stored->topLeft());
    } else {
        if (const std::optional<QSize> size = storedSize(m_settings))
            m_window->resize(*size);
        // No place of its own yet (a first start): the middle of the screen, not wherever the window
        // manager puts new windows.
        widgets::placeCentred(m_window);
    }
    // Larger than the screen, or partly off it: cut and moved in.
    widgets::fitWindowToScreen(m_window);
}

bool MainWindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && !m_restoring && m_window->isVisible()) {
        if (event->type() == QEvent::Move)
            windowDidMove();
        else if (event->type() == QEvent::Resize)
            m_resizeEnd->start(kResizeEndDelay, false, [this] { windowDidEndLiveResize(); });
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowFrame::windowDidMove()
{
    storeCenter();
    m_settings.sync();
}

void MainWindowFrame::windowDidEndLiveResize()
{
    storeCenter();
    m_settings.setValue(kVQDepotWindowBoundsKey,
                        widgets::rectString(QRectF(0, 0, m_window->width(), m_window->height())));
    m_settings.sync();
}

void MainWindowFrame::storeCenter()
{
    const QRectF frame(m_window->pos(), m_window->size());
    // Kept as a zero-size rect at the frame's centre, the form storedFrame() reads back. Example:
    // pos (100, 50) and size 800×600 give (500, 350).
    m_settings.setValue(kVQGateWindowCenterPositionKey,
                        widgets::rectString(QRectF(frame.center(), QSizeF(0, 0))));
}

} // namespace mainwindow
