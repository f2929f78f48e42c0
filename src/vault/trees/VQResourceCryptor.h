#pragma once

// The common ground of the two tree workers (encryptor and decryptor): a cancel flag, the failure
// callback that only the first failure of a run reaches (and which cancels the run), the progress
// callback, the flush that makes a run's writes durable before it may end well, and the stop of its
// writing at the end of the program. A worker runs once, synchronously, with process().

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileSystemFlush.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace platform {
class OperationQueue;
}

class VQResourceCryptor
{
public:
    // path: the entry that failed, or a null string; error: why, or a null error.
    using FailureHandler = std::function<void(const QString &path, const platform::Error &error)>;
    // bytes: the size of the piece of output just written; total: the run's total.
    using ProgressHandler = std::function<void(quint64 bytes, quint64 total)>;

    VQResourceCryptor() = default;
    virtual ~VQResourceCryptor() = default;
    VQResourceCryptor(const VQResourceCryptor &) = delete;
    VQResourceCryptor &operator=(const VQResourceCryptor &) = delete;

    // Flushes what a run wrote below `folder` to its disk: true, or false and why.
    using FlushHandler = std::function<bool(const platform::ContainedFolder &folder, platform::Error *error)>;

    // Runs the whole tree and returns when it is done or cancelled. The base does nothing. A run
    // ended well when it returns without a failure reported and without being cancelled: by then
    // everything it wrote is on the disk.
    virtual void process() {}

    // Stops the run at its next check; from any thread. Never undone.
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // Cancels the run and stops its writing for good: from then on its workers make nothing new in
    // the destination (no entry, no metadata), so that what stands there can be removed for good
    // while they may still run (a file already open is written through its descriptor only, and
    // what is written to a file unlinked meanwhile goes nowhere). Returns once a change under way
    // when called is done; false when that takes longer than `limit`. From any thread.
    bool stopWriting(std::chrono::milliseconds limit);

    void setFailureHandler(FailureHandler handler);
    FailureHandler failureHandler() const;
    void setProgressHandler(ProgressHandler handler);
    ProgressHandler progressHandler() const;
    // The flush of a run's writes, in place of the group flush below. Set before process().
    void setFlushHandler(FlushHandler handler);
    // The group flush the run's writes reach the disk through, shared with the other runs writing to
    // the same file system (by default platform::FileSystemFlush::shared()); not owned. Set before
    // process().
    void setFileSystemFlush(platform::FileSystemFlush *flush);

    // Reports a failure: unless the run is already cancelled, tells the failure callback (when set)
    // and cancels the run, so only the first failure is reported. Serialized; the callback runs
    // under the worker's lock.
    void failEncryptionWithPath(const QString &path, const platform::Error &error);

protected:
    // Held by a worker while it makes or changes one entry of the destination: allowed() is false
    // once the writing was stopped (stopWriting), and nothing may be done then. Not held while a
    // file's contents are written.
    class OutputChange
    {
    public:
        explicit OutputChange(const VQResourceCryptor &cryptor);
        bool allowed() const { return m_lock.owns_lock(); }

    private:
        std::shared_lock<std::shared_timed_mutex> m_lock;
    };
    // The error of a change refused because the writing was stopped, naming `path`.
    static platform::Error writingStoppedError(const QString &path);

    // Bounds the files handed to a run's queue and not yet done, so that the descriptors they hold
    // stay few however large the tree. Small files are handed over in batches (one operation of the
    // queue for several files), so that the thread walking the tree does not spend its time waking
    // a worker for every file.
    class PendingFiles
    {
    public:
        explicit PendingFiles(int limit)
            : m_limit(limit)
        {}
        // Waits for room; false when `cryptor` was cancelled meanwhile.
        bool acquire(const VQResourceCryptor &cryptor);
        void release();

        // The batch being gathered (files counted already) and the bytes it holds.
        std::vector<std::function<void()>> batch;
        qint64 batchBytes = 0;

    private:
        std::mutex m_mutex;
        std::condition_variable m_room;
        int m_count = 0;
        const int m_limit;
    };
    // A batch goes to the queue once it holds this many files or bytes: small enough that the files
    // waiting (vault::treePendingFileLimit(), eight per worker) make two batches per worker, so
    // that no worker waits for the walk to gather its next batch.
    static constexpr size_t kBatchFiles = 4;
    static constexpr qint64 kBatchBytes = 1024 * 1024;

    // Hands `work` (one file of `size` bytes) to `queue` once `pending` has room, in a batch with
    // other files: it runs unless the run was cancelled meanwhile (then the queue is cancelled).
    // False when the run was cancelled while waiting for room. flushFiles() hands over the last
    // batch: called before waiting for the queue.
    bool queueFile(platform::OperationQueue &queue, PendingFiles &pending, qint64 size,
                   std::function<void()> work);
    void flushFiles(platform::OperationQueue &queue, PendingFiles &pending);
    // Tells the failure callback (when set) without cancelling: for failures before any work.
    void reportFailureWithoutCancel(const QString &path, const platform::Error &error);
    // Calls the progress callback, when set.
    void reportProgress(quint64 bytes, quint64 total) const;
    // Enrols the run with the group flush of the file system holding `folder`; before the run's first
    // write below it. An invalid writer when that fails (flushRun then flushes through `folder`).
    platform::FileSystemFlush::Writer enrolForFlush(const platform::ContainedFolder &folder);
    // Flushes what the run wrote below `folder`: the flush handler when set, else the group flush
    // through `writer` (a flush that started after this call), else one syncfs through `folder`. A
    // failure fails the run with `path`.
    bool flushRun(const platform::ContainedFolder &folder, const QString &path,
                  platform::FileSystemFlush::Writer &writer);

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_handlerMutex;
    FailureHandler m_failureHandler;
    ProgressHandler m_progressHandler;
    FlushHandler m_flushHandler;
    platform::FileSystemFlush *m_fileSystemFlush = nullptr;
    std::recursive_mutex m_failureMutex;
    // Held shared by each change of the destination, alone by the stop to wait for the one under way.
    mutable std::shared_timed_mutex m_outputMutex;
    std::atomic<bool> m_writingStopped{false};
};
