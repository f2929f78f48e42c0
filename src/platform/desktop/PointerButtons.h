#pragma once

// Whether a mouse button is held down anywhere on the desktop, also over another program's window
// (a press there may be the start of a drag). On X11 the server is asked; elsewhere only the
// buttons pressed over this program's windows are known. Main thread only.

namespace platform {

bool isPointerButtonDown();

} // namespace platform
