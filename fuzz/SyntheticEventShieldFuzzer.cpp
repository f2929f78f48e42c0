// libFuzzer entry: any bytes, read 32 at a time as the X events of a connection, through the shield
// of the program's connection, whose tray icon starts docked in a tray (the server's ReparentNotify).
// Whatever the server made passes unchanged; no sent key event passes; a sent pointer event passes
// only to a tray icon's window that the server last put into another client's window; of XEmbed only
// the embedded notice passes, to such an icon, naming the window it was put into; a sent
// ConfigureNotify that passes names a window of the program and
// carries a size the server gave that window (by its own ConfigureNotify or in answer to a question);
// a drag enters only from the owner of XdndSelection and goes on only from the source that entered;
// a WM_TAKE_FOCUS passes only while a window of the program has the keyboard (the window of the
// server's last FocusIn); the questions and what passes keep their pace on the clock the input drives.

#include "platform/desktop/SyntheticEventShield.h"

#include <QHash>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kOwnBase = 0x01400000;
constexpr uint32_t kOwnMask = 0x001fffff;
constexpr uint32_t kIconWindow = kOwnBase | 0x77;
constexpr uint32_t kDragOwner = 0x00a00003;  // another client's window, the owner of XdndSelection
constexpr uint32_t kTrayWindow = 0x00a00009; // another client's window, the tray's
constexpr uint32_t kRoot = 0x000003b3;
constexpr uint32_t kXEmbedEmbeddedNotify = 0;

bool own(uint32_t window)
{
    return window != 0 && (window & ~kOwnMask) == kOwnBase;
}

// The program's windows that are tray icons (one in sixteen, so that the input names some).
bool trayIcon(uint32_t window)
{
    return own(window) && (window & 0xf) == (kIconWindow & 0xf);
}

