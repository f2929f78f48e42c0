#pragma once

// Window placement and moving shared by the windows and the views that let the user drag a window.

class QWidget;

namespace widgets {

// Moves `window`, keeping its size, so that the centre of its frame is the centre of `other`'s frame; with
// no other window it is centred on the screen point (0, 0).
void centerRelativeToWindow(QWidget *window, const QWidget *other);

// Lets the window manager move the window of `view` with the mouse, from a press on `view`. False when
// the platform cannot (the offscreen platform, some Wayland compositors).
bool beginWindowMove(QWidget *view);

} // namespace widgets
