/*
 * Encrypts or decrypts one device into another, chunk by chunk, through a crypto stream encryptor
 * or decryptor. process() reads the input and feeds each chunk to the cryptor. The cryptor hands
 * its output back through onOutput, which writes it, reports progress and marks the end of the
 * message. finish() records the first result only, empties a file output whenever the result is
 * not Done, and closes both devices; the read loop ends once a result is set. process() runs once;
 * later calls return the stored result.
 */
#include "VQStreamCryptor.h"

#include "crypto/Settings.h"
#include "crypto/StreamDecryptor.h"
#include "crypto/StreamEncryptor.h"
#include "platform/Log.h"

#include <QFileDevice>
#include <QIODevice>
#include <memory>
#include <variant>

// Only stores the devices and moves the keys in. Nothing is opened or checked until process().
VQStreamCryptor::VQStreamCryptor(QIODevice *input, QIODevice *output, crypto::SecureBytes key,
                                 crypto::SecureBytes hmacKey, Direction direction)
    : m_input(input)
    , m_output(output)
    , m_key(std::move(key))
    , m_hmacKey(std::move(hmacKey))
    , m_direction(direction)
{}

VQStreamCryptor VQStreamCryptor::forEncryption(QIODevice *input, QIODevice *output, crypto::SecureBytes key,
                                               crypto::SecureBytes hmacKey)
{
    return VQStreamCryptor(input, output, std::move(key), std::move(hmacKey), Encrypt);
}

VQStreamCryptor VQStreamCryptor::forDecryption(QIODevice *input, QIODevice *output, crypto::SecureBytes key,
                                               crypto::SecureBytes hmacKey)
{
    return VQStreamCryptor(input, output, std::move(key), std::move(hmacKey), Decrypt);
}

// Without a handler, a run is never cancelled. It is checked before each read and before each
// piece of cryptor output is written.
bool VQStreamCryptor::cancelled() const
{
    return m_cancellationHandler && m_cancellationHandler();
}

// Picks the code by direction and by the file error. For example, a ResourceError gives
// FileWriteOutOfSpace when writing but stays FileReadUnknown when reading. A device that is not a
// QFileDevice, or an error not listed, keeps the generic read or write code. A null device gets
// the text "No stream".
platform::Error VQStreamCryptor::deviceError(QIODevice *device, bool reading) const
{
    int code = reading ? platform::ErrorCode::FileReadUnknown : platform::ErrorCode::FileWriteUnknown;
    if (auto *file = qobject_cast<QFileDevice *>(device)) {
        switch (file->error()) {
        case QFileDevice::ResourceError:
            code = reading ? platform::ErrorCode::FileReadUnknown : platform::ErrorCode::FileWriteOutOfSpace;
            break;
        case QFileDevice::OpenError:
            code = reading ? platform::ErrorCode::FileReadNoSuchFile : platform::ErrorCode::FileWriteUnknown;
            break;
        case QFileDevice::PermissionsError:
            code = reading ? platform::ErrorCode::FileReadNoPermission
                           : platform::ErrorCode::FileWriteNoPermission;
            break;
        default:
            break;
        }
    }
    return platform::Error(QString::fromLatin1(platform::kFileErrorDomain), code,
                           device ? device->errorString() : QStringLiteral("No stream"));
}

void VQStreamCryptor::finish(Result result)
{
    // The first result wins. A later failure, for example a cryptor callback after a cancel,
    // cannot overwrite it or truncate a finished file.
    if (m_result != NotFinished)
        return;
    m_result = result;
    if (result != Done) {
        // What was written so far is no file: partial, or plain bytes whose HMAC never matched.
        if (auto *file = qobject_cast<QFileDevice *>(m_output); file && file->isOpen())
            file->resize(0);
    }
    // Closing both devices ends the run on either side. The read loop stops because m_result is no
    // longer NotFinished.
    if (m_input->isOpen())
        m_input->close();
    if (m_output->isOpen())
        m_output->close();
}

