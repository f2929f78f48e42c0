#pragma once

// Window placement and moving shared by the windows and the views that let the user drag a window, and
// whether the program has the keyboard.

class QWidget;

namespace widgets {

// Moves `window`, keeping its size, so that the centre of its frame is the centre of `other`'s frame; with
// no other window it is centred on the screen point (0, 0).
void centerRelativeToWindow(QWidget *window, const QWidget *other);

// Opens `window` centred: over `over` when that is a shown window, else in the middle of the primary
// screen's available area; cut and moved so that it lies inside that area. Before the window manager has
// framed `window` its decorations are taken to be those of `over`.
void placeCentred(QWidget *window, const QWidget *over = nullptr);

// Whether a window of the program has the keyboard: Qt's focus window, or an open popup (which grabs it).
bool programHasKeyboard();

// Lets the window manager move the window of `view` with the mouse, from a press on `view`. False when
// the platform cannot (the offscreen platform, some Wayland compositors).
bool beginWindowMove(QWidget *view);

} // namespace widgets
