#pragma once

// The tray of the StatusNotifierItem protocol: the name org.kde.StatusNotifierWatcher on the session
// bus, whose IsStatusNotifierHostRegistered says that a host shows the items. Its owner is watched:
// a new owner (the watcher started late, or restarted) is asked, and a host registering with a running
// watcher is heard. Anyone on the bus may send the registration signal, and a watcher may change its
// answer or its owner at any pace: the watcher is asked at most once per kRecheckInterval (the first
// news at once, what comes meanwhile once the pause ends), one question at a time, so that a flood or a
// flapping watcher costs a bounded number of questions, reports and log lines. Main thread only.

#include "platform/timers/PacedAction.h"
#include "platform/timers/Timer.h"
#include "platform/tray/TrayHostWatcher.h"

#include <QDBusConnection>
#include <QString>

class QDBusServiceWatcher;

namespace platform {

class StatusNotifierHostWatcher : public TrayHostWatcher
{
    Q_OBJECT

public:
    static constexpr char kService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char kPath[] = "/StatusNotifierWatcher";

    // Watches `bus`; asks the watcher already there (waiting for its answer). `timers` paces the
    // questions.
    explicit StatusNotifierHostWatcher(const QDBusConnection &bus, QObject *parent = nullptr,
                                       const TimerFactory &timers = qtTimerFactory());
    ~StatusNotifierHostWatcher() override;

    // Also makes sure that the watcher still owns its name: a tray that has just gone is not taken
    // for one before its going is heard.
    bool isTrayAvailable() const override;

private Q_SLOTS:
    void hostRegistered();

private:
    void ownerChanged(const QString &newOwner);
    // Takes the newest owner the bus told of and asks it; run by m_recheck.
    void recheck();
    // Asks the current owner whether a host is registered; the answer arrives later unless `wait`.
    void askOwner(const QString &owner, bool wait);
    void setAvailable(bool available);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_serviceWatcher;
    // The owner asked, and the newest one the bus told of (taken at the next recheck).
    QString m_owner;
    QString m_newestOwner;
    bool m_available = false;
    PacedAction m_recheck;
    // One question at a time: a recheck while a question is out is answered by one more question after it.
    bool m_asking = false;
    bool m_askAgain = false;
};

} // namespace platform
