/*
 * Starts private D-Bus daemons and python3-dbusmock services for tests and talks to them.
 * PrivateBus::start writes a bus configuration into its temporary folder, runs dbus-daemon in the
 * foreground, reads the bus address the daemon prints and opens a named connection of this process
 * to it. It must succeed before address() or connection() are of use, and before a MockService is
 * started against that bus. MockService::start points a dbusmock process at the bus and waits
 * until the requested name is owned. call and mockCall send blocking method calls over any such
 * connection.
 */
#include "SessionBusFixture.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>

namespace sessiontest {

namespace {

// A python3 that has the dbusmock module (the one in PATH may be another installation).
QString pythonWithDbusmock()
{
    // The python3 found in PATH is tried before /usr/bin/python3; the two may be the same file and
    // are then probed twice.
    QStringList candidates{QStandardPaths::findExecutable(QStringLiteral("python3")),
                           QStringLiteral("/usr/bin/python3")};
    for (const QString &python : candidates) {
        if (python.isEmpty() || !QFileInfo::exists(python))
            continue;
        QProcess probe;
        // Importing the module is the test: only an exit code of 0 within 30 s picks this
        // interpreter.
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return python;
    }
    return {};
}

// Asks the process to end first and kills it only if it has not ended within 10 s.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

PrivateBus::PrivateBus(const QString &type)
    : m_type(type)
{}

PrivateBus::~PrivateBus()
{
    // The connection name is set only once start got as far as connecting, so a bus that never
    // started has no named connection to drop.
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    stop(m_daemon);
}

QString PrivateBus::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    // The socket is created in the fixture's own folder, and the policy lets any client send
    // anywhere, eavesdrop and own any name.
    const QString config = m_dir.file(QStringLiteral("bus.conf"));
    testsupport::writeFile(
        config,
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>%1</type><listen>unix:dir=%2</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(m_type, m_dir.path())
            .toUtf8());
    // --nofork keeps the daemon as this child so stop can end it, and --print-address=1 writes its
    // address to standard output.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(30000))
        return QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
    // Waits until a whole line is there or a wait of 30 s fails; in the latter case the address
    // read below is empty.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(30000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        return QStringLiteral("dbus-daemon gave no address: %1")
            .arg(QString::fromUtf8(m_daemon.readAllStandardError()));
    // A fresh name for each bus keeps two PrivateBus objects in one process from sharing Qt's
    // connection of the same name.
    m_connectionName =
        QStringLiteral("velmo-session-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    // This first call opens the named connection; later calls with the same name get that
    // connection back.
    if (!connection().isConnected())
        return QStringLiteral("cannot connect to the private bus: %1")
            .arg(connection().lastError().message());
    return {};
}

QDBusConnection PrivateBus::connection() const
{
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

MockService::~MockService()
{
    stop(m_process);
}

QString MockService::start(const PrivateBus &bus, const QString &name, const QStringList &arguments)
{
    const QString python = pythonWithDbusmock();
    if (python.isEmpty())
        return QStringLiteral("no python3 with the dbusmock module (python3-dbusmock)");
    QDBusConnection connection = bus.connection();
    // The watcher is set up before the process starts so a registration made during startup is not
    // missed.
    QDBusServiceWatcher watcher(name, connection, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both bus addresses name the private bus, so the mock registers there whichever bus its
    // template uses.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(python, QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    if (!m_process.waitForStarted(30000))
        return QStringLiteral("dbusmock did not start: %1").arg(m_process.errorString());
    const auto owned = [&] {
        const QDBusReply<bool> reply = connection.interface()->isServiceRegistered(name);
        return reply.isValid() && reply.value();
    };
    // The name is checked before waiting and again after, so a registration that came before the
    // spy was listening still counts.
    if (!owned() && !registered.wait(30000) && !owned()) {
        const QString output = QString::fromUtf8(m_process.readAll()).trimmed();
        return QStringLiteral("dbusmock did not take %1: %2").arg(name, output);
    }
    return {};
}

QDBusMessage call(const QDBusConnection &bus, const QString &service, const QString &path,
                  const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Blocks for at most 30 s; a timeout comes back as an error reply.
    return bus.call(message, QDBus::Block, 30000);
}

QString mockCall(const QDBusConnection &bus, const QString &service, const QString &path,
                 const QString &method, const QVariantList &arguments)
{
    const QDBusMessage reply =
        call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method, arguments);
    // Only errors are reported; whatever a successful call returns is dropped.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return {};
}

} // namespace sessiontest
