#pragma once

// What the lock manager asks of the keeper of the password (the vault manager): checking a typed
// password, the first password with the primary vault, a new password, and forgetting the password
// (and closing what it keys) when the application locks, before the lock is announced. Called on the
// main thread.

#include "platform/Error.h"

#include <QString>

namespace engine {
class VaultPlace;
}

class VQPasswordAuthority
{
public:
    virtual ~VQPasswordAuthority() = default;
    // Whether the typed password opens the primary vault (or matches the password held for it).
    virtual bool validateDefaultPassword(const QString &password) = 0;
    // Creates the primary vault at `path` with the typed password; false when one exists already
    // or when it cannot be made. With `error`, the failure is written there for the caller to tell.
    virtual bool createDefaultVaultAtURL(const QString &path, const QString &password,
                                         platform::Error *error = nullptr) = 0;
    // The same as the vault folder `name` of `place`, a folder the user chose, opened once: it is
    // judged and the vault made through that open folder, never through its path again.
    virtual bool createDefaultVaultInPlace(const engine::VaultPlace &place, const QString &name,
                                           const QString &password, platform::Error *error = nullptr) = 0;
    // Re-keys every open vault and the notes with the new password; all or nothing.
    virtual bool changePassphraseTo(const QString &password) = 0;
    // The application locked: the password held in memory is wiped. The vaults stay loaded.
    virtual void forgetPassword() = 0;
    // The application locks and the windows have ended their editing, but nobody has been told yet:
    // what is keyed with the password itself (the notes database) is saved, written to disk and
    // closed until the next unlock.
    virtual void closeBeforeLock() {}
};