bool VQStreamCryptor::write(QByteArrayView bytes)
{
    // Empty cryptor output skips the device. A short write counts as a failure and truncates the
    // output.
    if (bytes.isEmpty())
        return true;
    if (m_output->write(bytes.data(), bytes.size()) != bytes.size()) {
        m_streamError = deviceError(m_output, false);
        finish(Failed);
        return false;
    }
    return true;
}

// Order matters: a cryptor error fails the run before anything is written. Cancellation is checked
// before each write. Progress counts output bytes, not input bytes.
void VQStreamCryptor::onOutput(QByteArrayView output, const platform::Error &error, bool complete)
{
    if (m_result != NotFinished)
        return;
    if (!error.isNull()) {
        VLOG_INFO(QStringLiteral("Cryptor error %1").arg(error.toString()));
        finish(Failed);
        return;
    }
    if (cancelled()) {
        finish(Cancelled);
        return;
    }
    if (!write(output))
        return;
    if (m_progressHandler)
        m_progressHandler(output.size());
    if (complete)
        finish(Done);
}

VQStreamCryptor::Result VQStreamCryptor::process()
{
    if (m_started)
        return m_result;
    m_started = true;
    // A missing key or device fails at once, before any device is opened, with no stream error
    // recorded.
    if (m_key.isEmpty() || !m_input || !m_output) {
        m_result = Failed;
        return m_result;
    }
    // A device that is already open is used as it stands. Otherwise it is opened unbuffered, and
    // the output is truncated.
    if (!m_input->isOpen() && !m_input->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_streamError = deviceError(m_input, true);
        finish(Failed);
        return m_result;
    }
    if (!m_output->isOpen() &&
        !m_output->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_streamError = deviceError(m_output, false);
        finish(Failed);
        return m_result;
    }

    auto handler = [this](QByteArrayView output, const platform::Error &error, bool complete) {
        onOutput(output, error, complete);
    };
    // Alternative 1 holds the encryptor and alternative 2 the decryptor. addData and endInput pick
    // the alternative by m_direction, which also chose the one that was made.
    std::variant<std::monostate, std::unique_ptr<crypto::StreamEncryptor>,
                 std::unique_ptr<crypto::StreamDecryptor>>
        cryptor;
    const auto addData = [&](QByteArrayView data) {
        if (m_direction == Encrypt)
            std::get<1>(cryptor)->addData(data);
        else
            std::get<2>(cryptor)->addData(data);
    };
    const auto endInput = [&] {
        if (m_direction == Encrypt)
            std::get<1>(cryptor)->finish();
        else
            std::get<2>(cryptor)->finish();
    };
    if (m_direction == Encrypt)
        cryptor =
            std::make_unique<crypto::StreamEncryptor>(crypto::Settings::aes256(), m_key, m_hmacKey, handler);
    else
        cryptor = std::make_unique<crypto::StreamDecryptor>(m_key, m_hmacKey, handler);

    QByteArray buffer(kChunkSize, Qt::Uninitialized);
    bool firstRead = true;
    while (m_result == NotFinished) {
        if (cancelled()) {
            finish(Cancelled);
            break;
        }
        const qint64 count = m_input->read(buffer.data(), kChunkSize);
        if (count < 0) {
            m_streamError = deviceError(m_input, true);
            finish(Failed);
        } else if (count > 0) {
            const QByteArrayView piece(buffer.constData(), count);
            // Only the first read of a decryption is checked. If it returns no more than
            // kRawCopyLimit bytes, those bytes are written as they are and the run is Done; the
            // decryptor never sees them.
            if (m_direction == Decrypt && firstRead && count <= kRawCopyLimit) {
                // Too short to be a message: restored unchanged.
                if (write(piece)) {
                    if (m_progressHandler)
                        m_progressHandler(count);
                    finish(Done);
                }
            } else {
                addData(piece);
            }
        } else if (firstRead) {
            // A count of zero on the first read means the source is empty, so the destination is
            // left empty.
            finish(Done); // an empty source gives an empty destination
        } else {
            // A later end of input closes the cryptor's message. If the cryptor neither completed
            // nor reported an error, the run fails and the written output is cut back to nothing.
            endInput();
            if (m_result == NotFinished) // the cryptor must have ended the message one way or the other
                finish(Failed);
        }
        firstRead = false;
    }
    return m_result;
}
