#include "shell/app/LockTriggers.h"

#include "engine/lock/VQLockControl.h"
#include "platform/Log.h"
#include "platform/session/SessionEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace shell {

LockTriggers::LockTriggers(platform::SessionEvents &events, VQLockControl &lock, ModalQuery isRunningModal,
                           QObject *parent)
    : QObject(parent)
    , m_events(events)
    , m_lock(lock)
    , m_isRunningModal(std::move(isRunningModal))
{
    connect(&m_events, &platform::SessionEvents::willSleep, this, &LockTriggers::willSleep);
    connect(&m_events, &platform::SessionEvents::didWake, this, &LockTriggers::didWake);
    connect(&m_events, &platform::SessionEvents::sessionLockRequested, this, &LockTriggers::lockApplication);
    connect(&m_events, &platform::SessionEvents::sessionActiveChanged, this, [this](bool active) {
        if (!active)
            lockApplication();
    });
    connect(&m_events, &platform::SessionEvents::screenSaverActiveChanged, this, [this](bool active) {
        if (active)
            lockApplication();
    });
    // A modal window that goes away is seen here: its hiding, and the unblocking of the windows.
    QCoreApplication::instance()->installEventFilter(this);
    if (!m_lock.isLocked())
        didUnlock();
}

LockTriggers::~LockTriggers()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_events.releaseSleepDelayInhibitor();
    m_events.releaseShutdownDelayInhibitor();
}

void LockTriggers::lockApplication()
{
    if (m_lock.isLocked())
        return;
    if (m_isRunningModal()) {
        if (!m_pending)
            VLOG_INFO(QStringLiteral("Lock Info: a modal window is up; the application locks when it ends"));
        m_pending = true;
        return;
    }
    m_pending = false;
    m_lock.setLocked(true);
}

void LockTriggers::didUnlock()
{
    // A trigger that came while the vaults loaded, under an alert, still waits for that alert to end;
    // the machine need not wait for it.
    if (m_pending)
        return;
    platform::Error error;
    if (!m_events.takeSleepDelayInhibitor(&error))
        VLOG_INFO(QStringLiteral("Lock Info: no sleep delay: %1").arg(error.description()));
    if (!m_events.takeShutdownDelayInhibitor(&error))
        VLOG_INFO(QStringLiteral("Lock Info: no shutdown delay: %1").arg(error.description()));
}

void LockTriggers::didLock()
{
    m_pending = false;
    m_events.releaseSleepDelayInhibitor();
    m_events.releaseShutdownDelayInhibitor();
}

void LockTriggers::willSleep()
{
    lockApplication();
    // Locked, or the lock waits for an alert: either way the machine need not wait any longer.
    m_events.releaseSleepDelayInhibitor();
}

void LockTriggers::didWake()
{
    if (!m_lock.isLocked() && !m_events.holdsSleepDelayInhibitor()) {
        platform::Error error;
        if (!m_events.takeSleepDelayInhibitor(&error))
            VLOG_INFO(QStringLiteral("Lock Info: no sleep delay: %1").arg(error.description()));
    }
}

bool LockTriggers::eventFilter(QObject *watched, QEvent *event)
{
    if (m_pending && !m_checkQueued &&
        (event->type() == QEvent::WindowUnblocked ||
         ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && watched->isWidgetType() &&
          static_cast<QWidget *>(watched)->isWindow()))) {
        // The modal window list changes after the event: look once it has settled.
        m_checkQueued = true;
        QTimer::singleShot(0, this, &LockTriggers::checkPendingLock);
    }
    return QObject::eventFilter(watched, event);
}

void LockTriggers::checkPendingLock()
{
    m_checkQueued = false;
    if (!m_pending)
        return;
    if (m_lock.isLocked()) {
        m_pending = false;
        return;
    }
    if (!m_isRunningModal())
        lockApplication();
}

} // namespace shell
