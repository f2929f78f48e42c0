#pragma once

// Where the display's keyboard is, asked of the X server: Qt learns that a window of the program lost it
// only some moments after the server says so (it waits for a focus that may come back), and meanwhile
// answers as if the program still had it.

#include <optional>

namespace platform {

// Whether the window the X server gives the keyboard to now is one of the program's (a round trip);
// none when the application does not run on X11 or the server does not answer.
std::optional<bool> programHasInputFocus();

} // namespace platform
