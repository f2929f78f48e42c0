#pragma once

// How the program's window images reach the X server. With shared memory the server hands each
// segment's descriptor over the connection along with whatever it writes next; behind a backlog of
// events (another client of the display may send any number to our windows) the descriptor arrives
// ahead of its reply, the X library takes that for a broken connection and the program ends. The images
// go through the connection itself instead: a little slower, never fatal.

namespace platform {

// Turns shared-memory window images off for this process; call before the application is made. A
// setting the user made in the environment (QT_XCB_NO_MITSHM) is left as it is.
void sendWindowImagesThroughTheDisplayConnection();

} // namespace platform
