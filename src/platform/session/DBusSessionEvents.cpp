/*
 * Turns D-Bus signals into the SessionEvents signals: sleep and wake, power-off, session lock
 * requests, session activity and screen saver activity. It watches logind on the system bus and
 * the screen saver on the session bus. On each connected bus the constructor subscribes before it
 * checks whether the service is registered, and it resolves this process's logind session object
 * on the way. Anything unavailable is gathered and logged in one line. The sleep and shutdown
 * delay inhibitors are kept as duplicated file descriptors in two fields: each is taken on request
 * and closed on release or in the destructor.
 */
#include "platform/session/DBusSessionEvents.h"

#include "platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// logind's alias for the caller's own session. It is read for its Id and used as the fallback path
// when no real session is found.
const QString kAutoSessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// Only a valid true reply counts: a bus that is down, one with no bus interface, or a failed
// registration query all give false.
bool hasService(const QDBusConnection &bus, const QString &service)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

// A call to logind's Manager object; the caller appends the arguments.
QDBusMessage managerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kLogindService, kLogindPath, kManagerInterface, method);
}

// A Properties.Get of `name` on the Session interface of the object at `path`; the reply carries
// the value as a variant.
QDBusMessage propertyGet(const QString &path, const QString &name)
{
    QDBusMessage get =
        QDBusMessage::createMethodCall(kLogindService, path, kPropertiesInterface, QStringLiteral("Get"));
    get << kSessionInterface << name;
    return get;
}

} // namespace

DBusSessionEvents::DBusSessionEvents(QObject *parent)
    : DBusSessionEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent)
{}

DBusSessionEvents::DBusSessionEvents(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                                     QObject *parent)
    : SessionEvents(parent)
    , m_system(systemBus)
    , m_session(sessionBus)
{
    // Each connect step appends a note for what it cannot provide. For example, a missing screen
    // saver gives one entry, logged as "working without a screen saver on the session bus (...)".
    QStringList missing;
    connectLogind(&missing);
    connectScreenSaver(&missing);
    if (!missing.isEmpty())
        VLOG_INFO(
            QStringLiteral("Session Events: working without %1").arg(missing.join(QStringLiteral("; "))));
}

DBusSessionEvents::~DBusSessionEvents()
{
    // Closing an inhibitor's descriptor ends it; each release does nothing when no descriptor is
    // held.
    releaseSleepDelayInhibitor();
    releaseShutdownDelayInhibitor();
}

