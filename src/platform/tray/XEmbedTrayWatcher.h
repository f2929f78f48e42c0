#pragma once

// The X tray of the XEmbed protocol: the owner of the selection _NET_SYSTEM_TRAY_S<screen>. A tray
// that starts announces itself with a MANAGER message to the root window; its owner window is
// watched for its destruction (the tray ended or restarts). Works on a connection of its own to the
// display, read when the server has news. Main thread only.

#include "platform/tray/TrayHostWatcher.h"

#include <QString>
#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

namespace platform {

class XEmbedTrayWatcher : public TrayHostWatcher
{
    Q_OBJECT

public:
    // Watches the default screen of `display` (":1"); the DISPLAY of the environment when empty. A
    // display that cannot be reached has no tray (one information line).
    explicit XEmbedTrayWatcher(const QString &display, QObject *parent = nullptr);
    ~XEmbedTrayWatcher() override;

    // Also asks the server whether the selection still has an owner: a tray that has just gone is not
    // taken for one before its going is read.
    bool isTrayAvailable() const override;

private:
    void readEvents();
    uint32_t currentOwner() const;
    // Looks the selection's owner up and watches it; 0 when there is none.
    void lookUpOwner();
    void watch(uint32_t owner);

    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_selection = 0;
    uint32_t m_manager = 0;
    uint32_t m_owner = 0;
};

} // namespace platform
