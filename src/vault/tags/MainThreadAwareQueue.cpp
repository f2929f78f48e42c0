#include "vault/tags/MainThreadAwareQueue.h"

#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vault {

MainThreadAwareQueue::MainThreadAwareQueue(QString label)
    : m_queue(std::move(label))
{}

void MainThreadAwareQueue::sync(const std::function<void()> &work)
{
    if (!work)
        return;
    if (m_queue.isCurrent()) {
        work();
        return;
    }
    if (platform::isMainThread())
        syncFromMainThread(work);
    else
        syncFromOtherThread(work);
}

void MainThreadAwareQueue::syncFromOtherThread(const std::function<void()> &work)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_mainThreadWaits == 0 && !m_mainThreadInside; });
        ++m_otherThreadCalls;
    }
    m_queue.sync(work);
    bool wakeMainThread = false;
    {
        std::lock_guard lock(m_mutex);
        --m_otherThreadCalls;
        wakeMainThread = m_otherThreadCalls == 0 && m_mainThreadWaits > 0;
    }
    if (wakeMainThread)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

void MainThreadAwareQueue::syncFromMainThread(const std::function<void()> &work)
{
    {
        std::unique_lock lock(m_mutex);
        ++m_mainThreadWaits;
        // The work ahead may wait for the main thread: serve it. The last call to leave posts an
        // event, so that the wait ends.
        while (m_otherThreadCalls > 0) {
            lock.unlock();
            // What is posted already is delivered first: a wait for more events that starts while
            // a posted event is being delivered (as this call may be) does not see the events
            // posted before that delivery began.
            QCoreApplication::sendPostedEvents();
            lock.lock();
            if (m_otherThreadCalls == 0)
                break;
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                            QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::ExcludeSocketNotifiers);
            lock.lock();
        }
        --m_mainThreadWaits;
        m_mainThreadInside = true;
    }
    // No other thread is in the queue or waiting for it, and none enters now: this does not block.
    m_queue.sync(work);
    {
        std::lock_guard lock(m_mutex);
        m_mainThreadInside = false;
    }
    m_changed.notify_all();
}

} // namespace vault
