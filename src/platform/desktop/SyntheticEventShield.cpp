#include "platform/desktop/SyntheticEventShield.h"

#include "platform/desktop/XcbAtom.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The bit the server sets in an event that a client sent.
constexpr uint8_t kSentEventBit = 0x80;

} // namespace

SyntheticEventShield::SyntheticEventShield(const Connection &connection)
    : m_connection(connection)
{}

SyntheticEventShield::~SyntheticEventShield()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool SyntheticEventShield::isOwnWindow(uint32_t window) const
{
    return window != XCB_WINDOW_NONE &&
           (window & ~m_connection.resourceIdMask) == m_connection.resourceIdBase;
}

bool SyntheticEventShield::keeps(const xcb_generic_event_t *event) const
{
    if (!(event->response_type & kSentEventBit))
        return false;
    switch (event->response_type & ~kSentEventBit) {
    // What a user's keyboard and pointer do: tools that drive a window and input methods send these.
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        return false;
    // A selection's owner answers a conversion with it (the clipboard, XDND).
    case XCB_SELECTION_NOTIFY:
        return false;
    case XCB_CLIENT_MESSAGE: {
        // Every client message is sent. A tray's announcement only makes Qt's tray icon forget its tray
        // and make its window anew: the tray watcher asks the server who owns the selection instead.
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        return message->type == m_connection.managerAtom && message->format == 32 &&
               message->data.data32[1] == m_connection.traySelectionAtom;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // The window manager tells a window of the program where it stands on the screen.
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        return !isOwnWindow(configure->window);
    }
    // Events of extensions: not judged here.
    case XCB_GE_GENERIC:
        return false;
    default:
        // Every other core event only the server makes: the structure, property, focus, exposure,
        // mapping and selection events, which no protocol sends. One made up tells Qt what is not so.
        // Extensions number their events from 64.
        return (event->response_type & ~kSentEventBit) < 64;
    }
}

bool SyntheticEventShield::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    (void)result;
    if (!message || eventType != "xcb_generic_event_t")
        return false;
    return keeps(static_cast<const xcb_generic_event_t *>(message));
}

std::unique_ptr<SyntheticEventShield> shieldApplicationFromSyntheticEvents()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // The screen Qt's tray icon docks on: the display's default one.
    int screen = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    SyntheticEventShield::Connection guarded;
    guarded.resourceIdBase = setup->resource_id_base;
    guarded.resourceIdMask = setup->resource_id_mask;
    guarded.managerAtom = internAtom(connection, "MANAGER");
    guarded.traySelectionAtom = internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    auto shield = std::make_unique<SyntheticEventShield>(guarded);
    application->installNativeEventFilter(shield.get());
    return shield;
}

} // namespace platform
