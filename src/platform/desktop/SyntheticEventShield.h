#pragma once

// Keeps from the application the X events that another client of the display made up: any client may
// send any event to any window (SendEvent), as many as it likes, and Qt acts on each one it reads (a
// window image sized to whatever the event says, a keymap read anew, a round trip to the server, a log
// line). Of the sent events only those that a protocol the program speaks sends that way pass, a list:
// - client messages of WM_PROTOCOLS (the protocols Qt answers), XEmbed (to the tray icon's window), XDND
//   (unless they name a window of the program as the other side: Qt hands a drag over its own windows
//   over directly, never through the server), the tray's opcode and message data (to other clients'
//   windows, where Qt reads no more of them) and MANAGER of any selection but the tray's, which is left
//   to the tray watcher, since it asks the server;
// - the selection owner's SelectionNotify, which ends a transfer;
// - the window manager's ConfigureNotify to a window of the program, which tells where the window
//   stands: its size is made the window's own (as the server last told it, or asked of the server at a
//   bounded rate), never the size the event claims;
// - input events where XEmbed forwards them: to the tray icon's window.
// Every other sent event, of the core protocol or of an extension, is kept. Events the server itself
// made always pass. Main thread only.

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
        Atoms atoms;
        // Whether a window of the program is a tray icon's, embedded by the tray (XEmbed).
        std::function<bool(uint32_t window)> isTrayIconWindow;
        // The window's size as the server has it now (a round trip); none when it has no such window.
        std::function<std::optional<Size>(uint32_t window)> askWindowSize;
        // A monotonic clock, in milliseconds, that paces the questions.
        std::function<qint64()> elapsedMs;
    };

    // At most this many size questions in a row, and one more each interval after.
    static constexpr int kSizeQuestionBurst = 8;
    static constexpr qint64 kSizeQuestionIntervalMs = 250;

    explicit SyntheticEventShield(Connection connection);
    ~SyntheticEventShield() override;

    // Whether `event`, as read from the connection, is kept from the application. One that passes may
    // be mended first: the window manager's ConfigureNotify gets the window's real size.
    bool keeps(xcb_generic_event_t *event);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool isOwnWindow(uint32_t window) const;
    bool keepsClientMessage(const xcb_client_message_event_t *message) const;
    // Learns the sizes of the program's windows from what the server made.
    void learn(const xcb_generic_event_t *event);
    std::optional<Size> sizeOf(uint32_t window);
    bool mayAsk();

    Connection m_connection;
    QHash<uint32_t, Size> m_sizes;
    qint64 m_questionCredit = kSizeQuestionBurst;
    std::optional<qint64> m_creditCountedAt;
};

// The shield of the application's own X connection, installed for as long as it lives; none when the
// application does not run on X11.
std::unique_ptr<SyntheticEventShield> shieldApplicationFromSyntheticEvents();

} // namespace platform
