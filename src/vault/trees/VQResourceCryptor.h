#pragma once

// The common ground of the two tree workers (encryptor and decryptor): a cancel flag, the failure
// callback that only the first failure of a run reaches (and which cancels the run), and the
// progress callback. A worker runs once, synchronously, with process().

#include "platform/Error.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>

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

    // Runs the whole tree and returns when it is done or cancelled. The base does nothing.
    virtual void process() {}

    // Stops the run at its next check; from any thread. Never undone.
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    void setFailureHandler(FailureHandler handler);
    FailureHandler failureHandler() const;
    void setProgressHandler(ProgressHandler handler);
    ProgressHandler progressHandler() const;

    // Reports a failure: unless the run is already cancelled, tells the failure callback (when set)
    // and cancels the run, so only the first failure is reported. Serialized; the callback runs
    // under the worker's lock.
    void failEncryptionWithPath(const QString &path, const platform::Error &error);

protected:
    // Tells the failure callback (when set) without cancelling: for failures before any work.
    void reportFailureWithoutCancel(const QString &path, const platform::Error &error);
    // Calls the progress callback, when set.
    void reportProgress(quint64 bytes, quint64 total) const;

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_handlerMutex;
    FailureHandler m_failureHandler;
    ProgressHandler m_progressHandler;
    std::recursive_mutex m_failureMutex;
};
