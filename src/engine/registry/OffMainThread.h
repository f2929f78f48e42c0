#pragma once

// Work that must not hold the main thread while it runs (a key's derivation, a walk of a whole vault):
// it runs on a worker of the shared pool, and its result is handed to the main thread.

#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

namespace engine {

// Called on the main thread. `work()` runs on a worker and returns a value; `deliver(value)` runs on
// the main thread while `receiver` lives, and the value is dropped on the main thread either way (what
// it holds is let go there). Nothing of `work` waits for the main thread.
template<typename Work, typename Deliver> void runOffMainThread(QObject *receiver, Work work, Deliver deliver)
{
    // Read on the main thread only: the worker never asks whether the receiver lives.
    QPointer<QObject> alive(receiver);
    platform::WorkerPool::shared().submit(
        [alive, work = std::move(work), deliver = std::move(deliver)]() mutable {
            auto value = work();
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [alive, deliver = std::move(deliver), value = std::move(value)]() mutable {
                    if (alive)
                        deliver(std::move(value));
                },
                Qt::QueuedConnection);
        });
}

} // namespace engine
