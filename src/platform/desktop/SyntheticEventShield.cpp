#include "platform/desktop/SyntheticEventShield.h"

#include "platform/desktop/XcbAtom.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The bit the server sets in an event that a client sent.
constexpr uint8_t kSentEventBit = 0x80;

// XEmbed's message to a client that its embedder took it in (the second word of an _XEMBED message);
// its fourth word names the embedder.
constexpr uint32_t kXEmbedEmbeddedNotify = 0;

} // namespace

SyntheticEventShield::SyntheticEventShield(Connection connection)
    : m_connection(std::move(connection))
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

void SyntheticEventShield::learn(const xcb_generic_event_t *event)
{
    switch (event->response_type & ~kSentEventBit) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (isOwnWindow(configure->window))
            m_sizes.insert(configure->window, {configure->width, configure->height});
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (isOwnWindow(reparent->window))
            m_parents.insert(reparent->window, reparent->parent);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const uint32_t window = reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window;
        m_sizes.remove(window);
        m_parents.remove(window);
        break;
    }
    default:
        break;
    }
}

bool SyntheticEventShield::Credit::take(const Pace &pace, qint64 nowMs)
{
    if (!value) {
        value = pace.burst;
        countedAt = nowMs;
    } else if (pace.intervalMs > 0) {
        const qint64 earned = (nowMs - countedAt) / pace.intervalMs;
        if (earned > 0) {
            value = std::min<qint64>(pace.burst, *value + earned);
            countedAt += earned * pace.intervalMs;
        }
    }
    if (*value <= 0)
        return false;
    --*value;
    return true;
}

qint64 SyntheticEventShield::nowMs() const
{
    return m_connection.elapsedMs ? m_connection.elapsedMs() : 0;
}

std::optional<SyntheticEventShield::Size> SyntheticEventShield::sizeOf(uint32_t window)
{
    const auto known = m_sizes.constFind(window);
    if (known != m_sizes.constEnd())
        return *known;
    if (!m_connection.askWindowSize ||
        !m_questions.take({kSizeQuestionBurst, kSizeQuestionIntervalMs}, nowMs()))
        return std::nullopt;
    const std::optional<Size> asked = m_connection.askWindowSize(window);
    // Only the program's windows that stand are remembered, until the server says they were destroyed.
    if (asked)
        m_sizes.insert(window, *asked);
    return asked;
}

std::optional<uint32_t> SyntheticEventShield::embedderOf(uint32_t window) const
{
    // The parent first: a flood naming another window costs a look-up, not a walk of the windows.
    const auto parent = m_parents.constFind(window);
    if (parent == m_parents.constEnd() || *parent == XCB_WINDOW_NONE || *parent == m_connection.root ||
        isOwnWindow(*parent))
        return std::nullopt;
    if (!m_connection.isTrayIconWindow || !m_connection.isTrayIconWindow(window))
        return std::nullopt;
    return *parent;
}

std::optional<SyntheticEventShield::Kind>
SyntheticEventShield::passingClientMessageKind(const xcb_client_message_event_t *message) const
{
    // The protocols of the program all speak in 32-bit words.
    if (message->format != 32)
        return std::nullopt;
    const Atoms &atoms = m_connection.atoms;
    const uint32_t type = message->type;
    const uint32_t first = message->data.data32[0];
    if (type == atoms.wmProtocols) {
        if (first == atoms.wmDeleteWindow)
            return Kind::DeleteWindow;
        if (first == atoms.wmTakeFocus)
            return Kind::TakeFocus;
        if (first == atoms.netWmPing)
            return Kind::Ping;
        if (first == atoms.netWmSyncRequest)
            return Kind::SyncRequest;
        if (first == atoms.netWmContextHelp)
            return Kind::ContextHelp;
        return std::nullopt;
    }
    if (type == atoms.xembed) {
        // The embedder's notice that it took the icon in, naming itself, which has Qt show the icon.
        // The focus messages are not passed: Qt would make the icon its focus window and hand it every
        // key the user types, whichever window has the keyboard.
        const std::optional<uint32_t> embedder = embedderOf(message->window);
        if (embedder && message->data.data32[1] == kXEmbedEmbeddedNotify &&
            message->data.data32[3] == *embedder)
            return Kind::XEmbed;
        return std::nullopt;
    }
    if (type == atoms.xdndEnter || type == atoms.xdndPosition || type == atoms.xdndStatus ||
        type == atoms.xdndLeave || type == atoms.xdndDrop || type == atoms.xdndFinished) {
        // The first word names the other side of the drag. Qt delivers a drag over its own windows
        // itself; one of ours named there is a drag that is not (it would take that window's events).
        if (isOwnWindow(first))
            return std::nullopt;
        if (type == atoms.xdndEnter)
            return Kind::XdndEnter;
        if (type == atoms.xdndPosition)
            return Kind::XdndPosition;
        if (type == atoms.xdndStatus)
            return Kind::XdndStatus;
        if (type == atoms.xdndLeave)
            return Kind::XdndLeave;
        return type == atoms.xdndDrop ? Kind::XdndDrop : Kind::XdndFinished;
    }
    if (type == atoms.trayOpcode || type == atoms.trayMessageData) {
        // A tray reads them; to a window of the program Qt would look the unknown type's name up.
        if (isOwnWindow(message->window))
            return std::nullopt;
        return Kind::Unpaced;
    }
    if (type == atoms.manager) {
        // The tray's announcement only makes Qt's tray icon forget its tray and make its window anew:
        // the tray watcher asks the server who owns the selection instead.
        if (message->data.data32[1] == atoms.traySelection)
            return std::nullopt;
        return Kind::Manager;
    }
    // No protocol of the program: Qt would look its name up and log it.
    return std::nullopt;
}

