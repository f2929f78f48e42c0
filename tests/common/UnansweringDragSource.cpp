/*
 * Connects once, makes an InputOnly window of its own, interns the XDND atoms and takes the
 * XdndSelection, reading the owner back to confirm it. Every drag message goes through send, which
 * puts this window in word 0 and delivers the message to the target's own client. Nothing the
 * targets send back is seen until processEvents drains the queue: it counts selection requests,
 * answers them only when answerWith has given a list, and records the accept bit of XdndStatus and
 * XdndFinished. Callers thus call processEvents before reading status, finished or requests.
 */
#include "UnansweringDragSource.h"

#include "DisplayConnection.h"
#include "platform/desktop/XcbAtom.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace apptest {

UnansweringDragSource::~UnansweringDragSource()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QString UnansweringDragSource::connectTo(const QString &display)
{
    if (m_connection)
        return {};
    QString error;
    m_connection = connectToDisplay(display, &error);
    if (!m_connection)
        return error;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    using platform::internAtom;
    m_enterAtom = internAtom(m_connection, "XdndEnter");
    m_positionAtom = internAtom(m_connection, "XdndPosition");
    m_leaveAtom = internAtom(m_connection, "XdndLeave");
    m_dropAtom = internAtom(m_connection, "XdndDrop");
    m_statusAtom = internAtom(m_connection, "XdndStatus");
    m_finishedAtom = internAtom(m_connection, "XdndFinished");
    m_uriListAtom = internAtom(m_connection, "text/uri-list");
    m_copyAtom = internAtom(m_connection, "XdndActionCopy");
    const uint32_t selection = internAtom(m_connection, "XdndSelection");
    // SetSelectionOwner has no reply, so ownership is read back just after.
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection),
                                      nullptr),
        &std::free);
    // Another client keeping the selection ends the setup with an error.
    if (!owner || owner->owner != m_window)
        return QStringLiteral("the drag source could not own the XdndSelection");
    return {};
}

void UnansweringDragSource::send(uint32_t target, uint32_t type, uint32_t d1, uint32_t d2, uint32_t d3,
                                 uint32_t d4)
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = type;
    // Word 0 of every XDND message names the source window.
    event.data.data32[0] = m_window;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    event.data.data32[4] = d4;
    char wire[32] = {};
    static_assert(sizeof(event) <= sizeof(wire));
    std::memcpy(wire, &event, sizeof(event));
    // With an empty mask the message goes to the client that created `target`.
    xcb_send_event(m_connection, 0, target, XCB_EVENT_MASK_NO_EVENT, wire);
}

void UnansweringDragSource::enterAndMove(uint32_t target, QPoint rootPosition)
{
    if (!m_connection)
        return;
    // Answers to an earlier drag are forgotten before a new one enters.
    m_status.reset();
    m_finished.reset();
    // Version 5, the types in the message: the files alone.
    send(target, m_enterAtom, 5u << 24, m_uriListAtom, 0, 0);
    move(target, rootPosition);
}

void UnansweringDragSource::move(uint32_t target, QPoint rootPosition)
{
    if (!m_connection)
        return;
    m_status.reset();
    // The root position packs x into the high half and y into the low half: (100, 50) gives
    // 0x00640032; word 3 is the time, word 4 the action asked for.
    send(target, m_positionAtom, 0, (uint32_t(rootPosition.x()) << 16) | uint32_t(rootPosition.y()),
         XCB_CURRENT_TIME, m_copyAtom);
    xcb_flush(m_connection);
}

void UnansweringDragSource::answer(const void *event)
{
    const auto *request = static_cast<const xcb_selection_request_event_t *>(event);
    xcb_selection_notify_event_t notify = {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    // A property of None tells the requestor that the conversion was refused.
    notify.property = XCB_ATOM_NONE;
    // Only a request for text/uri-list that names a property gets the list; any other request is
    // refused.
    if (request->target == m_uriListAtom && request->property != XCB_ATOM_NONE) {
        // Large lists go in one request of the BIG-REQUESTS extension.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                            m_uriListAtom, 8, uint32_t(m_answer->size()), m_answer->constData());
        notify.property = request->property;
    }
    char wire[32] = {};
    std::memcpy(wire, &notify, sizeof(notify));
    // The notification goes to the requestor window's own client.
    xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, wire);
    xcb_flush(m_connection);
}

void UnansweringDragSource::leave(uint32_t target)
{
    if (!m_connection)
        return;
    send(target, m_leaveAtom, 0, 0, 0, 0);
    xcb_flush(m_connection);
}

void UnansweringDragSource::drop(uint32_t target)
{
    if (!m_connection)
        return;
    // Word 2 of XdndDrop is the time stamp.
    send(target, m_dropAtom, 0, XCB_CURRENT_TIME, 0, 0);
    xcb_flush(m_connection);
}

void UnansweringDragSource::processEvents()
{
    if (!m_connection)
        return;
    // Drains what has already arrived without blocking.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            // Counted whether or not an answer follows.
            ++m_requests;
            if (m_answer)
                answer(event);
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->type == m_statusAtom)
                m_status = (message->data.data32[1] & 1) != 0;
            else if (message->type == m_finishedAtom)
                m_finished = (message->data.data32[1] & 1) != 0;
        }
        // Each event is freed after it is read.
        std::free(event);
    }
}

} // namespace apptest
