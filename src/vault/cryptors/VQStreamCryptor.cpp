#include "VQStreamCryptor.h"

#include "crypto/Message.h"
#include "crypto/Settings.h"
#include "crypto/StreamDecryptor.h"
#include "crypto/StreamEncryptor.h"
#include "platform/Log.h"

#include <QFileDevice>
#include <QIODevice>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

// A bounded queue between two threads; closing it wakes every waiter.
template<typename T> class Channel
{
public:
    explicit Channel(size_t capacity)
        : m_capacity(capacity)
    {}

    // False when the channel is closed.
    bool push(T item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || m_items.size() < m_capacity; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }

    // Nothing once the channel is closed and empty.
    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_closed || !m_items.empty(); });
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return item;
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    size_t m_capacity;
    bool m_closed = false;
};

// One piece on its way: a buffer and how many of its bytes count. A read gives a negative size on
// error (with the error) and 0 at the end of the input.
struct Piece
{
    QByteArray buffer;
    qint64 size = 0;
    platform::Error error;
};

constexpr int kBuffersEachWay = 2;

// The error of a failed open, read or write of `device`: made from the system's reason through the
// one errno table when the call left one (`errnum`), else from the device's own text.
platform::Error deviceError(QIODevice *device, platform::FileAccess access, int errnum)
{
    const auto *file = qobject_cast<QFileDevice *>(device);
    if (errnum != 0)
        return platform::Error::fromErrno(errnum, access, file ? file->fileName() : QString());
    const int code = access == platform::FileAccess::Read ? platform::ErrorCode::FileReadUnknown
                                                          : platform::ErrorCode::FileWriteUnknown;
    return platform::Error(QString::fromLatin1(platform::kFileErrorDomain), code, device->errorString());
}

// Opens `device` in `mode` unless it is open already; false with *error set when it cannot be.
bool openDevice(QIODevice *device, QIODevice::OpenMode mode, platform::FileAccess access,
                platform::Error *error)
{
    if (device->isOpen())
        return true;
    errno = 0;
    if (device->open(mode))
        return true;
    *error = deviceError(device, access, errno);
    return false;
}

// Reads up to `size` bytes into `data`: the count read, 0 at the end, or -1 with *error set.
qint64 readSome(QIODevice *device, char *data, qint64 size, platform::Error *error)
{
    errno = 0;
    const qint64 n = device->read(data, size);
    if (n < 0)
        *error = deviceError(device, platform::FileAccess::Read, errno);
    return n;
}

// Writes all `size` bytes of `data`; false with *error set when a write fails or makes no progress.
// A write cut short (a disk that fills up) is retried, so that the failing call tells why.
bool writeAll(QIODevice *device, const char *data, qint64 size, platform::Error *error)
{
    qint64 written = 0;
    while (written < size) {
        errno = 0;
        const qint64 n = device->write(data + written, size - written);
        if (n <= 0) {
            *error = deviceError(device, platform::FileAccess::Write, n < 0 ? errno : 0);
            return false;
        }
        written += n;
    }
    return true;
}

