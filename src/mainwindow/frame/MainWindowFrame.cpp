#include "mainwindow/frame/MainWindowFrame.h"

#include "platform/Settings.h"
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

std::optional<QRect> MainWindowFrame::storedFrame(const platform::Settings &settings)
{
    if (!settings.contains(kVQGateWindowCenterPositionKey) || !settings.contains(kVQDepotWindowBoundsKey))
        return std::nullopt;
    const std::optional<QRectF> center =
        widgets::rectFromString(settings.stringValue(kVQGateWindowCenterPositionKey));
    const std::optional<QRectF> bounds =
        widgets::rectFromString(settings.stringValue(kVQDepotWindowBoundsKey));
    if (!center || !bounds || bounds->width() < 1 || bounds->height() < 1)
        return std::nullopt;
    const auto origin = [](qreal middle, qreal length) {
        return int(std::ceil(float(middle - length * 0.5)));
    };
    return QRect(origin(center->x(), bounds->width()), origin(center->y(), bounds->height()),
                 int(std::lround(bounds->width())), int(std::lround(bounds->height())));
}

void MainWindowFrame::restore()
{
    const std::optional<QRect> stored = storedFrame(m_settings);
    if (!stored)
        return;
    // A place on a screen that has gone since (a monitor unplugged) would leave the window out of sight;
    // a size larger than the screen it is on is cut to that screen.
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto screen = std::find_if(screens.begin(), screens.end(), [&stored](const QScreen *candidate) {
        return candidate->availableGeometry().intersects(*stored);
    });
    if (screen == screens.end())
        return;
    const QRect available = (*screen)->availableGeometry();
    const QRect frame(stored->topLeft(), stored->size().boundedTo(available.size()));
    const QScopedValueRollback restoring(m_restoring, true);
    m_window->resize(frame.size());
    m_window->move(frame.topLeft());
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
    m_settings.setValue(kVQGateWindowCenterPositionKey,
                        widgets::rectString(QRectF(frame.center(), QSizeF(0, 0))));
}

} // namespace mainwindow