std::optional<SyntheticEventShield::Kind>
SyntheticEventShield::passingKind(const xcb_generic_event_t *event) const
{
    switch (event->response_type & ~kSentEventBit) {
    case XCB_CLIENT_MESSAGE:
        return passingClientMessageKind(reinterpret_cast<const xcb_client_message_event_t *>(event));
    // A selection's owner answers a conversion with it (the clipboard, XDND).
    case XCB_SELECTION_NOTIFY:
        return Kind::SelectionNotify;
    // The window manager tells a window of the program where it stands on the screen.
    case XCB_CONFIGURE_NOTIFY:
        if (!isOwnWindow(reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window))
            return std::nullopt;
        return Kind::Configure;
    // What a user's pointer does: sent only by a tray that forwards its clicks to the icon it docked.
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        // The event window sits alike in the pointer and the crossing events.
        if (embedderOf(reinterpret_cast<const xcb_button_press_event_t *>(event)->event))
            return Kind::TrayIconPointer;
        return std::nullopt;
    }
    // Keys: Qt hands every key to its focus window, whichever window the event names; the tray icon
    // takes none, so no sent key passes.
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        return std::nullopt;
    default:
        // Every other event only the server makes: the structure, property, focus, exposure, mapping
        // and selection events of the core protocol, and the events of extensions (numbered from 64:
        // the keyboard extension's, read as a new keymap each; the generic events). One made up tells
        // Qt what is not so.
        return std::nullopt;
    }
}

bool SyntheticEventShield::ownsTheDragSelection(uint32_t source) const
{
    return source != XCB_WINDOW_NONE && m_connection.askDragSelectionOwner &&
           m_connection.askDragSelectionOwner() == source;
}

bool SyntheticEventShield::programHasTheKeyboard() const
{
    return m_connection.askInputFocus && isOwnWindow(m_connection.askInputFocus());
}

SyntheticEventShield::Pace SyntheticEventShield::paceOf(Kind kind)
{
    switch (kind) {
    case Kind::SyncRequest:
    case Kind::XdndPosition:
    case Kind::XdndStatus:
    case Kind::SelectionNotify:
    case Kind::Configure:
    case Kind::TrayIconPointer:
        return kFrequent;
    case Kind::DeleteWindow:
    case Kind::TakeFocus:
    case Kind::Ping:
    case Kind::ContextHelp:
    case Kind::XEmbed:
    case Kind::XdndEnter:
    case Kind::XdndLeave:
    case Kind::XdndDrop:
    case Kind::XdndFinished:
    case Kind::Manager:
        return kSeldom;
    case Kind::Unpaced:
    case Kind::Count:
        break;
    }
    return {};
}

bool SyntheticEventShield::keeps(xcb_generic_event_t *event)
{
    if (!(event->response_type & kSentEventBit)) {
        learn(event);
        return false;
    }
    const std::optional<Kind> kind = passingKind(event);
    if (!kind)
        return true;
    const bool ofTheDrag = *kind == Kind::XdndEnter || *kind == Kind::XdndPosition ||
                           *kind == Kind::XdndLeave || *kind == Kind::XdndDrop;
    const uint32_t dragSource =
        ofTheDrag ? reinterpret_cast<const xcb_client_message_event_t *>(event)->data.data32[0] : 0;
    // A drag goes on only from the source that entered: judged before the pace, so that a made-up
    // flood does not use the real drag's up.
    if (ofTheDrag && *kind != Kind::XdndEnter &&
        (dragSource != m_dragSource || m_dragSource == XCB_WINDOW_NONE))
        return true;
    if (*kind != Kind::Unpaced && !m_passes[int(*kind)].take(paceOf(*kind), nowMs()))
        return true;
    // A window manager sends it as it gives a window of the program the keyboard; Qt then hands the
    // keyboard on to its modal window. From anyone else, while the user types in another program, it
    // would take the keyboard from there.
    if (*kind == Kind::TakeFocus && !programHasTheKeyboard())
        return true;
    if (*kind == Kind::XdndEnter) {
        // The protocol's source owns XdndSelection for as long as it drags.
        if (!ownsTheDragSelection(dragSource))
            return true;
        m_dragSource = dragSource;
    } else if (*kind == Kind::XdndLeave || *kind == Kind::XdndDrop) {
        m_dragSource = XCB_WINDOW_NONE;
    }
    if (*kind == Kind::Configure) {
        // Its size is the server's: a made-up one would have Qt size the window's image to it.
        auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event);
        const std::optional<Size> size = sizeOf(configure->window);
        if (!size)
            return true;
        configure->width = size->width;
        configure->height = size->height;
    }
    return false;
}

