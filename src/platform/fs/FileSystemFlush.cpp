#include "platform/fs/FileSystemFlush.h"

#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileSystemObserver.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// The state of one file system while writers are enrolled on it.
class FileSystemFlush::Volume
{
public:
    FileSystemFlush *owner = nullptr;
    // The coordinator's own open file of the file system (the folder the first writer named),
    // opened before any writer it answers for enrolled.
    FileDescriptor fd;
    QString path;
    int writers = 0;
    quint64 started = 0;  // flushes started
    quint64 finished = 0; // the number of the last flush that ended
    bool flushing = false;
    quint64 errors = 0; // failed flushes
    int lastErrno = 0;
    std::condition_variable ended;
};

FileSystemFlush::FileSystemFlush(FlushFunction flush)
    : m_flush(flush ? std::move(flush) : FlushFunction([](int fd) { return ::syncfs(fd) == 0 ? 0 : errno; }))
{}

FileSystemFlush::~FileSystemFlush() = default;

FileSystemFlush &FileSystemFlush::shared()
{
    // Never destroyed: a removal may still run on its threads while the process's statics go.
    static FileSystemFlush *const instance = new FileSystemFlush;
    return *instance;
}

FileSystemFlush::Writer FileSystemFlush::enrol(int folderFd, const QString &path, Error *error)
{
    struct stat status = {};
    if (::fstat(folderFd, &status) != 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Write, path));
        return {};
    }
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Volume> &volume = m_volumes[status.st_dev];
    if (!volume) {
        // A new open file of the folder, not a copy of the writer's descriptor: a copy shares the
        // writer's file, and with it what the kernel already told it.
        FileDescriptor own(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!own.isValid()) {
            const int err = errno;
            m_volumes.erase(status.st_dev);
            setError(error, Error::fromErrno(err, FileAccess::Write, path));
            return {};
        }
        volume = std::make_shared<Volume>();
        volume->owner = this;
        volume->fd = std::move(own);
        volume->path = path;
    }
    ++volume->writers;
    return Writer(volume, volume->errors, path);
}

quint64 FileSystemFlush::flushCount() const
{
    std::lock_guard lock(m_mutex);
    return m_flushCount;
}

int FileSystemFlush::waitingWriters() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void FileSystemFlush::leave(const std::shared_ptr<Volume> &volume)
{
    std::lock_guard lock(m_mutex);
    if (--volume->writers > 0)
        return;
    // The last writer gone: the file system is let go (a drive is not kept busy by it). A writer
    // enrolling later gets a new open file, which is told only what happens from then on.
    for (auto it = m_volumes.begin(); it != m_volumes.end(); ++it) {
        if (it->second == volume) {
            m_volumes.erase(it);
            break;
        }
    }
}

bool FileSystemFlush::flush(Writer &writer, Error *error)
{
    Volume &volume = *writer.m_volume;
    std::unique_lock lock(m_mutex);
    // A flush running now may have started before the writer's last write: only the next one covers it.
    const quint64 needed = volume.started + 1;
    while (volume.finished < needed) {
        if (volume.flushing) {
            ++m_waiting;
            volume.ended.wait(lock);
            --m_waiting;
            continue;
        }
        volume.flushing = true;
        const quint64 number = ++volume.started;
        ++m_flushCount;
        lock.unlock();
        const int err = m_flush(volume.fd.get());
        lock.lock();
        if (err != 0) {
            ++volume.errors;
            volume.lastErrno = err;
        } else {
            // Told before any writer it served goes on, so that observers see it in its place.
            noteFlush(volume.path, true);
        }
        volume.finished = number;
        volume.flushing = false;
        volume.ended.notify_all();
    }
    if (volume.errors == writer.m_errorsSeen)
        return true;
    writer.m_errorsSeen = volume.errors;
    setError(error, Error::fromErrno(volume.lastErrno, FileAccess::Write, writer.m_path));
    return false;
}

FileSystemFlush::Writer::Writer(std::shared_ptr<Volume> volume, quint64 errorsSeen, QString path)
    : m_volume(std::move(volume))
    , m_errorsSeen(errorsSeen)
    , m_path(std::move(path))
{}

FileSystemFlush::Writer::~Writer()
{
    leave();
}

FileSystemFlush::Writer::Writer(Writer &&other) noexcept
    : m_volume(std::move(other.m_volume))
    , m_errorsSeen(other.m_errorsSeen)
    , m_path(std::move(other.m_path))
{}

FileSystemFlush::Writer &FileSystemFlush::Writer::operator=(Writer &&other) noexcept
{
    if (this != &other) {
        leave();
        m_volume = std::move(other.m_volume);
        m_errorsSeen = other.m_errorsSeen;
        m_path = std::move(other.m_path);
    }
    return *this;
}

void FileSystemFlush::Writer::leave()
{
    if (!m_volume)
        return;
    const std::shared_ptr<Volume> volume = std::move(m_volume);
    volume->owner->leave(volume);
}

bool FileSystemFlush::Writer::flush(Error *error)
{
    if (!m_volume) {
        setError(error, Error::fromErrno(EBADF, FileAccess::Write, m_path));
        return false;
    }
    return m_volume->owner->flush(*this, error);
}

} // namespace platform