// What is left to read of `device` when it is a regular file holding at most `limit` more bytes.
std::optional<qint64> regularFileRest(QIODevice *device, qint64 limit)
{
    auto *file = qobject_cast<QFileDevice *>(device);
    struct stat status = {};
    if (!file || file->handle() < 0 || ::fstat(file->handle(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const qint64 rest = std::max<qint64>(0, qint64(status.st_size) - file->pos());
    if (rest > limit)
        return std::nullopt;
    return rest;
}

} // namespace

// The state of one run: the cipher, the two helper threads and the buffers between them.
struct VQStreamCryptor::Run
{
    explicit Run(bool helperThreads)
        : threaded(helperThreads)
    {}

    const bool threaded; // false: the calling thread reads and writes too
    std::unique_ptr<crypto::StreamEncryptor> encryptor;
    std::unique_ptr<crypto::StreamDecryptor> decryptor;

    Channel<QByteArray> freeReadBuffers{kBuffersEachWay};
    Channel<Piece> readPieces{kBuffersEachWay};
    Channel<QByteArray> freeWriteBuffers{kBuffersEachWay};
    Channel<Piece> writePieces{kBuffersEachWay};
    std::thread reader;
    std::thread writer;

    std::atomic<bool> writeFailed{false};
    std::atomic<bool> discardWrites{false};
    platform::Error writeError; // set by the writer before writeFailed
    QByteArray readBuffer;      // without helper threads: the one piece being read

    void exchangeBuffer(QByteArray &buffer)
    {
        if (encryptor)
            encryptor->exchangeBuffer(buffer);
        else
            decryptor->exchangeBuffer(buffer);
    }

    // Stops both threads: the reader at once, the writer once it has written what it was given.
    void stop()
    {
        freeReadBuffers.close();
        readPieces.close();
        writePieces.close();
        if (reader.joinable())
            reader.join();
        if (writer.joinable())
            writer.join();
    }
};

VQStreamCryptor::VQStreamCryptor(QIODevice *input, QIODevice *output, crypto::SecureBytes key,
                                 crypto::SecureBytes hmacKey, Direction direction)
    : m_input(input)
    , m_output(output)
    , m_key(std::make_shared<const crypto::SecureBytes>(std::move(key)))
    , m_hmacKey(std::make_shared<const crypto::SecureBytes>(std::move(hmacKey)))
    , m_direction(direction)
{}

VQStreamCryptor::VQStreamCryptor(QIODevice *input, QIODevice *output, SharedKey key, SharedKey hmacKey,
                                 Direction direction)
    : m_input(input)
    , m_output(output)
    , m_key(std::move(key))
    , m_hmacKey(std::move(hmacKey))
    , m_direction(direction)
{}

VQStreamCryptor::~VQStreamCryptor() = default;
VQStreamCryptor::VQStreamCryptor(VQStreamCryptor &&) noexcept = default;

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

bool VQStreamCryptor::cancelled() const
{
    return m_cancellationHandler && m_cancellationHandler();
}

void VQStreamCryptor::finish(Result result)
{
    if (m_result == NotFinished)
        m_result = result;
}

void VQStreamCryptor::closeDevices()
{
    if (m_result != Done) {
        // What was written so far is no file: partial, or plain bytes whose HMAC never matched.
        if (auto *file = qobject_cast<QFileDevice *>(m_output); file && file->isOpen())
            file->resize(0);
    }
    if (m_input->isOpen())
        m_input->close();
    if (m_output->isOpen())
        m_output->close();
}

void VQStreamCryptor::failCipher(const platform::Error &error)
{
    VLOG_INFO(QStringLiteral("Cryptor error %1").arg(error.toString()));
    m_cipherError = error;
    finish(Failed);
}

void VQStreamCryptor::onOutput(QByteArrayView output, const platform::Error &error, bool complete)
{
    if (m_result != NotFinished)
        return;
    if (!error.isNull()) {
        failCipher(error);
        return;
    }
    if (cancelled()) {
        finish(Cancelled);
        return;
    }
    if (!m_run->threaded) {
        if (writePiece(output) && complete)
            finish(Done);
        return;
    }
    // Hand the cryptor's buffer to the writer and give the cryptor a written one in its place.
    std::optional<QByteArray> spare = m_run->freeWriteBuffers.pop();
    if (!spare) {
        finish(Failed);
        return;
    }
    m_run->exchangeBuffer(*spare);
    if (!m_run->writePieces.push(Piece{std::move(*spare), output.size(), {}})) {
        finish(Failed);
        return;
    }
    if (complete)
        finish(Done);
}

bool VQStreamCryptor::writePiece(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && !writeAll(m_output, bytes.constData(), bytes.size(), &m_streamError)) {
        finish(Failed);
        return false;
    }
    m_bytesWritten += bytes.size();
    if (m_progressHandler)
        m_progressHandler(bytes.size());
    return true;
}

// The whole run for an input of `size` bytes, at most one piece, on the calling thread. False when
// the input turns out longer than measured (it grew): it is then back where it started, for the
// stream.
bool VQStreamCryptor::processOnePiece(qint64 size)
{
    const qint64 start = m_input->pos();
    // One byte more than measured, to notice a file that grew.
    QByteArray data(qsizetype(size) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < data.size()) {
        const qint64 n = readSome(m_input, data.data() + length, data.size() - length, &m_streamError);
        if (n < 0) {
            finish(Failed);
            return true;
        }
        if (n == 0)
            break;
        length += qsizetype(n);
    }
    if (length > size) {
        errno = 0;
        if (m_input->seek(start))
            return false;
        m_streamError = deviceError(m_input, platform::FileAccess::Read, errno);
        finish(Failed);
        return true;
    }
    data.truncate(length);

    QByteArray output;
    if (data.isEmpty()) {
        finish(Done); // an empty source gives an empty destination
        return true;
    }
    if (m_direction == Decrypt && data.size() <= kRawCopyLimit) {
        output = data; // too short to be a message: restored unchanged
    } else {
        platform::Error error;
        std::optional<QByteArray> message =
            m_direction == Encrypt
                ? crypto::encryptData(data, crypto::Settings::aes256(), *m_key, *m_hmacKey, &error)
                : crypto::decryptData(data, *m_key, *m_hmacKey,
                                      &error); // plain bytes only once the HMAC matched
        if (!message) {
            failCipher(error);
            return true;
        }
        output = std::move(*message);
    }
    if (cancelled()) {
        finish(Cancelled);
        return true;
    }
    if (!writeAll(m_output, output.constData(), output.size(), &m_streamError)) {
        finish(Failed);
        return true;
    }
    m_bytesWritten = output.size();
    if (m_progressHandler)
        m_progressHandler(output.size());
    finish(Done);
    return true;
}

VQStreamCryptor::Result VQStreamCryptor::process()
{
    if (m_started)
        return m_result;
    m_started = true;
    if (!m_key || !m_hmacKey || m_key->isEmpty() || !m_input || !m_output) {
        m_result = Failed;
        return m_result;
    }
    if (!openDevice(m_input, QIODevice::ReadOnly | QIODevice::Unbuffered, platform::FileAccess::Read,
                    &m_streamError)) {
        finish(Failed);
        closeDevices();
        return m_result;
    }
    if (!openDevice(m_output, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                    platform::FileAccess::Write, &m_streamError)) {
        finish(Failed);
        closeDevices();
        return m_result;
    }
    if (cancelled()) {
        finish(Cancelled);
        closeDevices();
        return m_result;
    }
    if (const std::optional<qint64> size = regularFileRest(m_input, kChunkSize);
        size && processOnePiece(*size)) {
        closeDevices();
        return m_result;
    }

    m_run = std::make_unique<Run>(m_helperThreads.value_or(QThread::idealThreadCount() > 1));
    Run &run = *m_run;
    auto handler = [this](QByteArrayView output, const platform::Error &error, bool complete) {
        onOutput(output, error, complete);
    };
    if (m_direction == Encrypt)
        run.encryptor = std::make_unique<crypto::StreamEncryptor>(crypto::Settings::aes256(), *m_key,
                                                                  *m_hmacKey, handler);
    else
        run.decryptor = std::make_unique<crypto::StreamDecryptor>(*m_key, *m_hmacKey, handler);

    if (run.threaded) {
        for (int i = 0; i < kBuffersEachWay; ++i) {
            run.freeReadBuffers.push(QByteArray(kChunkSize, Qt::Uninitialized));
            run.freeWriteBuffers.push(QByteArray());
        }
        run.reader = std::thread([this, &run] {
            while (std::optional<QByteArray> buffer = run.freeReadBuffers.pop()) {
                Piece piece{std::move(*buffer), 0, {}};
                piece.size = readSome(m_input, piece.buffer.data(), kChunkSize, &piece.error);
                const bool last = piece.size <= 0;
                if (!run.readPieces.push(std::move(piece)) || last)
                    return;
            }
        });
        run.writer = std::thread([this, &run] {
            while (std::optional<Piece> piece = run.writePieces.pop()) {
                if (!run.writeFailed && !run.discardWrites && piece->size > 0) {
                    if (writeAll(m_output, piece->buffer.constData(), piece->size, &run.writeError))
                        m_bytesWritten += piece->size;
                    else
                        run.writeFailed = true;
                }
                if (!run.writeFailed && !run.discardWrites && m_progressHandler)
                    m_progressHandler(piece->size);
                run.freeWriteBuffers.push(std::move(piece->buffer));
            }
        });
    } else {
        run.readBuffer = QByteArray(kChunkSize, Qt::Uninitialized);
    }
    // The next piece of the input: from the reading thread, or read here.
    const auto nextPiece = [this, &run]() -> std::optional<Piece> {
        if (run.threaded)
            return run.readPieces.pop();
        Piece piece{std::move(run.readBuffer), 0, {}};
        piece.size = readSome(m_input, piece.buffer.data(), kChunkSize, &piece.error);
        return piece;
    };
    const auto returnBuffer = [&run](QByteArray buffer) {
        if (run.threaded)
            run.freeReadBuffers.push(std::move(buffer));
        else
            run.readBuffer = std::move(buffer);
    };

    bool firstRead = true;
    while (m_result == NotFinished) {
        if (run.writeFailed || cancelled()) {
            finish(run.writeFailed ? Failed : Cancelled);
            break;
        }
        std::optional<Piece> piece = nextPiece();
        if (!piece) {
            finish(Failed);
            break;
        }
        if (piece->size < 0) {
            m_streamError = piece->error;
            finish(Failed);
        } else if (piece->size > 0) {
            const QByteArrayView bytes(piece->buffer.constData(), piece->size);
            if (m_direction == Decrypt && firstRead && piece->size <= kRawCopyLimit) {
                // Too short to be a message: restored unchanged.
                if (!run.threaded) {
                    if (writePiece(bytes))
                        finish(Done);
                } else if (std::optional<QByteArray> copy = run.freeWriteBuffers.pop()) {
                    *copy = bytes.toByteArray();
                    finish(run.writePieces.push(Piece{std::move(*copy), piece->size, {}}) ? Done : Failed);
                } else {
                    finish(Failed);
                }
            } else if (m_direction == Encrypt) {
                run.encryptor->addData(bytes);
            } else {
                run.decryptor->addData(bytes);
            }
            returnBuffer(std::move(piece->buffer));
        } else if (firstRead) {
            finish(Done); // an empty source gives an empty destination
        } else {
            if (m_direction == Encrypt)
                run.encryptor->finish();
            else
                run.decryptor->finish();
            if (m_result == NotFinished) // the cryptor ends the message one way or the other
                finish(Failed);
        }
        firstRead = false;
    }

    if (m_result != Done)
        run.discardWrites = true;
    run.stop();
    if (run.writeFailed) {
        m_streamError = run.writeError;
        m_result = Failed;
    }
    closeDevices();
    m_run.reset();
    return m_result;
}
