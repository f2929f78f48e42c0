#pragma once

// Encrypts one message piece by piece: the header goes out with the first output, the HMAC with the
// last. Memory stays at one output buffer the size of the largest piece.

#include "crypto/MessageCipher.h"
#include "crypto/OutputHandler.h"
#include "crypto/SecureBytes.h"
#include "crypto/Settings.h"

#include <QByteArray>

namespace crypto {

class StreamEncryptor
{
public:
    // A key-based message: `encryptionKey` (32 bytes) and `hmacKey` are used as they are.
    StreamEncryptor(const Settings &settings, const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
                    OutputHandler handler);
    // A password-based message: both keys are derived from `password` with fresh salts.
    StreamEncryptor(const Settings &settings, const SecureBytes &password, OutputHandler handler);

    StreamEncryptor(const StreamEncryptor &) = delete;
    StreamEncryptor &operator=(const StreamEncryptor &) = delete;

    // Encrypts one piece; false once the message has failed or ended.
    bool addData(QByteArrayView data);
    // Ends the message (padding and HMAC).
    bool finish();

    // Swaps the cryptor's output buffer with `buffer`. Called from the output handler, it keeps the
    // bytes just handed out alive in `buffer` without a copy; the cryptor goes on in the buffer given.
    void exchangeBuffer(QByteArray &buffer) { m_buffer.swap(buffer); }

    bool isFinished() const { return m_finished; }
    const platform::Error &error() const { return m_error; }

private:
    bool start(const Settings &settings, const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
               QByteArrayView salts);
    unsigned char *reserve(qsizetype size);
    bool fail(const platform::Error &error);
    bool deliver(qsizetype length, bool complete);

    OutputHandler m_handler;
    detail::MessageCipher m_cipher;
    QByteArray m_header;
    QByteArray m_buffer;
    platform::Error m_error;
    bool m_headerWritten = false;
    bool m_finished = false;
};

} // namespace crypto
