/*
 * Asks the X server, over Qt's own connection, which window has the keyboard. The answer is
 * compared with the range of ids the server hands to this connection.
 */
#include "platform/desktop/InputFocus.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

std::optional<bool> programHasInputFocus()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return std::nullopt;
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply)
        return std::nullopt;
    const uint32_t focus = reply->focus;
    // xcb allocates the reply with malloc, and the caller frees it.
    std::free(reply);
    // The program's windows are the ids the server handed to its connection.
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // For example, with base 0x04000000 and mask 0x001FFFFF, focus 0x04000123 masks to the base
    // and counts as the program's. None and PointerRoot name no window.
    return focus != XCB_WINDOW_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
           (focus & ~setup->resource_id_mask) == setup->resource_id_base;
}

} // namespace platform
