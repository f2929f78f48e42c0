/*
 * Keeps the application's one locked/unlocked state and drives its auto-lock countdown, forwarding
 * all password work to the authority. A lock runs lockBegins(), then the countdown stop and
 * password wipe, then willLock(), closeBeforeLock() and finally didLock(). The auto-lock timer is
 * made lazily by the factory and reused. appResignKey() starts it only when the application is
 * inactive and auto-lock is on, appBecomeKey() stops it, and when it runs out lock() records an
 * analytics event before locking.
 */
#include "engine/lock/VQPasswordLockManager.h"

#include "engine/lock/VQPasswordAuthority.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"

#include <QGuiApplication>
#include <QScopedValueRollback>

VQPasswordLockManager *VQPasswordLockManager::sharedInstance()
{
    // The lambda runs once, on first use. The manager is created with no parent and is not deleted
    // here, so it lives until the process ends.
    static VQPasswordLockManager *instance = [] {
        auto *manager = new VQPasswordLockManager(
            *VQVaultManager::sharedInstance(), *VQPreferences::sharedInstance(), platform::qtTimerFactory(),
            [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
            [](const QVariantMap &parameters) {
                QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(parameters);
            });
        // The cast gives null when the running application is not a QGuiApplication; the active
        // state is then never followed and the countdown never starts by itself.
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QObject::connect(application, &QGuiApplication::applicationStateChanged, manager,
                             [manager](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationActive)
                                     manager->appBecomeKey();
                                 else
                                     manager->appResignKey();
                             });
        }
        return manager;
    }();
    return instance;
}

VQPasswordLockManager::VQPasswordLockManager(VQPasswordAuthority &authority, VQPreferences &preferences,
                                             platform::TimerFactory timers, ActiveQuery isApplicationActive,
                                             EventTracker trackEvent, QObject *parent)
    : QObject(parent)
    , m_authority(authority)
    , m_preferences(preferences)
    , m_timers(std::move(timers))
    , m_isApplicationActive(std::move(isApplicationActive))
    , m_trackEvent(std::move(trackEvent))
    , m_autoLockIsEnabled(preferences.autoLockMode() != 0)
{
    connect(&m_preferences, &VQPreferences::autoLockModeDidChange, this,
            &VQPasswordLockManager::autoLockModeDidChange);
}

VQPasswordLockManager::~VQPasswordLockManager() = default;

void VQPasswordLockManager::setLocked(bool locked)
{
    // Only the start of a real lock announces lockBegins(): not when already locked, and not for a
    // nested request made during willLock().
    if (locked && !m_locked && !m_locking)
        Q_EMIT lockBegins();
    if (locked) {
        // Whatever the mode is now: a countdown left running would lock again later.
        stopAutoLockTimer();
        m_authority.forgetPassword();
    }
    // A request for the current state stops here, after the wipe above, so locking twice still
    // wipes the password.
    if (locked == m_locked)
        return;
    if (locked) {
        // A lock asked for by an observer of willLock() is the one under way.
        if (m_locking)
            return;
        // The rollback clears m_locking when this block ends, before the state flips below.
        const QScopedValueRollback locking(m_locking, true);
        Q_EMIT willLock();
        // This comes after willLock() so that what the windows stored when told is saved and
        // closed before didLock() goes out.
        m_authority.closeBeforeLock();
    } else {
        Q_EMIT willUnlock();
    }
    // The flip comes after the will-signals, so their observers still read the old state.
    m_locked = locked;
    if (locked)
        Q_EMIT didLock();
    else
        Q_EMIT didUnlock();
}

void VQPasswordLockManager::silentlyLock()
{
    // m_locking and the timer are left alone, and no signal goes out.
    m_locked = true;
    m_authority.forgetPassword();
    m_authority.closeBeforeLock();
}

bool VQPasswordLockManager::unlockWithPassword(const QString &password)
{
    if (!m_authority.validateDefaultPassword(password))
        return false;
    // If the application is already unlocked, this posts nothing, yet the password was still
    // checked and true is returned.
    setLocked(false);
    return true;
}

bool VQPasswordLockManager::isPasswordCorrect(const QString &password)
{
    return m_authority.validateDefaultPassword(password);
}

bool VQPasswordLockManager::setupPassword(const QString &password, const QString &defaultVaultURL,
                                          platform::Error *error)
{
    return m_authority.createDefaultVaultAtURL(defaultVaultURL, password, error);
}

bool VQPasswordLockManager::setupPassword(const QString &password, const engine::VaultPlace &place,
                                          const QString &name, platform::Error *error)
{
    return m_authority.createDefaultVaultInPlace(place, name, password, error);
}

bool VQPasswordLockManager::changePasswordTo(const QString &password)
{
    return m_authority.changePassphraseTo(password);
}

void VQPasswordLockManager::lock()
{
    stopAutoLockTimer();
    QVariantMap event;
    event.insert(kQXAnalyticsEventCategoryKey, QStringLiteral("Workflow"));
    event.insert(kQXAnalyticsEventActionKey, QStringLiteral("Lock Velmo"));
    event.insert(kQXAnalyticsEventLabelKey, QStringLiteral("Auto Lock"));
    event.insert(kQXAnalyticsEventValueKey, 1);
    // An empty tracker skips the event, but the lock still happens.
    if (m_trackEvent)
        m_trackEvent(event);
    setLocked(true);
}

void VQPasswordLockManager::autoLockModeDidChange()
{
    m_autoLockIsEnabled = m_preferences.autoLockMode() != 0;
}

bool VQPasswordLockManager::isAutoLockCountdownRunning() const
{
    return m_autoLockTimer && m_autoLockTimer->isActive();
}

void VQPasswordLockManager::appBecomeKey()
{
    stopAutoLockTimer();
}

void VQPasswordLockManager::appResignKey()
{
    // An empty query counts as inactive, so the countdown starts whenever auto-lock is on.
    const bool active = m_isApplicationActive && m_isApplicationActive();
    if (!active && m_autoLockIsEnabled)
        setupAutoLockTimer();
}

void VQPasswordLockManager::setupAutoLockTimer()
{
    // The interval of the mode as it is now; none for mode 0 and for the modes that never run out.
    const auto interval = m_preferences.autoLockTimerInterval();
    // With no interval, a countdown already running is stopped rather than left to fire under the
    // old mode.
    if (!interval) {
        stopAutoLockTimer();
        return;
    }
    // The timer is made once and reused, so each resign restarts the same timer instead of adding
    // a second countdown.
    if (!m_autoLockTimer && m_timers)
        m_autoLockTimer = m_timers();
    // This is reached when the factory is empty or made no timer.
    if (!m_autoLockTimer) {
        VLOG_ERROR(QStringLiteral("Lock Error: no timer for the auto-lock; the application stays unlocked"));
        return;
    }
    m_autoLockTimer->start(*interval, false, [this] { lock(); });
}

void VQPasswordLockManager::stopAutoLockTimer()
{
    if (m_autoLockTimer)
        m_autoLockTimer->stop();
}
