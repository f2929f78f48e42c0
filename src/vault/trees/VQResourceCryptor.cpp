/*
 * Holds the state that a tree run's threads share. The handlers sit under one mutex and are copied
 * out before they are called, so they can be set from any thread. Every loop polls the cancel
 * flag. Each change to the destination takes a shared lock that stopWriting can wait out. Files
 * are counted in PendingFiles as they are gathered into batches, and released one by one as the
 * queue runs them. A run enrols for the group flush before its first write and calls flushRun at
 * its end. The first failure reported cancels the run.
 */
#include "vault/trees/VQResourceCryptor.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"

#include <algorithm>
#include <chrono>

void VQResourceCryptor::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_failureHandler = std::move(handler);
}

VQResourceCryptor::FailureHandler VQResourceCryptor::failureHandler() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_failureHandler;
}

void VQResourceCryptor::setProgressHandler(ProgressHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_progressHandler = std::move(handler);
}

VQResourceCryptor::ProgressHandler VQResourceCryptor::progressHandler() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_progressHandler;
}

void VQResourceCryptor::setFlushHandler(FlushHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_flushHandler = std::move(handler);
}

bool VQResourceCryptor::stopWriting(std::chrono::milliseconds limit)
{
    cancel();
    m_writingStopped.store(true);
    // Once the lock is held alone, the change under way (which may have begun before the flag) is
    // done, and every later one sees the flag.
    std::unique_lock lock(m_outputMutex, std::defer_lock);
    // The exclusive lock is granted only once no OutputChange holds the lock shared; it is dropped
    // on return, and later changes still lock but then see the flag.
    if (lock.try_lock_for(limit))
        return true;
    VLOG_ERROR(QStringLiteral("Vault Error: a tree worker is still making an entry after %1 ms; its writing "
                              "is stopped without waiting for it")
                   .arg(limit.count()));
    return false;
}

VQResourceCryptor::OutputChange::OutputChange(const VQResourceCryptor &cryptor)
    : m_lock(cryptor.m_outputMutex)
{
    // The flag is read only after the shared lock is taken, so a change that locked first finishes
    // before stopWriting's exclusive lock can succeed.
    if (cryptor.m_writingStopped.load())
        m_lock.unlock();
}

platform::Error VQResourceCryptor::writingStoppedError(const QString &path)
{
    return platform::Error::app(-1, QStringLiteral("%1 is not made: the writing was stopped").arg(path));
}

void VQResourceCryptor::setFileSystemFlush(platform::FileSystemFlush *flush)
{
    std::lock_guard lock(m_handlerMutex);
    m_fileSystemFlush = flush;
}

platform::FileSystemFlush::Writer VQResourceCryptor::enrolForFlush(const platform::ContainedFolder &folder)
{
    platform::FileSystemFlush *flush = nullptr;
    {
        std::lock_guard lock(m_handlerMutex);
        flush = m_fileSystemFlush;
    }
    platform::Error error;
    // A null pointer means the process-wide shared group flush.
    platform::FileSystemFlush::Writer writer =
        (flush ? *flush : platform::FileSystemFlush::shared()).enrol(folder.fd(), folder.path(), &error);
    if (!writer.isValid())
        VLOG_INFO(QStringLiteral("Vault: the run flushes on its own: %1").arg(error.toString()));
    return writer;
}

bool VQResourceCryptor::flushRun(const platform::ContainedFolder &folder, const QString &path,
                                 platform::FileSystemFlush::Writer &writer)
{
    FlushHandler handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_flushHandler;
    }
    platform::Error error;
    // The order of choice is the handler, then the enrolled group flush, then a plain flush
    // through the folder.
    const bool flushed = handler            ? handler(folder, &error)
                         : writer.isValid() ? writer.flush(&error)
                                            : folder.flushFileSystem(&error);
    if (flushed)
        return true;
    VLOG_ERROR(QStringLiteral("Vault Error: what was written could not be flushed to the disk: %1")
                   .arg(error.toString()));
    // The run fails here even if every file succeeded, so an unflushed tree never counts as done.
    failEncryptionWithPath(path, error);
    return false;
}

bool VQResourceCryptor::PendingFiles::acquire(const VQResourceCryptor &cryptor)
{
    std::unique_lock lock(m_mutex);
    // A cancelled run may have operations that never run and never release; the 50 ms poll keeps
    // the walker from waiting for room forever.
    while (m_count >= m_limit) {
        if (cryptor.isCancelled())
            return false;
        // A cancel sets only a flag: look at it again now and then while the files run.
        m_room.wait_for(lock, std::chrono::milliseconds(50));
    }
    ++m_count;
    return true;
}

void VQResourceCryptor::PendingFiles::release()
{
    {
        std::lock_guard lock(m_mutex);
        --m_count;
    }
    m_room.notify_one();
}

void VQResourceCryptor::failEncryptionWithPath(const QString &path, const platform::Error &error)
{
    std::lock_guard lock(m_failureMutex);
    if (isCancelled())
        return;
    if (const FailureHandler handler = failureHandler())
        handler(path, error);
    cancel();
}

void VQResourceCryptor::reportFailureWithoutCancel(const QString &path, const platform::Error &error)
{
    if (const FailureHandler handler = failureHandler())
        handler(path, error);
}

void VQResourceCryptor::reportProgress(quint64 bytes, quint64 total) const
{
    if (const ProgressHandler handler = progressHandler())
        handler(bytes, total);
}

bool VQResourceCryptor::queueFile(platform::OperationQueue &queue, PendingFiles &pending, qint64 size,
                                  std::function<void()> work)
{
    // The file is counted before it joins the batch, so gathered but unsent files also count
    // against the limit.
    if (!pending.acquire(*this))
        return false;
    pending.batch.push_back(std::move(work));
    // A negative size counts as zero; two 600 KiB files reach 1200 KiB, which is at least 1 MiB,
    // so they go as a batch of two.
    pending.batchBytes += std::max<qint64>(size, 0);
    if (pending.batch.size() >= kBatchFiles || pending.batchBytes >= kBatchBytes)
        flushFiles(queue, pending);
    return true;
}

void VQResourceCryptor::flushFiles(platform::OperationQueue &queue, PendingFiles &pending)
{
    if (pending.batch.empty())
        return;
    // The queue and pending are captured by reference, so both must outlive every operation added
    // here.
    queue.addOperation([this, &queue, &pending, works = std::move(pending.batch)] {
        for (const std::function<void()> &work : works) {
            if (isCancelled())
                queue.cancelAllOperations();
            else
                work();
            // Each file is released even when skipped, so the count falls back for a waiting
            // acquire.
            pending.release();
        }
    });
    // A moved-from vector's state is unspecified, so it is reset to empty explicitly.
    pending.batch = {};
    pending.batchBytes = 0;
}
