/*
 * Interns an atom by name and blocks until the server replies.
 */
#include "platform/desktop/XcbAtom.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

uint32_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // XCB allocates the reply with malloc, so std::free releases it; a null reply yields
    // XCB_ATOM_NONE.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
}

} // namespace platform
