#include "platform/MainThread.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace platform {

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
    if (!app) {
        VLOG_ERROR(QStringLiteral(
            "Main Thread Error: no application object; running the block on the calling thread"));
        block();
        return;
    }
    if (wait && isMainThread()) {
        block();
        return;
    }
    if (wait) {
        QMetaObject::invokeMethod(app, block, Qt::BlockingQueuedConnection);
        return;
    }
    // The block captures what it needs; the owner's guard keeps it from running after the owner is gone.
    QPointer<const QObject> guard(owner);
    const bool hadOwner = owner != nullptr;
    QMetaObject::invokeMethod(
        app,
        [guard, hadOwner, block = std::move(block)] {
            if (hadOwner && guard.isNull()) {
                VLOG_INFO(QStringLiteral("Main Thread: owner destroyed before its block ran; block dropped"));
                return;
            }
            block();
        },
        Qt::QueuedConnection);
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
    if (isMainThread()) {
        if (block)
            block();
        return;
    }
    performBlockOnMainThread(owner, std::move(block), false);
}

} // namespace platform
