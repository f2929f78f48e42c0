/*
 * Implements global hot keys on X11 through XCB. grab turns a Qt key combination into a key
 * symbol, finds every keycode giving it, and grabs each on every root window, once per state of
 * Caps Lock and Num Lock. The native event filter installed by the constructor sees key events: a
 * matching press marks its keycode held. A release is decided one event-loop turn later, after
 * asking the server whether the key is still down, so that auto-repeat acts once. m_grabs, m_held,
 * m_pendingReleases and m_lastReleases carry the state between these steps.
 */
#include "platform/hotkeys/XcbHotKeyGrabber.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QSet>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace platform {

namespace {

// Key symbols of X11 (X11/keysymdef.h).
constexpr uint32_t kXKSuperL = 0xffeb;
constexpr uint32_t kXKSuperR = 0xffec;
constexpr uint32_t kXKAltL = 0xffe9;
constexpr uint32_t kXKAltR = 0xffea;
constexpr uint32_t kXKNumLock = 0xff7f;
constexpr uint32_t kXKF1 = 0xffbe;
constexpr uint32_t kXKKP0 = 0xffb0;

struct KeysymRow
{
    Qt::Key key;
    uint32_t keysym;
};

// Keys outside Latin-1 (whose symbols are their lower-case characters).
constexpr KeysymRow kSpecialKeys[] = {
    {Qt::Key_Escape, 0xff1b},    {Qt::Key_Tab, 0xff09},    {Qt::Key_Backtab, 0xff09},
    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Insert, 0xff63},    {Qt::Key_Delete, 0xffff}, {Qt::Key_Pause, 0xff13},
    {Qt::Key_Print, 0xff61},     {Qt::Key_Home, 0xff50},   {Qt::Key_End, 0xff57},
    {Qt::Key_Left, 0xff51},      {Qt::Key_Up, 0xff52},     {Qt::Key_Right, 0xff53},
    {Qt::Key_Down, 0xff54},      {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56},
    {Qt::Key_Help, 0xff6a},      {Qt::Key_Menu, 0xff67},   {Qt::Key_Clear, 0xff0b},
};

// Keys of the keypad other than its digits.
constexpr KeysymRow kKeypadKeys[] = {
    {Qt::Key_Asterisk, 0xffaa}, {Qt::Key_Plus, 0xffab},  {Qt::Key_Comma, 0xffac}, {Qt::Key_Minus, 0xffad},
    {Qt::Key_Period, 0xffae},   {Qt::Key_Slash, 0xffaf}, {Qt::Key_Equal, 0xffbd}, {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Return, 0xff8d},   {Qt::Key_Clear, 0xff9d},
};

// Owns replies and errors that XCB allocates and the caller must release with free.
template<typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// The modifier bits that hold Super, Alt and Num Lock on this keyboard.
struct ModifierMasks
{
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t numLock = XCB_MOD_MASK_2;
};

// Reads the server's modifier mapping and looks at the first four symbols of each keycode bound to
// each of the eight modifier bits. From these it learns which bits carry Super, Alt and Num Lock.
// A symbol found on several bits sets all of them. A modifier never found keeps its default (Mod4,
// Mod1, Mod2), and all three keep theirs when the request fails.
ModifierMasks modifierMasks(xcb_connection_t *connection, xcb_key_symbols_t *symbols)
{
    ModifierMasks masks;
    const XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr),
        &std::free);
    if (!mapping)
        return masks;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    // The keycode list is eight rows of perModifier entries, row `modifier` holding the keys of
    // bit 1 << modifier. For example, with two per modifier, Mod1 (row 3) uses indices 6 and 7.
    const int perModifier = mapping->keycodes_per_modifier;
    bool superFound = false, altFound = false, numLockFound = false;
    ModifierMasks found{0, 0, 0};
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            // Zero marks an unused slot in a row.
            if (keycode == 0)
                continue;
            for (int column = 0; column < 4; ++column) {
                const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, column);
                const uint16_t bit = uint16_t(1u << modifier);
                if (keysym == kXKSuperL || keysym == kXKSuperR) {
                    found.super |= bit;
                    superFound = true;
                } else if (keysym == kXKAltL || keysym == kXKAltR) {
                    found.alt |= bit;
                    altFound = true;
                } else if (keysym == kXKNumLock) {
                    found.numLock |= bit;
                    numLockFound = true;
                }
            }
        }
    }
    if (superFound)
        masks.super = found.super;
    if (altFound)
        masks.alt = found.alt;
    if (numLockFound)
        masks.numLock = found.numLock;
    return masks;
}

