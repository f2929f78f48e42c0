/*
 * Implements KeyedDecryptor. The constructor checks the key sizes and loads the AES-256-CBC key
 * schedule once. decrypt checks the header and length, computes the HMAC over the header and
 * ciphertext, and compares it in constant time; only after that does it decrypt, using the IV from
 * the message. A set-up failure is stored and returned by every later decrypt. The cipher and MAC
 * contexts are reused from one message to the next, so calls must not overlap.
 */
#include "crypto/KeyedDecryptor.h"

#include "crypto/CryptoError.h"
#include "crypto/HmacContext.h"
#include "crypto/MessageFormat.h"

#include <array>
#include <climits>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace crypto {

namespace {

EVP_CIPHER *aes256Cbc()
{
    // Fetched once and kept for the life of the program; null if no provider offers it, which the
    // constructor reports as CipherFailure.
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

std::optional<QByteArray> failed(platform::Error *error, int code, const QString &text)
{
    platform::setError(error, makeError(code, text));
    return std::nullopt;
}

} // namespace

// The contexts are made even when the key check below fails; the destructor frees them either way.
KeyedDecryptor::KeyedDecryptor(const SecureBytes &encryptionKey, const SecureBytes &hmacKey)
    : m_hmacKey(hmacKey)
    , m_cipher(EVP_CIPHER_CTX_new())
    , m_mac(detail::newHmacSha256())
{
    if (encryptionKey.size() != format::kKeySize || hmacKey.isEmpty() || hmacKey.size() > INT_MAX) {
        m_setUpError = makeError(ErrorCode::InvalidKey,
                                 QStringLiteral("The cipher key must be 32 bytes and the HMAC key must not "
                                                "be empty"));
        return;
    }
    // The key schedule is made here; each message sets only its IV.
    if (!m_cipher || !m_mac || !aes256Cbc() ||
        EVP_DecryptInit_ex2(m_cipher, aes256Cbc(), encryptionKey.data(), nullptr, nullptr) != 1)
        m_setUpError = makeError(ErrorCode::CipherFailure, QStringLiteral("Cannot start the cipher"));
}

KeyedDecryptor::~KeyedDecryptor()
{
    // Both free calls wipe the key material they hold.
    EVP_CIPHER_CTX_free(m_cipher);
    EVP_MAC_CTX_free(m_mac);
}

bool KeyedDecryptor::startHmac()
{
    // Once keyed, the HMAC starts again from its keyed state without hashing the key anew.
    if (m_macKeyed && EVP_MAC_init(m_mac, nullptr, 0, nullptr) == 1)
        return true;
    // On the first call, or when re-initialising fails, the context is keyed from m_hmacKey, a
    // reference, so the key must still be alive here.
    m_macKeyed = EVP_MAC_init(m_mac, m_hmacKey.data(), size_t(m_hmacKey.size()), nullptr) == 1;
    return m_macKeyed;
}

std::optional<QByteArray> KeyedDecryptor::decrypt(QByteArrayView message, platform::Error *error)
{
    if (!m_setUpError.isNull()) {
        platform::setError(error, m_setUpError);
        return std::nullopt;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(message.data());
    // A message shorter than two bytes skips this test and fails the length test below.
    if (message.size() >= 2 && (bytes[0] != format::kVersion || bytes[1] != format::kOptionsKeyBased))
        return failed(
            error, ErrorCode::UnknownHeader,
            QStringLiteral("Unknown message header (version %1, options %2)").arg(bytes[0]).arg(bytes[1]));
    // cipherSize is what lies between the header and the trailing HMAC. Padded CBC always produces
    // whole blocks, so it must be at least one block and a multiple of the block size.
    const qsizetype cipherSize = message.size() - format::kKeyBasedHeaderSize - format::kHmacSize;
    if (cipherSize < format::kBlockSize || cipherSize % format::kBlockSize != 0 || cipherSize > INT_MAX)
        return failed(error, ErrorCode::MalformedMessage, QStringLiteral("The message is cut or malformed"));

    // The HMAC covers everything before it: the version, options and IV bytes and the ciphertext.
    const qsizetype signedSize = message.size() - format::kHmacSize;
    std::array<unsigned char, format::kHmacSize> mac{};
    size_t macLength = 0;
    if (!startHmac() || EVP_MAC_update(m_mac, bytes, size_t(signedSize)) != 1 ||
        EVP_MAC_final(m_mac, mac.data(), &macLength, mac.size()) != 1 || macLength != mac.size())
        return failed(error, ErrorCode::CipherFailure, QStringLiteral("HMAC failed"));
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (CRYPTO_memcmp(mac.data(), bytes + signedSize, mac.size()) != 0)
        return failed(error, ErrorCode::HMACMismatch, QStringLiteral("HMAC mismatch"));

    const unsigned char *iv = bytes + 2;
    // The null cipher and key keep the key schedule loaded in the constructor; only the IV
    // changes.
    if (EVP_DecryptInit_ex2(m_cipher, nullptr, nullptr, iv, nullptr) != 1)
        return failed(error, ErrorCode::CipherFailure, QStringLiteral("Cannot start the cipher"));
    // EVP_DecryptUpdate may write up to one block more than its input, so one spare block is
    // allocated.
    QByteArray plain(cipherSize + format::kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int written = 0;
    int last = 0;
    if (EVP_DecryptUpdate(m_cipher, out, &written, bytes + format::kKeyBasedHeaderSize, int(cipherSize)) !=
        1) {
        // Bytes decrypted so far go to SecureBytes::takeFrom instead of being dropped as an
        // ordinary array.
        SecureBytes::takeFrom(plain);
        return failed(error, ErrorCode::CipherFailure, QStringLiteral("Decryption failed"));
    }
    // The HMAC has already matched, so a padding failure is reported as a malformed message, not
    // as a wrong key.
    if (EVP_DecryptFinal_ex(m_cipher, out + written, &last) != 1) {
        SecureBytes::takeFrom(plain);
        return failed(error, ErrorCode::MalformedMessage, QStringLiteral("Bad padding"));
    }
    // Drops the padding and the spare block.
    plain.truncate(written + last);
    return plain;
}

} // namespace crypto
