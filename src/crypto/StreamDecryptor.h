#pragma once

// Decrypts one message piece by piece. The last 32 bytes seen are held back as the candidate HMAC
// until the end; the HMAC is compared in constant time when the input ends. Plain bytes are handed
// out before the HMAC is known to match: a caller that writes them must discard its output when the
// message fails.

#include "crypto/SecureBytes.h"
#include "crypto/Settings.h"
#include "crypto/StreamCryptor.h"

#include <QByteArray>
#include <array>

namespace crypto {

class StreamDecryptor : public detail::StreamCryptor
{
public:
    // For key-based messages: `encryptionKey` (32 bytes) and `hmacKey` are used as they are, and not
    // copied: they must outlive the decryptor. (Copies would cost two allocations in the secure
    // heap, under its one lock, for every message.)
    StreamDecryptor(const SecureBytes &encryptionKey, const SecureBytes &hmacKey, OutputHandler handler);
    // For password-based messages: the keys are derived from `password` and the message's salts.
    StreamDecryptor(const SecureBytes &password, OutputHandler handler);

    bool addData(QByteArrayView data);
    // Ends the message: checks its length, its HMAC and its padding.
    bool finish();

private:
    qsizetype takeHeader(QByteArrayView data);
    bool startCipher();
    bool decrypt(QByteArrayView cipherText, unsigned char *out, qsizetype &length);

    const SecureBytes *m_encryptionKey = nullptr; // the caller's keys, or m_derived*
    const SecureBytes *m_hmacKey = nullptr;
    SecureBytes m_derivedEncryptionKey; // password-based messages: derived from the header's salts
    SecureBytes m_derivedHmacKey;
    SecureBytes m_password;
    bool m_passwordBased = false;
    QByteArray m_header;
    std::array<char, 32> m_tail{};
    qsizetype m_tailSize = 0;
    qsizetype m_cipherBytes = 0;
    bool m_started = false;
};

} // namespace crypto
