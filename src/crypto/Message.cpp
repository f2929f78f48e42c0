/*
 * Whole-message helpers built on the streaming cryptors. Each one creates a Collector and gives
 * its handler to a StreamEncryptor or StreamDecryptor. It then feeds the whole input with one
 * addData followed by finish. The collected bytes are returned only if the stream reported
 * completion with no error. isMessageFile works separately, judging a file by its first two bytes
 * and its size with POSIX calls.
 */
#include "crypto/Message.h"

#include "crypto/MessageFormat.h"
#include "crypto/StreamDecryptor.h"
#include "crypto/StreamEncryptor.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crypto {

namespace {

// Collects the output of a streaming cryptor into one array.
struct Collector
{
    QByteArray bytes;
    platform::Error error;
    bool complete = false;

    // The handler captures this, so the Collector must outlive the cryptor. Each call appends the
    // output, keeps the latest non-null error and records whether the stream said it was done.
    OutputHandler handler()
    {
        return [this](QByteArrayView output, const platform::Error &e, bool done) {
            if (!e.isNull())
                error = e;
            bytes.append(output);
            complete = done;
        };
    }
};

template<typename Cryptor>
std::optional<QByteArray> run(Cryptor &cryptor, Collector &collector, QByteArrayView input,
                              platform::Error *error)
{
    cryptor.addData(input);
    cryptor.finish();
    // Success needs both the done signal and the absence of any error.
    if (!collector.complete || !collector.error.isNull()) {
        platform::setError(error, collector.error);
        if (!collector.bytes.isEmpty()) // plain bytes of a message that failed its check
            SecureBytes::takeFrom(collector.bytes);
        return std::nullopt;
    }
    // Moved out of the collector so the result is not copied.
    return std::move(collector.bytes);
}

} // namespace

std::optional<QByteArray> encryptData(QByteArrayView data, const Settings &settings,
                                      const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
                                      platform::Error *error)
{
    Collector collector;
    // Reserved for the input plus a header, a padding block and the HMAC, so appending output
    // seldom reallocates.
    collector.bytes.reserve(data.size() + format::kPasswordBasedHeaderSize + format::kBlockSize +
                            format::kHmacSize);
    StreamEncryptor encryptor(settings, encryptionKey, hmacKey, collector.handler());
    return run(encryptor, collector, data, error);
}

std::optional<QByteArray> decryptData(QByteArrayView message, const SecureBytes &encryptionKey,
                                      const SecureBytes &hmacKey, platform::Error *error)
{
    Collector collector;
    // Plain output is never longer than the message, so its size is enough.
    collector.bytes.reserve(message.size());
    StreamDecryptor decryptor(encryptionKey, hmacKey, collector.handler());
    return run(decryptor, collector, message, error);
}

std::optional<QByteArray> encryptWithPassword(QByteArrayView data, const Settings &settings,
                                              const SecureBytes &password, platform::Error *error)
{
    Collector collector;
    collector.bytes.reserve(data.size() + format::kPasswordBasedHeaderSize + format::kBlockSize +
                            format::kHmacSize);
    StreamEncryptor encryptor(settings, password, collector.handler());
    return run(encryptor, collector, data, error);
}

std::optional<QByteArray> decryptWithPassword(QByteArrayView message, const SecureBytes &password,
                                              platform::Error *error)
{
    Collector collector;
    collector.bytes.reserve(message.size());
    StreamDecryptor decryptor(password, collector.handler());
    return run(decryptor, collector, message, error);
}

bool isMessageFile(const QString &path)
{
    // Only a regular file is opened. The open neither follows a final link nor blocks (a FIFO put
    // in the file's place after the first look would wait for a writer); what was opened is looked
    // at again before it is read.
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status = {};
    // lstat does not follow a final symbolic link, so a link gives false here.
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // O_NOFOLLOW makes the open fail if a link took the file's place after lstat; O_NONBLOCK keeps
    // a FIFO from blocking.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[2] = {};
    // fstat on the descriptor checks the object that was actually opened; pread reads the two
    // header bytes at offset 0.
    const bool readable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                          ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    ::close(fd);
    if (!readable || head[0] != format::kVersion)
        return false;
    // An options byte for which headerSize gives no positive size is rejected; the bytes between
    // the header and the HMAC must be whole blocks.
    const qint64 header = format::headerSize(head[1]);
    const qint64 size = qint64(status.st_size);
    return header > 0 && size >= format::minimumMessageSize(head[1]) &&
           (size - header - format::kHmacSize) % format::kBlockSize == 0;
}

} // namespace crypto
