#pragma once

// Checks a stored key-based message without decrypting it: its header and length fit the layout
// and its HMAC matches. The hiding engine checks every file it has just encrypted this way before
// the plain copy is erased: WrittenMessageAuthenticator reads a message back while it is being
// written, authenticateMessageFile checks one that is whole.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QtGlobal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace crypto {

// Reads the file open on `fd` from its start to its end. True when it is a key-based message whose
// HMAC under `hmacKey` matches; otherwise false with a crypto error (unknown header, malformed
// message, HMAC mismatch) or the file error of a failed read.
bool authenticateMessageFile(int fd, const SecureBytes &hmacKey, platform::Error *error = nullptr);

// Authenticates a key-based message while a writer writes it to a file. What the writer has
// written is read back from the file (never taken from the writer's buffers) and fed to an HMAC of
// the checker's own; once more than kTrailingStart bytes are written, on a thread that trails the
// writer, so that the check of a large file overlaps its encryption instead of following it. A
// small file is read back at once by finish(). The check answers for the bytes the file holds
// when they are read: the writer flushes them afterwards, and nothing may rely on the file before
// both the check and the flush have succeeded.
class WrittenMessageAuthenticator
{
public:
    // The writer must have written this much before the trailing thread starts: below it the file
    // is read back by finish() in one go, which costs less than a thread.
    static constexpr qint64 kTrailingStart = 4 * 1048576;

    // `fd`: the file being written, open for reading; the checker's own descriptor.
    WrittenMessageAuthenticator(platform::FileDescriptor fd, const SecureBytes &hmacKey);
    // Stops the trailing thread, if any, without an answer.
    ~WrittenMessageAuthenticator();
    WrittenMessageAuthenticator(const WrittenMessageAuthenticator &) = delete;
    WrittenMessageAuthenticator &operator=(const WrittenMessageAuthenticator &) = delete;

    // The writer has written the file's first `end` bytes; from the writing thread, never less than
    // before.
    void written(qint64 end);
    // The writer is done and the message is `length` bytes long (0: an empty file, stored for an
    // empty plain file). Reads what was not read yet and answers whether the file is exactly that
    // message and it authenticates; else false with the error of authenticateMessageFile.
    bool finish(qint64 length, platform::Error *error = nullptr);

private:
    struct Hmac;
    // Feeds the file's bytes [m_fed, to) to the HMAC; false with m_error set when a read fails.
    bool feedUpTo(qint64 to);
    void trail();

    platform::FileDescriptor m_fd;
    std::unique_ptr<Hmac> m_hmac;
    qint64 m_fed = 0;        // bytes fed to the HMAC (by the trailing thread while it runs)
    platform::Error m_error; // of the HMAC's start or of a read
    std::mutex m_mutex;      // the three below
    std::condition_variable m_changed;
    qint64 m_written = 0;
    qint64 m_length = -1; // known once finish() is called
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace crypto
