/*
 * Creates vault keys, wraps and unwraps them with a password, and manages one keychain item that
 * backs up the password. A new key is derived from a random 32-character string and a fresh salt,
 * and the string is wiped after use. The keychain helpers share one service/account pair.
 * setShouldBackupToKeychain either swaps the held password back and stores it, or removes the item
 * through an existence check.
 */
#include "VQKeysMaster.h"

#include "VQPathCryptor.h"
#include "crypto/KeyDerivation.h"
#include "crypto/Message.h"
#include "crypto/Settings.h"
#include "platform/Log.h"
#include "platform/keychain/Keychain.h"
#include "platform/secrets/SecretWipe.h"

const QString VQKeysMaster::kKeychainService = QStringLiteral("Velmo 2");
const QString VQKeysMaster::kKeychainAccount = QStringLiteral("Password");

using platform::wipe;

QString VQKeysMaster::generateMasterPassword() const
{
    QString password;
    password.reserve(32);
    for (int i = 0; i < 32; ++i) {
        // A draw of 0 becomes '.' (46) and a draw of 79 becomes '}' (125).
        const std::optional<std::uint32_t> value = crypto::randomUniform(80);
        if (!value) {
            // Clears the partial password before the empty result that callers take as failure.
            wipe(password);
            return {};
        }
        password.append(QChar(char16_t(*value + 46)));
    }
    return password;
}

std::optional<crypto::SecureBytes> VQKeysMaster::generateSecurityKey() const
{
    QString masterPassword = generateMasterPassword();
    // An empty string means the random source failed, so no key is derived.
    if (masterPassword.isEmpty()) {
        VLOG_ERROR(QStringLiteral("Error creating certificate: master password is nil"));
        return std::nullopt;
    }
    const crypto::SecureBytes secret = crypto::SecureBytes::fromUtf8(masterPassword);
    // The plain copy is wiped as soon as it has been converted into the SecureBytes secret.
    wipe(masterPassword);
    const crypto::Settings settings = crypto::Settings::aes256();
    const std::optional<QByteArray> salt = crypto::randomData(settings.keySettings.saltSize);
    if (!salt)
        return std::nullopt;
    return crypto::deriveKey(secret, *salt, settings.keySettings);
}

std::optional<QByteArray> VQKeysMaster::encryptKey(const crypto::SecureBytes &key,
                                                   const QString &password) const
{
    // The password is passed as a temporary SecureBytes made from its UTF-8 bytes; decryptKey must
    // convert it the same way.
    return crypto::encryptWithPassword(key.view(), crypto::Settings::aes256(),
                                       crypto::SecureBytes::fromUtf8(password));
}

std::optional<crypto::SecureBytes> VQKeysMaster::decryptKey(QByteArrayView wrappedKey,
                                                            const QString &password) const
{
    std::optional<QByteArray> key =
        crypto::decryptWithPassword(wrappedKey, crypto::SecureBytes::fromUtf8(password));
    if (!key)
        return std::nullopt;
    // Moves the plain key out of the QByteArray into SecureBytes.
    return crypto::SecureBytes::takeFrom(*key);
}

bool VQKeysMaster::keychainPassword(platform::Keychain &keychain)
{
    QByteArray data;
    const platform::Error error = keychain.readPassword(kKeychainService, kKeychainAccount, &data);
    crypto::SecureBytes::takeFrom(data); // the secret itself is not wanted here
    if (!error.isNull() && error.code() != platform::Keychain::kItemNotFound)
        VLOG_ERROR(QStringLiteral("Error while looking for password in keychain: %1").arg(error.code()));
    // Returns true only for a successful read, so "not found" returns false without a log entry.
    return error.isNull();
}

bool VQKeysMaster::backupPasswordToKeychain(platform::Keychain &keychain, const QString &password)
{
    QByteArray data = password.toUtf8();
    const platform::Error error = keychain.writePassword(kKeychainService, kKeychainAccount, data);
    crypto::SecureBytes::takeFrom(data);
    if (!error.isNull()) {
        VLOG_ERROR(QStringLiteral("Failed to back up password to keychain: %1").arg(error.code()));
        return false;
    }
    return true;
}

void VQKeysMaster::removePasswordFromKeychain(platform::Keychain &keychain)
{
    // Removal is tried only when the lookup succeeded, so a missing item or a failed lookup leaves
    // the keychain untouched.
    if (!keychainPassword(keychain))
        return;
    const platform::Error error = keychain.removePassword(kKeychainService, kKeychainAccount);
    if (!error.isNull())
        VLOG_ERROR(QStringLiteral("Failed to remove password from keychain: %1").arg(error.code()));
}

void VQKeysMaster::setShouldBackupToKeychain(platform::Keychain &keychain, bool shouldBackup,
                                             const QString &swappedPassword)
{
    if (!shouldBackup) {
        removePasswordFromKeychain(keychain);
        return;
    }
    // Pair-swapping is its own inverse, so this call recovers the plain password.
    QString password = VQPathCryptor::encodeString(swappedPassword);
    // A failure is only logged inside backupPasswordToKeychain, and this call ignores the result.
    backupPasswordToKeychain(keychain, password);
    // The plain password is wiped whether or not the write succeeded.
    wipe(password);
}
