/*
 * Wraps libcrypto's random generator and PBKDF2 in functions that return std::optional and report
 * failure through platform::Error in the package's domain; makeError is defined here too. Each
 * function checks its arguments against the int-sized limits of the library calls before making
 * them.
 */
#include "crypto/KeyDerivation.h"

#include "crypto/CryptoError.h"

#include <climits>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace crypto {

platform::Error makeError(int code, const QString &description)
{
    return platform::Error(QString::fromLatin1(kErrorDomain), code, description);
}

std::optional<QByteArray> randomData(qsizetype length, platform::Error *error)
{
    // RAND_bytes takes an int length, so a negative length or one beyond INT_MAX is refused rather
    // than cut down.
    if (length < 0 || length > INT_MAX) {
        platform::setError(error,
                           makeError(ErrorCode::RandomFailure, QStringLiteral("Invalid random length")));
        return std::nullopt;
    }
    QByteArray bytes(length, Qt::Uninitialized);
    // A zero length returns an empty array without calling the generator.
    if (length > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(length)) != 1) {
        platform::setError(
            error, makeError(ErrorCode::RandomFailure, QStringLiteral("The random generator failed")));
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::uint32_t> randomUniform(std::uint32_t upperBound, platform::Error *error)
{
    if (upperBound == 0) {
        platform::setError(error,
                           makeError(ErrorCode::RandomFailure, QStringLiteral("Invalid random bound")));
        return std::nullopt;
    }
    // Reject the top values that would make some results more likely than others.
    const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % upperBound);
    // Example for upperBound 10: UINT32_MAX % 10 is 5, so limit is 4294967290, exactly 429496729
    // groups of ten; the six values from 4294967290 up are drawn again.
    for (;;) {
        std::uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1) {
            platform::setError(
                error, makeError(ErrorCode::RandomFailure, QStringLiteral("The random generator failed")));
            return std::nullopt;
        }
        if (value < limit)
            return value % upperBound;
    }
}

std::optional<SecureBytes> deriveKey(const SecureBytes &password, QByteArrayView salt,
                                     const KeyDerivationSettings &settings, platform::Error *error)
{
    // Only PBKDF2 with HMAC-SHA1 is carried out; any other PRF, or a non-positive key size or
    // round count, gives UnsupportedSettings.
    if (settings.keySize <= 0 || settings.rounds <= 0 || settings.prf != PseudoRandomFunction::HmacSHA1) {
        platform::setError(
            error, makeError(ErrorCode::UnsupportedSettings, QStringLiteral("Unsupported key derivation")));
        return std::nullopt;
    }
    // PKCS5_PBKDF2_HMAC takes int lengths, so larger inputs are refused rather than truncated.
    if (password.size() > INT_MAX || salt.size() > INT_MAX) {
        platform::setError(error,
                           makeError(ErrorCode::InvalidKey, QStringLiteral("Password or salt too long")));
        return std::nullopt;
    }
    // The key is sized first and filled in place, so its length is exactly settings.keySize.
    SecureBytes key(settings.keySize);
    // An empty password is passed as an empty buffer, never as a null pointer.
    static const char empty = 0;
    const char *passwordData = password.isEmpty() ? &empty : password.constData();
    // EVP_sha1 matches the only PRF accepted above.
    if (PKCS5_PBKDF2_HMAC(passwordData, int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()), int(salt.size()),
                          settings.rounds, EVP_sha1(), int(key.size()), key.data()) != 1) {
        platform::setError(error,
                           makeError(ErrorCode::CipherFailure, QStringLiteral("Key derivation failed")));
        return std::nullopt;
    }
    return key;
}

} // namespace crypto
