#pragma once

// What the desktop session tells the application about itself: the machine going to sleep, waking
// and powering off, the session being locked or switched away from, the screen saver. Also the
// sleep and shutdown delay inhibitors, which let the application finish what it must do (lock,
// and at power-off also quit) before the machine sleeps or shuts down. Signals arrive on the
// thread of the object.

#include "platform/Error.h"

#include <QObject>

namespace platform {

inline constexpr char kSessionErrorDomain[] = "velmo.session";

namespace SessionErrorCode {
// The session manager (logind) is not reachable.
inline constexpr int Unavailable = 1;
// The session manager refused the inhibitor or gave no usable descriptor.
inline constexpr int InhibitFailed = 2;
} // namespace SessionErrorCode

class SessionEvents : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SessionEvents() override = default;

    // Asks the session manager to delay sleep until the inhibitor is released. Holding one already
    // is success and asks for nothing.
    virtual bool takeSleepDelayInhibitor(Error *error = nullptr) = 0;
    // Lets the machine sleep again; nothing happens when none is held.
    virtual void releaseSleepDelayInhibitor() = 0;
    virtual bool holdsSleepDelayInhibitor() const = 0;

    // The same for shutting down (power-off, reboot, the end of the session): the session manager
    // waits for its release, or for its own time limit, before it goes on.
    virtual bool takeShutdownDelayInhibitor(Error *error = nullptr) = 0;
    virtual void releaseShutdownDelayInhibitor() = 0;
    virtual bool holdsShutdownDelayInhibitor() const = 0;

Q_SIGNALS:
    void willSleep();
    void didWake();
    void willPowerOff();
    // The session manager asks the session to lock its screen.
    void sessionLockRequested();
    // The session became the active one of its seat, or another session was switched to.
    void sessionActiveChanged(bool active);
    void screenSaverActiveChanged(bool active);
};

} // namespace platform
