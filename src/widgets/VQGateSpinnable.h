#pragma once

// The dial beside a password field: a small turn at every keystroke, a long one once a new primary vault
// has been unlocked for the first time.
class VQGateSpinnable
{
public:
    virtual ~VQGateSpinnable() = default;
    virtual void spin() = 0;
    virtual void spinAfterPasswordSetup() = 0;
};
