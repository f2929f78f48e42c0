/*
 * On X11, queries the pointer on the first screen's root and looks only at the bits of buttons 1
 * to 5. Without an X connection, it falls back to Qt's own button state.
 */
#include "platform/desktop/PointerButtons.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

bool isPointerButtonDown()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return QGuiApplication::mouseButtons() != Qt::NoButton;
    xcb_connection_t *connection = x11->connection();
    // The pointer's button state is the same from any window, so the first screen's root is enough
    // to ask.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr), &std::free);
    // When the server does not answer, no button is reported down.
    if (!reply)
        return false;
    // The reply's mask also carries the modifier keys' bits, which are dropped here.
    constexpr uint16_t kButtons =
        XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    return (reply->mask & kButtons) != 0;
}

} // namespace platform
