/*
 * Runs a tray of the test's own on an X display through XCB. start reuses the connection that
 * connectTo made, or opens one, then takes the tray selection with a strip window at the top right
 * of the first screen and announces it. processEvents then docks each icon that asks by
 * reparenting it into the strip, and stop destroys the strip and forgets the icons. All methods
 * share the connection, the root, the strip window, the opcode atom and the docked list. announce
 * and sync need only a connection, processEvents docks nothing before start, and the destructor
 * stops before it disconnects.
 */
#include "XEmbedTrayHost.h"

#include "DisplayConnection.h"
#include "platform/desktop/XcbAtom.h"

#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace apptest {

namespace {

// Side of each icon's square place in pixels; the strip is eight places wide and one place high.
constexpr int kIconSize = 24;

} // namespace

XEmbedTrayHost::~XEmbedTrayHost()
{
    // stop comes first because destroying the strip window still needs the open connection.
    stop();
    if (m_connection)
        xcb_disconnect(m_connection);
}

QString XEmbedTrayHost::connectTo(const QString &display)
{
    // A connection made earlier is kept, so start after connectTo uses it rather than opening a
    // second one.
    if (!m_connection) {
        QString error;
        m_connection = connectToDisplay(display, &error);
        if (!m_connection)
            return error;
    }
    // The root of the setup's first screen: announce sends there, and start creates the strip
    // under it.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    return {};
}

QString XEmbedTrayHost::start(const QString &display)
{
    if (const QString failure = connectTo(display); !failure.isEmpty())
        return failure;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_screenWidth = screen->width_in_pixels;
    // The type that docking requests carry; processEvents reads only client messages of this type.
    m_opcode = platform::internAtom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    const uint32_t selection = platform::internAtom(m_connection, "_NET_SYSTEM_TRAY_S0");

    m_window = xcb_generate_id(m_connection);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    // The strip is 8 * 24 = 192 pixels wide at x = width - 192; on a 1920-wide screen it spans x
    // 1728 to 1919 at y 0, 24 high.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root,
                      int16_t(m_screenWidth - 8 * kIconSize), 0, 8 * kIconSize, kIconSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(m_connection, m_window);
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);

    // The reply comes only after the server has handled the set-owner request queued before it, so
    // it shows whether that request took effect; XCB replies are freed with free.
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection),
                                      nullptr),
        &std::free);
    if (!owner || owner->owner != m_window)
        return QStringLiteral("another tray owns _NET_SYSTEM_TRAY_S0");

    // A single MANAGER message naming the strip, as a tray that starts sends one.
    announce(m_window, 1);
    return {};
}

void XEmbedTrayHost::announce(uint32_t claimedOwner, int count)
{
    if (!m_connection)
        return;
    // Zeroed so the fields left unset go out as zeros in the fixed-size event.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_root;
    message.type = platform::internAtom(m_connection, "MANAGER");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = platform::internAtom(m_connection, "_NET_SYSTEM_TRAY_S0");
    message.data.data32[2] = claimedOwner;
    // Each copy is a separate send to the root for clients that listen for structure events there;
    // a count of zero or less sends nothing but still flushes.
    for (int i = 0; i < count; ++i)
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

void XEmbedTrayHost::sync()
{
    if (!m_connection)
        return;
    // Waiting for any reply means the server has handled every earlier request on this connection;
    // freeing a null reply does nothing.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void XEmbedTrayHost::stop()
{
    // Never started, or already stopped: nothing to destroy, so a second stop and the destructor's
    // call do nothing.
    if (!m_window)
        return;
    // Destroying the owner window ends the selection ownership; the flush sends this at once
    // rather than with a later request.
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    m_window = 0;
    // The icons were children of the destroyed window, so a later start docks from an empty list.
    m_icons.clear();
}

void XEmbedTrayHost::processEvents()
{
    if (!m_connection)
        return;
    // Drains only the events already queued and returns without blocking once none are left.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // Frees each event at the end of its turn, including one that a continue skips.
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> held(event, &std::free);
        // The top bit marks events sent by another client through SendEvent, so masking it keeps
        // those too; messages that come while no strip exists are dropped.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || !m_window)
            continue;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // SYSTEM_TRAY_REQUEST_DOCK (0): the icon window is the third value.
        if (message->type != m_opcode || message->data.data32[1] != 0)
            continue;
        const uint32_t icon = message->data.data32[2];
        // A repeated request from an icon already docked keeps its first place and is not listed
        // twice.
        if (m_icons.contains(icon))
            continue;
        // Places follow docking order from the left: the third icon goes to x = 2 * 24 = 48, since
        // the size is read before the append.
        xcb_reparent_window(m_connection, icon, m_window, int16_t(m_icons.size() * kIconSize), 0);
        const uint32_t size[] = {kIconSize, kIconSize};
        xcb_configure_window(m_connection, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(m_connection, icon);
        // Flushed per icon, so the client sees its window docked without waiting for the loop to
        // end.
        xcb_flush(m_connection);
        m_icons.append(icon);
    }
}

QStringList XEmbedTrayHost::dockedIcons() const
{
    QStringList ids;
    for (uint32_t icon : m_icons)
        ids.append(QString::number(icon));
    return ids;
}

} // namespace apptest
