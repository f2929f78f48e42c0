/*
 * Decrypts a message fed in pieces. addData first gathers the header across pieces and checks
 * version and options. Once the header is whole, it derives both keys from the salts for password
 * messages, then starts the cipher and feeds the header to the HMAC. From then on, every byte
 * except the last 32 seen is MACed and decrypted at once, and those 32 are held in m_tail as the
 * possible HMAC. finish checks the lengths, compares the HMAC in constant time, removes the
 * padding and hands out the last plain bytes.
 */
#include "crypto/StreamDecryptor.h"

#include "crypto/CryptoError.h"
#include "crypto/KeyDerivation.h"
#include "crypto/MessageFormat.h"

#include <algorithm>
#include <cstring>
#include <openssl/crypto.h>

namespace crypto {

// Only pointers to the keys are kept; the caller's keys must stay alive until the header is
// complete, when startCipher uses and clears them.
StreamDecryptor::StreamDecryptor(const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
                                 OutputHandler handler)
    : StreamCryptor(std::move(handler))
    , m_encryptionKey(&encryptionKey)
    , m_hmacKey(&hmacKey)
{}

StreamDecryptor::StreamDecryptor(const SecureBytes &password, OutputHandler handler)
    : StreamCryptor(std::move(handler))
    , m_password(password)
    , m_passwordBased(true)
{
    // The error is only held here; the first addData or finish reports it through beginStep.
    if (password.isEmpty())
        m_error = makeError(ErrorCode::InvalidKey, QStringLiteral("The password is empty"));
}

qsizetype StreamDecryptor::takeHeader(QByteArrayView data)
{
    qsizetype used = 0;
    while (!m_started && used < data.size()) {
        // Two bytes are needed before the header size is known; after that the options byte gives
        // it, e.g. 18 for key-based, so 16 more bytes are taken.
        const qsizetype wanted = m_header.size() < 2 ? 2 : format::headerSize(std::uint8_t(m_header.at(1)));
        const qsizetype count = std::min(wanted - m_header.size(), data.size() - used);
        m_header.append(data.sliced(used, count));
        used += count;
        // This check runs once, when the second byte arrives, even if the same piece carries more.
        if (m_header.size() == 2) {
            const auto version = std::uint8_t(m_header.at(0));
            const auto options = std::uint8_t(m_header.at(1));
            const std::uint8_t expected =
                m_passwordBased ? format::kOptionsPasswordBased : format::kOptionsKeyBased;
            // A decryptor built with keys rejects password-based messages, and one built with a
            // password rejects key-based messages.
            if (version != format::kVersion || options != expected) {
                fail(makeError(ErrorCode::UnknownHeader,
                               QStringLiteral("Unknown message header (version %1, options %2)")
                                   .arg(version)
                                   .arg(options)));
                return -1;
            }
        } else if (m_header.size() > 2 &&
                   m_header.size() == format::headerSize(std::uint8_t(m_header.at(1)))) {
            if (!startCipher())
                return -1;
        }
    }
    // Fewer than data.size() bytes are used only when the header completed inside this piece; the
    // rest is body.
    return used;
}

bool StreamDecryptor::startCipher()
{
    const QByteArrayView header(m_header);
    if (m_passwordBased) {
        const Settings settings = Settings::aes256();
        // The cipher-key salt is header bytes 2 to 9 and the HMAC-key salt is bytes 10 to 17; the
        // IV is the last 16 bytes.
        std::optional<SecureBytes> encryptionKey =
            deriveKey(m_password, header.sliced(2, format::kSaltSize), settings.keySettings, &m_error);
        std::optional<SecureBytes> hmacKey =
            encryptionKey ? deriveKey(m_password, header.sliced(2 + format::kSaltSize, format::kSaltSize),
                                      settings.hmacKeySettings, &m_error)
                          : std::nullopt;
        if (!encryptionKey || !hmacKey)
            return fail(m_error);
        m_derivedEncryptionKey = std::move(*encryptionKey);
        m_derivedHmacKey = std::move(*hmacKey);
        m_encryptionKey = &m_derivedEncryptionKey;
        m_hmacKey = &m_derivedHmacKey;
        // The password is dropped as soon as both keys exist.
        m_password = SecureBytes();
    }
    platform::Error error;
    // The whole header goes into the HMAC before any cipher text, matching an HMAC over every byte
    // before it.
    if (!m_cipher.start(false, *m_encryptionKey, header.last(format::kIvSize), *m_hmacKey, &error) ||
        !m_cipher.updateHmac(header))
        return fail(error.isNull() ? makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC failed"))
                                   : error);
    // The cipher holds its own key schedule now.
    m_derivedEncryptionKey = SecureBytes();
    m_derivedHmacKey = SecureBytes();
    m_encryptionKey = m_hmacKey = nullptr;
    m_started = true;
    return true;
}

bool StreamDecryptor::decrypt(QByteArrayView cipherText, unsigned char *out, qsizetype &length)
{
    // An empty slice has nothing to MAC or decrypt.
    if (cipherText.isEmpty())
        return true;
    const qsizetype written = m_cipher.macAndDecrypt(cipherText, out + length);
    if (written < 0)
        return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("Decryption failed")));
    // Only cipher text is counted, for the length checks in finish.
    m_cipherBytes += cipherText.size();
    length += written;
    return true;
}

