#pragma once

// Keeps from the application the X events that another client of the display made up: any client may
// send any event to any window (SendEvent), as many as it likes, and Qt acts on each one it reads (a
// window image sized to whatever the event says, a keymap read anew, a round trip to the server, a log
// line). Of the sent events only those that a protocol the program speaks sends that way pass, a list:
// - client messages of WM_PROTOCOLS (the protocols Qt answers; WM_TAKE_FOCUS only while a window of
//   the program has the keyboard, as the server tells: Qt hands the keyboard to a modal window of its
//   own at each one, and one sent while the user typed in another program gave the next keys and
//   Return to a standing question), XEmbed's embedded notice to the tray
//   icon's window once the server has put it into a tray's window, naming that window (the only XEmbed
//   message Qt needs: its focus messages would make the icon Qt's focus window, which every key then
//   reaches, and the gate's field none), XDND
//   (unless they name a window of the program as the other side: Qt hands a drag over its own windows
//   over directly, never through the server; a drag's entry only from the owner of XdndSelection, as
//   the protocol has it, asked of the server; its positions, leave and drop only from the source that
//   entered: Qt gathers every position waiting in its queue at each one it takes, a walk from the
//   queue's head for each, so one made-up position in front of many cost seconds), the tray's opcode
//   and message data (to other clients'
//   windows, where Qt reads no more of them) and MANAGER of any selection but the tray's, which is left
//   to the tray watcher, since it asks the server;
// - the selection owner's SelectionNotify, which ends a transfer;
// - the window manager's ConfigureNotify to a window of the program, which tells where the window
//   stands: its size is made the window's own (as the server last told it, or asked of the server at a
//   bounded rate), never the size the event claims;
// - pointer events where a tray forwards its clicks: to the tray icon's window, once docked. No sent
//   key event passes: the icon takes no keys, and Qt hands every key to its focus window, whatever
//   window the event names.
// Every other sent event, of the core protocol or of an extension, is kept. Events the server itself
// made always pass. What passes is paced, each kind apart: a protocol sends at the pace of a user's
// hand or of a window manager's work, another client as fast as the server takes its events, and Qt
// does real work for each one that passes (a ping answered and flushed, a drag's target looked up and
// answered, a selection asked for at each drag's entry). Each kind (each protocol of WM_PROTOCOLS, each
// XDND message, ...) passes a burst in a row and one more each interval after, whatever the others do;
// the rest is kept. Main thread only.

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace platform {

class SyntheticEventShield : public QAbstractNativeEventFilter
{
public:
    struct Size
    {
        uint16_t width = 0;
        uint16_t height = 0;
    };

    // The atoms of the protocols that pass.
    struct Atoms
    {
        uint32_t wmProtocols = 0;
        // The protocols of WM_PROTOCOLS that Qt answers; any other one costs Qt a look-up of its name.
        uint32_t wmDeleteWindow = 0;
        uint32_t wmTakeFocus = 0;
        uint32_t netWmPing = 0;
        uint32_t netWmSyncRequest = 0;
        uint32_t netWmContextHelp = 0;
        uint32_t xembed = 0;
        uint32_t xdndEnter = 0;
        uint32_t xdndPosition = 0;
        uint32_t xdndStatus = 0;
        uint32_t xdndLeave = 0;
        uint32_t xdndDrop = 0;
        uint32_t xdndFinished = 0;
        uint32_t trayOpcode = 0;
        uint32_t trayMessageData = 0;
        // The tray's announcement: MANAGER, naming the selection _NET_SYSTEM_TRAY_S<screen>.
        uint32_t manager = 0;
        uint32_t traySelection = 0;
    };

    // What the shield knows of the connection it guards.
    struct Connection
    {
        // The windows of the program are the ids the server handed to its connection: those whose
        // bits outside `resourceIdMask` are `resourceIdBase`.
        uint32_t resourceIdBase = 0;
        uint32_t resourceIdMask = 0;
        // The root window of the screen the tray icon docks on: an icon put back there is docked nowhere.
        uint32_t root = 0;
        Atoms atoms;
        // Whether a window of the program is a tray icon's (XEmbed). It is docked once the server has
        // put it into a window of another client (ReparentNotify): that window is the tray's, its embedder.
        std::function<bool(uint32_t window)> isTrayIconWindow;
        // The window's size as the server has it now (a round trip); none when it has no such window.
        std::function<std::optional<Size>(uint32_t window)> askWindowSize;
        // The owner of XdndSelection as the server has it now (a round trip); none when no one owns it.
        std::function<uint32_t()> askDragSelectionOwner;
        // The window that has the keyboard as the server has it now (a round trip); none when no window
        // has it or the server does not answer. A question the server answers itself, waiting on no
        // other client; it is asked only for a WM_TAKE_FOCUS within that protocol's pace.
        std::function<uint32_t()> askInputFocus;
        // A monotonic clock, in milliseconds, that paces the questions.
        std::function<qint64()> elapsedMs;
    };

    // At most this many size questions in a row, and one more each interval after.
    static constexpr int kSizeQuestionBurst = 8;
    static constexpr qint64 kSizeQuestionIntervalMs = 250;

    // How many sent events of a kind pass in a row, and one more each interval after.
    struct Pace
    {
        int burst = 0;
        qint64 intervalMs = 0;
    };
    // What follows a pointer or a window being moved or resized: a drag's positions and statuses, the
    // window manager's ConfigureNotify and sync requests, a selection's answer, the tray's forwarded
    // clicks.
    static constexpr Pace kFrequent{64, 4};
    // What a user's action or a window manager's decision sends now and then: the other WM_PROTOCOLS,
    // XEmbed's embedded notice, a drag's entry, leave, drop and end, a MANAGER announcement.
    static constexpr Pace kSeldom{16, 100};

    explicit SyntheticEventShield(Connection connection);
    ~SyntheticEventShield() override;

    // Whether `event`, as read from the connection, is kept from the application. One that passes may
    // be mended first: the window manager's ConfigureNotify gets the window's real size.
    bool keeps(xcb_generic_event_t *event);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // The kinds of sent events that pass, each paced apart.
    enum class Kind {
        DeleteWindow,
        TakeFocus,
        Ping,
        SyncRequest,
        ContextHelp,
        XEmbed,
        XdndEnter,
        XdndPosition,
        XdndStatus,
        XdndLeave,
        XdndDrop,
        XdndFinished,
        Manager,
        SelectionNotify,
        Configure,
        TrayIconPointer,
        Unpaced, // the tray's messages to other clients' windows: Qt reads no more of them
        Count
    };
    // A pace's credit: `burst` to start with, one more each interval, never above `burst`.
    struct Credit
    {
        std::optional<qint64> value;
        qint64 countedAt = 0;
        bool take(const Pace &pace, qint64 nowMs);
    };

    bool isOwnWindow(uint32_t window) const;
    // The kind of a sent event that passes, none when it is kept.
    std::optional<Kind> passingKind(const xcb_generic_event_t *event) const;
    std::optional<Kind> passingClientMessageKind(const xcb_client_message_event_t *message) const;
    // Whether `source` owns XdndSelection now (a question to the server).
    bool ownsTheDragSelection(uint32_t source) const;
    // Whether a window of the program has the keyboard now (a question to the server).
    bool programHasTheKeyboard() const;
    static Pace paceOf(Kind kind);
    qint64 nowMs() const;
    // The tray that docked `window`, when it is the tray icon's and the server has put it into a window
    // of another client; none otherwise.
    std::optional<uint32_t> embedderOf(uint32_t window) const;
    // Learns the sizes and the parents of the program's windows from what the server made.
    void learn(const xcb_generic_event_t *event);
    std::optional<Size> sizeOf(uint32_t window);

    Connection m_connection;
    QHash<uint32_t, Size> m_sizes;
    // The window the server last put each window of the program into, until it is destroyed.
    QHash<uint32_t, uint32_t> m_parents;
    Credit m_questions;
    Credit m_passes[int(Kind::Count)];
    // The source of the drag in progress over the program's windows; none between drags.
    uint32_t m_dragSource = XCB_WINDOW_NONE;
};

// What the shield of `connection` knows of it: its windows, the root of `screen`, the atoms, and its
// questions to the server over that connection; no tray icon. The caller keeps the connection open
// for as long as the shield lives.
SyntheticEventShield::Connection shieldedConnection(xcb_connection_t *connection, int screen);

// The shield of the application's own X connection, installed for as long as it lives; none when the
// application does not run on X11.
std::unique_ptr<SyntheticEventShield> shieldApplicationFromSyntheticEvents();

} // namespace platform
