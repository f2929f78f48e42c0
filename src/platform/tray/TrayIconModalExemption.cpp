#include "platform/tray/TrayIconModalExemption.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {

// The widget Qt makes for a tray icon it docks into an XEmbed tray (none for a StatusNotifierItem).
bool isTrayIconWindow(const QWidget *widget)
{
    return widget->isWindow() && widget->inherits("QSystemTrayIconSys");
}

} // namespace

void TrayIconModalExemption::takeInIconWindows()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!isTrayIconWindow(widget))
            continue;
        // Installing it again leaves it installed once.
        widget->installEventFilter(this);
        // A window made while a modal window runs was blocked before it could be watched.
        if (QGuiApplication::modalWindow())
            exempt(widget);
    }
}

bool TrayIconModalExemption::hasIconWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), isTrayIconWindow);
}

bool TrayIconModalExemption::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked && watched->isWidgetType())
        exempt(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

void TrayIconModalExemption::exempt(QWidget *icon)
{
    QWindow *window = icon->windowHandle();
    // The modal window shown last: the first that Qt asks whether it blocks a window.
    QWindow *modal = QGuiApplication::modalWindow();
    if (!window || !modal || modal == window || window->transientParent() == modal)
        return;
    // Qt looks at the blocking again: the icon window is now unblocked.
    window->setTransientParent(modal);
    QObject::connect(
        modal, &QWindow::visibleChanged, window,
        [window, modal](bool visible) {
            // Unlinked when the modal window goes; another one that still runs blocks and links it again.
            if (!visible && window->transientParent() == modal)
                window->setTransientParent(nullptr);
        },
        Qt::SingleShotConnection);
}

} // namespace platform
