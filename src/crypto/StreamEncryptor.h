#pragma once

// Encrypts one message piece by piece: the header goes out with the first output, the HMAC with the
// last. Memory stays at one output buffer the size of the largest piece.

#include "crypto/SecureBytes.h"
#include "crypto/Settings.h"
#include "crypto/StreamCryptor.h"

namespace crypto {

class StreamEncryptor : public detail::StreamCryptor
{
public:
    // A key-based message: `encryptionKey` (32 bytes) and `hmacKey` are used as they are.
    StreamEncryptor(const Settings &settings, const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
                    OutputHandler handler);
    // A password-based message: both keys are derived from `password` with fresh salts.
    StreamEncryptor(const Settings &settings, const SecureBytes &password, OutputHandler handler);

    // Encrypts one piece; false once the message has failed or ended.
    bool addData(QByteArrayView data);
    // Ends the message (padding and HMAC).
    bool finish();

private:
    bool start(const Settings &settings, const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
               QByteArrayView salts);
    unsigned char *reserve(qsizetype size);
    qsizetype writeHeaderOnce(unsigned char *out);
    bool deliver(qsizetype length, bool complete);

    QByteArray m_header;
    bool m_headerWritten = false;
};

} // namespace crypto
