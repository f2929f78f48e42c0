#pragma once

// The events that lock the application: the machine going to sleep, the session switched away from or
// asked to lock, the screen saver starting. No alert, question or file chooser holds a trigger off: the
// lock closes them (AlertAtLock, shared::setGivesWayToLock), and no progress window of work under way:
// it steps aside while the work goes on (shared::setStepsAsideAtLock). A trigger that arrives while
// another modal window is up (one that declares neither) is kept and locks as soon as none is left; it
// is never lost. While unlocked a sleep delay inhibitor is held, so that the lock is done before the machine
// sleeps, and a shutdown delay inhibitor, so that the quit at power-off (the application controller's)
// locks first; both are released after the lock.
//
// Main thread only.

#include <QObject>
#include <functional>

class VQLockControl;
namespace platform {
class SessionEvents;
}

namespace shell {

class LockTriggers : public QObject
{
    Q_OBJECT

public:
    // Whether a modal window that holds the lock off is up (a lock now would pull the windows from
    // under it): never an alert, a question, a file chooser or a progress window of work under way.
    using ModalQuery = std::function<bool()>;

    // `events` and `lock` must outlive the triggers. The owner forwards the lock state's changes to
    // didUnlock() and didLock().
    LockTriggers(platform::SessionEvents &events, VQLockControl &lock, ModalQuery isRunningModal,
                 QObject *parent = nullptr);
    ~LockTriggers() override;

    // A trigger: locks now, or as soon as the modal window that holds it off ends.
    void lockApplication();
    bool isLockPending() const { return m_pending; }

    void didUnlock();
    void didLock();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void willSleep();
    void didWake();
    void checkPendingLock();

    platform::SessionEvents &m_events;
    VQLockControl &m_lock;
    ModalQuery m_isRunningModal;
    bool m_pending = false;
    bool m_checkQueued = false;
};

} // namespace shell
