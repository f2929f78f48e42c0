// Which X events another client made up (SendEvent) the shield keeps from Qt, over hand-made events:
// only those a protocol the program speaks sends that way pass, and whatever the server made passes;
// the window manager's ConfigureNotify passes with the window's real size; of XEmbed and the tray's
// forwarded input only the embedded notice and pointer events reach the icon a tray docked; a
// WM_TAKE_FOCUS passes only while the program has the keyboard; what passes keeps a pace, each kind its
// own. The focus question is also put to a real X server of the test's own.

#include "platform/desktop/SyntheticEventShield.h"

#include "DisplayConnection.h"
#include "SyntheticEventSender.h"
#include "VirtualDisplay.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string_view>
#include <xcb/xcb.h>

namespace {

using Shield = platform::SyntheticEventShield;

constexpr uint8_t kSent = 0x80;
constexpr uint32_t kOwnBase = 0x01400000;
constexpr uint32_t kOwnMask = 0x001fffff;
constexpr uint32_t kOwnWindow = kOwnBase | 0x2a;
constexpr uint32_t kIconWindow = kOwnBase | 0x77; // the tray icon's window, embedded by the tray
constexpr uint32_t kTrayOwner = 0x00a00003;       // another client's window
constexpr uint32_t kOtherClient = 0x00c00005;     // a third client's window
constexpr uint32_t kRoot = 0x000003b3;
constexpr uint32_t kManager = 301;
constexpr uint32_t kTraySelection = 302;
constexpr uint32_t kSettingsSelection = 303; // another manager selection, not the tray's
constexpr uint32_t kXEmbed = 310;
constexpr uint32_t kXdndEnter = 311;
constexpr uint32_t kTrayOpcode = 312;
constexpr uint32_t kWmProtocols = 313;
constexpr uint32_t kWmDeleteWindow = 314;
constexpr uint32_t kNetWmPing = 315;
constexpr uint32_t kXdndPosition = 316;
constexpr uint32_t kXdndStatus = 317;
constexpr uint32_t kXdndLeave = 318;
constexpr uint32_t kXdndDrop = 322;
constexpr uint32_t kWmTakeFocus = 319;
constexpr uint32_t kNetWmSyncRequest = 321;
constexpr uint32_t kWorkArea = 320;
constexpr uint32_t kUnknownAtom = 399; // of no protocol
constexpr uint8_t kXkbEvent = 85;      // the keyboard extension's first event on a common server
// XEmbed's messages (the second word of an _XEMBED message).
constexpr uint32_t kEmbeddedNotify = 0;
constexpr uint32_t kWindowActivate = 1;
constexpr uint32_t kRequestFocus = 3;
constexpr uint32_t kFocusIn = 4;
constexpr uint32_t kFocusOut = 5;
constexpr uint32_t kModalityOn = 10;

// The window sizes and the owner of XdndSelection the server would answer, and how often it was asked.
struct Server
{
    QHash<uint32_t, Shield::Size> sizes;
    uint32_t dragOwner = kTrayOwner;
    // The window that has the keyboard.
    uint32_t focus = kOwnWindow;
    int questions = 0;
    int ownerQuestions = 0;
    int focusQuestions = 0;
    qint64 nowMs = 0;
};

Shield makeShield(Server *server = nullptr)
{
    Shield::Connection connection;
    connection.resourceIdBase = kOwnBase;
    connection.resourceIdMask = kOwnMask;
    connection.root = kRoot;
    connection.atoms.manager = kManager;
    connection.atoms.traySelection = kTraySelection;
    connection.atoms.xembed = kXEmbed;
    connection.atoms.xdndEnter = kXdndEnter;
    connection.atoms.xdndPosition = kXdndPosition;
    connection.atoms.xdndStatus = kXdndStatus;
    connection.atoms.xdndLeave = kXdndLeave;
    connection.atoms.xdndDrop = kXdndDrop;
    connection.atoms.wmTakeFocus = kWmTakeFocus;
    connection.atoms.netWmSyncRequest = kNetWmSyncRequest;
    connection.atoms.trayOpcode = kTrayOpcode;
    connection.atoms.wmProtocols = kWmProtocols;
    connection.atoms.wmDeleteWindow = kWmDeleteWindow;
    connection.atoms.netWmPing = kNetWmPing;
    connection.isTrayIconWindow = [](uint32_t window) { return window == kIconWindow; };
    if (server) {
        connection.askWindowSize = [server](uint32_t window) -> std::optional<Shield::Size> {
            ++server->questions;
            const auto found = server->sizes.constFind(window);
            return found == server->sizes.constEnd() ? std::nullopt : std::optional(*found);
        };
        connection.elapsedMs = [server] { return server->nowMs; };
        connection.askDragSelectionOwner = [server] {
            ++server->ownerQuestions;
            return server->dragOwner;
        };
        connection.askInputFocus = [server] {
            ++server->focusQuestions;
            return server->focus;
        };
    }
    return Shield(connection);
}

// An event of `type` as read from the wire (32 bytes), `sent` when a client sent it.
struct Event
{
    explicit Event(uint8_t type, bool sent) { bytes.response_type = uint8_t(type | (sent ? kSent : 0)); }
    xcb_generic_event_t *get() { return reinterpret_cast<xcb_generic_event_t *>(&bytes); }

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

Event configure(bool sent, uint32_t window, uint16_t width = 400, uint16_t height = 320)
{
    Event made(XCB_CONFIGURE_NOTIFY, sent);
    auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(&made.bytes);
    configure->event = window;
    configure->window = window;
    configure->x = 120;
    configure->y = 80;
    configure->width = width;
    configure->height = height;
    return made;
}

const xcb_configure_notify_event_t &asConfigure(Event &event)
{
    return *reinterpret_cast<const xcb_configure_notify_event_t *>(event.get());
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

// An input event (key, button, motion, crossing) to `window`.
Event input(uint8_t type, bool sent, uint32_t window)
{
    Event made(type, sent);
    reinterpret_cast<xcb_key_press_event_t *>(&made.bytes)->event = window;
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

// An XEmbed message `message` to `window`, its first data word `embedder` (the embedded notice names
// the embedder there).
Event xembed(uint32_t window, uint32_t message, uint32_t embedder = 0)
{
    Event made = clientMessage(window, kXEmbed, /*time*/ 1234, message);
    made.bytes.data.data32[3] = embedder;
    return made;
}

// The server's news that it put `window` into `parent` (a tray docking an icon, a window manager
// framing a window, a tray that went handing its icons back to the root).
Event reparented(uint32_t window, uint32_t parent)
{
    Event made(XCB_REPARENT_NOTIFY, false);
    auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(&made.bytes);
    reparent->event = window;
    reparent->window = window;
    reparent->parent = parent;
    return made;
}

TEST(SyntheticEventShield, PassesOnlyWhatTheServerOrAProtocolOfTheProgramSent)
{
    struct Case
    {
        const char *what;
        Event event;
        bool kept;
    };
    Case cases[] = {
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
        // Client messages of no protocol of the program: Qt looks each one's name up and logs it.
        {"a client message of an unknown atom", clientMessage(kOwnWindow, kUnknownAtom, 0, 0), true},
        {"WM_PROTOCOLS of an unknown protocol", clientMessage(kOwnWindow, kWmProtocols, kUnknownAtom, 0),
         true},
        {"a tray opcode message to a window of the program", clientMessage(kOwnWindow, kTrayOpcode, 0, 0),
         true},
        {"a 16-bit WM_PROTOCOLS",
         [] {
             Event made = clientMessage(kOwnWindow, kWmProtocols, kWmDeleteWindow, 0);
             made.bytes.format = 16;
             return made;
         }(),
         true},
        // Input and XEmbed reach no window but the tray icon's (see the test below).
        {"sent KeyPress to the main window", input(XCB_KEY_PRESS, true, kOwnWindow), true},
        {"sent KeyRelease to the main window", input(XCB_KEY_RELEASE, true, kOwnWindow), true},
        {"sent ButtonPress to the main window", input(XCB_BUTTON_PRESS, true, kOwnWindow), true},
        {"sent MotionNotify to the main window", input(XCB_MOTION_NOTIFY, true, kOwnWindow), true},
        {"sent EnterNotify to the main window", input(XCB_ENTER_NOTIFY, true, kOwnWindow), true},
        {"an XEmbed message to the main window", clientMessage(kOwnWindow, kXEmbed, 0, 1), true},
        // Drag messages naming a window of the program as the other side: Qt makes none of them.
        {"an XdndEnter from a window of the program",
         clientMessage(kOwnWindow, kXdndEnter, kOwnWindow, 5u << 24), true},
        {"an XdndPosition from a window of the program",
         clientMessage(kOwnWindow, kXdndPosition, kOwnWindow, 0), true},
        {"an XdndStatus from a window of the program", clientMessage(kOwnWindow, kXdndStatus, kOwnWindow, 1),
         true},
        // Events of extensions (numbered from 64): the keyboard extension's, the generic events.
        {"sent keyboard extension event", Event(kXkbEvent, true), true},
        {"sent generic event", Event(XCB_GE_GENERIC, true), true},

        // What the server made passes, whatever it is about.
        {"DestroyNotify of the tray's owner", structure(XCB_DESTROY_NOTIFY, false, kTrayOwner, kTrayOwner),
         false},
        {"ConfigureNotify of the root", configure(false, kRoot), false},
        {"PropertyNotify of the root's work area", property(false, kRoot, kWorkArea), false},
        {"Expose", Event(XCB_EXPOSE, false), false},
        {"MappingNotify", Event(XCB_MAPPING_NOTIFY, false), false},
        {"KeyPress", input(XCB_KEY_PRESS, false, kOwnWindow), false},
        {"keyboard extension event", Event(kXkbEvent, false), false},

        // Protocols that send events: the selection owner, XEmbed, XDND, the tray, the window manager.
        {"a selection owner's SelectionNotify", Event(XCB_SELECTION_NOTIFY, true), false},
        {"an XdndEnter from another client that owns XdndSelection",
         clientMessage(kOwnWindow, kXdndEnter, kTrayOwner, 5u << 24), false},
        {"an XdndStatus from another client", clientMessage(kOwnWindow, kXdndStatus, kTrayOwner, 1), false},
        {"a tray opcode message to the tray", clientMessage(kTrayOwner, kTrayOpcode, 0, 0), false},
        {"WM_PROTOCOLS WM_DELETE_WINDOW", clientMessage(kOwnWindow, kWmProtocols, kWmDeleteWindow, 0), false},
        {"WM_PROTOCOLS _NET_WM_PING", clientMessage(kOwnWindow, kWmProtocols, kNetWmPing, 0), false},
        {"MANAGER of another selection", clientMessage(kRoot, kManager, 0, kSettingsSelection), false},
    };
    Server server;
    server.sizes.insert(kOwnWindow, {640, 480});
    Shield shield = makeShield(&server);
    for (Case &c : cases)
        EXPECT_EQ(shield.keeps(c.event.get()), c.kept) << c.what;
}

// One XEMBED_FOCUS_IN that any client sent to the tray icon's window made the gate deaf: Qt made the
// icon its focus window and handed it every key the user typed; keys sent to the icon reached the
// window that had the keyboard (a password sent so unlocked the gate). XEmbed passes only from the tray
// that docked the icon (the window the server put it into), and only its embedded notice, which has Qt
// show the icon; no sent key passes; sent pointer events pass to the docked icon, as a tray forwards
// its clicks.
TEST(SyntheticEventShield, OnlyTheTrayThatDockedTheIconSpeaksXEmbedAndNoSentEventGivesTheIconKeys)
{
    struct Step
    {
        const char *what;
        Event event;
        bool kept;
    };
    Step steps[] = {
        {"the embedded notice before the icon is docked", xembed(kIconWindow, kEmbeddedNotify, kTrayOwner),
         true},
        {"a sent click on the icon before it is docked", input(XCB_BUTTON_PRESS, true, kIconWindow), true},
        {"the window manager frames the main window", reparented(kOwnWindow, kOtherClient), false},
        {"the embedded notice to the main window, naming its frame",
         xembed(kOwnWindow, kEmbeddedNotify, kOtherClient), true},
        {"a sent click on the main window", input(XCB_BUTTON_PRESS, true, kOwnWindow), true},
        {"the tray docks the icon", reparented(kIconWindow, kTrayOwner), false},
        {"the tray's embedded notice", xembed(kIconWindow, kEmbeddedNotify, kTrayOwner), false},
        {"an embedded notice naming another window", xembed(kIconWindow, kEmbeddedNotify, kOtherClient),
         true},
        {"an embedded notice naming no window", xembed(kIconWindow, kEmbeddedNotify, 0), true},
        {"XEMBED_FOCUS_IN", xembed(kIconWindow, kFocusIn), true},
        {"XEMBED_FOCUS_IN naming the tray", xembed(kIconWindow, kFocusIn, kTrayOwner), true},
        {"XEMBED_FOCUS_OUT", xembed(kIconWindow, kFocusOut), true},
        {"XEMBED_WINDOW_ACTIVATE", xembed(kIconWindow, kWindowActivate), true},
        {"XEMBED_REQUEST_FOCUS", xembed(kIconWindow, kRequestFocus), true},
        {"XEMBED_MODALITY_ON", xembed(kIconWindow, kModalityOn), true},
        {"a 16-bit embedded notice",
         [] {
             Event made = xembed(kIconWindow, kEmbeddedNotify, kTrayOwner);
             made.bytes.format = 16;
             return made;
         }(),
         true},
        {"sent KeyPress to the icon", input(XCB_KEY_PRESS, true, kIconWindow), true},
        {"sent KeyRelease to the icon", input(XCB_KEY_RELEASE, true, kIconWindow), true},
        {"sent KeyPress to the main window", input(XCB_KEY_PRESS, true, kOwnWindow), true},
        {"the tray's forwarded ButtonPress", input(XCB_BUTTON_PRESS, true, kIconWindow), false},
        {"the tray's forwarded ButtonRelease", input(XCB_BUTTON_RELEASE, true, kIconWindow), false},
        {"the tray's forwarded MotionNotify", input(XCB_MOTION_NOTIFY, true, kIconWindow), false},
        {"the tray's forwarded EnterNotify", input(XCB_ENTER_NOTIFY, true, kIconWindow), false},
        {"the tray's forwarded LeaveNotify", input(XCB_LEAVE_NOTIFY, true, kIconWindow), false},
        {"a key the user pressed", input(XCB_KEY_PRESS, false, kIconWindow), false},
        // The tray went: the server hands the icon back to the root.
        {"the icon back at the root", reparented(kIconWindow, kRoot), false},
        {"an embedded notice naming the root", xembed(kIconWindow, kEmbeddedNotify, kRoot), true},
        {"a sent click on the icon back at the root", input(XCB_BUTTON_PRESS, true, kIconWindow), true},
        {"a new tray docks it", reparented(kIconWindow, kOtherClient), false},
        {"the new tray's embedded notice", xembed(kIconWindow, kEmbeddedNotify, kOtherClient), false},
        {"the old tray's embedded notice", xembed(kIconWindow, kEmbeddedNotify, kTrayOwner), true},
        {"the icon put into a window of the program", reparented(kIconWindow, kOwnWindow), false},
        {"an embedded notice naming that window", xembed(kIconWindow, kEmbeddedNotify, kOwnWindow), true},
        {"docked again", reparented(kIconWindow, kTrayOwner), false},
        {"the icon's window destroyed", structure(XCB_DESTROY_NOTIFY, false, kIconWindow, kIconWindow),
         false},
        {"a sent click on the destroyed icon's window", input(XCB_BUTTON_PRESS, true, kIconWindow), true},
    };
    Server server;
    Shield shield = makeShield(&server);
    for (Step &step : steps)
        EXPECT_EQ(shield.keeps(step.event.get()), step.kept) << step.what;
}

// A made-up ConfigureNotify claiming a huge size had Qt size the window's image to it: the window
// manager's passes with the size the window has, learnt from the server, and tells only its place.
TEST(SyntheticEventShield, TheWindowManagersConfigureNotifyTellsThePlaceAndTheWindowsOwnSize)
{
    Server server;
    server.sizes.insert(kOwnWindow, {640, 480});
    Shield shield = makeShield(&server);

    Event huge = configure(true, kOwnWindow, 32000, 32000);
    ASSERT_FALSE(shield.keeps(huge.get()));
    EXPECT_EQ(asConfigure(huge).x, 120);
    EXPECT_EQ(asConfigure(huge).y, 80);
    EXPECT_EQ(asConfigure(huge).width, 640) << "the size the server has";
    EXPECT_EQ(asConfigure(huge).height, 480);
    EXPECT_EQ(server.questions, 1);

    // The server's own ConfigureNotify tells the new size: no question is asked for it.
    Event resized = configure(false, kOwnWindow, 800, 600);
    ASSERT_FALSE(shield.keeps(resized.get()));
    EXPECT_EQ(asConfigure(resized).width, 800) << "what the server made is not changed";
    for (int i = 0; i < 1000; ++i) {
        // At the pace of a window manager that follows a moving window.
        server.nowMs += Shield::kFrequent.intervalMs;
        Event again = configure(true, kOwnWindow, 32000, 32000);
        ASSERT_FALSE(shield.keeps(again.get()));
        ASSERT_EQ(asConfigure(again).width, 800);
        ASSERT_EQ(asConfigure(again).height, 600);
    }
    EXPECT_EQ(server.questions, 1);

    // Once the server says the window was destroyed, its size is asked again.
    Event destroyed = structure(XCB_DESTROY_NOTIFY, false, kOwnWindow, kOwnWindow);
    ASSERT_FALSE(shield.keeps(destroyed.get()));
    server.sizes.remove(kOwnWindow);
    Event afterwards = configure(true, kOwnWindow, 32000, 32000);
    EXPECT_TRUE(shield.keeps(afterwards.get())) << "no size for a window that is not there";
    EXPECT_EQ(server.questions, 2);
}

// Windows of the program that the server does not know (made-up ids in its range) cost a bounded
// number of questions, however many events name them.
TEST(SyntheticEventShield, SizeQuestionsForUnknownWindowsArePaced)
{
    Server server;
    Shield shield = makeShield(&server);
    for (uint32_t i = 0; i < 10000; ++i) {
        Event made = configure(true, kOwnBase | (0x1000 + i), 32000, 32000);
        ASSERT_TRUE(shield.keeps(made.get()));
    }
    EXPECT_EQ(server.questions, Shield::kSizeQuestionBurst);
    server.nowMs += 10 * Shield::kSizeQuestionIntervalMs;
    for (uint32_t i = 0; i < 10000; ++i) {
        Event made = configure(true, kOwnBase | (0x9000 + i), 32000, 32000);
        ASSERT_TRUE(shield.keeps(made.get()));
    }
    EXPECT_EQ(server.questions, 2 * Shield::kSizeQuestionBurst);

    // A window that stands is still answered once the pause has passed.
    server.sizes.insert(kOwnWindow, {300, 200});
    server.nowMs += Shield::kSizeQuestionIntervalMs;
    Event real = configure(true, kOwnWindow, 32000, 32000);
    ASSERT_FALSE(shield.keeps(real.get()));
    EXPECT_EQ(asConfigure(real).width, 300);
}

// Another client sends, as fast as the server takes them, events of a kind that passes: 100,000 pings
// held the lock off more than a second, a 20-second flood of them 40 seconds and grew the program by
// 200 MiB; 100,000 drag positions or entries from a window of no drag held it 8 and 16 seconds. Each
// kind passes its burst, then one an interval, and a flood of one kind leaves the others their own.
TEST(SyntheticEventShield, WhatPassesKeepsAPaceEachKindItsOwn)
{
    using Pace = Shield::Pace;
    struct Case
    {
        const char *what;
        std::function<Event()> make;
        Pace pace;
        // What comes first: a drag's positions follow its entry; the tray icon's input, its docking.
        std::function<Event()> before = nullptr;
    };
    const auto entry = [] { return clientMessage(kOwnWindow, kXdndEnter, kTrayOwner, 5u << 24); };
    const auto docked = [] { return reparented(kIconWindow, kTrayOwner); };
    const std::string_view entryCase = "an XdndEnter from the owner of XdndSelection";
    const Case cases[] = {
        {"WM_PROTOCOLS _NET_WM_PING", [] { return clientMessage(kOwnWindow, kWmProtocols, kNetWmPing, 0); },
         Shield::kSeldom},
        {"WM_PROTOCOLS WM_TAKE_FOCUS",
         [] { return clientMessage(kOwnWindow, kWmProtocols, kWmTakeFocus, 0); }, Shield::kSeldom},
        {"WM_PROTOCOLS _NET_WM_SYNC_REQUEST",
         [] { return clientMessage(kOwnWindow, kWmProtocols, kNetWmSyncRequest, 0); }, Shield::kFrequent},
        {"the tray's embedded notice to the icon it docked",
         [] { return xembed(kIconWindow, kEmbeddedNotify, kTrayOwner); }, Shield::kSeldom, docked},
        {"sent ButtonPress to the docked tray icon's window",
         [] { return input(XCB_BUTTON_PRESS, true, kIconWindow); }, Shield::kFrequent, docked},
        {entryCase.data(), entry, Shield::kSeldom},
        {"an XdndPosition of the drag that entered",
         [] { return clientMessage(kOwnWindow, kXdndPosition, kTrayOwner, 0); }, Shield::kFrequent, entry},
        {"MANAGER of another selection", [] { return clientMessage(kRoot, kManager, 0, kSettingsSelection); },
         Shield::kSeldom},
        {"a selection owner's SelectionNotify", [] { return Event(XCB_SELECTION_NOTIFY, true); },
         Shield::kFrequent},
        {"the window manager's ConfigureNotify", [] { return configure(true, kOwnWindow); },
         Shield::kFrequent},
    };
    // How many of `count` events of `c` pass.
    const auto passing = [](Shield &shield, const Case &c, int count) {
        if (c.before) {
            Event first = c.before();
            shield.keeps(first.get());
        }
        int passed = 0;
        for (int i = 0; i < count; ++i) {
            Event made = c.make();
            passed += shield.keeps(made.get()) ? 0 : 1;
        }
        return passed;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Server server;
        server.sizes.insert(kOwnWindow, {640, 480});
        Shield shield = makeShield(&server);
        ASSERT_GT(c.pace.burst, 0);
        EXPECT_EQ(passing(shield, c, 100000), c.pace.burst);
        // Three intervals later, three more; the pause does not let a burst build up beyond its size.
        server.nowMs += 3 * c.pace.intervalMs;
        EXPECT_EQ(passing(shield, c, 1000), 3);
        server.nowMs += 1000 * c.pace.intervalMs;
        EXPECT_EQ(passing(shield, c, 1000), c.pace.burst);

        // A flood of this kind leaves every other kind its whole burst, and what the server made passes.
        for (const Case &other : cases) {
            if (&other == &c)
                continue;
            // The entry that came before this kind's flood used one of the entries' burst.
            const bool enteredBefore = c.before && other.what == entryCase &&
                                       c.before().bytes.response_type == (XCB_CLIENT_MESSAGE | kSent) &&
                                       c.before().bytes.type == kXdndEnter;
            EXPECT_EQ(passing(shield, other, 1000), other.pace.burst - (enteredBefore ? 1 : 0))
                << "after a flood of " << c.what;
        }
        Event serverMade = input(XCB_BUTTON_PRESS, false, kOwnWindow);
        EXPECT_FALSE(shield.keeps(serverMade.get()));
    }
}

// Qt hands the keyboard to its modal window at each WM_TAKE_FOCUS: one that another client sent while
// the user typed in another program gave the next keys and Return to a standing question (which removed
// a group with its notes). A window manager sends it as it gives a window of the program the keyboard,
// so it passes exactly while the server says a window of the program has it.
TEST(SyntheticEventShield, WmTakeFocusPassesOnlyWhileAWindowOfTheProgramHasTheKeyboard)
{
    constexpr uint32_t kPointerRoot = XCB_INPUT_FOCUS_POINTER_ROOT;
    struct Case
    {
        const char *holder;
        uint32_t focus;
        bool kept;
    };
    const Case cases[] = {
        {"another client's window", kOtherClient, true},
        {"the tray's window", kTrayOwner, true},
        {"no window", XCB_WINDOW_NONE, true},
        {"the pointer's root", kPointerRoot, true},
        {"the root", kRoot, true},
        {"the main window", kOwnWindow, false},
        {"the tray icon's window", kIconWindow, false},
        {"another window of the program", kOwnBase | 0x1234, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holder);
        Server server;
        server.focus = c.focus;
        Shield shield = makeShield(&server);
        Event takeFocus = clientMessage(kOwnWindow, kWmProtocols, kWmTakeFocus, /*time*/ 4321);
        EXPECT_EQ(shield.keeps(takeFocus.get()), c.kept);
        EXPECT_EQ(server.focusQuestions, 1);
        // The other protocols are not asked about.
        Event ping = clientMessage(kOwnWindow, kWmProtocols, kNetWmPing, 0);
        EXPECT_FALSE(shield.keeps(ping.get()));
        EXPECT_EQ(server.focusQuestions, 1);
    }

    // Without a server to ask, none passes.
    Shield unasked = makeShield();
    Event takeFocus = clientMessage(kOwnWindow, kWmProtocols, kWmTakeFocus, 4321);
    EXPECT_TRUE(unasked.keeps(takeFocus.get()));

    // A flood costs questions at the protocol's pace only, and leaves the window manager its own once
    // the program has the keyboard again.
    Server server;
    server.focus = kOtherClient;
    Shield shield = makeShield(&server);
    for (int i = 0; i < 100000; ++i) {
        Event flood = clientMessage(kOwnWindow, kWmProtocols, kWmTakeFocus, 4321);
        ASSERT_TRUE(shield.keeps(flood.get()));
    }
    EXPECT_EQ(server.focusQuestions, Shield::kSeldom.burst);
    server.nowMs += Shield::kSeldom.intervalMs;
    server.focus = kOwnWindow;
    Event windowManagers = clientMessage(kOwnWindow, kWmProtocols, kWmTakeFocus, 4321);
    EXPECT_FALSE(shield.keeps(windowManagers.get()));
}

// Qt gathers, at each drag position it takes, every position waiting in its queue, walking the queue
// from its head for each: one made-up position in front of 100,000 more held the lock off 8 seconds. A
// drag enters only from the owner of XdndSelection, as the protocol has it, and goes on only from that
// source until it leaves or drops.
TEST(SyntheticEventShield, ADragGoesOnOnlyFromTheSourceThatOwnsTheSelectionAndEntered)
{
    struct Step
    {
        const char *what;
        Event event;
        bool kept;
    };
    Step steps[] = {
        {"a position before any entry", clientMessage(kOwnWindow, kXdndPosition, kTrayOwner, 0), true},
        {"a drop before any entry", clientMessage(kOwnWindow, kXdndDrop, kTrayOwner, 0), true},
        {"an entry from a window that does not own XdndSelection",
         clientMessage(kOwnWindow, kXdndEnter, kOtherClient, 5u << 24), true},
        {"a position of that window", clientMessage(kOwnWindow, kXdndPosition, kOtherClient, 0), true},
        {"an entry from the owner", clientMessage(kOwnWindow, kXdndEnter, kTrayOwner, 5u << 24), false},
        {"a position of another window", clientMessage(kOwnWindow, kXdndPosition, kOtherClient, 0), true},
        {"a leave of another window", clientMessage(kOwnWindow, kXdndLeave, kOtherClient, 0), true},
        {"a position of the owner", clientMessage(kOwnWindow, kXdndPosition, kTrayOwner, 0), false},
        {"a position of the owner to another window of the program",
         clientMessage(kIconWindow, kXdndPosition, kTrayOwner, 0), false},
        {"the owner's drop", clientMessage(kOwnWindow, kXdndDrop, kTrayOwner, 0), false},
        {"a position after the drop", clientMessage(kOwnWindow, kXdndPosition, kTrayOwner, 0), true},
        {"a leave after the drop", clientMessage(kOwnWindow, kXdndLeave, kTrayOwner, 0), true},
        {"the owner's next entry", clientMessage(kOwnWindow, kXdndEnter, kTrayOwner, 5u << 24), false},
        {"its leave", clientMessage(kOwnWindow, kXdndLeave, kTrayOwner, 0), false},
        {"a drop after the leave", clientMessage(kOwnWindow, kXdndDrop, kTrayOwner, 0), true},
    };
    Server server;
    Shield shield = makeShield(&server);
    for (Step &step : steps)
        EXPECT_EQ(shield.keeps(step.event.get()), step.kept) << step.what;
    EXPECT_EQ(server.ownerQuestions, 3) << "one question for each entry";

    // Without a server to ask, no drag enters.
    Shield unasked = makeShield();
    Event entered = clientMessage(kOwnWindow, kXdndEnter, kTrayOwner, 5u << 24);
    EXPECT_TRUE(unasked.keeps(entered.get()));
}

TEST(SyntheticEventShield, AsAFilterItJudgesOnlyXcbEvents)
{
    Shield shield = makeShield();
    Event destroyed = structure(XCB_DESTROY_NOTIFY, true, kTrayOwner, kTrayOwner);
    void *message = destroyed.get();
    qintptr result = 0;
    EXPECT_TRUE(shield.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), message, &result));
    EXPECT_FALSE(shield.nativeEventFilter(QByteArrayLiteral("windows_generic_MSG"), message, &result));
    EXPECT_FALSE(shield.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), nullptr, &result));
}

