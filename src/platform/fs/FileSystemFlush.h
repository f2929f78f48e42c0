#pragma once

// Flushes file systems for many writers at once (a group flush): each writer enrols before its first
// write and later asks for its writes to reach the disk; it is answered by a flush of its file system
// that started after it asked, so that every write it made is covered, and writers asking together
// (or while a flush runs) share the next flush instead of one each. A write-back error seen by a flush
// is told to every writer enrolled before that flush, whether it asked for that flush or asks later:
// the kernel tells such an error once per open file, so the flushes go through one descriptor of the
// coordinator's own per file system, opened no later than the enrolment of any writer it answers for,
// and the coordinator keeps what it saw for each writer.

#include "platform/Error.h"

#include <QString>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace platform {

class FileSystemFlush
{
public:
    // Flushes the whole file system holding the open descriptor `fd`: 0, or the errno of a failure
    // (a write-back error included). The default is syncfs(2).
    using FlushFunction = std::function<int(int fd)>;

    explicit FileSystemFlush(FlushFunction flush = {});
    ~FileSystemFlush();
    FileSystemFlush(const FileSystemFlush &) = delete;
    FileSystemFlush &operator=(const FileSystemFlush &) = delete;

    // The one the tree workers of the program share (the eraser has its own).
    static FileSystemFlush &shared();

    class Volume;

    // One writer's enrolment on a file system; it leaves when dropped. Used from one thread at a time.
    class Writer
    {
    public:
        Writer() = default;
        ~Writer();
        Writer(Writer &&other) noexcept;
        Writer &operator=(Writer &&other) noexcept;
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;

        // Whether it is enrolled (not default-made, moved from or failed).
        bool isValid() const { return m_volume != nullptr; }
        // Waits for a flush of the file system that starts after this call and answers whether
        // everything written since the enrolment is on the disk: false with the error when that flush
        // or an earlier one since the enrolment (another writer's included) failed. An error is
        // told to a writer once, as the kernel tells it once per open file.
        bool flush(Error *error = nullptr);

    private:
        friend class FileSystemFlush;
        Writer(std::shared_ptr<Volume> volume, quint64 errorsSeen, QString path);
        void leave();

        std::shared_ptr<Volume> m_volume;
        quint64 m_errorsSeen = 0; // the volume's error count at the enrolment or at the last error told
        QString m_path;
    };

    // Enrols a writer on the file system of the folder open as `folderFd` (at `path`, for messages);
    // before its first write. An invalid writer and the error when the folder cannot be looked at.
    Writer enrol(int folderFd, const QString &path, Error *error = nullptr);

    // How many flushes were started, and how many writers wait for one to start or end (for tests).
    quint64 flushCount() const;
    int waitingWriters() const;

private:
    void leave(const std::shared_ptr<Volume> &volume);
    bool flush(Writer &writer, Error *error);

    const FlushFunction m_flush;
    mutable std::mutex m_mutex; // everything below, and each volume's state
    std::map<dev_t, std::shared_ptr<Volume>> m_volumes;
    quint64 m_flushCount = 0;
    int m_waiting = 0;
};

} // namespace platform
