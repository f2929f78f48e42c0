#include "SyntheticEventSender.h"

#include "DisplayConnection.h"
#include "platform/desktop/XcbAtom.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace apptest {

namespace {

// Requests written between two flushes, so that the connection's buffer never grows without end.
constexpr int kBatch = 1000;

} // namespace

SyntheticEventSender::~SyntheticEventSender()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QString SyntheticEventSender::connectTo(const QString &display)
{
    if (m_connection)
        return {};
    QString error;
    m_connection = connectToDisplay(display, &error);
    if (!m_connection)
        return error;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    return {};
}

void SyntheticEventSender::sendDestroyNotify(uint32_t window, uint32_t to, int count)
{
    if (!m_connection)
        return;
    xcb_destroy_notify_event_t event = {};
    event.response_type = XCB_DESTROY_NOTIFY;
    event.event = to;
    event.window = window;
    char wire[32] = {};
    static_assert(sizeof(event) <= sizeof(wire));
    std::memcpy(wire, &event, sizeof(event));
    const uint32_t mask = to == m_root ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY
                                       : XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (int i = 0; i < count; ++i) {
        xcb_send_event(m_connection, 0, to, mask, wire);
        if ((i + 1) % kBatch == 0)
            xcb_flush(m_connection);
    }
    xcb_flush(m_connection);
}

void SyntheticEventSender::sendRootPropertyNotify(const QByteArray &atomName, int count)
{
    if (!m_connection)
        return;
    const uint32_t atom = platform::internAtom(m_connection, atomName);
    if (atom == XCB_ATOM_NONE)
        return;
    xcb_property_notify_event_t event = {};
    event.response_type = XCB_PROPERTY_NOTIFY;
    event.window = m_root;
    event.atom = atom;
    event.state = XCB_PROPERTY_NEW_VALUE;
    char wire[32] = {};
    static_assert(sizeof(event) <= sizeof(wire));
    std::memcpy(wire, &event, sizeof(event));
    for (int i = 0; i < count; ++i) {
        xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_PROPERTY_CHANGE, wire);
        if ((i + 1) % kBatch == 0)
            xcb_flush(m_connection);
    }
    xcb_flush(m_connection);
}

void SyntheticEventSender::sync()
{
    if (!m_connection)
        return;
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace apptest
