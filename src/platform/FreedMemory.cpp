/*
 * Gives the heap's free pages back with malloc_trim, either now or once from the main thread's
 * queue. An atomic flag folds every call made before that queued run into one.
 */
#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <malloc.h>

namespace platform {

namespace {
std::atomic<bool> sGiveBackPending = false;
} // namespace

void giveBackFreedMemory()
{
    malloc_trim(0);
}

void giveBackFreedMemorySoon()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        giveBackFreedMemory();
        return;
    }
    if (sGiveBackPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        application,
        [] {
            // The flag is cleared before the trim, so a call made during or after the trim queues
            // a new one.
            sGiveBackPending = false;
            giveBackFreedMemory();
        },
        Qt::QueuedConnection);
}

} // namespace platform
