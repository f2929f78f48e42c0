/*
 * Places top-level windows by their frames: centred over another window or a screen area and kept
 * inside that area through fitFrameIntoArea. Also starts window-manager moves and tells whether
 * the program holds the keyboard.
 */
#include "widgets/views/WindowAdditions.h"

#include "widgets/views/ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace widgets {

void centerRelativeToWindow(QWidget *window, const QWidget *other)
{
    const QRect own = window->frameGeometry();
    const QRect target = other != nullptr ? other->frameGeometry() : QRect(0, 0, 0, 0);
    // For example, a 400×300 frame over (100, 100, 800, 600) goes to (300, 250). With no other
    // window the target is an empty rectangle at the origin, which gives (-200, -150).
    const QPoint origin(target.x() + (target.width() - own.width()) / 2,
                        target.y() + (target.height() - own.height()) / 2);
    window->move(origin);
}

void placeCentred(QWidget *window, const QWidget *over)
{
    const bool overShown = over && over->isVisible();
    // The screen is the shown window's screen, otherwise the primary screen.
    QScreen *screen = overShown ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window not shown yet takes its size from its layout when it is first shown: centred at that size.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    // A hidden or unframed window reports no frame margins.
    const auto decorationsOf = [](const QWidget *widget) {
        return widget && widget->isVisible() && widget->windowHandle()
                   ? widget->windowHandle()->frameMargins()
                   : QMargins();
    };
    QMargins decorations = decorationsOf(window);
    // When neither window is framed the margins stay zero, and the outer size is the client size.
    if (decorations.isNull())
        decorations = decorationsOf(over);
    const QRect area = screen->availableGeometry();
    const QRect target = overShown ? over->frameGeometry() : area;
    const QSize outer = window->size() + QSize(decorations.left() + decorations.right(),
                                               decorations.top() + decorations.bottom());
    // For example, an area of (0, 0, 1920, 1040) and an 800×600 client with margins (1, 30, 1, 1)
    // give an outer size of 802×631 and a position of (559, 204).
    const QRect centred(QPoint(target.x() + (target.width() - outer.width()) / 2,
                               target.y() + (target.height() - outer.height()) / 2),
                        window->size());
    // Cuts the window to the area's size and moves it inside, never below its minimum size.
    const QRect fitted = fitFrameIntoArea(centred, decorations, area, window->minimumSize());
    if (fitted.size() != window->size())
        window->resize(fitted.size());
    // The move is made even when the place is unchanged.
    window->move(fitted.topLeft());
}

bool beginWindowMove(QWidget *view)
{
    QWindow *handle = view->window()->windowHandle();
    // A widget whose native window has not been created yet has no handle, and no move starts.
    return handle != nullptr && handle->startSystemMove();
}

bool programHasKeyboard()
{
    return QGuiApplication::focusWindow() || QApplication::activePopupWidget();
}

} // namespace widgets