bool SyntheticEventShield::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    (void)result;
    if (!message || eventType != "xcb_generic_event_t")
        return false;
    return keeps(static_cast<xcb_generic_event_t *>(message));
}

SyntheticEventShield::Connection shieldedConnection(xcb_connection_t *connection, int screen)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    SyntheticEventShield::Connection guarded;
    guarded.resourceIdBase = setup->resource_id_base;
    guarded.resourceIdMask = setup->resource_id_mask;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    guarded.root = screens.rem > 0 ? screens.data->root : uint32_t(XCB_WINDOW_NONE);
    SyntheticEventShield::Atoms &atoms = guarded.atoms;
    atoms.wmProtocols = internAtom(connection, "WM_PROTOCOLS");
    atoms.wmDeleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    atoms.wmTakeFocus = internAtom(connection, "WM_TAKE_FOCUS");
    atoms.netWmPing = internAtom(connection, "_NET_WM_PING");
    atoms.netWmSyncRequest = internAtom(connection, "_NET_WM_SYNC_REQUEST");
    atoms.netWmContextHelp = internAtom(connection, "_NET_WM_CONTEXT_HELP");
    atoms.xembed = internAtom(connection, "_XEMBED");
    atoms.xdndEnter = internAtom(connection, "XdndEnter");
    atoms.xdndPosition = internAtom(connection, "XdndPosition");
    atoms.xdndStatus = internAtom(connection, "XdndStatus");
    atoms.xdndLeave = internAtom(connection, "XdndLeave");
    atoms.xdndDrop = internAtom(connection, "XdndDrop");
    atoms.xdndFinished = internAtom(connection, "XdndFinished");
    atoms.trayOpcode = internAtom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    atoms.trayMessageData = internAtom(connection, "_NET_SYSTEM_TRAY_MESSAGE_DATA");
    atoms.manager = internAtom(connection, "MANAGER");
    atoms.traySelection = internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    const xcb_atom_t dragSelection = internAtom(connection, "XdndSelection");
    guarded.askDragSelectionOwner = [connection, dragSelection]() -> uint32_t {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, dragSelection), nullptr);
        const uint32_t owner = reply ? reply->owner : uint32_t(XCB_WINDOW_NONE);
        std::free(reply);
        return owner;
    };
    guarded.askWindowSize = [connection](uint32_t window) -> std::optional<SyntheticEventShield::Size> {
        // A window that is not there is answered with an error, taken here rather than by Qt.
        xcb_generic_error_t *error = nullptr;
        xcb_get_geometry_reply_t *reply =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error);
        std::free(error);
        if (!reply)
            return std::nullopt;
        const SyntheticEventShield::Size size{reply->width, reply->height};
        std::free(reply);
        return size;
    };
    guarded.askInputFocus = [connection]() -> uint32_t {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const uint32_t focus = reply ? reply->focus : uint32_t(XCB_WINDOW_NONE);
        std::free(reply);
        return focus;
    };
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    guarded.elapsedMs = [clock] { return clock->elapsed(); };
    return guarded;
}

std::unique_ptr<SyntheticEventShield> shieldApplicationFromSyntheticEvents()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    // The screen Qt's tray icon docks on: the display's default one.
    int screen = 0;
    char *host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    SyntheticEventShield::Connection guarded = shieldedConnection(connection, screen);
    // Qt makes a tray icon's window (its class QSystemTrayIconSys) anew at each show.
    guarded.isTrayIconWindow = [](uint32_t window) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [window](const QWidget *widget) {
            return widget->internalWinId() == window && widget->inherits("QSystemTrayIconSys");
        });
    };
    auto shield = std::make_unique<SyntheticEventShield>(std::move(guarded));
    application->installNativeEventFilter(shield.get());
    return shield;
}

} // namespace platform
