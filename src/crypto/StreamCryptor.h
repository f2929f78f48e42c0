#pragma once

// What the streaming encryptor and decryptor share: the output handler, the libcrypto state, the
// output buffer, and the end of the message (finished, or failed with an error). Not used on its
// own.

#include "crypto/MessageCipher.h"
#include "crypto/OutputHandler.h"
#include "platform/Error.h"

#include <QByteArray>

namespace crypto::detail {

class StreamCryptor
{
public:
    StreamCryptor(const StreamCryptor &) = delete;
    StreamCryptor &operator=(const StreamCryptor &) = delete;

    // Swaps the cryptor's output buffer with `buffer`. Called from the output handler, it keeps the
    // bytes just handed out alive in `buffer` without a copy; the cryptor goes on in the buffer given.
    void exchangeBuffer(QByteArray &buffer) { m_buffer.swap(buffer); }

    bool isFinished() const { return m_finished; }
    const platform::Error &error() const { return m_error; }

protected:
    explicit StreamCryptor(OutputHandler handler)
        : m_handler(std::move(handler))
    {}
    ~StreamCryptor() = default;

    // Whether the next step (a piece, or the end) may run: false once the message has ended; an
    // error held since construction ends the message and is reported now.
    bool beginStep();
    // Ends the message with `error` and reports it to the handler; false.
    bool fail(const platform::Error &error);

    OutputHandler m_handler;
    MessageCipher m_cipher;
    QByteArray m_buffer;
    platform::Error m_error;
    bool m_finished = false;
};

} // namespace crypto::detail
