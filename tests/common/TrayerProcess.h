#pragma once

// trayer, a real XEmbed system tray, run on a test's X display (a strip at the screen's top-right
// corner). It is ready once it owns the tray selection; the icons it docked are the client windows
// below its own. Stopped when it goes.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace apptest {

class VirtualDisplay;

class TrayerProcess
{
public:
    TrayerProcess() = default;
    TrayerProcess(const TrayerProcess &) = delete;
    TrayerProcess &operator=(const TrayerProcess &) = delete;
    ~TrayerProcess();

    // Empty once trayer runs on `display` and owns the tray selection, otherwise why not (trayer is
    // not installed, ended, or never took the selection).
    QString start(const VirtualDisplay &display);
    void stop();

    // The viewable windows of other clients that trayer docked (X ids, in decimal as xdotool writes
    // them), whose WM_CLASS instance name is `instanceName`.
    QStringList dockedWindows(const QString &instanceName) const;

private:
    QProcess m_process;
    QString m_display;
};

} // namespace apptest
