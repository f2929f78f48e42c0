#pragma once

// A StatusNotifierWatcher of the test's own, to be registered on a private session bus: the
// desktop's side of the tray protocol, as small as a host needs (items register, and a host is there,
// unless the test says that none has registered yet). It may also flap: answer each question about its
// host the other way, and tell of a host that registered when none did.

#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <atomic>

namespace apptest {

class StatusNotifierWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    bool isHostRegistered() const
    {
        ++hostQuestions;
        if (flipsAnswer)
            hostRegistered = !hostRegistered;
        return hostRegistered;
    }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items; }

    QStringList items;
    mutable std::atomic<bool> hostRegistered = true;
    std::atomic<bool> flipsAnswer = false;
    mutable std::atomic<int> hostQuestions = 0; // reads of IsStatusNotifierHostRegistered

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // An item may give its object path only: its bus name is then the caller's.
        items.append(service.startsWith(u'/') ? message.service() : service);
        Q_EMIT StatusNotifierItemRegistered(items.last());
    }
    void RegisterStatusNotifierHost(const QString &)
    {
        hostRegistered = true;
        Q_EMIT StatusNotifierHostRegistered();
    }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

} // namespace apptest