// Only Shift, Control, Alt and Meta are translated; Keypad and other flags are dropped. Alt and
// Super use the bits found on this keyboard.
uint16_t modifierBits(Qt::KeyboardModifiers modifiers, const ModifierMasks &masks)
{
    uint16_t bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        bits |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        bits |= masks.alt;
    // Qt calls the Super key Meta on X11.
    if (modifiers & Qt::MetaModifier)
        bits |= masks.super;
    return bits;
}

// The eight core modifier bits. A key event's state also carries mouse-button bits, which masking
// with this removes before comparing.
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                   XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                   XCB_MOD_MASK_5;

// Portable text such as "Ctrl+Alt+K" keeps log lines and error messages free of the user's
// language.
QString describe(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::PortableText);
}

} // namespace

XcbHotKeyGrabber::XcbHotKeyGrabber(xcb_connection_t *connection, QObject *parent)
    : HotKeyGrabber(parent)
    , m_connection(connection)
{
    // From here on every native event of the application passes through nativeEventFilter.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbHotKeyGrabber::~XcbHotKeyGrabber()
{
    // Guarded because the grabber may be destroyed after the application object.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // The keys are copied first because ungrab erases from m_grabs during the loop.
    const QList<int> ids = m_grabs.keys();
    for (int id : ids)
        ungrab(id);
    xcb_flush(m_connection);
}

uint32_t XcbHotKeyGrabber::keysymForKey(Qt::Key key, bool keypad)
{
    // With the Keypad modifier, digits and the keypad table are tried first; any other key falls
    // back to the ordinary lookup. For example, keypad 7 gives the KP0 symbol plus 7.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return kXKKP0 + uint32_t(key - Qt::Key_0);
        for (const KeysymRow &row : kKeypadKeys) {
            if (row.key == key)
                return row.keysym;
        }
    }
    // F1 to F35 have consecutive symbols, so F5 is the F1 symbol plus 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return kXKF1 + uint32_t(key - Qt::Key_F1);
    for (const KeysymRow &row : kSpecialKeys) {
        if (row.key == key)
            return row.keysym;
    }
    // Latin-1: the symbol is the character, letters in lower case.
    if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis && key != Qt::Key_Delete)
        return QChar(char16_t(key)).toLower().unicode();
    // Zero means no symbol, which grab reports as NoSuchKey.
    return 0;
}

QList<uint32_t> XcbHotKeyGrabber::rootWindows() const
{
    QList<uint32_t> roots;
    // One root window per screen; grabbing on all of them makes the key act on every screen.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
        roots.append(it.data->root);
    return roots;
}

// Lists every combination of the lock bits that grab and ungrab must cover, starting with none.
// With ignoredLocks = Lock | Mod2, Lock gives {0, Lock}, then Mod2 doubles that to {0, Lock, Mod2,
// Lock | Mod2}. The bits other than Caps Lock are added as one group, not bit by bit.
QList<uint16_t> XcbHotKeyGrabber::lockVariants(uint16_t ignoredLocks) const
{
    QList<uint16_t> variants = {0};
    for (uint16_t lock : {uint16_t(XCB_MOD_MASK_LOCK), uint16_t(ignoredLocks & ~XCB_MOD_MASK_LOCK)}) {
        if (lock == 0)
            continue;
        for (qsizetype i = 0, count = variants.size(); i < count; ++i) {
            if (!variants.contains(uint16_t(variants[i] | lock)))
                variants.append(uint16_t(variants[i] | lock));
        }
    }
    return variants;
}

