#pragma once

// An XEmbed tray of the test's own on an X display: it takes the selection _NET_SYSTEM_TRAY_S0,
// announces itself to the root window as a starting tray does, and takes the icons that ask to be
// docked into a window of its own (at the screen's top-right corner, one 24x24 place each), where
// they are shown. Stopping it destroys its window, which ends its ownership as a tray that quits does.
// Its X events are read when the test asks (processEvents), on the test's thread.

#include <QList>
#include <QString>
#include <cstdint>

struct xcb_connection_t;

namespace apptest {

class XEmbedTrayHost
{
public:
    XEmbedTrayHost() = default;
    XEmbedTrayHost(const XEmbedTrayHost &) = delete;
    XEmbedTrayHost &operator=(const XEmbedTrayHost &) = delete;
    ~XEmbedTrayHost();

    // Connects to `display` without taking the selection (a client that only sends messages). Empty on
    // success, otherwise why not.
    QString connectTo(const QString &display);
    // Empty on success, otherwise why the tray could not start on `display`.
    QString start(const QString &display);
    void stop();
    bool isRunning() const { return m_window != 0; }
    // The window that owns the selection while the tray runs.
    uint32_t window() const { return m_window; }

    // Sends `count` MANAGER messages to the root window, each naming `claimedOwner` as the tray, as
    // any client of the display may (a flood). Needs a connection (connectTo or start).
    void announce(uint32_t claimedOwner, int count);
    // Returns once the server has done everything asked of it so far.
    void sync();

    // Reads what the server sent: docks the icons that asked.
    void processEvents();
    // The icon windows docked so far (X ids, in decimal as xdotool writes them).
    QStringList dockedIcons() const;

private:
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint32_t m_window = 0;
    uint32_t m_opcode = 0;
    int m_screenWidth = 0;
    QList<uint32_t> m_icons;
};

} // namespace apptest
