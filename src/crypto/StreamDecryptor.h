#pragma once

// Decrypts one message piece by piece. The last 32 bytes seen are held back as the candidate HMAC
// until the end; the HMAC is compared in constant time when the input ends. Plain bytes are handed
// out before the HMAC is known to match: a caller that writes them must discard its output when the
// message fails.

#include "crypto/MessageCipher.h"
#include "crypto/OutputHandler.h"
#include "crypto/SecureBytes.h"
#include "crypto/Settings.h"

#include <QByteArray>
#include <array>

namespace crypto {

class StreamDecryptor
{
public:
    // For key-based messages: `encryptionKey` (32 bytes) and `hmacKey` are used as they are.
    StreamDecryptor(const SecureBytes &encryptionKey, const SecureBytes &hmacKey, OutputHandler handler);
    // For password-based messages: the keys are derived from `password` and the message's salts.
    StreamDecryptor(const SecureBytes &password, OutputHandler handler);

    StreamDecryptor(const StreamDecryptor &) = delete;
    StreamDecryptor &operator=(const StreamDecryptor &) = delete;

    bool addData(QByteArrayView data);
    // Ends the message: checks its length, its HMAC and its padding.
    bool finish();

    // Swaps the cryptor's output buffer with `buffer`. Called from the output handler, it keeps the
    // bytes just handed out alive in `buffer` without a copy; the cryptor goes on in the buffer given.
    void exchangeBuffer(QByteArray &buffer) { m_buffer.swap(buffer); }

    bool isFinished() const { return m_finished; }
    const platform::Error &error() const { return m_error; }

private:
    qsizetype takeHeader(QByteArrayView data);
    bool startCipher();
    bool decrypt(QByteArrayView cipherText, unsigned char *out, qsizetype &length);
    bool fail(const platform::Error &error);

    OutputHandler m_handler;
    detail::MessageCipher m_cipher;
    SecureBytes m_encryptionKey;
    SecureBytes m_hmacKey;
    SecureBytes m_password;
    bool m_passwordBased = false;
    QByteArray m_header;
    std::array<char, 32> m_tail{};
    qsizetype m_tailSize = 0;
    qsizetype m_cipherBytes = 0;
    QByteArray m_buffer;
    platform::Error m_error;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace crypto
