#include "platform/fs/TreeRemoval.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileSystemFlush.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// A folder descriptor shared by the overwrites queued from it; closed with the last of them.
using SharedFolder = std::shared_ptr<const int>;

SharedFolder shareFolder(int fd)
{
    return SharedFolder(new int(fd), [](const int *held) {
        ::close(*held);
        delete held;
    });
}

class Remover
{
public:
    explicit Remover(const TreeRemovalOptions &options)
        : m_options(options)
    {
        if (m_options.width > 1)
            m_queue = std::make_unique<OperationQueue>(m_options.width, QStringLiteral("TreeRemoval"));
    }

    bool stopped() const { return m_options.stop && m_options.stop->load(); }

    void fail(const Error &error)
    {
        if (m_error.isNull())
            m_error = error;
    }
    void failErrno(int err, const QString &path) { fail(Error::fromErrno(err, FileAccess::Write, path)); }

    // Gives the owner `bits` on the entry `name` of `parent` (never through a link).
    static bool addOwnerBits(int parent, const char *name, mode_t bits)
    {
        const int fd = ::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat status
        {
        };
        bool ok = ::fstat(fd, &status) == 0 && !S_ISLNK(status.st_mode);
        if (ok && (status.st_mode & bits) != bits) {
            const QByteArray proc = descriptorPath(fd, QByteArray());
            ok = ::chmod(proc.constData(), (status.st_mode & 07777) | bits) == 0;
        }
        ::close(fd);
        return ok;
    }

