#include "vault/trees/VQResourceCryptor.h"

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
