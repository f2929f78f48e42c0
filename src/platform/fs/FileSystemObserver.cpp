/*
 * Keeps one observer for the whole process and passes each move or flush note to it. install
 * replaces it under a mutex, and the note helpers hand a note on only when one is installed,
 * holding their own reference for the length of the call.
 */
#include "platform/fs/FileSystemObserver.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex observerMutex;
std::shared_ptr<FileSystemObserver> observer; // under observerMutex
std::atomic<bool> observed = false;           // whether one is installed: no lock on the usual path

} // namespace

void FileSystemObserver::install(std::shared_ptr<FileSystemObserver> newObserver)
{
    std::lock_guard lock(observerMutex);
    observer = std::move(newObserver);
    observed = observer != nullptr;
}

std::shared_ptr<FileSystemObserver> FileSystemObserver::installed()
{
    // With no observer installed the mutex is never taken, so each note costs only one atomic
    // load.
    if (!observed)
        return nullptr;
    std::lock_guard lock(observerMutex);
    return observer;
}

void noteMove(const QString &from, const QString &to)
{
    if (const std::shared_ptr<FileSystemObserver> current = FileSystemObserver::installed())
        current->didMove(from, to);
}

void noteFlush(const QString &path, bool wholeFileSystem)
{
    if (const std::shared_ptr<FileSystemObserver> current = FileSystemObserver::installed())
        current->didFlush(path, wholeFileSystem);
}

} // namespace platform
