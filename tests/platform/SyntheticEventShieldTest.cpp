// Which X events another client made up (SendEvent) the shield keeps from Qt, over hand-made events:
// only those a protocol the program speaks sends that way pass, and whatever the server made passes.

#include "platform/desktop/SyntheticEventShield.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

constexpr uint8_t kSent = 0x80;
constexpr uint32_t kOwnBase = 0x01400000;
constexpr uint32_t kOwnMask = 0x001fffff;
constexpr uint32_t kOwnWindow = kOwnBase | 0x2a;
constexpr uint32_t kTrayOwner = 0x00a00003; // another client's window
constexpr uint32_t kRoot = 0x000003b3;
constexpr uint32_t kManager = 301;
constexpr uint32_t kTraySelection = 302;
constexpr uint32_t kSettingsSelection = 303; // another manager selection, not the tray's
constexpr uint32_t kXEmbed = 310;
constexpr uint32_t kXdndEnter = 311;
constexpr uint32_t kTrayOpcode = 312;
constexpr uint32_t kWmProtocols = 313;
constexpr uint32_t kWorkArea = 320;

platform::SyntheticEventShield makeShield()
{
    platform::SyntheticEventShield::Connection connection;
    connection.resourceIdBase = kOwnBase;
    connection.resourceIdMask = kOwnMask;
    connection.managerAtom = kManager;
    connection.traySelectionAtom = kTraySelection;
    return platform::SyntheticEventShield(connection);
}

// An event of `type` as read from the wire (32 bytes), `sent` when a client sent it.
struct Event
{
    explicit Event(uint8_t type, bool sent) { bytes.response_type = uint8_t(type | (sent ? kSent : 0)); }
    const xcb_generic_event_t *get() const { return reinterpret_cast<const xcb_generic_event_t *>(&bytes); }

    xcb_client_message_event_t bytes = {}; // 32 bytes, like every core event
};

// A structure event (DestroyNotify, UnmapNotify, ...): its `event` and `window` sit alike in each.
Event structure(uint8_t type, bool sent, uint32_t to, uint32_t window)
{
    Event made(type, sent);
    auto *destroy = reinterpret_cast<xcb_destroy_notify_event_t *>(&made.bytes);
    destroy->event = to;
    destroy->window = window;
    return made;
}

Event configure(bool sent, uint32_t window)
{
    Event made(XCB_CONFIGURE_NOTIFY, sent);
    auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(&made.bytes);
    configure->event = window;
    configure->window = window;
    configure->width = 400;
    configure->height = 320;
    return made;
}

Event property(bool sent, uint32_t window, uint32_t atom)
{
    Event made(XCB_PROPERTY_NOTIFY, sent);
    auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(&made.bytes);
    notify->window = window;
    notify->atom = atom;
    notify->state = XCB_PROPERTY_NEW_VALUE;
    return made;
}

Event clientMessage(uint32_t window, uint32_t type, uint32_t first, uint32_t second)
{
    Event made(XCB_CLIENT_MESSAGE, true);
    made.bytes.format = 32;
    made.bytes.window = window;
    made.bytes.type = type;
    made.bytes.data.data32[0] = first;
    made.bytes.data.data32[1] = second;
    return made;
}

