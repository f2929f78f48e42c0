#pragma once

// Keeps from the application the X events that another client of the display made up: any client may
// send any event to any window (SendEvent), as many as it likes, and Qt acts on each one it reads (a
// tray forgotten and its icon made anew, a round trip to the server). Only the synthetic events that a
// protocol the program speaks sends that way reach Qt: client messages (window manager, XEmbed, XDND,
// the tray), the selection owner's SelectionNotify, the window manager's ConfigureNotify to a window of
// the program, and input events. The tray's MANAGER announcements are left to the tray watcher, which
// asks the server. Events the server itself made always pass. Main thread only.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

class SyntheticEventShield : public QAbstractNativeEventFilter
{
public:
    // What the shield knows of the connection it guards.
    struct Connection
    {
        // The windows of the program are the ids the server handed to its connection: those whose
        // bits outside `resourceIdMask` are `resourceIdBase`.
        uint32_t resourceIdBase = 0;
        uint32_t resourceIdMask = 0;
        // The atoms of the tray's announcement: MANAGER, naming the selection _NET_SYSTEM_TRAY_S<screen>.
        uint32_t managerAtom = 0;
        uint32_t traySelectionAtom = 0;
    };

    explicit SyntheticEventShield(const Connection &connection);
    ~SyntheticEventShield() override;

    // Whether `event`, as read from the connection, is kept from the application.
    bool keeps(const xcb_generic_event_t *event) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool isOwnWindow(uint32_t window) const;

    Connection m_connection;
};

// The shield of the application's own X connection, installed for as long as it lives; none when the
// application does not run on X11.
std::unique_ptr<SyntheticEventShield> shieldApplicationFromSyntheticEvents();

} // namespace platform
