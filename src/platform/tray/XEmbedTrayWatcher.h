#pragma once

// The X tray of the XEmbed protocol: the owner of the selection _NET_SYSTEM_TRAY_S<screen>. A tray
// that starts announces itself with a MANAGER message to the root window; its owner window is
// watched for its destruction (the tray ended or restarts). Any client of the display may send such
// messages, as many as it likes: they only ask the server who owns the selection now, at most once a
// second, and a host is reported (and logged) only when that owner really changed. Works on a
// connection of its own to the display, read when the server has news. Main thread only.

#include "platform/timers/PacedAction.h"
#include "platform/timers/Timer.h"
#include "platform/tray/TrayHostWatcher.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace platform {

class XEmbedTrayWatcher : public TrayHostWatcher
{
    Q_OBJECT

public:
    // Watches the default screen of `display` (":1"); the DISPLAY of the environment when empty. A
    // display that cannot be reached has no tray (one information line).
    // `timers` paces the look-ups of the owner.
    explicit XEmbedTrayWatcher(const QString &display, QObject *parent = nullptr,
                               platform::TimerFactory timers = platform::qtTimerFactory());
    ~XEmbedTrayWatcher() override;

    // Also asks the server whether the selection still has an owner: a tray that has just gone is not
    // taken for one before its going is read.
    bool isTrayAvailable() const override;

private:
    void readEvents();
    uint32_t currentOwner() const;
    // Looks the selection's owner up; a new one is watched and reported, one that went is reported.
    void recheckOwner();
    void watch(uint32_t owner);

    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_selection = 0;
    uint32_t m_manager = 0;
    uint32_t m_owner = 0;
    // The owner may have changed: looked up now, or once the current pause between look-ups ends.
    platform::PacedAction m_recheck;
};

} // namespace platform
