#pragma once

// What the vault manager may do to the lock state (the lock manager implements it): lock when the
// primary vault was moved or re-located, or lock without telling anyone when a new primary vault
// must be made. Called on the main thread.

class VQLockControl
{
public:
    virtual ~VQLockControl() = default;
    virtual bool isLocked() const = 0;
    virtual void setLocked(bool locked) = 0;
    // Locked, with no notification and no change to the auto-lock timer.
    virtual void silentlyLock() = 0;
};
