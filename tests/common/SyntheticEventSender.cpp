/*
 * Connects to an X display once and sends it fabricated events with SendEvent, each event built as
 * a 32-byte wire image and handed to sendRepeated, which flushes every thousand requests. The root
 * of the first screen, read at connect time, fills the root fields of the events and is where root
 * notifications go. Until connectTo succeeds, every method returns early: atom and serverTime give
 * 0, pingAndWaitForAnswer gives false, and sendKeyboardMapNotify gives an error text. serverTime
 * and pingAndWaitForAnswer both wait through nextEvent, which reads this connection's events for
 * up to 60 seconds and drops those that do not match.
 */
#include "SyntheticEventSender.h"

#include "DisplayConnection.h"
#include "platform/desktop/XcbAtom.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace apptest {

namespace {

// Requests written between two flushes, so that the connection's buffer never grows without end.
constexpr int kBatch = 1000;

// An event as it goes over the wire: 32 bytes.
template<typename Event> std::array<char, 32> wireOf(const Event &event)
{
    // The bytes past the struct stay zero because the array is value-initialised before the copy.
    static_assert(sizeof(Event) <= 32);
    std::array<char, 32> wire = {};
    std::memcpy(wire.data(), &event, sizeof(event));
    return wire;
}

} // namespace

// Disconnecting also takes the clock window with it, since the server destroys a client's windows
// when it leaves.
SyntheticEventSender::~SyntheticEventSender()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QString SyntheticEventSender::connectTo(const QString &display)
{
    // A second call keeps the first connection and reports success.
    if (m_connection)
        return {};
    QString error;
    m_connection = connectToDisplay(display, &error);
    if (!m_connection)
        return error;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    return {};
}

void SyntheticEventSender::sendRepeated(uint32_t window, uint32_t mask, const char *wire, int count)
{
    if (!m_connection)
        return;
    for (int i = 0; i < count; ++i) {
        // With propagate off, a non-empty mask delivers to the clients that selected it on
        // `window`; an empty mask delivers to the client that created `window`.
        xcb_send_event(m_connection, 0, window, mask, wire);
        // With count 2500, flushes come after the 1000th and 2000th requests, and the final flush
        // sends the last 500; with count 0 nothing is written and only the empty flush runs.
        if ((i + 1) % kBatch == 0)
            xcb_flush(m_connection);
    }
    xcb_flush(m_connection);
}

void SyntheticEventSender::sendDestroyNotify(uint32_t window, uint32_t to, int count)
{
    xcb_destroy_notify_event_t event = {};
    event.response_type = XCB_DESTROY_NOTIFY;
    event.event = to;
    event.window = window;
    // Sent to the root, the substructure bit reaches the root's substructure listeners as well;
    // sent to any other window, only its structure listeners get it.
    const uint32_t mask = to == m_root ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                                       : XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    sendRepeated(to, mask, wireOf(event).data(), count);
}

void SyntheticEventSender::sendRootPropertyNotify(const QByteArray &atomName, int count)
{
    if (!m_connection)
        return;
    // An atom that cannot be had means nothing is sent at all.
    const uint32_t atom = platform::internAtom(m_connection, atomName);
    if (atom == XCB_ATOM_NONE)
        return;
    xcb_property_notify_event_t event = {};
    event.response_type = XCB_PROPERTY_NOTIFY;
    event.window = m_root;
    event.atom = atom;
    // The property's value is never touched; only the notification claims a new value, with time
    // left at 0.
    event.state = XCB_PROPERTY_NEW_VALUE;
    sendRepeated(m_root, XCB_EVENT_MASK_PROPERTY_CHANGE, wireOf(event).data(), count);
}

void SyntheticEventSender::sendConfigureNotify(uint32_t window, uint16_t width, uint16_t height, int count)
{
    xcb_configure_notify_event_t event = {};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = window;
    event.window = window;
    // The position is fixed; only the size comes from the caller.
    event.x = 40;
    event.y = 30;
    event.width = width;
    event.height = height;
    sendRepeated(window, XCB_EVENT_MASK_NO_EVENT, wireOf(event).data(), count);
}

uint32_t SyntheticEventSender::atom(const QByteArray &name) const
{
    // 0 without a connection, the same value as XCB_ATOM_NONE.
    return m_connection ? platform::internAtom(m_connection, name) : 0;
}

void SyntheticEventSender::sendClientMessage(uint32_t window, const QByteArray &typeName,
                                             const std::array<uint32_t, 5> &data, int count)
{
    if (!m_connection)
        return;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = platform::internAtom(m_connection, typeName);
    std::copy(data.cbegin(), data.cend(), event.data.data32);
    sendRepeated(window, XCB_EVENT_MASK_NO_EVENT, wireOf(event).data(), count);
}

void SyntheticEventSender::sendKeyPresses(uint32_t window, uint8_t keycode, int count)
{
    xcb_key_press_event_t press = {};
    press.response_type = XCB_KEY_PRESS;
    press.detail = keycode;
    press.root = m_root;
    press.event = window;
    press.same_screen = 1;
    // The release is a copy of the press and differs only in its type.
    xcb_key_release_event_t release = press;
    release.response_type = XCB_KEY_RELEASE;
    if (!m_connection)
        return;
    const std::array<char, 32> pressed = wireOf(press);
    const std::array<char, 32> released = wireOf(release);
    // Each round writes two requests, so a flush every 1000 rounds means 2000 requests between
    // flushes.
    for (int i = 0; i < count; ++i) {
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, pressed.data());
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, released.data());
        if ((i + 1) % kBatch == 0)
            xcb_flush(m_connection);
    }
    xcb_flush(m_connection);
}

