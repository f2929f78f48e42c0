#include "engine/eraser/VQFileRemoveOperation.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/FileSystemFlush.h"
#include "platform/fs/TreeRemoval.h"
#include "vault/trees/TreeWorkers.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kPassChunk = 1 << 20;

// The group flush of the removals' overwrite passes: shared among the removals, never with the
// hides, which would otherwise wait for a flush made on the eraser's low-priority threads (and for
// their turn on a busy processor) before they may end. Never destroyed, as a removal may outlive the
// process's statics.
platform::FileSystemFlush &removalsFlush()
{
    static platform::FileSystemFlush *const flush = new platform::FileSystemFlush;
    return *flush;
}

// Zeros shared by every file and thread and never written to. A plain array of static storage: it
// has no destructor, so a removal still running while the process ends never writes from freed memory.
const unsigned char kZeros[kPassChunk] = {};

// The bytes a pass writes, a chunk at a time: the shared zeros, or random bytes made anew for each
// chunk of the file it belongs to.
class PassChunk
{
public:
    PassChunk(quint64 fileSize, bool random)
    {
        if (!random) {
            m_data = kZeros;
            m_size = sizeof(kZeros);
            return;
        }
        m_random.resize(size_t(std::min<quint64>(kPassChunk, std::max<quint64>(fileSize, 1))));
        m_data = m_random.data();
        m_size = m_random.size();
    }
    size_t size() const { return m_size; }
    // The next `length` bytes to write, or null when no random bytes could be made.
    const unsigned char *next(size_t length)
    {
        if (m_random.empty())
            return m_data;
        return RAND_bytes(m_random.data(), int(length)) == 1 ? m_data : nullptr;
    }

private:
    std::vector<unsigned char> m_random;
    const unsigned char *m_data = nullptr;
    size_t m_size = 0;
};

// Writes one range [offset, end) of a pass; false without an error once `stop` is set (checked before
// each chunk, so that a cancel does not wait for the rest of a large file).
bool writeRange(int fd, quint64 offset, quint64 end, PassChunk &chunk, platform::Error *error,
                const std::atomic<bool> *stop)
{
    while (offset < end) {
        if (stop && stop->load())
            return false;
        const size_t length = size_t(std::min<quint64>(chunk.size(), end - offset));
        const unsigned char *bytes = chunk.next(length);
        if (!bytes) {
            platform::setError(error,
                               platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                    QStringLiteral("No random data for the overwrite")));
            return false;
        }
        const ssize_t written = ::pwrite(fd, bytes, length, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            platform::setError(
                error, platform::Error::fromErrno(written < 0 ? errno : EIO, platform::FileAccess::Write));
            return false;
        }
        offset += quint64(written);
    }
    return true;
}

// Writes one pass over the first `size` bytes, only where the file has data: a hole holds nothing to
// overwrite, and writing it would allocate the whole apparent length. A file system that cannot tell
// its holes (SEEK_DATA refused) is overwritten in full. Not flushed: the removal flushes the file
// system once after each pass over the tree.
bool writePass(int fd, quint64 size, bool random, platform::Error *error, const std::atomic<bool> *stop)
{
    PassChunk chunk(size, random);
    for (quint64 offset = 0; offset < size;) {
        const off_t data = ::lseek(fd, off_t(offset), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                return true; // nothing but a hole up to the end
            return writeRange(fd, offset, size, chunk, error, stop);
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const quint64 end = hole < 0 ? size : std::min<quint64>(quint64(hole), size);
        if (quint64(data) >= end)
            return true;
        if (!writeRange(fd, quint64(data), end, chunk, error, stop))
            return false;
        offset = end;
    }
    return true;
}

} // namespace

QString VQFileRemoveOperation::Target::path() const
{
    return platform::paths::join(platform::paths::join(holderPath, folderName), name);
}

VQFileRemoveOperation::Target VQFileRemoveOperation::Target::forPath(const QString &path)
{
    const QString trimmed = platform::paths::withoutTrailingSeparators(path);
    const QString folder = platform::paths::parent(trimmed);
    return Target{platform::paths::parent(folder), platform::paths::lastComponent(folder),
                  platform::paths::lastComponent(trimmed)};
}

VQFileRemoveOperation::VQFileRemoveOperation(Target target, bool separate, MethodSource method)
    : m_target(std::move(target))
    , m_separate(separate)
    , m_method(std::move(method))
{}

bool VQFileRemoveOperation::acceptCancel()
{
    m_stop = true;
    return true;
}

void VQFileRemoveOperation::finishWithoutOverwriting()
{
    // First the mode, then the stop: a walk that sees the stop finds the mode set.
    m_withoutOverwriting = true;
    m_stop = true;
}

QString VQFileRemoveOperation::stagingFolderForPath(const QString &path)
{
    const QString above = platform::paths::parent(platform::paths::parent(path));
    return platform::paths::join(above, QLatin1String(kStagingFolderName));
}

int VQFileRemoveOperation::passesForMode(uint mode)
{
    return mode == 2 ? 3 : 1;
}

bool VQFileRemoveOperation::overwrite(int fd, quint64 size, uint mode, int pass, platform::Error *error,
                                      bool fullyAllocated, const std::atomic<bool> *stop)
{
    // One pass of zeros; one random pass; three passes: random, random, zeros.
    const bool random = mode == 1 || (mode == 2 && pass < 2);
    if (fullyAllocated) {
        PassChunk chunk(size, random);
        return writeRange(fd, 0, size, chunk, error, stop);
    }
    return writePass(fd, size, random, error, stop);
}

