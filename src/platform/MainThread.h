#pragma once

// Running a piece of work on the main (interface) thread. On the main thread both calls run the work
// at once; from another thread the synchronous call waits until the main thread has run it (the main
// thread's event loop must be running: modal dialogs and nested loops serve it too), the
// asynchronous one returns at once. A worker that waits must hold nothing the main thread may wait for.

#include <functional>

class QObject;

namespace platform {

bool isMainThread();

// `owner` is the object on whose behalf the work runs (callers pass themselves). A missing owner is
// reported as a warning, and the work still runs.
void runOnMainQueueSync(const QObject *owner, const std::function<void()> &block);
// When the owner is destroyed before the main thread gets to the work, the work is dropped.
void runOnMainQueueAsync(const QObject *owner, std::function<void()> block);

// The general form of both: with `wait` on the main thread the block runs at once; otherwise it is
// queued to the main thread, and with `wait` the caller blocks until it has run.
void performBlockOnMainThread(const QObject *owner, std::function<void()> block, bool wait);

// How many blocks another thread waits for are running on the main thread now (main thread only).
// More than none while a modal loop of such a block (an alert a worker waits on) stands on the main
// thread's stack: whatever waits for that worker must let the loop return first.
int blocksAwaitedByOtherThreads();

} // namespace platform
