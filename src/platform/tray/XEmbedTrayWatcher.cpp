#include "platform/tray/XEmbedTrayWatcher.h"

#include "platform/Log.h"
#include "platform/desktop/XcbAtom.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace platform {

namespace {

template<typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Events read in one go; more wait for the next turn of the event loop, so that a flood of them
// never keeps the loop (and a lock trigger waiting in it) from running.
constexpr int kEventsPerTurn = 256;

} // namespace

XEmbedTrayWatcher::XEmbedTrayWatcher(const QString &display, QObject *parent, platform::TimerFactory timers)
    : TrayHostWatcher(parent)
    , m_recheck(kRecheckInterval, timers, [this] { recheckOwner(); })
{
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    m_connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        VLOG_INFO(QStringLiteral("Tray: no X display to look for an XEmbed tray on"));
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_selection = internAtom(m_connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    m_manager = internAtom(m_connection, "MANAGER");
    // A tray that starts tells the root window's structure listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    watch(currentOwner());
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XEmbedTrayWatcher::readEvents);
    // Events that arrived with the replies above.
    readEvents();
}

XEmbedTrayWatcher::~XEmbedTrayWatcher()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XEmbedTrayWatcher::isTrayAvailable() const
{
    if (m_owner == 0)
        return false;
    const bool owned = currentOwner() != 0;
    // Events that came in with the answer wait in the connection's queue, where the socket's notifier
    // does not see them.
    auto *self = const_cast<XEmbedTrayWatcher *>(this);
    QMetaObject::invokeMethod(
        self, [self] { self->readEvents(); }, Qt::QueuedConnection);
    return owned;
}

uint32_t XEmbedTrayWatcher::currentOwner() const
{
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection),
                                      nullptr),
        &std::free);
    return reply ? reply->owner : 0;
}

void XEmbedTrayWatcher::recheckOwner()
{
    const uint32_t owner = currentOwner();
    if (owner == m_owner)
        return;
    watch(owner);
    // A tray that took over from another (or restarted) forgot the icons shown to the one before.
    if (owner != 0)
        Q_EMIT hostAppeared();
    else
        Q_EMIT hostDisappeared();
}

void XEmbedTrayWatcher::watch(uint32_t owner)
{
    m_owner = owner;
    if (owner == 0)
        return;
    // Its end is told to structure listeners; a window gone already answers with an error, read below.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, owner, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

void XEmbedTrayWatcher::readEvents()
{
    if (!m_connection)
        return;
    int read = 0;
    for (; read < kEventsPerTurn; ++read) {
        xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
        if (!event)
            break;
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> held(event, &std::free);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->type != m_manager || message->format != 32 || message->data.data32[1] != m_selection)
                break;
            // A tray says it took the selection. Anyone can say so: the server is asked who has it.
            m_recheck.request();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *destroyed = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            if (m_owner == 0 || destroyed->window != m_owner)
                break;
            // Another tray may have taken the selection already.
            m_recheck.request();
            break;
        }
        case 0: {
            // An error: the owner watched went before it could be watched.
            const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event);
            if (error->error_code == XCB_WINDOW && m_owner != 0)
                m_recheck.request();
            break;
        }
        default:
            break;
        }
    }
    if (read == kEventsPerTurn)
        QMetaObject::invokeMethod(this, &XEmbedTrayWatcher::readEvents, Qt::QueuedConnection);
    if (xcb_connection_has_error(m_connection)) {
        VLOG_WARN(QStringLiteral("Tray: the X connection that watches the XEmbed tray broke"));
        m_notifier->setEnabled(false);
        const bool had = m_owner != 0;
        m_owner = 0;
        if (had)
            Q_EMIT hostDisappeared();
    }
}

} // namespace platform