// A client of the test's own display with one mapped window, its connection closed when it goes.
class DisplayClient
{
public:
    explicit DisplayClient(const QString &display)
    {
        QString error;
        m_connection = apptest::connectToDisplay(display, &error);
        if (!m_connection)
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, m_window);
        sync();
    }
    ~DisplayClient()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    DisplayClient(const DisplayClient &) = delete;
    DisplayClient &operator=(const DisplayClient &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    uint32_t window() const { return m_window; }

    // Gives `window` the keyboard, as a window manager does.
    void focus(uint32_t window)
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync();
    }
    // Returns once the server has done everything asked of it so far.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // The next client message the server delivers to this client, the events before it given to
    // `shield`; null when none comes within the limit.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> nextClientMessage(Shield &shield)
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(m_connection),
                                                                             &std::free);
            if (!event) {
                pollfd readable{xcb_get_file_descriptor(m_connection), POLLIN, 0};
                ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
                continue;
            }
            if ((event->response_type & ~kSent) == XCB_CLIENT_MESSAGE)
                return event;
            shield.keeps(event.get());
        }
        return {nullptr, &std::free};
    }

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_window = 0;
};

// The same on a real X server: the program's connection reads the WM_TAKE_FOCUS another client sent to
// its window, and the shield asks that server who has the keyboard.
TEST(SyntheticEventShield, OnARealServerASentWmTakeFocusPassesOnlyWhileTheProgramHasTheKeyboard)
{
    apptest::VirtualDisplay display;
    if (const QString reason = display.start(QSize(640, 480)); !reason.isEmpty())
        GTEST_SKIP() << "no X server of the test's own: " << reason.toStdString();
    DisplayClient program(display.display());
    DisplayClient other(display.display());
    ASSERT_TRUE(program.connection() && other.connection()) << "the display took no client";
    apptest::SyntheticEventSender sender;
    ASSERT_EQ(sender.connectTo(display.display()).toStdString(), "");
    Shield shield(platform::shieldedConnection(program.connection(), 0));
    const uint32_t takeFocus = sender.atom("WM_TAKE_FOCUS");
    ASSERT_NE(takeFocus, 0u);

    struct Case
    {
        const char *holder;
        uint32_t focus;
        bool kept;
    };
    const Case cases[] = {
        {"another client's window", other.window(), true},
        {"the pointer's root", XCB_INPUT_FOCUS_POINTER_ROOT, true},
        {"the program's window", program.window(), false},
        {"another client's window again", other.window(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holder);
        other.focus(c.focus);
        sender.sendClientMessage(program.window(), "WM_PROTOCOLS", {takeFocus, XCB_CURRENT_TIME, 0, 0, 0}, 1);
        sender.sync();
        const auto message = program.nextClientMessage(shield);
        ASSERT_TRUE(message) << "the sent message never came";
        ASSERT_TRUE(message->response_type & kSent);
        EXPECT_EQ(shield.keeps(message.get()), c.kept);
    }
}

} // namespace