bool StreamDecryptor::addData(QByteArrayView data)
{
    if (!beginStep())
        return false;
    const qsizetype used = takeHeader(data);
    if (used < 0)
        return false;
    data = data.sliced(used);

    // Everything but the last 32 bytes seen so far is cipher text; those 32 may be the HMAC.
    const qsizetype total = m_tailSize + data.size();
    // With 32 tail bytes and a 100-byte piece, total is 132 and ready is 100, made of 32 tail
    // bytes and 68 piece bytes. With 10 tail bytes and 15 new bytes, ready is 0 and all 25 stay in
    // the tail.
    const qsizetype ready = std::max<qsizetype>(0, total - format::kHmacSize);
    const qsizetype fromTail = std::min(m_tailSize, ready);
    const qsizetype fromData = ready - fromTail;

    // The buffer only grows; the extra block covers output the cipher may release beyond the input
    // size.
    if (m_buffer.size() < ready + format::kBlockSize)
        m_buffer.resize(ready + format::kBlockSize);
    auto *out = reinterpret_cast<unsigned char *>(m_buffer.data());
    qsizetype length = 0;
    // The old tail goes first because it precedes this piece in the message.
    if (!decrypt(QByteArrayView(m_tail.data(), fromTail), out, length) ||
        !decrypt(data.first(fromData), out, length))
        return false;

    // The new tail: what is left of the old one, then the rest of this piece.
    std::memmove(m_tail.data(), m_tail.data() + fromTail, size_t(m_tailSize - fromTail));
    m_tailSize -= fromTail;
    const QByteArrayView rest = data.sliced(fromData);
    if (!rest.isEmpty())
        std::memcpy(m_tail.data() + m_tailSize, rest.data(), size_t(rest.size()));
    m_tailSize += rest.size();

    // The handler is called even when no plain text came out, so each piece gets its call.
    if (m_handler)
        m_handler(QByteArrayView(m_buffer.constData(), length), {}, false);
    return true;
}

bool StreamDecryptor::finish()
{
    if (!beginStep())
        return false;
    // The header must be complete, exactly 32 bytes held as the HMAC, and the cipher text a
    // non-empty whole number of blocks.
    if (!m_started || m_tailSize != format::kHmacSize || m_cipherBytes == 0 ||
        m_cipherBytes % format::kBlockSize != 0)
        return fail(
            makeError(ErrorCode::MalformedMessage, QStringLiteral("The message is cut or malformed")));
    std::array<unsigned char, format::kHmacSize> mac{};
    if (!m_cipher.finalHmac(mac))
        return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC failed")));
    // The HMAC is checked before the padding, so padding is only inspected on authenticated cipher
    // text.
    if (CRYPTO_memcmp(mac.data(), m_tail.data(), mac.size()) != 0)
        return fail(makeError(ErrorCode::HMACMismatch, QStringLiteral("HMAC mismatch")));
    // The final step writes at most one block.
    if (m_buffer.size() < format::kBlockSize)
        m_buffer.resize(format::kBlockSize);
    const qsizetype written = m_cipher.final(reinterpret_cast<unsigned char *>(m_buffer.data()));
    if (written < 0)
        return fail(makeError(ErrorCode::MalformedMessage, QStringLiteral("Bad padding")));
    // Marking the message finished makes later addData or finish calls return false.
    m_finished = true;
    if (m_handler)
        m_handler(QByteArrayView(m_buffer.constData(), written), {}, true);
    return true;
}

} // namespace crypto