// The size the fake server gives a window of the program that stands (those with an even id).
std::optional<platform::SyntheticEventShield::Size> serverSize(uint32_t window)
{
    if (!own(window) || (window & 1))
        return std::nullopt;
    return platform::SyntheticEventShield::Size{uint16_t(window & 0xfff), uint16_t((window >> 4) & 0xfff)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qint64 nowMs = 0;
    int questions = 0;
    // Sent pings and ConfigureNotify events that passed.
    qint64 pings = 0;
    qint64 configures = 0;
    qint64 takeFocuses = 0;
    // The window that has the keyboard: the one the server last told of a FocusIn; another client's
    // at first.
    uint32_t focus = kDragOwner;
    int focusQuestions = 0;
    // What the server told the program of each window's size, as the fuzzer's own record.
    QHash<uint32_t, platform::SyntheticEventShield::Size> told;
    platform::SyntheticEventShield::Connection connection;
    connection.resourceIdBase = kOwnBase;
    connection.resourceIdMask = kOwnMask;
    // Atoms as a server hands them out: small numbers, each its own.
    uint32_t next = 300;
    for (uint32_t *atom :
         {&connection.atoms.wmProtocols, &connection.atoms.wmDeleteWindow, &connection.atoms.wmTakeFocus,
          &connection.atoms.netWmPing, &connection.atoms.netWmSyncRequest, &connection.atoms.netWmContextHelp,
          &connection.atoms.xembed, &connection.atoms.xdndEnter, &connection.atoms.xdndPosition,
          &connection.atoms.xdndStatus, &connection.atoms.xdndLeave, &connection.atoms.xdndDrop,
          &connection.atoms.xdndFinished, &connection.atoms.trayOpcode, &connection.atoms.trayMessageData,
          &connection.atoms.manager, &connection.atoms.traySelection})
        *atom = next++;
    connection.root = kRoot;
    connection.isTrayIconWindow = trayIcon;
    connection.askWindowSize = [&](uint32_t window) {
        ++questions;
        const auto size = serverSize(window);
        if (size)
            told.insert(window, *size);
        return size;
    };
    connection.elapsedMs = [&] { return nowMs; };
    connection.askDragSelectionOwner = [] { return kDragOwner; };
    connection.askInputFocus = [&] {
        ++focusQuestions;
        return focus;
    };
    uint32_t entered = 0; // the source of the drag that passed an entry and no leave or drop yet
    // The window the server last put each window of the program into, as the fuzzer's own record.
    QHash<uint32_t, uint32_t> parents;
    // The tray that docked `window`, 0 when none did.
    const auto embedder = [&](uint32_t window) -> uint32_t {
        const uint32_t parent = parents.value(window, 0);
        return trayIcon(window) && parent != 0 && parent != kRoot && !own(parent) ? parent : 0;
    };
    platform::SyntheticEventShield shield(connection);

    // The tray docks the icon first: the server tells the program it put the icon into the tray's window.
    alignas(8) uint8_t docked[32] = {};
    auto *dock = reinterpret_cast<xcb_reparent_notify_event_t *>(docked);
    dock->response_type = XCB_REPARENT_NOTIFY;
    dock->event = kIconWindow;
    dock->window = kIconWindow;
    dock->parent = kTrayWindow;
    if (shield.keeps(reinterpret_cast<xcb_generic_event_t *>(docked)))
        std::abort();
    parents.insert(kIconWindow, kTrayWindow);

    for (size_t at = 0; at + 32 <= size; at += 32) {
        alignas(8) uint8_t event[32];
        std::memcpy(event, data + at, 32);
        // The sequence number drives the clock.
        uint16_t step = 0;
        std::memcpy(&step, event + 2, 2);
        nowMs += step % 512;
        uint8_t before[32];
        std::memcpy(before, event, 32);
        auto *generic = reinterpret_cast<xcb_generic_event_t *>(event);
        const bool kept = shield.keeps(generic);
        const uint8_t type = event[0] & 0x7f;
        const bool sent = event[0] & 0x80;
        if (!sent) {
            if (kept || std::memcmp(before, event, 32) != 0)
                std::abort();
            if (type == XCB_CONFIGURE_NOTIFY) {
                const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
                if (own(configure->window))
                    told.insert(configure->window, {configure->width, configure->height});
            } else if (type == XCB_DESTROY_NOTIFY) {
                told.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
                parents.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            } else if (type == XCB_FOCUS_IN) {
                focus = reinterpret_cast<const xcb_focus_in_event_t *>(event)->event;
            } else if (type == XCB_REPARENT_NOTIFY) {
                const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
                if (own(reparent->window))
                    parents.insert(reparent->window, reparent->parent);
            }
            continue;
        }
        if (kept)
            continue;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
            std::abort();
        if (type >= XCB_BUTTON_PRESS && type <= XCB_LEAVE_NOTIFY &&
            embedder(reinterpret_cast<const xcb_button_press_event_t *>(event)->event) == 0)
            std::abort();
        if (type == XCB_CONFIGURE_NOTIFY) {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            const auto size = told.constFind(configure->window);
            if (size == told.constEnd() || size->width != configure->width ||
                size->height != configure->height)
                std::abort();
        }
        const bool passes = type == XCB_CLIENT_MESSAGE || type == XCB_SELECTION_NOTIFY ||
                            type == XCB_CONFIGURE_NOTIFY ||
                            (type >= XCB_KEY_PRESS && type <= XCB_LEAVE_NOTIFY);
        if (!passes)
            std::abort();
        if (type == XCB_CONFIGURE_NOTIFY)
            ++configures;
        const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (type == XCB_CLIENT_MESSAGE && message->type == connection.atoms.wmProtocols &&
            message->data.data32[0] == connection.atoms.netWmPing)
            ++pings;
        if (type == XCB_CLIENT_MESSAGE && message->type == connection.atoms.wmProtocols &&
            message->data.data32[0] == connection.atoms.wmTakeFocus) {
            if (!own(focus))
                std::abort();
            ++takeFocuses;
        }
        if (type == XCB_CLIENT_MESSAGE && message->type == connection.atoms.xembed) {
            const uint32_t tray = embedder(message->window);
            if (tray == 0 || message->data.data32[1] != kXEmbedEmbeddedNotify ||
                message->data.data32[3] != tray)
                std::abort();
        }
        if (type == XCB_CLIENT_MESSAGE && message->format == 32) {
            const uint32_t source = message->data.data32[0];
            if (message->type == connection.atoms.xdndEnter) {
                if (source != kDragOwner)
                    std::abort();
                entered = source;
            } else if (message->type == connection.atoms.xdndPosition ||
                       message->type == connection.atoms.xdndLeave ||
                       message->type == connection.atoms.xdndDrop) {
                if (entered == 0 || source != entered)
                    std::abort();
                if (message->type != connection.atoms.xdndPosition)
                    entered = 0;
            }
        }
    }
    // Each kind at its pace.
    using Shield = platform::SyntheticEventShield;
    const auto allowed = [&](const Shield::Pace &pace) { return pace.burst + nowMs / pace.intervalMs; };
    if (pings > allowed(Shield::kSeldom) || configures > allowed(Shield::kFrequent) ||
        takeFocuses > allowed(Shield::kSeldom) || focusQuestions > allowed(Shield::kSeldom))
        std::abort();

    // At most the first burst, and one more question for each interval the clock went on.
    if (questions > platform::SyntheticEventShield::kSizeQuestionBurst +
                        nowMs / platform::SyntheticEventShield::kSizeQuestionIntervalMs)
        std::abort();
    return 0;
}
