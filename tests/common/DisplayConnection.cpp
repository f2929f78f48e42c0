/*
 * Opens the test's own xcb connection to an X display, giving null and a reason when the server
 * refuses it.
 */
#include "DisplayConnection.h"

#include <xcb/xcb.h>

namespace apptest {

xcb_connection_t *connectToDisplay(const QString &display, QString *error)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect hands back a connection object even when it fails, so that object is still
        // freed here.
        xcb_disconnect(connection);
        *error = QStringLiteral("cannot connect to the display ") + display;
        return nullptr;
    }
    return connection;
}

} // namespace apptest