bool XcbHotKeyGrabber::grab(int id, QKeyCombination combination, Error *error)
{
    // Dropped first so that a failure at any later step leaves `id` holding nothing.
    ungrab(id);
    // Every failure goes through here: one warning line, *error set, and false returned.
    const auto fail = [&](int code, const QString &why) {
        const Error failure(QString::fromLatin1(kHotKeyErrorDomain), code,
                            QStringLiteral("%1: %2").arg(describe(combination), why));
        VLOG_WARN(QStringLiteral("Hot keys: %1").arg(failure.description()));
        setError(error, failure);
        return false;
    };
    const uint32_t keysym =
        keysymForKey(combination.key(), combination.keyboardModifiers().testFlag(Qt::KeypadModifier));
    if (keysym == 0)
        return fail(HotKeyErrorCode::NoSuchKey, QStringLiteral("no X11 key symbol for this key"));

    const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(m_connection), &xcb_key_symbols_free);
    if (!symbols)
        return fail(HotKeyErrorCode::NoSuchKey, QStringLiteral("the keyboard mapping cannot be read"));
    Grab grab;
    // The list ends with XCB_NO_SYMBOL and is released with free. Several keycodes can give the
    // same symbol; each is kept once and grabbed.
    if (xcb_keycode_t *keycodes = xcb_key_symbols_get_keycode(symbols.get(), keysym)) {
        for (xcb_keycode_t *keycode = keycodes; *keycode != XCB_NO_SYMBOL; ++keycode) {
            if (!grab.keycodes.contains(*keycode))
                grab.keycodes.append(*keycode);
        }
        std::free(keycodes);
    }
    if (grab.keycodes.isEmpty())
        return fail(HotKeyErrorCode::NoSuchKey, QStringLiteral("no key of this keyboard gives it"));
    const ModifierMasks masks = modifierMasks(m_connection, symbols.get());
    grab.modifiers = modifierBits(combination.keyboardModifiers(), masks);
    // Listing Caps Lock and Num Lock here makes grabKeys grab under each of their states and
    // handlePress ignore them when matching.
    grab.ignoredLocks = uint16_t(XCB_MOD_MASK_LOCK | masks.numLock);

    QList<uint8_t> failures;
    grabKeys(grab, &failures);
    // An error on any request counts as Taken, and the grabs made so far under this combination
    // are released again.
    if (!failures.isEmpty()) {
        ungrabKeys(grab, id);
        xcb_flush(m_connection);
        return fail(HotKeyErrorCode::Taken, QStringLiteral("another program holds it"));
    }
    xcb_flush(m_connection);
    // Recorded only on success; ungrabKeys reads m_grabs to find other ids that share a key.
    m_grabs.insert(id, grab);
    return true;
}

void XcbHotKeyGrabber::grabKeys(const Grab &grab, QList<uint8_t> *failures)
{
    // All requests are sent before any is checked, so their errors are awaited together rather
    // than one after another. For example, one screen, two keycodes and four lock variants make
    // eight requests.
    QList<xcb_void_cookie_t> cookies;
    const QList<uint16_t> variants = lockVariants(grab.ignoredLocks);
    for (const uint32_t root : rootWindows()) {
        for (const uint8_t keycode : grab.keycodes) {
            for (const uint16_t variant : variants) {
                // Events go to the root window, never to one of ours (owner_events false): a hot key
                // does not also type into the focused field.
                cookies.append(xcb_grab_key_checked(m_connection, 0, root, uint16_t(grab.modifiers | variant),
                                                    keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        }
    }
    for (const xcb_void_cookie_t cookie : cookies) {
        if (const XcbReply<xcb_generic_error_t> failure(xcb_request_check(m_connection, cookie), &std::free);
            failure)
            failures->append(failure->error_code);
    }
}

void XcbHotKeyGrabber::ungrab(int id)
{
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.cend())
        return;
    // Copied before erasing, since the entry's value goes with it. Erasing first also keeps this
    // id out of ungrabKeys' sharing check.
    const Grab grab = it.value();
    m_grabs.erase(it);
    ungrabKeys(grab, id);
    xcb_flush(m_connection);
}

// X11 holds one grab per client, key and modifier set. A keycode still used by another id with the
// same modifiers must therefore stay grabbed, or that id would lose it too. `exceptId` keeps the
// grab being dropped from counting as that other user.
void XcbHotKeyGrabber::ungrabKeys(const Grab &grab, int exceptId)
{
    const QList<uint16_t> variants = lockVariants(grab.ignoredLocks);
    for (const uint8_t keycode : grab.keycodes) {
        bool shared = false;
        for (auto other = m_grabs.cbegin(); other != m_grabs.cend(); ++other) {
            if (other.key() != exceptId && other->modifiers == grab.modifiers &&
                other->keycodes.contains(keycode))
                shared = true;
        }
        if (shared)
            continue;
        for (const uint32_t root : rootWindows()) {
            for (const uint16_t variant : variants)
                xcb_ungrab_key(m_connection, keycode, root, uint16_t(grab.modifiers | variant));
        }
    }
}

bool XcbHotKeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Returning false passes the event on to Qt; with no grabs there is nothing to look at.
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client. Clearing it lets them match the same cases.
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS: {
        const auto *press = static_cast<const xcb_key_press_event_t *>(message);
        // Returning true consumes the event, so Qt does not also deliver the key to a window.
        return handlePress(press->detail, press->state, press->time);
    }
    case XCB_KEY_RELEASE: {
        const auto *release = static_cast<const xcb_key_release_event_t *>(message);
        return handleRelease(release->detail, release->time);
    }
    default:
        return false;
    }
}

