/*
 * Runs blocks on the thread of the application object. The block runs at once when the caller is
 * already there and waits; otherwise it is queued through invokeMethod, and the synchronous form
 * blocks until it has run. A counter, touched only on the main thread, tracks blocks that other
 * threads are waiting for. Both runOnMainQueue wrappers warn about a missing owner and pass
 * through performBlockOnMainThread.
 */
#include "platform/MainThread.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

namespace platform {

namespace {

// The blocks awaited by other threads running now (main thread only).
int g_awaitedBlocks = 0;

} // namespace

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void performBlockOnMainThread(const QObject *owner, std::function<void()> block, bool wait)
{
    if (!block)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object there is no event loop to serve a queue, so the block runs on the
    // caller.
    if (!app) {
        VLOG_ERROR(QStringLiteral(
            "Main Thread Error: no application object; running the block on the calling thread"));
        block();
        return;
    }
    // A blocking queued call made from the main thread to itself would never return, so the block
    // runs inline.
    if (wait && isMainThread()) {
        block();
        return;
    }
    if (wait) {
        // Capturing the block by reference holds because the caller stays blocked until the lambda
        // has finished.
        QMetaObject::invokeMethod(
            app,
            [&block] {
                ++g_awaitedBlocks;
                // The guard lowers the count even when the block leaves by an exception.
                const auto done = qScopeGuard([] { --g_awaitedBlocks; });
                block();
            },
            Qt::BlockingQueuedConnection);
        return;
    }
    // The block captures what it needs; the owner's guard keeps it from running after the owner is gone.
    QPointer<const QObject> guard(owner);
    const bool hadOwner = owner != nullptr;
    QMetaObject::invokeMethod(
        app,
        [guard, hadOwner, block = std::move(block)] {
            // Only blocks given an owner can be dropped; with a null owner hadOwner is false and
            // the block always runs.
            if (hadOwner && guard.isNull()) {
                VLOG_INFO(QStringLiteral("Main Thread: owner destroyed before its block ran; block dropped"));
                return;
            }
            block();
        },
        Qt::QueuedConnection);
}

int blocksAwaitedByOtherThreads()
{
    return g_awaitedBlocks;
}

void runOnMainQueueSync(const QObject *owner, const std::function<void()> &block)
{
    if (!owner)
        VLOG_WARN(QStringLiteral("runOnMainQueueSync: aSender could not be nil!"));
    performBlockOnMainThread(owner, block, true);
}

void runOnMainQueueAsync(const QObject *owner, std::function<void()> block)
{
    if (!owner)
        VLOG_WARN(QStringLiteral("runOnMainQueueAsync: aSender could not be nil!"));
    // On the main thread the block runs inline before this call returns, unlike the queued path.
    if (isMainThread()) {
        if (block)
            block();
        return;
    }
    performBlockOnMainThread(owner, std::move(block), false);
}

} // namespace platform
