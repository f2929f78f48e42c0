#pragma once

// Makes a vault's key, wraps it with the user's password and unwraps it, and keeps the optional
// backup of the password in the user's keychain (service "Velmo 2", account "Password"). The key
// operations have no state; the keychain operations are given the keychain to use.

#include "crypto/SecureBytes.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {
class Keychain;
}

class VQKeysMaster
{
public:
    static const QString kKeychainService;
    static const QString kKeychainAccount;

    // A new 32-byte vault key, derived from a random string and a random salt that are then dropped.
    std::optional<crypto::SecureBytes> generateSecurityKey() const;
    // 32 random characters from "." (46) to "}" (125); empty when the random generator fails.
    QString generateMasterPassword() const;

    // The key wrapped with `password` (a password-based message), or nothing when the package fails.
    std::optional<QByteArray> encryptKey(const crypto::SecureBytes &key, const QString &password) const;
    // The key, or nothing for a wrong password or a damaged message.
    std::optional<crypto::SecureBytes> decryptKey(QByteArrayView wrappedKey, const QString &password) const;

    // Whether the keychain holds the backup item; a failed lookup other than "not found" is logged.
    static bool keychainPassword(platform::Keychain &keychain);
    // Stores `password` (its UTF-8 bytes) as the backup item, replacing an existing one; a failure
    // is logged and returns false. Nothing is ever written elsewhere.
    static bool backupPasswordToKeychain(platform::Keychain &keychain, const QString &password);
    // Removes the backup item when there is one; a failed removal is logged.
    static void removePasswordFromKeychain(platform::Keychain &keychain);
    // Backs up the password held pair-swapped in memory (swapped back first), or removes the item.
    static void setShouldBackupToKeychain(platform::Keychain &keychain, bool shouldBackup,
                                          const QString &swappedPassword);
};
