#include "platform/tray/StatusNotifierHostWatcher.h"

#include "platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <utility>

namespace platform {

namespace {

const QString kInterface = QString::fromLatin1(StatusNotifierHostWatcher::kService);
// How long the first question may take at start; later answers arrive without waiting.
constexpr int kStartAnswerMs = 5000;

} // namespace

StatusNotifierHostWatcher::StatusNotifierHostWatcher(const QDBusConnection &bus, QObject *parent,
                                                     const TimerFactory &timers)
    : TrayHostWatcher(parent)
    , m_bus(bus)
    , m_serviceWatcher(
          new QDBusServiceWatcher(kInterface, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
    , m_recheck(kRecheckInterval, timers, [this] { recheck(); })
{
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { ownerChanged(newOwner); });
    // A host that registers with a watcher that is already there.
    m_bus.connect(QString(), QString::fromLatin1(kPath), kInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    if (!m_bus.isConnected() || !m_bus.interface())
        return;
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(kInterface);
    if (owner.isValid() && !owner.value().isEmpty()) {
        m_owner = m_newestOwner = owner.value();
        askOwner(m_owner, true);
    }
}

StatusNotifierHostWatcher::~StatusNotifierHostWatcher() = default;

bool StatusNotifierHostWatcher::isTrayAvailable() const
{
    if (!m_available || !m_bus.interface())
        return false;
    const QDBusReply<bool> registered = m_bus.interface()->isServiceRegistered(kInterface);
    return registered.isValid() && registered.value();
}

void StatusNotifierHostWatcher::ownerChanged(const QString &newOwner)
{
    // Told by the bus itself, as often as a watcher takes and drops the name.
    m_newestOwner = newOwner;
    m_recheck.request();
}

void StatusNotifierHostWatcher::hostRegistered()
{
    m_recheck.request();
}

void StatusNotifierHostWatcher::recheck()
{
    if (m_newestOwner != m_owner) {
        // The watcher went, or another took the name: the host of the one before is gone, a new one is
        // asked afresh and its host told of the icon again.
        m_owner = m_newestOwner;
        setAvailable(false);
    }
    if (!m_owner.isEmpty())
        askOwner(m_owner, false);
}

void StatusNotifierHostWatcher::askOwner(const QString &owner, bool wait)
{
    QDBusMessage get = QDBusMessage::createMethodCall(owner, QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    const auto answer = [this, owner](const QDBusPendingReply<QDBusVariant> &reply) {
        // An answer of a watcher that has gone since.
        if (owner != m_owner)
            return;
        if (reply.isError()) {
            VLOG_INFO(QStringLiteral("Tray: the StatusNotifierWatcher did not answer: %1")
                          .arg(reply.error().message()));
            setAvailable(false);
            return;
        }
        setAvailable(reply.value().variant().toBool());
    };
    if (wait) {
        answer(m_bus.call(get, QDBus::Block, kStartAnswerMs));
        return;
    }
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = true;
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, answer] {
        m_asking = false;
        answer(*call);
        call->deleteLater();
        if (std::exchange(m_askAgain, false) && !m_owner.isEmpty())
            askOwner(m_owner, false);
    });
}

void StatusNotifierHostWatcher::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    if (available)
        Q_EMIT hostAppeared();
    else
        Q_EMIT hostDisappeared();
}

} // namespace platform
