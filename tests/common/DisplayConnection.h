#pragma once

#include <QString>

struct xcb_connection_t;

namespace apptest {

// A connection of the test's own to the X display `display`, for the caller to end with
// xcb_disconnect; null when the server does not take it, and why in `error`.
xcb_connection_t *connectToDisplay(const QString &display, QString *error);

} // namespace apptest
