#pragma once

// The session events of a Linux desktop over D-Bus: logind's Manager on the system bus
// (PrepareForSleep, PrepareForShutdown, the sleep and shutdown delay inhibitors), the caller's logind session
// (its Lock signal and Active property) and org.freedesktop.ScreenSaver on the session bus.
// A missing bus or service is not an error: one information line says which triggers are off, the
// others still work.

#include "platform/session/SessionEvents.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

namespace platform {

class DBusSessionEvents : public SessionEvents
{
    Q_OBJECT

public:
    // Over the process's system and session buses.
    explicit DBusSessionEvents(QObject *parent = nullptr);
    DBusSessionEvents(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                      QObject *parent = nullptr);
    ~DBusSessionEvents() override;

    bool takeSleepDelayInhibitor(Error *error = nullptr) override;
    void releaseSleepDelayInhibitor() override;
    bool holdsSleepDelayInhibitor() const override { return m_inhibitorFd >= 0; }
    bool takeShutdownDelayInhibitor(Error *error = nullptr) override;
    void releaseShutdownDelayInhibitor() override;
    bool holdsShutdownDelayInhibitor() const override { return m_shutdownInhibitorFd >= 0; }

    // The logind session object watched for Lock and Active; empty without logind.
    QString sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);
    void onSessionLock();
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                    const QStringList &invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    bool connectLogind(QStringList *missing);
    bool connectScreenSaver(QStringList *missing);
    QString findSessionPath() const;
    void readSessionActive();
    // A delay inhibitor of logind for `what` ("sleep", "shutdown"), kept in `*fd`.
    bool takeDelayInhibitor(const QString &what, const QString &why, int *fd, Error *error);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
    int m_inhibitorFd = -1;         // sleep
    int m_shutdownInhibitorFd = -1; // shutdown
};

} // namespace platform