// A matching press only marks its keycode held under the matching id; activation waits for the
// release. A press that matches nothing returns false and goes on to Qt.
bool XcbHotKeyGrabber::handlePress(uint8_t keycode, uint16_t state, uint32_t time)
{
    if (m_held.contains(keycode)) {
        // Auto-repeat: either a press alone, or the press of a release/press pair.
        m_pendingReleases.remove(keycode);
        return true;
    }
    const auto lastRelease = m_lastReleases.constFind(keycode);
    if (lastRelease != m_lastReleases.cend() && lastRelease.value() == time) {
        // The press of a release/press pair whose release was taken for the real one (the key was
        // up by then): the key already acted.
        return true;
    }
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        // Only the eight modifier bits count, less this grab's locks, and they must equal the
        // grab's modifiers exactly: Ctrl+Shift+K does not act for a grab of Ctrl+K.
        const uint16_t modifiers = state & kModifierBits & ~it->ignoredLocks;
        if (it->modifiers == modifiers && it->keycodes.contains(keycode)) {
            m_held.insert(keycode, it.key());
            return true;
        }
    }
    return false;
}

// Only releases of held keys are handled; all others go on to Qt.
bool XcbHotKeyGrabber::handleRelease(uint8_t keycode, uint32_t time)
{
    if (!m_held.contains(keycode))
        return false;
    // Without detectable auto-repeat, a held key sends a release and a press of the same time: the
    // decision waits until the events read with this one have been seen.
    m_pendingReleases.insert(keycode, time);
    m_lastReleases.insert(keycode, time);
    // Queued so that it runs after the events read with this one, such as a repeat press of the
    // same time, have gone through handlePress.
    QMetaObject::invokeMethod(
        this, [this, keycode, time] { decideRelease(keycode, time); }, Qt::QueuedConnection);
    return true;
}

void XcbHotKeyGrabber::decideRelease(uint8_t keycode, uint32_t time)
{
    const auto pending = m_pendingReleases.constFind(keycode);
    // Nothing is done when a repeat press removed the entry or a newer release replaced it.
    if (pending == m_pendingReleases.cend() || pending.value() != time)
        return;
    m_pendingReleases.erase(pending);
    // A key still down is held: its repeat's press is on the way.
    if (isKeyDown(keycode))
        return;
    // take also clears the held mark, so the next press starts over.
    const int id = m_held.take(keycode);
    // The id may have been ungrabbed while its key was held.
    if (m_grabs.contains(id))
        Q_EMIT activated(id);
}

// Asks the server, in a round trip, for the 256-bit map of keys now down, one bit per keycode. For
// example, keycode 38 is bit 6 of byte 4. A failed request counts as up.
bool XcbHotKeyGrabber::isKeyDown(uint8_t keycode) const
{
    const XcbReply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr), &std::free);
    return keymap && (keymap->keys[keycode / 8] & (1u << (keycode % 8)));
}

} // namespace platform
