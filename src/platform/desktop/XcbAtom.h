#pragma once

#include <QByteArray>
#include <cstdint>

struct xcb_connection_t;

namespace platform {

// The atom the X server knows by `name` on `connection`, made if it is new; XCB_ATOM_NONE (0) when
// the server gives no answer. Waits for the server's reply.
uint32_t internAtom(xcb_connection_t *connection, const QByteArray &name);

} // namespace platform
