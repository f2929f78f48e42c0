#pragma once

// A client of an X display that sends made-up events (SendEvent) to other clients' windows, as any
// client of the display may, as many as it likes: structure events of a window that still stands and
// property changes that never happened.

#include <QByteArray>
#include <QString>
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

    // Sends `count` DestroyNotify events naming `window` to the structure listeners of `to` (the
    // window itself, or its parent, the root) and to the root's substructure listeners.
    void sendDestroyNotify(uint32_t window, uint32_t to, int count);
    // Sends `count` PropertyNotify events of the root's property `atomName` to the root's listeners.
    void sendRootPropertyNotify(const QByteArray &atomName, int count);
    // Returns once the server has done everything asked of it so far.
    void sync();

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
};

} // namespace apptest
