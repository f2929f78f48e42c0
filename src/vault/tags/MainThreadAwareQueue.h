#pragma once

// A serial queue whose synchronous work may wait for the main thread, and which the main thread may
// call too. Work runs on the caller's thread, one call at a time. A worker whose work waits for the
// main thread would deadlock with a main thread blocked on the queue; so the main thread never
// blocks on it: while other threads' work holds or awaits the queue, the main thread serves its
// events in a local loop (user input and socket notifiers excluded) until that work is done, and
// other threads arriving meanwhile wait until the main thread's work has run.

#include "platform/SerialQueue.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vault {

class MainThreadAwareQueue
{
public:
    explicit MainThreadAwareQueue(QString label);
    MainThreadAwareQueue(const MainThreadAwareQueue &) = delete;
    MainThreadAwareQueue &operator=(const MainThreadAwareQueue &) = delete;

    const QString &label() const { return m_queue.label(); }

    // Runs `work` on the calling thread once no other work of the queue runs; called from inside
    // work of the queue, runs it at once.
    void sync(const std::function<void()> &work);

    // Whether the caller is running work of this queue.
    bool isCurrent() const { return m_queue.isCurrent(); }

private:
    void syncFromMainThread(const std::function<void()> &work);
    void syncFromOtherThread(const std::function<void()> &work);

    platform::SerialQueue m_queue;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_otherThreadCalls = 0;      // calls of other threads in the queue or waiting for it
    int m_mainThreadWaits = 0;       // main-thread calls waiting to enter (nested ones included)
    bool m_mainThreadInside = false; // the main thread's work runs
};

} // namespace vault
