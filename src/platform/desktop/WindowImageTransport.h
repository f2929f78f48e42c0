#pragma once

// How the program's window images reach the X server. With shared memory the server hands each
// segment's descriptor over the connection along with whatever it writes next; behind a backlog of
// events (another client of the display may send any number to our windows) the descriptor arrives
// ahead of its reply, the X library takes that for a broken connection and the program ends. The images
// go through the connection itself instead: a little slower, never fatal.
//
// Qt reads its setting (QT_XCB_NO_MITSHM, which turns shared memory off whatever its value) once, when
// the application makes its display connection. The setting is made for that moment only: the
// programs Velmo starts (a link's browser, a folder's file manager) get the environment Velmo was
// started with.

namespace platform {

class WindowImageTransport
{
public:
    // Turns shared-memory window images off for the display connection about to be made: make it
    // before the application. A setting the user made in the environment is left as it is.
    WindowImageTransport();
    // Gives the environment back as it was: call once the application has been made.
    void connectionMade();
    ~WindowImageTransport();

    WindowImageTransport(const WindowImageTransport &) = delete;
    WindowImageTransport &operator=(const WindowImageTransport &) = delete;

private:
    bool m_set = false;
};

} // namespace platform
