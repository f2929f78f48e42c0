#pragma once

// The modal prompt for the password of a drive vault that the main password does not open. The
// user may ask the vault to take the main password from then on. Used on the main thread.

#include <QString>
#include <functional>

class VQDrivePasswordPrompt
{
public:
    // Tries a password the user confirmed; answers whether the vault opened (the prompt then closes,
    // otherwise it says so and stays open). `adoptMainPassword`: the user's choice to re-key the
    // vault with the main password.
    using Connect = std::function<bool(const QString &password, bool adoptMainPassword)>;

    virtual ~VQDrivePasswordPrompt() = default;
    // Runs the prompt for the vault named `vaultName`; true when a password opened it, false when
    // the user cancelled.
    virtual bool runForVault(const QString &vaultName, const Connect &connect) = 0;
    // Closes the prompt that is up, if any, as a cancel that records nothing: runForVault then
    // answers false (a lock does this).
    virtual void cancelPrompt() {}
    // Whether the prompt is up and takes the input: no other modal window is in front of it.
    virtual bool isInFront() const { return false; }
};
