#pragma once

// A client of an X display that sends made-up events (SendEvent) to other clients' windows, as any
// client of the display may, as many as it likes: structure events of a window that still stands,
// property changes that never happened, sizes a window does not have, messages of no protocol, drags
// that are not, keys no one pressed and keyboard changes of an extension.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

struct xcb_connection_t;

namespace apptest {

class SyntheticEventSender
{
public:
    SyntheticEventSender() = default;
    SyntheticEventSender(const SyntheticEventSender &) = delete;
    SyntheticEventSender &operator=(const SyntheticEventSender &) = delete;
    ~SyntheticEventSender();

    // Empty on success, otherwise why the display could not be reached.
    QString connectTo(const QString &display);
    uint32_t root() const { return m_root; }
    // The atom of `name` on the display (0 when it cannot be had).
    uint32_t atom(const QByteArray &name) const;

    // Sends `count` DestroyNotify events naming `window` to the structure listeners of `to` (the
    // window itself, or its parent, the root) and to the root's substructure listeners.
    void sendDestroyNotify(uint32_t window, uint32_t to, int count);
    // Sends `count` PropertyNotify events of the root's property `atomName` to the root's listeners.
    void sendRootPropertyNotify(const QByteArray &atomName, int count);
    // Sends `count` ConfigureNotify events to `window`'s own client claiming it is `width` x `height`,
    // as the window manager tells a window where it stands.
    void sendConfigureNotify(uint32_t window, uint16_t width, uint16_t height, int count);
    // Sends `count` client messages of type `typeName` (32-bit words `data`) to `window`'s own client.
    void sendClientMessage(uint32_t window, const QByteArray &typeName, const std::array<uint32_t, 5> &data,
                           int count);
    // Sends `count` presses and releases of the key `keycode` to `window`'s own client.
    void sendKeyPresses(uint32_t window, uint8_t keycode, int count);
    // Sends a press and a release of the left button at `x`, `y` of `window` to its own client, as a
    // tray forwards a click to the icon it docked.
    void sendClick(uint32_t window, int16_t x, int16_t y);
    // Sends `count` MapNotify events of the keyboard extension (the core keyboard's keymap changed) to
    // `window`'s own client. Empty on success, otherwise why not.
    QString sendKeyboardMapNotify(uint32_t window, int count);
    // Returns once the server has done everything asked of it so far.
    void sync();
    // The server's time now, as it stamps a change of a property of a window of the sender's own (a
    // timestamp a window manager would send); 0 when it did not tell within the limit.
    uint32_t serverTime();
    // Sends `window`'s client a _NET_WM_PING and waits until it answers to the root, as the protocol
    // has it: by then the client has read and handled what was sent to it before. Whether it
    // answered within the limit.
    bool pingAndWaitForAnswer(uint32_t window);

private:
    // Sends `count` copies of the event `wire` to `window`, to the clients that listen for `mask` (none:
    // to the window's own client).
    void sendRepeated(uint32_t window, uint32_t mask, const char *wire, int count);

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    // A window of the sender's own whose property changes tell the server's time; made on first use.
    uint32_t m_clock = 0;
    uint32_t m_pings = 0;
};

} // namespace apptest