void SyntheticEventSender::sendClick(uint32_t window, int16_t x, int16_t y)
{
    if (!m_connection)
        return;
    xcb_button_press_event_t press = {};
    press.response_type = XCB_BUTTON_PRESS;
    press.detail = 1;
    press.root = m_root;
    press.event = window;
    press.event_x = x;
    press.event_y = y;
    press.same_screen = 1;
    xcb_button_release_event_t release = press;
    release.response_type = XCB_BUTTON_RELEASE;
    // The release carries the Button1 mask because its state describes the buttons just before it,
    // when button 1 was still down.
    release.state = XCB_BUTTON_MASK_1;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, wireOf(press).data());
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, wireOf(release).data());
    xcb_flush(m_connection);
}

QString SyntheticEventSender::sendKeyboardMapNotify(uint32_t window, int count)
{
    if (!m_connection)
        return QStringLiteral("not connected");
    const QByteArray name = QByteArrayLiteral("XKEYBOARD");
    xcb_query_extension_reply_t *extension = xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, uint16_t(name.size()), name.constData()), nullptr);
    // Zero stands for both a failed query and an absent extension; free accepts the null reply of
    // a failed query.
    const uint8_t firstEvent = extension && extension->present ? extension->first_event : 0;
    std::free(extension);
    if (firstEvent == 0)
        return QStringLiteral("the display has no keyboard extension");
    // Every event of the extension is its first event; the second byte tells which (MapNotify: 1), the
    // ninth the keyboard (the core keyboard of a server is device 3).
    std::array<char, 32> wire = {};
    wire[0] = char(firstEvent);
    wire[1] = 1;
    wire[8] = 3;
    sendRepeated(window, XCB_EVENT_MASK_NO_EVENT, wire.data(), count);
    return {};
}

void SyntheticEventSender::sync()
{
    if (!m_connection)
        return;
    // The reply to GetInputFocus only comes after the server has handled every earlier request of
    // this connection, so receiving it is the sync; the reply itself is thrown away.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

namespace {

// The next event the server delivers to `connection` that `matches`; null when none did within the
// limit. The events before it are dropped.
std::unique_ptr<xcb_generic_event_t, void (*)(void *)>
nextEvent(xcb_connection_t *connection, const std::function<bool(const xcb_generic_event_t *)> &matches)
{
    const QDeadlineTimer deadline(60000);
    while (!xcb_connection_has_error(connection) && !deadline.hasExpired()) {
        std::unique_ptr<xcb_generic_event_t, void (*)(void *)> event(xcb_poll_for_event(connection),
                                                                     &std::free);
        // An event that does not match is freed when the pointer leaves scope, so it is lost to
        // later readers.
        if (event && matches(event.get()))
            return event;
        // With the queue empty, waits on the socket for at most a second or what is left of the
        // deadline (300 ms left: waits 300 ms), then reads again.
        if (!event) {
            pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
        }
    }
    return {nullptr, &std::free};
}

} // namespace

uint32_t SyntheticEventSender::serverTime()
{
    if (!m_connection)
        return 0;
    // Made once: an off-screen 1x1 InputOnly window that selects PropertyChange, so that its own
    // property changes come back to this connection.
    if (m_clock == 0) {
        m_clock = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clock, m_root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    const uint32_t property = platform::internAtom(m_connection, "_VELMO_TEST_CLOCK");
    // Appending zero bytes still makes the server send a PropertyNotify, stamped with the server's
    // time, without the value changing.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_clock, property, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(m_connection);
    const auto notify = nextEvent(m_connection, [this, property](const xcb_generic_event_t *event) {
        const auto *changed = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // The 0x7f mask drops the bit that marks an event as sent by a client.
        return (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && changed->window == m_clock &&
               changed->atom == property;
    });
    return notify ? reinterpret_cast<const xcb_property_notify_event_t *>(notify.get())->time : 0;
}

bool SyntheticEventSender::pingAndWaitForAnswer(uint32_t window)
{
    if (!m_connection)
        return false;
    // The answer goes to the root's listeners (of its structure, or its substructure: clients differ).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // This sets only this connection's own event mask on the root, so the answer, sent to the
    // root, reaches it.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    const uint32_t ping = platform::internAtom(m_connection, "_NET_WM_PING");
    // Each ping has a new stamp, so a late answer to an earlier ping cannot match this one.
    const uint32_t stamp = 0x5e000000 + ++m_pings;
    sendClientMessage(window, "WM_PROTOCOLS", {ping, stamp, window, 0, 0}, 1);
    const auto answer = nextEvent(m_connection, [&](const xcb_generic_event_t *event) {
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // An answer counts only if it comes back on the root with the ping atom, this stamp and
        // this window unchanged.
        return (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->window == m_root &&
               message->data.data32[0] == ping && message->data.data32[1] == stamp &&
               message->data.data32[2] == window;
    });
    return answer != nullptr;
}

} // namespace apptest
