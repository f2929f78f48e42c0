/*
 * Encrypts one message in pieces. A constructor takes the keys, or derives them from a password,
 * and calls start. start checks the settings, draws a random IV, starts m_cipher and builds the
 * header from the version, the options byte, the salts and the IV. Each addData or finish call
 * reserves the one reusable buffer, writes the header into it the first time, adds the cipher
 * output and passes the bytes to the handler. finish also appends the HMAC.
 */
#include "crypto/StreamEncryptor.h"

#include "crypto/CryptoError.h"
#include "crypto/KeyDerivation.h"
#include "crypto/MessageFormat.h"

#include <cstring>

namespace crypto {

StreamEncryptor::StreamEncryptor(const Settings &settings, const SecureBytes &encryptionKey,
                                 const SecureBytes &hmacKey, OutputHandler handler)
    : StreamCryptor(std::move(handler))
{
    start(settings, encryptionKey, hmacKey, {});
}

StreamEncryptor::StreamEncryptor(const Settings &settings, const SecureBytes &password, OutputHandler handler)
    : StreamCryptor(std::move(handler))
{
    // Checked before any salt is drawn, so start never runs and the header stays empty.
    if (password.isEmpty()) {
        m_error = makeError(ErrorCode::InvalidKey, QStringLiteral("The password is empty"));
        return;
    }
    if (!settings.isSupported()) {
        m_error = makeError(ErrorCode::UnsupportedSettings, QStringLiteral("Unsupported settings"));
        return;
    }
    // Both salts come from one random draw. The first kSaltSize bytes salt the encryption key and
    // the rest salt the HMAC key. The whole run goes into the header so that a reader can derive
    // the same keys.
    const std::optional<QByteArray> salts = randomData(2 * format::kSaltSize, &m_error);
    if (!salts)
        return;
    const std::optional<SecureBytes> encryptionKey =
        deriveKey(password, salts->left(format::kSaltSize), settings.keySettings, &m_error);
    // The HMAC key is derived only when the encryption key was. Whichever derivation failed has
    // left its error in m_error.
    const std::optional<SecureBytes> hmacKey =
        encryptionKey ? deriveKey(password, salts->mid(format::kSaltSize), settings.hmacKeySettings, &m_error)
                      : std::nullopt;
    if (encryptionKey && hmacKey)
        start(settings, *encryptionKey, *hmacKey, *salts);
}

bool StreamEncryptor::start(const Settings &settings, const SecureBytes &encryptionKey,
                            const SecureBytes &hmacKey, QByteArrayView salts)
{
    if (!settings.isSupported()) {
        m_error = makeError(ErrorCode::UnsupportedSettings, QStringLiteral("Unsupported settings"));
        return false;
    }
    const std::optional<QByteArray> iv = randomData(format::kIvSize, &m_error);
    if (!iv || !m_cipher.start(true, encryptionKey, *iv, hmacKey, &m_error))
        return false;
    m_header.append(char(format::kVersion));
    // The key-based constructor passes no salts, so an empty salts view is what selects the
    // key-based options byte.
    m_header.append(char(salts.isEmpty() ? format::kOptionsKeyBased : format::kOptionsPasswordBased));
    m_header.append(salts);
    m_header.append(*iv);
    return true;
}

unsigned char *StreamEncryptor::reserve(qsizetype size)
{
    // The buffer only grows, so it ends up the size of the largest step. The returned pointer is
    // valid until the next reserve.
    if (m_buffer.size() < size)
        m_buffer.resize(size);
    return reinterpret_cast<unsigned char *>(m_buffer.data());
}

// Puts the header ahead of the first output and feeds it to the HMAC: the bytes written (none once
// it is out), or -1.
qsizetype StreamEncryptor::writeHeaderOnce(unsigned char *out)
{
    if (m_headerWritten)
        return 0;
    std::memcpy(out, m_header.constData(), size_t(m_header.size()));
    m_headerWritten = true;
    if (!m_cipher.updateHmac(m_header))
        return -1;
    return m_header.size();
}

bool StreamEncryptor::deliver(qsizetype length, bool complete)
{
    if (complete) {
        std::array<unsigned char, format::kHmacSize> mac{};
        if (!m_cipher.finalHmac(mac))
            return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC failed")));
        // The HMAC goes right after the last cipher bytes, in the kHmacSize bytes that finish
        // reserved for it.
        std::memcpy(m_buffer.data() + length, mac.data(), mac.size());
        length += qsizetype(mac.size());
        m_finished = true;
    }
    if (m_handler)
        m_handler(QByteArrayView(m_buffer.constData(), length), {}, complete);
    return true;
}

bool StreamEncryptor::addData(QByteArrayView data)
{
    if (!beginStep())
        return false;
    // The buffer holds the header, the cipher text of data plus up to one block, and an HMAC. For
    // a 1000-byte piece that is header + 1000 + kBlockSize + kHmacSize bytes.
    unsigned char *out = reserve(m_header.size() + data.size() + format::kBlockSize + format::kHmacSize);
    const qsizetype length = writeHeaderOnce(out);
    if (length < 0)
        return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC failed")));
    const qsizetype written = m_cipher.encryptAndMac(data, out + length);
    if (written < 0)
        return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("Encryption failed")));
    return deliver(length + written, false);
}

bool StreamEncryptor::finish()
{
    if (!beginStep())
        return false;
    unsigned char *out = reserve(m_header.size() + format::kBlockSize + format::kHmacSize);
    const qsizetype length = writeHeaderOnce(out);
    if (length < 0)
        return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC failed")));
    const qsizetype written = m_cipher.final(out + length);
    // The final cipher block is fed to the HMAC here, before deliver computes finalHmac.
    if (written < 0 || !m_cipher.updateHmac(QByteArrayView(out + length, written)))
        return fail(makeError(ErrorCode::CipherFailure, QStringLiteral("Encryption failed")));
    return deliver(length + written, true);
}

} // namespace crypto
