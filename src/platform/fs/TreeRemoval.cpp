#include "platform/fs/TreeRemoval.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

class Remover
{
public:
    explicit Remover(const TreeRemovalOptions &options)
        : m_options(options)
    {}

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
            const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
            ok = ::chmod(proc.constData(), (status.st_mode & 07777) | bits) == 0;
        }
        ::close(fd);
        return ok;
    }

    void removeEntry(int parent, const char *name, const QString &path, dev_t device)
    {
        if (stopped()) {
            fail(Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::UserCancelled,
                       QStringLiteral("The removal of %1 was stopped").arg(path)));
            return;
        }
        struct stat status
        {
        };
        if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                failErrno(errno, path);
            return;
        }
        if (status.st_dev != device) {
            fail(Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::FileWriteUnknown,
                       QStringLiteral("%1 lies on another volume; it was not removed").arg(path)));
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            removeFolder(parent, name, path, device);
            return;
        }
        if (S_ISREG(status.st_mode) && status.st_nlink == 1 && m_options.overwrite)
            overwriteFile(parent, name, path);
        if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT)
            failErrno(errno, path);
    }

    void overwriteFile(int parent, const char *name, const QString &path)
    {
        int fd = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES && addOwnerBits(parent, name, S_IWUSR))
            fd = ::openat(parent, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        Error error;
        struct stat status
        {
        };
        bool ok = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
        if (fd < 0)
            error = Error::fromErrno(errno, FileAccess::Write, path);
        if (ok)
            ok = m_options.overwrite(fd, status, &error);
        if (fd >= 0)
            ::close(fd);
        if (!ok && !error.isNull())
            VLOG_CONSOLE(QStringLiteral("Eraser: cannot overwrite %1 (%2); removing it without overwriting")
                             .arg(path, error.toString()));
    }

    void removeFolder(int parent, const char *name, const QString &path, dev_t device)
    {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parent, name, flags);
        if (fd < 0 && errno == EACCES && addOwnerBits(parent, name, S_IRWXU))
            fd = ::openat(parent, name, flags);
        if (fd < 0) {
            failErrno(errno, path);
            return;
        }
        addOwnerBits(parent, name, S_IRWXU); // entries can be unlinked only from a writable folder
        std::vector<QByteArray> names;
        if (DIR *dir = ::fdopendir(::dup(fd))) {
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray entryName(entry->d_name);
                if (entryName != "." && entryName != "..")
                    names.push_back(entryName);
            }
            ::closedir(dir);
        } else {
            failErrno(errno, path);
        }
        for (const QByteArray &entryName : names)
            removeEntry(fd, entryName.constData(), path + QLatin1Char('/') + QFile::decodeName(entryName),
                        device);
        ::close(fd);
        if (stopped())
            return;
        if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            failErrno(errno, path);
    }

    const Error &error() const { return m_error; }

private:
    const TreeRemovalOptions &m_options;
    Error m_error;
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
    struct stat status
    {
    };
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::close(parent);
        if (err == ENOENT)
            return true;
        setError(error, Error::fromErrno(err, FileAccess::Write, path));
        return false;
    }
    Remover remover(options);
    remover.removeEntry(parent, name.constData(), path, status.st_dev);
    ::close(parent);
    setError(error, remover.error());
    return remover.error().isNull();
}

} // namespace platform