    // One walk over the entry `name` of `parent`: with `pass` >= 0 it overwrites files (pass number
    // `pass`), with kUnlinkPass it unlinks what is not a folder on the workers (what is left stays for
    // the last walk, which reports it), with kRemovePass it removes everything.
    void walk(const SharedFolder &parent, const char *name, const QString &path, dev_t device, int pass)
    {
        if (stopped()) {
            fail(Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::UserCancelled,
                       QStringLiteral("The removal of %1 was stopped").arg(path)));
            return;
        }
        const std::optional<EntryStatus> status = statusBeneath(*parent, QByteArray(name));
        if (!status) {
            if (errno != ENOENT && pass == kRemovePass)
                failErrno(errno, path);
            return;
        }
        if (status->isOnAnotherMount(device)) {
            if (pass == kRemovePass)
                fail(anotherVolumeError(path, FileAccess::Write));
            return;
        }
        if (S_ISDIR(status->mode)) {
            walkFolder(parent, name, path, device, pass);
            return;
        }
        if (pass >= 0) {
            if (S_ISREG(status->mode))
                queueFile(parent, name, path, pass); // a file with other names outside: never
            return;
        }
        if (pass == kUnlinkPass) {
            queueFile(parent, name, path, pass);
            return;
        }
        if (::unlinkat(*parent, name, 0) != 0 && errno != ENOENT)
            failErrno(errno, path);
    }

    // Overwrites or unlinks the file at once, or hands it to the pass's workers in batches of a few
    // files (one operation of the queue each), once fewer than a few batches per worker wait, so
    // that what waits stays small however large the tree.
    void queueFile(const SharedFolder &parent, const char *name, const QString &path, int pass)
    {
        if (!m_queue) {
            fileStep(*parent, name, path, pass);
            return;
        }
        m_batch.push_back(FileStep{parent, QByteArray(name), path, pass});
        if (m_batch.size() >= kBatchFiles)
            submitBatch();
    }

    void submitBatch()
    {
        if (m_batch.empty())
            return;
        {
            std::unique_lock lock(m_pendingMutex);
            // Two batches per worker: one running, one waiting for it.
            m_room.wait(lock, [&] { return m_pending < m_options.width * 2; });
            ++m_pending;
        }
        m_queue->addOperation([this, batch = std::move(m_batch)] {
            for (const FileStep &file : batch) {
                if (!stopped())
                    fileStep(*file.folder, file.name.constData(), file.path, file.pass);
            }
            {
                std::lock_guard lock(m_pendingMutex);
                --m_pending;
            }
            m_room.notify_one();
        });
        m_batch = {};
    }

    // Waits for the overwrites or unlinks of the pass that was walked.
    void finishPass()
    {
        if (!m_queue)
            return;
        submitBatch();
        m_queue->waitUntilAllOperationsAreFinished();
    }

    void fileStep(int parent, const char *name, const QString &path, int pass)
    {
        if (pass == kUnlinkPass) {
            // A folder or a mount point in its place refuses (EISDIR, EBUSY): the last walk meets it.
            ::unlinkat(parent, name, 0);
            return;
        }
        overwriteFile(parent, name, path, pass);
    }

    void overwriteFile(int parent, const char *name, const QString &path, int pass)
    {
        {
            std::lock_guard lock(m_stateMutex);
            if (m_notOverwritten.contains(path))
                return;
        }
        int fd = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES && addOwnerBits(parent, name, S_IWUSR))
            fd = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        Error error;
        struct stat status
        {
        };
        bool ok =
            fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && allNamesReached(status, pass);
        if (fd < 0)
            error = Error::fromErrno(errno, FileAccess::Write, path);
        if (ok)
            ok = m_options.overwrite(fd, status, pass, &error);
        const bool flush = ok && m_options.flushPasses;
        if (flush && status.st_size >= kOwnFlushSize) {
            // A large file is flushed by itself, at once: the pass's flush of the whole file system
            // would also wait for whatever else is being written to it.
            if (::fdatasync(fd) != 0)
                VLOG_CONSOLE(QStringLiteral("Eraser: flushing the overwrite of %1 failed: %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        } else if (flush) {
            m_passNeedsFlush = true;
        }
        if (fd >= 0)
            ::close(fd);
        if (!ok && !error.isNull()) {
            std::lock_guard lock(m_stateMutex);
            m_notOverwritten.insert(path);
            VLOG_CONSOLE(QStringLiteral("Eraser: cannot overwrite %1 (%2); removing it without overwriting")
                             .arg(path, error.toString()));
        }
    }

    // Whether this name of the file is the last of its names that the pass reaches: a file with
    // several names is overwritten only when all of them lie in the tree, and then once. A name
    // outside keeps the data, which belongs to it too.
    bool allNamesReached(const struct stat &status, int pass)
    {
        if (status.st_nlink <= 1)
            return true;
        std::lock_guard lock(m_stateMutex);
        if (pass != m_namesPass) {
            m_namesSeen.clear();
            m_namesPass = pass;
        }
        return ++m_namesSeen[qMakePair(status.st_dev, status.st_ino)] == status.st_nlink;
    }

    void walkFolder(const SharedFolder &parent, const char *name, const QString &path, dev_t device, int pass)
    {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int opened = ::openat(*parent, name, flags);
        if (opened < 0 && errno == EACCES && addOwnerBits(*parent, name, S_IRWXU))
            opened = ::openat(*parent, name, flags);
        if (opened < 0) {
            if (pass == kRemovePass)
                failErrno(errno, path);
            return;
        }
        const SharedFolder folder = shareFolder(opened);
        const int fd = opened;
        if (pass < 0)
            addOwnerBits(*parent, name, S_IRWXU); // entries can be unlinked only from a writable folder
        std::vector<std::pair<QByteArray, unsigned char>> names; // and their types, when known
        if (DIR *dir = ::fdopendir(::dup(fd))) {
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray entryName(entry->d_name);
                if (entryName != "." && entryName != "..")
                    names.emplace_back(entryName, entry->d_type);
            }
            ::closedir(dir);
        } else if (pass == kRemovePass) {
            failErrno(errno, path);
        }
        for (const auto &[entryName, type] : names) {
            if (pass == kUnlinkPass && type != DT_DIR && type != DT_UNKNOWN) {
                // Needs no look of its own: unlinkat refuses what is not to be unlinked.
                if (stopped())
                    return;
                queueFile(folder, entryName.constData(), QString(), pass);
                continue;
            }
            walk(folder, entryName.constData(), path + QLatin1Char('/') + QFile::decodeName(entryName),
                 device, pass);
        }
        if (pass != kRemovePass || stopped())
            return;
        if (::unlinkat(*parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            failErrno(errno, path);
    }

    void run(int parentFd, const char *name, const QString &path, dev_t device)
    {
        // Not the caller's descriptor: a copy that the pass's workers may hold.
        const int copy = ::fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            failErrno(errno, path);
            return;
        }
        const SharedFolder parent = shareFolder(copy);
        if (m_options.overwrite && m_options.passes > 0) {
            // Enrolled before the first overwrite, so that each pass's flush answers for all of it
            // (shared with the other writers of the file system flushing at the same time).
            FileSystemFlush::Writer flushWriter;
            if (m_options.flushPasses)
                flushWriter = (m_options.flush ? *m_options.flush : FileSystemFlush::shared())
                                  .enrol(*parent, parentPathOf(path));
            for (int pass = 0; pass < m_options.passes && !stopped(); ++pass) {
                m_passNeedsFlush = false;
                walk(parent, name, path, device, pass);
                finishPass();
                if (m_passNeedsFlush)
                    flushPass(*parent, path, flushWriter);
            }
        }
        if (m_queue) {
            // The unlinks wait on the file system more than they work: several run at once, and the
            // last walk removes the folders, and whatever the workers left, which it reports.
            walk(parent, name, path, device, kUnlinkPass);
            finishPass();
        }
        walk(parent, name, path, device, kRemovePass);
    }

    const Error &error() const { return m_error; }

    static QString parentPathOf(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash > 0 ? path.left(slash) : path;
    }

    // Makes the pass's overwrites of small files reach the disk before the next pass or the unlinks
    // (unlinking a file with unwritten pages drops its overwrite). A failure is logged; the removal
    // goes on, as the files must go all the same.
    static void flushPass(int parent, const QString &path, FileSystemFlush::Writer &writer)
    {
        Error error;
        const bool flushed = writer.isValid() ? writer.flush(&error) : ::syncfs(parent) == 0;
        if (!writer.isValid() && !flushed)
            error = Error::fromErrno(errno, FileAccess::Write, path);
        if (!flushed)
            VLOG_ERROR(QStringLiteral("Eraser: flushing the overwrite of %1 failed: %2")
                           .arg(path, error.toString()));
    }

private:
    const TreeRemovalOptions &m_options;
    Error m_error;
    static constexpr int kRemovePass = -1;
    static constexpr int kUnlinkPass = -2;
    // A file waiting in a batch for the pass's workers.
    struct FileStep
    {
        SharedFolder folder;
        QByteArray name;
        QString path;
        int pass;
    };
    static constexpr size_t kBatchFiles = 8;
    // Files of at least this size are flushed one by one (fdatasync) when overwritten; the others
    // by one flush of the file system after the pass.
    static constexpr off_t kOwnFlushSize = 16 * 1024 * 1024;
    std::atomic<bool> m_passNeedsFlush = false;
    std::vector<FileStep> m_batch;
    std::mutex m_pendingMutex;
    std::condition_variable m_room;
    int m_pending = 0;
    std::mutex m_stateMutex; // the two members below
    QSet<QString> m_notOverwritten;
    QHash<QPair<dev_t, ino_t>, nlink_t> m_namesSeen; // names of multi-name files met in this pass
    int m_namesPass = -1;
    // The overwrites of a pass, when several run at once; destroyed first, waiting for its workers.
    std::unique_ptr<OperationQueue> m_queue;
};

} // namespace

