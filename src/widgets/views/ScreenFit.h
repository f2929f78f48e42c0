#pragma once

// Keeps windows on their screen: a window, its decorations included, lies inside the screen's available
// area (the screen less the desktop's panels). A window larger than that area is cut to it, never below
// its minimum size, and a window partly off it is moved in.
//
// Positions are those of QWidget::pos() (the outer top-left corner, decorations included) and sizes those
// of QWidget::size() (the client area), as Qt gives them for top-level windows.

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace widgets {

// The frame a window gets inside `area`: the client size cut to what the area leaves after the
// decorations (never below `minimum`), then the least move that brings the outer frame inside (its top
// and left edges stay inside when it still cannot fit).
QRect fitFrameIntoArea(const QRect &frame, const QMargins &decorations, const QRect &area,
                       const QSize &minimum = QSize());

// The screen whose available area holds most of `frame`; the primary screen when none does.
QScreen *screenForFrame(const QRect &frame);

// Whether one screen's available area holds the whole of `frame`.
bool fitsOnAScreen(const QRect &frame);

// Cuts and moves `window` into the available area of its screen, with the decorations the window manager
// has given it (none known before it is first shown).
void fitWindowToScreen(QWidget *window);

// Fits its window to the screen when it is shown, and once more when the window manager has framed it
// (its decorations are known only then). Owned by the window.
class KeepOnScreen : public QObject
{
    Q_OBJECT

public:
    explicit KeepOnScreen(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_waitingForDecorations = false;
};

} // namespace widgets