bool DBusSessionEvents::connectLogind(QStringList *missing)
{
    // Without the system bus, nothing is subscribed and m_sessionPath stays as it was.
    if (!m_system.isConnected()) {
        missing->append(QStringLiteral("the system bus (no sleep, power-off or session triggers)"));
        return false;
    }
    // The signals are matched by service name, so they also arrive from a logind started later.
    m_system.connect(kLogindService, kLogindPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
    m_system.connect(kLogindService, kLogindPath, kManagerInterface, QStringLiteral("PrepareForShutdown"),
                     this, SLOT(onPrepareForShutdown(bool)));
    // The presence check comes after the manager subscriptions, so those are in place whether or
    // not logind runs now.
    const bool present = hasService(m_system, kLogindService);
    // The session lookup makes blocking calls, so it is made only when logind is registered;
    // otherwise the alias path serves for the subscriptions below.
    m_sessionPath = present ? findSessionPath() : kAutoSessionPath;
    m_system.connect(kLogindService, m_sessionPath, kSessionInterface, QStringLiteral("Lock"), this,
                     SLOT(onSessionLock()));
    m_system.connect(kLogindService, m_sessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                     this, SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    if (!present) {
        // From here on, m_sessionPath is empty whenever logind was absent; the subscriptions made
        // with the alias remain.
        m_sessionPath.clear();
        missing->append(QStringLiteral("logind on the system bus (no sleep, power-off or session triggers)"));
    }
    return present;
}

bool DBusSessionEvents::connectScreenSaver(QStringList *missing)
{
    if (!m_session.isConnected()) {
        missing->append(QStringLiteral("the session bus (no screen saver trigger)"));
        return false;
    }
    // Subscribed before the presence check, as for logind, so the match stays in place even when
    // no screen saver is registered.
    m_session.connect(kScreenSaverService, kScreenSaverPath, kScreenSaverInterface,
                      QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    if (hasService(m_session, kScreenSaverService))
        return true;
    missing->append(QStringLiteral("a screen saver on the session bus (no screen saver trigger)"));
    return false;
}

// The session of this process: by its pid, else by XDG_SESSION_ID, else logind's "auto" session
// resolved to its real object (signals come from that one, never from the alias).
QString DBusSessionEvents::findSessionPath() const
{
    // Each lookup is a blocking call on the system bus, and they run in order until one yields an
    // object path.
    QDBusMessage byPid = managerCall(QStringLiteral("GetSessionByPID"));
    byPid << quint32(::getpid());
    const QDBusReply<QDBusObjectPath> pidReply = m_system.call(byPid);
    if (pidReply.isValid())
        return pidReply.value().path();

    // A set XDG_SESSION_ID is used as is; only when it is empty is logind asked for the Id of its
    // auto session.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty()) {
        const QDBusReply<QDBusVariant> idReply =
            m_system.call(propertyGet(kAutoSessionPath, QStringLiteral("Id")));
        if (idReply.isValid())
            id = idReply.value().variant().toString();
    }
    // With no id, or with a failed GetSession, the search ends at the fallback below.
    if (!id.isEmpty()) {
        QDBusMessage byId = managerCall(QStringLiteral("GetSession"));
        byId << id;
        const QDBusReply<QDBusObjectPath> idReply = m_system.call(byId);
        if (idReply.isValid())
            return idReply.value().path();
    }
    // The error name logged is the pid lookup's, even when the later steps failed as well.
    VLOG_INFO(QStringLiteral("Session Events: no logind session found for this process (%1); watching %2")
                  .arg(pidReply.error().name(), kAutoSessionPath));
    return kAutoSessionPath;
}

bool DBusSessionEvents::takeSleepDelayInhibitor(Error *error)
{
    // Sleep and shutdown inhibitors use separate descriptor fields, so each is taken and released
    // on its own.
    return takeDelayInhibitor(QStringLiteral("sleep"), QStringLiteral("Locking before sleep"), &m_inhibitorFd,
                              error);
}

void DBusSessionEvents::releaseSleepDelayInhibitor()
{
    if (m_inhibitorFd < 0)
        return;
    ::close(m_inhibitorFd);
    // Resetting to -1 after the close keeps a second release from closing whatever descriptor
    // later reuses that number.
    m_inhibitorFd = -1;
}

bool DBusSessionEvents::takeShutdownDelayInhibitor(Error *error)
{
    return takeDelayInhibitor(QStringLiteral("shutdown"), QStringLiteral("Locking before shutdown"),
                              &m_shutdownInhibitorFd, error);
}

void DBusSessionEvents::releaseShutdownDelayInhibitor()
{
    if (m_shutdownInhibitorFd < 0)
        return;
    ::close(m_shutdownInhibitorFd);
    m_shutdownInhibitorFd = -1;
}

bool DBusSessionEvents::takeDelayInhibitor(const QString &what, const QString &why, int *fd, Error *error)
{
    // An inhibitor that is already held counts as taken without a second call, so repeated takes
    // keep one descriptor.
    if (*fd >= 0)
        return true;
    // Every failure path goes through this helper, which logs it, stores it in `error` and returns
    // false.
    const auto fail = [error](int code, const QString &text) {
        const Error failure(QString::fromLatin1(kSessionErrorDomain), code, text);
        VLOG_ERROR(QStringLiteral("Session Error: %1").arg(failure.toString()));
        setError(error, failure);
        return false;
    };
    if (!m_system.isConnected())
        return fail(SessionErrorCode::Unavailable,
                    QStringLiteral("no system bus for the %1 inhibitor").arg(what));
    // logind hands the inhibitor over as a file descriptor, and a bus that cannot pass descriptors
    // could never deliver it.
    if (!(m_system.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return fail(
            SessionErrorCode::InhibitFailed,
            QStringLiteral("the system bus cannot pass the %1 inhibitor's file descriptor").arg(what));

    QDBusMessage inhibit = managerCall(QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode. "delay" holds the event back only until the
    // descriptor is closed or logind's delay limit runs out.
    inhibit << what << QStringLiteral("Velmo") << why << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_system.call(inhibit);
    if (!reply.isValid()) {
        const QDBusError::ErrorType type = reply.error().type();
        // A missing or disconnected logind is reported as Unavailable; any other refusal is
        // reported as InhibitFailed.
        const bool unavailable = type == QDBusError::ServiceUnknown || type == QDBusError::Disconnected;
        return fail(unavailable ? SessionErrorCode::Unavailable : SessionErrorCode::InhibitFailed,
                    QStringLiteral("%1 inhibitor refused: %2").arg(what, reply.error().message()));
    }
    // The reply's descriptor is closed with the reply: keep our own copy.
    const int copy =
        reply.value().isValid() ? ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    // F_DUPFD_CLOEXEC keeps the copy out of child processes. When the reply held no valid
    // descriptor, no fcntl ran, so the message shows errno 0.
    if (copy < 0)
        return fail(SessionErrorCode::InhibitFailed,
                    QStringLiteral("the %1 inhibitor came without a usable file descriptor (errno %2)")
                        .arg(what)
                        .arg(reply.value().isValid() ? errno : 0));
    *fd = copy;
    return true;
}

void DBusSessionEvents::onPrepareForSleep(bool start)
{
    // PrepareForSleep carries true before suspending and false after resuming.
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

void DBusSessionEvents::onPrepareForShutdown(bool start)
{
    // A shutdown that was called off is announced with false: nothing to do.
    if (start)
        Q_EMIT willPowerOff();
}

void DBusSessionEvents::onSessionLock()
{
    // Any Lock signal of the watched session object is forwarded, with no argument.
    Q_EMIT sessionLockRequested();
}

void DBusSessionEvents::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                   const QStringList &invalidated)
{
    // PropertiesChanged is delivered for every interface of the session object; only the Session
    // interface is used.
    if (interface != kSessionInterface)
        return;
    const auto active = changed.constFind(QStringLiteral("Active"));
    // A value present in `changed` is emitted at once; a name that appears only in `invalidated`
    // needs a separate read.
    if (active != changed.constEnd())
        Q_EMIT sessionActiveChanged(active->toBool());
    else if (invalidated.contains(QStringLiteral("Active")))
        readSessionActive();
}

// The property was announced without its value: ask for it.
void DBusSessionEvents::readSessionActive()
{
    // The read is asynchronous, so the handler never blocks on the system bus. The watcher is
    // parented to this object, so it goes with it if no reply comes.
    auto *watcher = new QDBusPendingCallWatcher(
        m_system.asyncCall(propertyGet(m_sessionPath, QStringLiteral("Active"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        // deleteLater rather than delete, because the watcher is still emitting this very signal.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) {
            VLOG_WARN(QStringLiteral("Session Events: cannot read the session's Active property: %1")
                          .arg(reply.error().message()));
            // A failed read emits nothing, so receivers keep the last activity value they were
            // given.
            return;
        }
        Q_EMIT sessionActiveChanged(reply.value().variant().toBool());
    });
}

void DBusSessionEvents::onScreenSaverActiveChanged(bool active)
{
    // Forwarded as is: true when the screen saver starts, false when it stops.
    Q_EMIT screenSaverActiveChanged(active);
}

} // namespace platform
