#pragma once

// Private D-Bus daemons and python3-dbusmock services for the tests of session events: a bus that
// stands in for the system bus with the logind template on it, and a session bus with a mocked
// screen saver. Nothing is activated on these buses; every service is started here.

#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantList>
#include <memory>

namespace sessiontest {

// A dbus-daemon of its own, reached through a connection of this process.
class PrivateBus
{
public:
    explicit PrivateBus(const QString &type);
    ~PrivateBus();

    // Empty on success, otherwise why the bus could not start.
    QString start();
    QString address() const { return m_address; }
    // A connection of the test to this bus (for driving the mocks and for the object under test).
    QDBusConnection connection() const;

private:
    QString m_type;
    testsupport::TempDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
};

// One python3-dbusmock process serving `name` on a private bus.
class MockService
{
public:
    ~MockService();

    // Starts `python3 -m dbusmock <arguments>` against `bus` and waits until `name` is owned there.
    // Empty on success, otherwise why it could not start.
    QString start(const PrivateBus &bus, const QString &name, const QStringList &arguments);

private:
    QProcess m_process;
};

// Calls `method` of `interface` at `path` on `service` and returns the reply (an error reply on
// failure).
QDBusMessage call(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &method, const QVariantList &arguments = {});

// Calls a method of dbusmock's control interface at `path` of `service`; empty on success,
// otherwise the error.
QString mockCall(const QDBusConnection &bus, const QString &service, const QString &path,
                 const QString &method, const QVariantList &arguments);

} // namespace sessiontest
