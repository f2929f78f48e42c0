/*
 * Checks the HMAC of key-based messages held in files, reading with pread so the file offset never
 * moves. authenticateMessageFile does this in one pass over an open file.
 * WrittenMessageAuthenticator does it while the file is still being written: written() reports how
 * far the writer has got and starts a background thread that hashes whole slices as they arrive,
 * and finish() stops that thread, hashes the rest and compares the result with the stored HMAC.
 * The thread and the caller share m_written, m_length and m_stopped under m_mutex and signal
 * through m_changed. m_fed, m_error and the HMAC context are used by the thread until it is
 * joined, then by finish.
 */
#include "crypto/MessageAuthenticator.h"

#include "crypto/CryptoError.h"
#include "crypto/HmacContext.h"
#include "crypto/MessageFormat.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace crypto {

namespace {

// Files are read in slices of 1 MiB.
constexpr size_t kReadSize = 1 << 20;

struct MacContextFree
{
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};

bool fail(platform::Error *error, const platform::Error &value)
{
    platform::setError(error, value);
    return false;
}

// Reads exactly `size` bytes at `offset`; false with the file error otherwise.
bool readFully(int fd, unsigned char *buffer, size_t size, off_t offset, platform::Error *error)
{
    size_t done = 0;
    while (done < size) {
        // pread at an explicit offset; EINTR is retried, and a zero return means the file ended
        // early, reported as a cut message.
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(error, platform::Error::fromErrno(errno, platform::FileAccess::Read));
        if (n == 0)
            return fail(error, makeError(ErrorCode::MalformedMessage, QStringLiteral("The message is cut")));
        done += size_t(n);
    }
    return true;
}

// The HMAC-SHA256 of a message's bytes under the HMAC key.
class MessageHmac
{
public:
    explicit MessageHmac(const SecureBytes &hmacKey)
    {
        m_context.reset(detail::newHmacSha256());
        // If keying fails the context is dropped, and started() then reports the failure.
        if (m_context && EVP_MAC_init(m_context.get(), hmacKey.data(), size_t(hmacKey.size()), nullptr) != 1)
            m_context.reset();
    }

    // False (and *error set) when the HMAC could not be started.
    bool started(platform::Error *error) const
    {
        return m_context ||
               fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("Cannot start the HMAC")));
    }

    // Feeds the bytes [from, to) of the file open on `fd`, read in slices into `buffer`.
    bool feed(int fd, off_t from, off_t to, std::vector<unsigned char> &buffer, platform::Error *error)
    {
        while (from < to) {
            // Example: with a 1 MiB buffer and 2.5 MiB to feed, the slices are 1, 1 and 0.5 MiB.
            const size_t size = size_t(std::min<off_t>(off_t(buffer.size()), to - from));
            if (!readFully(fd, buffer.data(), size, from, error))
                return false;
            if (EVP_MAC_update(m_context.get(), buffer.data(), size) != 1)
                return fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC update failed")));
            from += off_t(size);
        }
        return true;
    }

    // Compares the HMAC of what was fed with the one the message stores at `macStart`.
    bool matchesStored(int fd, off_t macStart, platform::Error *error)
    {
        unsigned char computed[EVP_MAX_MD_SIZE];
        size_t computedSize = 0;
        // The output must be exactly kHmacSize bytes to be compared with the stored one.
        if (EVP_MAC_final(m_context.get(), computed, &computedSize, sizeof computed) != 1 ||
            computedSize != size_t(format::kHmacSize))
            return fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("HMAC final failed")));
        unsigned char stored[format::kHmacSize];
        if (!readFully(fd, stored, sizeof stored, macStart, error))
            return false;
        // Constant-time comparison, as in KeyedDecryptor.
        if (CRYPTO_memcmp(computed, stored, sizeof stored) != 0)
            return fail(error, makeError(ErrorCode::HMACMismatch,
                                         QStringLiteral("The message does not authenticate")));
        return true;
    }

private:
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> m_context;
};

// Checks that the regular file open on `fd` has the length and the header of a key-based message;
// its length in *length.
bool checkLayout(int fd, off_t *length, platform::Error *error)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return fail(error, platform::Error::fromErrno(errno, platform::FileAccess::Read));
    if (!S_ISREG(status.st_mode))
        return fail(error, makeError(ErrorCode::MalformedMessage, QStringLiteral("Not a regular file")));
    *length = status.st_size;
    constexpr int header = format::kKeyBasedHeaderSize;
    // The same length rule as isMessageFile, applied for the key-based header only.
    if (*length < format::minimumMessageSize(format::kOptionsKeyBased) ||
        (*length - header - format::kHmacSize) % format::kBlockSize != 0)
        return fail(error,
                    makeError(ErrorCode::MalformedMessage, QStringLiteral("The message has a wrong length")));
    unsigned char start[2];
    if (!readFully(fd, start, sizeof start, 0, error))
        return false;
    if (start[0] != format::kVersion || start[1] != format::kOptionsKeyBased)
        return fail(error, makeError(ErrorCode::UnknownHeader, QStringLiteral("Unknown message header")));
    return true;
}

// A read buffer for the bytes [0, end) of a message: no larger than they are, since most files of a
// tree are small.
std::vector<unsigned char> readBuffer(off_t end)
{
    // Example: an end of 100 gives a 100-byte buffer and 5 MiB gives 1 MiB; an end of 0 still
    // gives one byte.
    return std::vector<unsigned char>(size_t(std::min<off_t>(off_t(kReadSize), std::max<off_t>(end, 1))));
}

} // namespace

