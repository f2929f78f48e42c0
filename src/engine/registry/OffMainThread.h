#pragma once

// Work that must not hold the main thread while it runs (a key's derivation, a walk of a whole vault):
// it runs on a worker of the shared pool, and its result is handed to the main thread.

#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace engine {

namespace offmain {
// The works still running on a worker.
inline std::mutex g_mutex;
inline std::condition_variable g_ended;
inline int g_running = 0;
} // namespace offmain

// Called on the main thread. `work()` runs on a worker and returns a value; `deliver(value)` runs on
// the main thread while `receiver` lives, and the value is dropped on the main thread either way (what
// it holds is let go there). Nothing of `work` waits for the main thread.
template<typename Work, typename Deliver> void runOffMainThread(QObject *receiver, Work work, Deliver deliver)
{
    // Read on the main thread only: the worker never asks whether the receiver lives.
    QPointer<QObject> alive(receiver);
    {
        std::lock_guard lock(offmain::g_mutex);
        ++offmain::g_running;
    }
    platform::WorkerPool::shared().submit(
        [alive, work = std::move(work), deliver = std::move(deliver)]() mutable {
            auto value = work();
            if (QCoreApplication *app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [alive, deliver = std::move(deliver), value = std::move(value)]() mutable {
                        if (alive)
                            deliver(std::move(value));
                    },
                    Qt::QueuedConnection);
            }
            std::lock_guard lock(offmain::g_mutex);
            --offmain::g_running;
            offmain::g_ended.notify_all();
        });
}

// Waits until no work of runOffMainThread runs on a worker any more (their answers may still wait in
// the event loop), before the services they use go away; true when none is left. The wait has a
// limit: a work that itself waits for the main thread (an item's change announced there) is left to
// run on.
inline bool waitForOffMainWork(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    std::unique_lock lock(offmain::g_mutex);
    return offmain::g_ended.wait_for(lock, limit, [] { return offmain::g_running == 0; });
}

} // namespace engine
