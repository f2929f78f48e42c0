/*
 * Encrypts or decrypts one tree file: a file that fstat reports as at most one chunk is read whole
 * and processed in memory, while other files, and files that grew while being read, go through
 * VQStreamCryptor. Both paths report a failure through one helper that prefers the devices' errors
 * over the cryptor's.
 */
#include "vault/TreeFileStream.h"

#include "crypto/Settings.h"
#include "crypto/StreamDecryptor.h"
#include "crypto/StreamEncryptor.h"
#include "platform/Log.h"

#include <cerrno>
#include <sys/stat.h>

namespace vault {

namespace {

platform::Error failure(VQStreamCryptor::Direction direction, const TreeFile &input, const TreeFile &output,
                        const platform::Error &cryptorError)
{
    // Order of blame: the output device's error, then the input's, then for decryption a
    // damaged-file error carrying the cryptor's reason, else the cryptor's own error.
    if (const platform::Error error = output.lastError(); !error.isNull())
        return error;
    if (const platform::Error error = input.lastError(); !error.isNull())
        return error;
    if (direction == VQStreamCryptor::Decrypt) {
        const QString why =
            cryptorError.isNull() ? QString() : QStringLiteral(" (%1)").arg(cryptorError.description());
        return platform::Error(QString::fromLatin1(platform::kFileErrorDomain),
                               platform::ErrorCode::FileReadCorruptFile,
                               QStringLiteral("%1 is damaged or was not encrypted with this vault's key%2")
                                   .arg(input.path(), why));
    }
    return cryptorError;
}

// The whole run for an input of at most one piece. `data` holds the input.
TreeStreamResult runOnePiece(VQStreamCryptor::Direction direction, const QByteArray &data, TreeFile &input,
                             TreeFile &output, const crypto::SecureBytes &key,
                             const std::function<bool()> &cancelled,
                             const std::function<void(qint64)> &progress)
{
    QByteArray result;
    if (direction == VQStreamCryptor::Decrypt && data.size() <= VQStreamCryptor::kRawCopyLimit) {
        result = data; // too short to be a message: restored unchanged, as the stream cryptor does
    } else if (!data.isEmpty()) {
        platform::Error cryptorError;
        // Pieces are kept only while no error arrives; the last error reported wins and is checked
        // after the run.
        const auto collect = [&](QByteArrayView piece, const platform::Error &error, bool) {
            if (!error.isNull())
                cryptorError = error;
            else
                result.append(piece);
        };
        bool ok = false;
        // An empty input skips this block, so encrypting an empty file writes nothing and still
        // returns Done.
        if (direction == VQStreamCryptor::Encrypt) {
            crypto::StreamEncryptor encryptor(crypto::Settings::aes256(), key, key, collect);
            // Success needs every step and a finished cryptor; nothing has been written yet, so a
            // failure leaves the output untouched.
            ok = encryptor.addData(data) && encryptor.finish() && encryptor.isFinished();
        } else {
            crypto::StreamDecryptor decryptor(key, key, collect);
            ok = decryptor.addData(data) && decryptor.finish() && decryptor.isFinished();
        }
        if (!ok || !cryptorError.isNull()) {
            VLOG_INFO(QStringLiteral("Cryptor error %1").arg(cryptorError.toString()));
            return {VQStreamCryptor::Failed, failure(direction, input, output, cryptorError)};
        }
    }
    // Checked after the work and before the write, so a cancelled run leaves the output empty.
    if (cancelled && cancelled())
        return {VQStreamCryptor::Cancelled, {}};
    if (!result.isEmpty() && output.write(result) != result.size()) {
        // A short write is undone so that the output stays empty on failure.
        output.resize(0);
        return {VQStreamCryptor::Failed, failure(direction, input, output, {})};
    }
    if (progress)
        progress(result.size());
    return {VQStreamCryptor::Done, {}};
}

} // namespace

TreeStreamResult runTreeFileStream(VQStreamCryptor::Direction direction, TreeFile &input, TreeFile &output,
                                   const crypto::SecureBytes &key, const std::function<bool()> &cancelled,
                                   const std::function<void(qint64)> &progress)
{
    struct stat status = {};
    // When fstat fails the file goes straight to the stream path.
    if (::fstat(input.handle(), &status) == 0 && status.st_size <= VQStreamCryptor::kChunkSize) {
        if (cancelled && cancelled())
            return {VQStreamCryptor::Cancelled, {}};
        // One byte more than measured, to notice a file that grew.
        QByteArray data(qsizetype(status.st_size) + 1, Qt::Uninitialized);
        qsizetype length = 0;
        // Reads until the buffer is full or the file ends; e.g. st_size 100 gives a 101-byte
        // buffer: 100 bytes then 0 means one piece, 101 bytes means the file grew.
        while (length < data.size()) {
            const qint64 n = input.read(data.data() + length, data.size() - length);
            // A failed read that carries no error of its own is reported as EIO.
            if (n < 0)
                return {VQStreamCryptor::Failed,
                        input.lastError().isNull()
                            ? platform::Error::fromErrno(EIO, platform::FileAccess::Read, input.path())
                            : input.lastError()};
            if (n == 0)
                break;
            length += qsizetype(n);
        }
        data.truncate(length);
        if (length <= status.st_size)
            return runOnePiece(direction, data, input, output, key, cancelled, progress);
        // The file grew since it was measured: the stream takes it from the start.
        if (!input.seek(0))
            return {VQStreamCryptor::Failed,
                    platform::Error::fromErrno(EIO, platform::FileAccess::Read, input.path())};
    }

    VQStreamCryptor cryptor(&input, &output, key, key, direction);
    if (cancelled)
        cryptor.setCancellationHandler(cancelled);
    if (progress)
        cryptor.setProgressHandler(progress);
    // The stream cryptor runs with whichever handlers were given; only a Failed result carries an
    // error.
    const VQStreamCryptor::Result result = cryptor.process();
    if (result == VQStreamCryptor::Failed)
        return {result, failure(direction, input, output, cryptor.streamError())};
    return {result, {}};
}

} // namespace vault