bool removeTree(const QString &path, const TreeRemovalOptions &options, Error *error)
{
    const QByteArray native = QFile::encodeName(paths::withoutTrailingSeparators(path));
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray parentPath =
        slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : native.left(slash));
    const QByteArray name = slash < 0 ? native : native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        setError(error, Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::FileWriteInvalidFileName,
                              QStringLiteral("%1 names no entry to remove").arg(path)));
        return false;
    }
    const int parent = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        const int err = errno;
        if (err == ENOENT)
            return true;
        setError(error, Error::fromErrno(err, FileAccess::Write, path));
        return false;
    }
    const bool removed = removeTreeAt(parent, name, QFile::decodeName(parentPath), options, error);
    ::close(parent);
    return removed;
}

bool removeTreeAt(int folderFd, const QByteArray &name, const QString &folderPath,
                  const TreeRemovalOptions &options, Error *error)
{
    const QString path = paths::join(folderPath, QFile::decodeName(name));
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        setError(error, Error::fromErrno(EINVAL, FileAccess::Write, path));
        return false;
    }
    struct stat folderStatus
    {
    };
    if (::fstat(folderFd, &folderStatus) != 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Write, folderPath));
        return false;
    }
    // Nothing on another mount than the folder is entered or removed, the entry itself included.
    Remover remover(options);
    remover.run(folderFd, name.constData(), path, folderStatus.st_dev);
    setError(error, remover.error());
    return remover.error().isNull();
}

} // namespace platform
