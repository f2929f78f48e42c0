#pragma once

// Encrypts one file into a vault, or decrypts one back, as a stream of 1 MiB pieces, so that no file
// is held whole in memory. A run blocks its caller, reports the size of every piece written, can be
// cancelled between pieces and ends done, cancelled or failed. When a run does not end done, the
// destination is emptied before it is closed (when it is a file), so that no partial or
// unauthenticated output can pass for the file; the caller still removes it.
//
// Reading and writing run on two helper threads of the run, so that the disk works while the
// cipher does: at most two pieces are read ahead and two written behind, a few MiB whatever the
// file size. A process that may run on one core only reads, runs the cipher and writes on the
// calling thread in turn: threads that cannot run beside it would only add switches. An input that
// is a regular file of at most one piece is done on the calling thread instead, in one read, one
// step of the cipher and one write, with buffers the size of the file: the threads would cost far
// more than the work. The output is the same message; a decryption then writes nothing before the
// HMAC has matched.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

class VQStreamCryptor
{
public:
    enum Direction : unsigned { Encrypt = 0, Decrypt = 1 };
    enum Result : unsigned { NotFinished = 0, Done = 1, Cancelled = 2, Failed = 3 };

    static constexpr qint64 kChunkSize = 1048576;
    // A decryption source of at most this many bytes in its first read is no message: it is copied.
    static constexpr qint64 kRawCopyLimit = 32;

    using ProgressHandler = std::function<void(qint64 bytes)>;
    using CancellationHandler = std::function<bool()>;

    // The devices are opened by process() unless they are open already; they are not owned. While
    // process() runs, each is used by one helper thread only.
    VQStreamCryptor(QIODevice *input, QIODevice *output, crypto::SecureBytes key, crypto::SecureBytes hmacKey,
                    Direction direction);
    // Keys shared with other cryptors, so that one run over many files copies them for none.
    using SharedKey = std::shared_ptr<const crypto::SecureBytes>;
    VQStreamCryptor(QIODevice *input, QIODevice *output, SharedKey key, SharedKey hmacKey,
                    Direction direction);
    ~VQStreamCryptor();
    VQStreamCryptor(VQStreamCryptor &&) noexcept;
    static VQStreamCryptor forEncryption(QIODevice *input, QIODevice *output, crypto::SecureBytes key,
                                         crypto::SecureBytes hmacKey);
    static VQStreamCryptor forDecryption(QIODevice *input, QIODevice *output, crypto::SecureBytes key,
                                         crypto::SecureBytes hmacKey);

    // Told the size of every piece written (also 0), from the writing thread (the calling thread
    // for an input of one piece, or when the run has no helper threads).
    void setProgressHandler(ProgressHandler handler) { m_progressHandler = std::move(handler); }
    // Asked before every piece is processed and after every piece of output, on the caller's
    // thread; true cancels.
    void setCancellationHandler(CancellationHandler handler) { m_cancellationHandler = std::move(handler); }

    // Whether reading and writing run on helper threads; by default, when the process may run on
    // more than one core.
    void setHelperThreads(bool helperThreads) { m_helperThreads = helperThreads; }

    // Runs the stream to its end: Done, Cancelled or Failed. A cryptor runs once.
    Result process();

    Direction direction() const { return m_direction; }
    Result resultState() const { return m_result; }
    // The input's or the output's error when a device failed, else a null error.
    const platform::Error &streamError() const { return m_streamError; }
    // The encryption package's error when the message failed (damaged, cut, another key), else a
    // null error.
    const platform::Error &cipherError() const { return m_cipherError; }
    // How many bytes the run wrote to its output; read once process() has returned. For a
    // decryption that ended done, the length of the restored file.
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    struct Run;

    void onOutput(QByteArrayView output, const platform::Error &error, bool complete);
    bool processOnePiece(qint64 size);
    // Writes a piece on the calling thread and reports it; false (the run failed) when it cannot.
    bool writePiece(QByteArrayView bytes);
    void failCipher(const platform::Error &error);
    bool cancelled() const;
    void finish(Result result);
    void closeDevices();

    QIODevice *m_input;
    QIODevice *m_output;
    SharedKey m_key;
    SharedKey m_hmacKey;
    Direction m_direction;
    ProgressHandler m_progressHandler;
    CancellationHandler m_cancellationHandler;
    Result m_result = NotFinished;
    platform::Error m_streamError;
    platform::Error m_cipherError;
    qint64 m_bytesWritten = 0; // by the writing thread while the run lasts
    bool m_started = false;
    std::optional<bool> m_helperThreads;
    std::unique_ptr<Run> m_run;
};