TEST(SyntheticEventShield, KeepsWhatNoProtocolSendsAndLetsThroughWhatTheServerOrAProtocolSent)
{
    struct Case
    {
        const char *what;
        Event event;
        bool kept;
    };
    const Case cases[] = {
        // Made up: the tray's owner said destroyed to its listeners or the root's; it still stands.
        {"sent DestroyNotify of the tray's owner",
         structure(XCB_DESTROY_NOTIFY, true, kTrayOwner, kTrayOwner), true},
        {"sent DestroyNotify of the tray's owner to the root",
         structure(XCB_DESTROY_NOTIFY, true, kRoot, kTrayOwner), true},
        {"sent DestroyNotify of a window of the program",
         structure(XCB_DESTROY_NOTIFY, true, kOwnWindow, kOwnWindow), true},
        {"sent UnmapNotify", structure(XCB_UNMAP_NOTIFY, true, kTrayOwner, kTrayOwner), true},
        {"sent MapNotify", structure(XCB_MAP_NOTIFY, true, kTrayOwner, kTrayOwner), true},
        {"sent ReparentNotify", structure(XCB_REPARENT_NOTIFY, true, kTrayOwner, kTrayOwner), true},
        {"sent GravityNotify", structure(XCB_GRAVITY_NOTIFY, true, kTrayOwner, kTrayOwner), true},
        {"sent CirculateNotify", structure(XCB_CIRCULATE_NOTIFY, true, kTrayOwner, kTrayOwner), true},
        {"sent ConfigureNotify of another client's window", configure(true, kTrayOwner), true},
        {"sent ConfigureNotify of the root", configure(true, kRoot), true},
        {"sent PropertyNotify of the root's work area", property(true, kRoot, kWorkArea), true},
        {"sent PropertyNotify of a window of the program", property(true, kOwnWindow, kWorkArea), true},
        {"sent Expose", Event(XCB_EXPOSE, true), true},
        {"sent FocusIn", Event(XCB_FOCUS_IN, true), true},
        {"sent MappingNotify", Event(XCB_MAPPING_NOTIFY, true), true},
        {"sent SelectionClear", Event(XCB_SELECTION_CLEAR, true), true},
        {"sent SelectionRequest", Event(XCB_SELECTION_REQUEST, true), true},
        {"sent MANAGER of the tray's selection", clientMessage(kRoot, kManager, 0, kTraySelection), true},

        // What the server made passes, whatever it is about.
        {"DestroyNotify of the tray's owner", structure(XCB_DESTROY_NOTIFY, false, kTrayOwner, kTrayOwner),
         false},
        {"ConfigureNotify of the root", configure(false, kRoot), false},
        {"PropertyNotify of the root's work area", property(false, kRoot, kWorkArea), false},
        {"Expose", Event(XCB_EXPOSE, false), false},
        {"MappingNotify", Event(XCB_MAPPING_NOTIFY, false), false},

        // Protocols that send events: the window manager, the selection owner, XEmbed, XDND, the tray.
        {"the window manager's ConfigureNotify to a window of the program", configure(true, kOwnWindow),
         false},
        {"a selection owner's SelectionNotify", Event(XCB_SELECTION_NOTIFY, true), false},
        {"an XEmbed message", clientMessage(kOwnWindow, kXEmbed, 0, 1), false},
        {"an XdndEnter", clientMessage(kOwnWindow, kXdndEnter, kTrayOwner, 5u << 24), false},
        {"a tray opcode message", clientMessage(kTrayOwner, kTrayOpcode, 0, 0), false},
        {"WM_PROTOCOLS", clientMessage(kOwnWindow, kWmProtocols, 314, 0), false},
        {"MANAGER of another selection", clientMessage(kRoot, kManager, 0, kSettingsSelection), false},
        // Tools that drive a window and input methods send the user's input.
        {"sent KeyPress", Event(XCB_KEY_PRESS, true), false},
        {"sent ButtonPress", Event(XCB_BUTTON_PRESS, true), false},
        {"sent EnterNotify", Event(XCB_ENTER_NOTIFY, true), false},
        // An extension's event (numbered from 64) is not judged.
        {"sent extension event", Event(89, true), false},
    };
    const platform::SyntheticEventShield shield = makeShield();
    for (const Case &c : cases)
        EXPECT_EQ(shield.keeps(c.event.get()), c.kept) << c.what;
}

TEST(SyntheticEventShield, AsAFilterItJudgesOnlyXcbEvents)
{
    platform::SyntheticEventShield shield = makeShield();
    const Event destroyed = structure(XCB_DESTROY_NOTIFY, true, kTrayOwner, kTrayOwner);
    void *message = const_cast<xcb_generic_event_t *>(destroyed.get());
    qintptr result = 0;
    EXPECT_TRUE(shield.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), message, &result));
    EXPECT_FALSE(shield.nativeEventFilter(QByteArrayLiteral("windows_generic_MSG"), message, &result));
    EXPECT_FALSE(shield.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), nullptr, &result));
}

} // namespace
