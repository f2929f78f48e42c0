#pragma once

// The moves and flushes the program makes through the platform's file helpers, told in the order
// they are made. What survives a power cut is only what was flushed, so the order of these calls
// against the erasure of a copy is what keeps a user's file: tests install an observer to check it.
// None is installed in the program.

#include <QString>
#include <memory>

namespace platform {

class FileSystemObserver
{
public:
    virtual ~FileSystemObserver() = default;

    // The entry `from` was renamed to `to` (full paths, for messages and comparison only).
    virtual void didMove(const QString &from, const QString &to) = 0;
    // The file or folder at `path` is on its disk (fsync); with `wholeFileSystem`, everything on the
    // file system holding `path` is (syncfs).
    virtual void didFlush(const QString &path, bool wholeFileSystem) = 0;

    // The observer the helpers tell; null removes it. Safe from any thread.
    static void install(std::shared_ptr<FileSystemObserver> observer);
    static std::shared_ptr<FileSystemObserver> installed();
};

// Tells the installed observer, if any.
void noteMove(const QString &from, const QString &to);
void noteFlush(const QString &path, bool wholeFileSystem = false);

} // namespace platform