bool authenticateMessageFile(int fd, const SecureBytes &hmacKey, platform::Error *error)
{
    if (hmacKey.isEmpty())
        return fail(error, makeError(ErrorCode::InvalidKey, QStringLiteral("No HMAC key")));
    off_t length = 0;
    if (!checkLayout(fd, &length, error))
        return false;
    MessageHmac hmac(hmacKey);
    if (!hmac.started(error))
        return false;
    // The stored HMAC is the file's last kHmacSize bytes; everything before it is hashed.
    const off_t macStart = length - format::kHmacSize;
    std::vector<unsigned char> buffer = readBuffer(macStart);
    return hmac.feed(fd, 0, macStart, buffer, error) && hmac.matchesStored(fd, macStart, error);
}

// Holds the MessageHmac together with its read buffer, which is made on the first feed.
struct WrittenMessageAuthenticator::Hmac
{
    explicit Hmac(const SecureBytes &key)
        : hmac(key)
    {}
    MessageHmac hmac;
    std::vector<unsigned char> buffer;
};

// The authenticator owns the descriptor from here on.
WrittenMessageAuthenticator::WrittenMessageAuthenticator(platform::FileDescriptor fd,
                                                         const SecureBytes &hmacKey)
    : m_fd(std::move(fd))
{
    // The error is kept in m_error, and finish reports it.
    if (hmacKey.isEmpty()) {
        m_error = makeError(ErrorCode::InvalidKey, QStringLiteral("No HMAC key"));
        return;
    }
    m_hmac = std::make_unique<Hmac>(hmacKey);
    // On failure m_hmac stays null, so written() never starts the thread and finish reports an
    // error.
    if (!m_hmac->hmac.started(&m_error))
        m_hmac.reset();
}

// m_stopped wakes the thread from its wait; the join keeps it from using m_fd or this after
// destruction.
WrittenMessageAuthenticator::~WrittenMessageAuthenticator()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WrittenMessageAuthenticator::written(qint64 end)
{
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        m_written = end;
        // The thread starts once, when an HMAC is ready and the writer has reached kTrailingStart;
        // later reports only wake it.
        start = m_hmac && !m_thread.joinable() && end >= kTrailingStart;
    }
    if (start)
        m_thread = std::thread([this] { trail(); });
    else
        m_changed.notify_all();
}

bool WrittenMessageAuthenticator::feedUpTo(qint64 to)
{
    // Sized by the first target, capped at kReadSize, and kept for later feeds.
    if (m_hmac->buffer.empty())
        m_hmac->buffer = readBuffer(off_t(to));
    if (!m_hmac->hmac.feed(m_fd.get(), off_t(m_fed), off_t(to), m_hmac->buffer, &m_error))
        return false;
    m_fed = to;
    return true;
}

void WrittenMessageAuthenticator::trail()
{
    for (;;) {
        qint64 to = 0;
        {
            std::unique_lock lock(m_mutex);
            // The last bytes written may be the stored HMAC: they wait until the length is known.
            m_changed.wait(lock, [&] {
                // Example: with m_fed at 0, the thread waits until m_written exceeds kHmacSize by
                // at least 1 MiB, then feeds everything written except the last kHmacSize bytes.
                return m_stopped || m_length >= 0 ||
                       m_written - format::kHmacSize >= m_fed + qint64(kReadSize);
            });
            // Once finish has set the length, the thread leaves, and finish hashes the rest
            // knowing where the HMAC starts.
            if (m_stopped || m_length >= 0)
                return; // finish() reads the rest
            to = m_written - format::kHmacSize;
        }
        // Runs outside the lock so written() is not held up by file reads; a failure stays in
        // m_error for finish.
        if (!feedUpTo(to))
            return;
    }
}

bool WrittenMessageAuthenticator::finish(qint64 length, platform::Error *error)
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the length makes the thread's wait return and the thread exit.
        m_length = length;
    }
    m_changed.notify_all();
    // After the join, only this thread uses m_fed, m_error and the context.
    if (m_thread.joinable())
        m_thread.join();
    if (!m_error.isNull())
        return fail(error, m_error);
    if (!m_hmac)
        return fail(error, makeError(ErrorCode::CipherFailure, QStringLiteral("Cannot start the HMAC")));
    off_t stored = 0;
    // A zero length means the message was an empty plain file, which must be stored as an empty
    // regular file.
    if (length == 0) {
        // An empty plain file is stored as an empty file.
        struct stat status
        {
        };
        if (::fstat(m_fd.get(), &status) != 0)
            return fail(error, platform::Error::fromErrno(errno, platform::FileAccess::Read));
        if (S_ISREG(status.st_mode) && status.st_size == 0)
            return true;
        return fail(error,
                    makeError(ErrorCode::MalformedMessage, QStringLiteral("The file should be empty")));
    }
    if (!checkLayout(m_fd.get(), &stored, error))
        return false;
    const qint64 macStart = length - format::kHmacSize;
    // A length different from the file's means the file does not hold what the writer reported. An
    // m_fed beyond macStart means bytes of the stored HMAC were hashed.
    if (stored != off_t(length) || m_fed > macStart)
        return fail(error, makeError(ErrorCode::MalformedMessage,
                                     QStringLiteral("The file does not hold the message written")));
    // On failure, m_error holds the reason set by feed.
    if (!feedUpTo(macStart))
        return fail(error, m_error);
    return m_hmac->hmac.matchesStored(m_fd.get(), off_t(macStart), error);
}

} // namespace crypto