std::optional<QString> VQFileRemoveOperation::stageEntry(const platform::ContainedFolder &holder,
                                                         const platform::ContainedFolder &folder,
                                                         const QString &name, platform::Error *error)
{
    const platform::ContainedFolder::Ptr staging =
        holder.openOwnFolder(QString::fromLatin1(kStagingFolderName), true, 0700, error);
    if (!staging)
        return std::nullopt;
    // What waits there for its overwrite is the user's plain data: a folder found open to others
    // (made by an older version or by hand) is made private before anything is moved in.
    struct stat status
    {
    };
    if (::fstat(staging->fd(), &status) != 0 ||
        ((status.st_mode & 077) != 0 && ::fchmod(staging->fd(), status.st_mode & 0700) != 0)) {
        platform::setError(error,
                           platform::Error::fromErrno(errno, platform::FileAccess::Write, staging->path()));
        return std::nullopt;
    }
    const QString staged = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::renameat2(folder.fd(), QFile::encodeName(name).constData(), staging->fd(),
                    QFile::encodeName(staged).constData(), RENAME_NOREPLACE) != 0) {
        platform::setError(
            error, platform::Error::fromErrno(errno, platform::FileAccess::Write, folder.pathOf(name)));
        return std::nullopt;
    }
    return staged;
}

bool VQFileRemoveOperation::remove(platform::Error *error)
{
    platform::ContainedFolder::Ptr holder = platform::ContainedFolder::open(m_target.holderPath, error);
    if (holder && m_target.holderIdentity && !m_target.holderIdentity->isOf(holder->fd())) {
        // A folder on the way swapped since the removal was queued: what is there now is not the
        // vault's, and nothing in it is touched.
        platform::setError(error, platform::replacedEntryError(m_target.holderPath));
        VLOG_ERROR(QStringLiteral("Eraser: %1 is no longer the folder the removal was queued in; nothing "
                                  "removed")
                       .arg(m_target.holderPath));
        return false;
    }
    const platform::ContainedFolder::Ptr folder =
        holder ? holder->openOwnFolder(m_target.folderName, false, 0700, error) : nullptr;
    if (!folder)
        return error && error->posixErrno() == ENOENT; // nothing left to remove
    platform::ContainedFolder::Ptr targetFolder = folder;
    QString target = m_target.name;
    if (m_separate) {
        platform::Error stageError;
        if (const std::optional<QString> staged = stageEntry(*holder, *folder, target, &stageError)) {
            targetFolder = holder->openOwnFolder(QString::fromLatin1(kStagingFolderName), false, 0700, error);
            if (!targetFolder)
                return false;
            target = *staged;
        } else {
            VLOG_CONSOLE(QStringLiteral("Cant move file to secure temp directory, will erase in default %1")
                             .arg(stageError.toString()));
        }
    }
    const QByteArray name = QFile::encodeName(target);
    if (!m_withoutOverwriting) {
        const Method method = m_method ? m_method() : Method{};
        if (platform::removeTreeAt(targetFolder->fd(), name, targetFolder->path(), overwritingOptions(method),
                                   error))
            return true;
        if (!m_withoutOverwriting)
            return false;
        // The end of the run stopped the overwrite: what is left goes without it.
        platform::setError(error, platform::Error());
    }
    return platform::removeTreeAt(targetFolder->fd(), name, targetFolder->path(), emptyingOptions(), error);
}

platform::TreeRemovalOptions VQFileRemoveOperation::overwritingOptions(const Method &method)
{
    platform::TreeRemovalOptions options;
    options.stop = &m_stop;
    // The files of a tree are independent: several are overwritten, and unlinked, at once.
    options.width = vault::treeWorkerCount();
    if (method.secure) {
        options.passes = passesForMode(method.mode);
        options.flush = &removalsFlush();
        options.overwrite = [mode = method.mode, stop = &m_stop](int fd, const struct stat &status, int pass,
                                                                 platform::Error *overwriteError) {
            // A file whose blocks cover its length has no hole to look for.
            const bool allocated = quint64(status.st_blocks) * 512 >= quint64(status.st_size);
            return overwrite(fd, quint64(status.st_size), mode, pass, overwriteError, allocated, stop);
        };
    }
    return options;
}

// Each file is emptied before it is unlinked: its blocks are freed at once, whoever may still hold it
// open. Not stopped, and not flushed: it is quick, and nothing of the files is reachable once done.
platform::TreeRemovalOptions VQFileRemoveOperation::emptyingOptions()
{
    platform::TreeRemovalOptions options;
    options.width = vault::treeWorkerCount();
    options.passes = 1;
    options.flushPasses = false;
    options.overwrite = [](int fd, const struct stat &, int, platform::Error *error) {
        if (::ftruncate(fd, 0) == 0)
            return true;
        platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Write));
        return false;
    };
    return options;
}

void VQFileRemoveOperation::main()
{
    if (m_target.name.isEmpty())
        return;
    // A low priority: erasing never competes with the user's work. These threads serve only the
    // eraser's queue.
    ::setpriority(PRIO_PROCESS, 0, 10);
    platform::Error error;
    if (remove(&error) || (m_stop && !m_withoutOverwriting))
        return;
    // A caller that asks for no report still gets the one log line: what stays may hold the user's
    // data, and nothing else tells of it.
    if (m_errorHandler)
        m_errorHandler(error);
    else
        VLOG_ERROR(QStringLiteral("Eraser: %1 is not removed: %2").arg(m_target.path(), error.toString()));
}
