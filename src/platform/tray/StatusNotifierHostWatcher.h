#pragma once

// The tray of the StatusNotifierItem protocol: the name org.kde.StatusNotifierWatcher on the session
// bus, whose IsStatusNotifierHostRegistered says that a host shows the items. Its owner is watched:
// a new owner (the watcher started late, or restarted) is asked at once, and a host registering with a
// running watcher is heard. Main thread only.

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

    // Watches `bus`; asks the watcher already there (waiting for its answer).
    explicit StatusNotifierHostWatcher(const QDBusConnection &bus, QObject *parent = nullptr);
    ~StatusNotifierHostWatcher() override;

    // Also makes sure that the watcher still owns its name: a tray that has just gone is not taken
    // for one before its going is heard.
    bool isTrayAvailable() const override;

private Q_SLOTS:
    void hostRegistered();

private:
    void ownerChanged(const QString &newOwner);
    // Asks the current owner whether a host is registered; the answer arrives later unless `wait`.
    void askOwner(const QString &owner, bool wait);
    void setAvailable(bool available);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_serviceWatcher;
    QString m_owner;
    bool m_available = false;
    // One question at a time: anyone on the bus may send the registration signal, as often as it likes;
    // what comes while a question is out is answered by one more question after it.
    bool m_asking = false;
    bool m_askAgain = false;
};

} // namespace platform
