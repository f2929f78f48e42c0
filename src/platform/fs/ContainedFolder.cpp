/*
 * Resolves paths below an open folder without following any symbolic link, then builds
 * ContainedFolder on top of that. openBeneath first tries openat2, which confines resolution to
 * the folder and forbids links. When the kernel lacks openat2 (ENOSYS), or answers ENOTDIR, it
 * walks one component at a time with openat; both routes report a link met on the way as ELOOP.
 * Each ContainedFolder keeps an open descriptor, a path used only in messages, and the device
 * recorded by adopt. Most openers below a folder go through openBeneath. openOwnFolder also reads
 * the entry's status before opening it and compares identities after, so a link, a non-folder,
 * another mount or a swapped entry is refused.
 */
#include "platform/fs/ContainedFolder.h"

#include "platform/Paths.h"
#include "platform/fs/FileSystemObserver.h"

#include <QFile>
#include <QList>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Set once openat2 answered ENOSYS: every later call walks.
std::atomic<bool> sOpenat2Missing{false};

// The components of a contained relative path, or nullopt (errno EINVAL) for a path that could
// leave its folder or name it twice.
std::optional<QList<QByteArray>> containedComponents(const QByteArray &relativePath)
{
    // Splitting on '/' turns "a/b" into "a" and "b". A leading or trailing slash, "//", or an
    // empty path yields an empty component, so absolute paths and the empty path are refused here.
    // A NUL byte is refused because the C call would cut the name there.
    const QList<QByteArray> components = relativePath.split('/');
    for (const QByteArray &component : components) {
        if (component.isEmpty() || component == "." || component == ".." || component.contains('\0')) {
            errno = EINVAL;
            return std::nullopt;
        }
    }
    return components;
}

bool isLinkBeneath(int folderFd, const QByteArray &name)
{
    struct stat status = {};
    return ::fstatat(folderFd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(status.st_mode);
}

// A failed open of `name` in `folderFd`: ELOOP when a link stood there, whatever the call said.
void normaliseLinkErrno(int folderFd, const QByteArray &name)
{
    // Kept before fstatat, which may overwrite errno.
    const int errnum = errno;
    // Only ENOTDIR and ELOOP are reconsidered, because those are what O_DIRECTORY|O_NOFOLLOW or a
    // final O_NOFOLLOW give on a link. Any other errno passes through unchanged.
    errno = (errnum == ENOTDIR || errnum == ELOOP) && isLinkBeneath(folderFd, name) ? ELOOP : errnum;
}

FileDescriptor openBeneathWithOpenat2(int folderFd, const QByteArray &relativePath, int flags, mode_t mode)
{
    struct open_how how = {};
    // The same flags the walk adds, so both routes open with the same rules.
    how.flags = quint64(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 refuses a nonzero mode unless the flags create a file. O_TMPFILE is tested against
    // its whole mask because it shares bits with O_DIRECTORY.
    how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
    // RESOLVE_BENEATH keeps resolution from leaving folderFd, and RESOLVE_NO_SYMLINKS turns any
    // link on the way into ELOOP.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // openat2 may answer EAGAIN when a rename races a confined lookup, or EINTR. Both are retried
    // up to 8 times; any other error stops at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folderFd, relativePath.constData(), &how, sizeof how);
        if (fd >= 0)
            return FileDescriptor(int(fd));
        if (errno != EAGAIN && errno != EINTR)
            break;
    }
    // errno still holds the last openat2 failure, which openBeneath reads.
    return {};
}

// Gives messages of their own to the two errnos the containment rules produce; every other errno
// gets the generic file error.
Error openError(int errnum, FileAccess access, const QString &path)
{
    if (errnum == ELOOP)
        return Error(
            QString::fromLatin1(kFileErrorDomain), Error::codeForErrno(errnum, access),
            QStringLiteral("%1 leads through a symbolic link, which is never followed there").arg(path),
            errnum);
    if (errnum == EINVAL)
        return Error(QString::fromLatin1(kFileErrorDomain), Error::codeForErrno(errnum, access),
                     QStringLiteral("%1 is not a path inside its folder").arg(path), errnum);
    return Error::fromErrno(errnum, access, path);
}

} // namespace

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace detail {

FileDescriptor openBeneathByWalk(int folderFd, const QByteArray &relativePath, int flags, mode_t mode)
{
    // The empty path reopens the folder itself through "." with the caller's flags. mode is not
    // used here.
    if (relativePath.isEmpty())
        return FileDescriptor(::openat(folderFd, ".", flags | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<QList<QByteArray>> components = containedComponents(relativePath);
    if (!components)
        return {};
    FileDescriptor held;
    int current = folderFd;
    // Every component but the last is opened O_PATH|O_DIRECTORY|O_NOFOLLOW, which needs only
    // search permission. A link there fails with ENOTDIR or ELOOP. For "a/b/c", "a" and "b" are
    // opened this way and "c" with the caller's flags.
    for (qsizetype i = 0; i + 1 < components->size(); ++i) {
        const QByteArray &name = components->at(i);
        const int next = ::openat(current, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            normaliseLinkErrno(current, name);
            return {};
        }
        // Closes the previous intermediate folder, so at most one walk descriptor is held.
        // folderFd itself is never closed.
        held.reset(next);
        current = next;
    }
    const QByteArray &last = components->constLast();
    FileDescriptor fd(::openat(current, last.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    // For an exclusive creation the open's own errno (such as EEXIST for any existing entry, a
    // link included) is kept as it is.
    if (!fd.isValid() && !((flags & O_CREAT) && (flags & O_EXCL)))
        normaliseLinkErrno(current, last);
    return fd;
}

} // namespace detail

FileDescriptor openBeneath(int folderFd, const QByteArray &relativePath, int flags, mode_t mode)
{
    // The empty or non-contained paths go to the walk, which reopens "." or sets EINVAL. This
    // gives the same answer whichever route the kernel supports.
    if (relativePath.isEmpty() || !containedComponents(relativePath))
        return detail::openBeneathByWalk(folderFd, relativePath, flags, mode);
    // Relaxed order is enough: the flag only picks a route, and both routes keep the same rules.
    if (!sOpenat2Missing.load(std::memory_order_relaxed)) {
        FileDescriptor fd = openBeneathWithOpenat2(folderFd, relativePath, flags, mode);
        // ENOTDIR may stand for a link where a folder was asked for: the walk tells which.
        if (fd.isValid() || (errno != ENOSYS && errno != ENOTDIR))
            return fd;
        // Only ENOSYS is remembered; an ENOTDIR sends just this one call through the walk.
        if (errno == ENOSYS)
            sOpenat2Missing.store(true, std::memory_order_relaxed);
    }
    return detail::openBeneathByWalk(folderFd, relativePath, flags, mode);
}

std::optional<EntryStatus> statusBeneath(int folderFd, const QByteArray &name)
{
    // One component only, so the status is always of a direct entry of folderFd.
    if (name.isEmpty() || name.contains('/')) {
        errno = EINVAL;
        return std::nullopt;
    }
    struct statx status = {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, and AT_NO_AUTOMOUNT leaves an automount point
    // untriggered.
    if (::statx(folderFd, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &status) != 0)
        return std::nullopt;
    EntryStatus entry;
    entry.mode = status.stx_mode;
    // Major and minor are recombined into a dev_t so the value compares with st_dev and with
    // m_device.
    entry.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    entry.inode = status.stx_ino;
    entry.size = qint64(status.stx_size);
    // Counted only when the mask says the kernel reports the attribute. Without it, a mount is
    // told only by a device that differs.
    entry.isMountRoot = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                        (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return entry;
}

Error anotherVolumeError(const QString &path, FileAccess access)
{
    return Error(QString::fromLatin1(kFileErrorDomain), Error::codeForErrno(EXDEV, access),
                 QStringLiteral("%1 is where another volume is mounted; nothing is carried or removed "
                                "across volumes")
                     .arg(path),
                 EXDEV);
}

Error replacedEntryError(const QString &path)
{
    return Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::FileReadUnknown,
                 QStringLiteral("%1 was replaced while it was read; try again").arg(path), EAGAIN);
}

bool isCheckedEntry(int fd, const EntryStatus &checked)
{
    struct stat status = {};
    // Device, inode and file type must all match, so a different entry, or the same inode of
    // another kind, is refused.
    return ::fstat(fd, &status) == 0 && FileIdentity::of(status) == checked.identity() &&
           (status.st_mode & S_IFMT) == (checked.mode & S_IFMT);
}

// --- ContainedFolder ---

ContainedFolder::ContainedFolder(FileDescriptor fd, QString path, dev_t device)
    : m_fd(std::move(fd))
    , m_path(std::move(path))
    , m_device(device)
{}

ContainedFolder::Ptr ContainedFolder::adopt(FileDescriptor fd, const QString &path, Error *error)
{
    struct stat status = {};
    // st_dev is recorded so that openOwnFolder can refuse entries on another mount.
    if (::fstat(fd.get(), &status) != 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Read, path));
        return nullptr;
    }
    return Ptr(new ContainedFolder(std::move(fd), path, status.st_dev));
}

ContainedFolder::Ptr ContainedFolder::open(const QString &path, Error *error)
{
    // Trailing separators are dropped and the empty path means the current folder. The cleaned
    // string is also the path used in messages.
    const QString folder = path.isEmpty() ? QStringLiteral(".") : paths::withoutTrailingSeparators(path);
    const QByteArray native = QFile::encodeName(folder);
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid() && errno == EACCES) // searchable but not readable: enough to reach what is below
        fd.reset(::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid()) {
        setError(error, Error::fromErrno(errno, FileAccess::Read, path));
        return nullptr;
    }
    return adopt(std::move(fd), folder, error);
}

ContainedFolder::Ptr ContainedFolder::openLastBeneathParent(const QString &path, Error *error)
{
    const QString folder = paths::withoutTrailingSeparators(path);
    const QString name = paths::lastComponent(folder);
    // A last component of "/", "." or "..", or no path at all, cannot be checked as an entry of a
    // parent, so such a path is opened directly with links followed.
    if (folder.isEmpty() || name == QStringLiteral("/") || name == QStringLiteral(".") ||
        name == QStringLiteral(".."))
        return open(folder, error);
    const QString parentPath = paths::parent(folder);
    // A bare name has an empty parent, which means the current folder; for "x/data", "x" is opened
    // and "data" is checked below it.
    const Ptr parent = open(parentPath.isEmpty() ? QStringLiteral(".") : parentPath, error);
    if (!parent)
        return nullptr;
    return parent->openOwnFolder(QFile::encodeName(name), false, 0, error);
}

bool ContainedFolder::isForeignEntryError(const Error &error)
{
    const int errnum = error.posixErrno();
    // The three errnos openOwnFolder and openError produce for a link, another kind of entry and
    // another mount.
    return errnum == ELOOP || errnum == ENOTDIR || errnum == EXDEV;
}

QString ContainedFolder::pathOf(const QByteArray &relativePath) const
{
    return pathOf(QFile::decodeName(relativePath));
}

QString ContainedFolder::pathOf(const QString &relativePath) const
{
    return relativePath.isEmpty() ? m_path : paths::join(m_path, relativePath);
}

QString ContainedFolder::descriptorPathOf(const QByteArray &name) const
{
    return descriptorPath(m_fd.get(), QFile::decodeName(name));
}

QString ContainedFolder::descriptorPathBelow(const QString &relativePath) const
{
    return descriptorPath(m_fd.get(), relativePath);
}

FileDescriptor ContainedFolder::openEntry(const QByteArray &relativePath, int flags, mode_t mode,
                                          FileAccess access, Error *error) const
{
    FileDescriptor fd = openBeneath(m_fd.get(), relativePath, flags, mode);
    // errno is read right after openBeneath failed, before anything else can change it.
    if (!fd.isValid())
        setError(error, openError(errno, access, pathOf(relativePath)));
    return fd;
}

FileDescriptor ContainedFolder::openCheckedFile(const QByteArray &name, const EntryStatus &checked,
                                                Error *error) const
{
    // O_NOCTTY keeps a terminal device put in the file's place from becoming the controlling
    // terminal.
    FileDescriptor fd = openBeneath(m_fd.get(), name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.isValid() || !isCheckedEntry(fd.get(), checked)) {
        // A link or another file where the checked one stood.
        setError(error, !fd.isValid() && errno != ELOOP ? openError(errno, FileAccess::Read, pathOf(name))
                                                        : replacedEntryError(pathOf(name)));
        return {};
    }
    // Reads of a regular file never wait; the flag only kept the open from blocking on a FIFO put
    // in the file's place.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

ContainedFolder::Ptr ContainedFolder::openFolder(const QByteArray &relativePath, Error *error) const
{
    FileDescriptor fd = openBeneath(m_fd.get(), relativePath, O_RDONLY | O_DIRECTORY);
    if (!fd.isValid() && errno == EACCES) // searchable but not readable: enough to reach what is below
        fd = openBeneath(m_fd.get(), relativePath, O_PATH | O_DIRECTORY);
    if (!fd.isValid()) {
        setError(error, openError(errno, FileAccess::Read, pathOf(relativePath)));
        return nullptr;
    }
    // The new folder is recorded with its own device and its path joined to this one's.
    return adopt(std::move(fd), pathOf(relativePath), error);
}

ContainedFolder::Ptr ContainedFolder::reopenedAs(const QString &path, Error *error) const
{
    // The duplicate shares this descriptor's open file description: the same folder, with the same
    // flags, O_PATH included.
    FileDescriptor fd(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd.isValid()) {
        setError(error, Error::fromErrno(errno, FileAccess::Read, path));
        return nullptr;
    }
    return adopt(std::move(fd), path, error);
}

ContainedFolder::Ptr ContainedFolder::openFolder(const QString &relativePath, Error *error) const
{
    return openFolder(QFile::encodeName(relativePath), error);
}

ContainedFolder::Ptr ContainedFolder::makeFolder(const QByteArray &relativePath, mode_t mode, bool mustBeNew,
                                                 Error *error) const
{
    // The empty path fails here with EINVAL instead of returning this folder.
    const std::optional<QList<QByteArray>> components = containedComponents(relativePath);
    if (!components) {
        setError(error, openError(EINVAL, FileAccess::Write, pathOf(relativePath)));
        return nullptr;
    }
    FileDescriptor held;
    int current = m_fd.get();
    QByteArray made;
    for (qsizetype i = 0; i < components->size(); ++i) {
        const QByteArray &name = components->at(i);
        // The prefix made so far is kept for messages: for "a/b" it is "a", then "a/b".
        made = made.isEmpty() ? name : made + '/' + name;
        const bool last = i + 1 == components->size();
        // EEXIST is accepted except for the last component under mustBeNew. An existing link also
        // gives EEXIST, and the openBeneath below then refuses it.
        if (::mkdirat(current, name.constData(), mode) != 0 && (errno != EEXIST || (last && mustBeNew))) {
            setError(error, Error::fromErrno(errno, FileAccess::Write, pathOf(made)));
            return nullptr;
        }
        // Each component is opened from the one just made, never by a full path, so a link swapped
        // in between is refused.
        FileDescriptor next = openBeneath(current, name, O_RDONLY | O_DIRECTORY);
        if (!next.isValid()) {
            setError(error, openError(errno, FileAccess::Write, pathOf(made)));
            return nullptr;
        }
        // The move closes the previous intermediate folder.
        held = std::move(next);
        current = held.get();
    }
    // The loop ran at least once, so held holds the last folder.
    return adopt(std::move(held), pathOf(relativePath), error);
}

ContainedFolder::Ptr ContainedFolder::makeFolder(const QString &relativePath, mode_t mode, bool mustBeNew,
                                                 Error *error) const
{
    return makeFolder(QFile::encodeName(relativePath), mode, mustBeNew, error);
}

ContainedFolder::Ptr ContainedFolder::openOwnFolder(const QByteArray &name, bool create, mode_t mode,
                                                    Error *error) const
{
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        setError(error, openError(EINVAL, FileAccess::Read, pathOf(name)));
        return nullptr;
    }
    // An EEXIST is tolerated; the status read next still refuses an existing link or file.
    if (create && ::mkdirat(m_fd.get(), name.constData(), mode) != 0 && errno != EEXIST) {
        setError(error, Error::fromErrno(errno, FileAccess::Write, pathOf(name)));
        return nullptr;
    }
    // The status is read before the open and compared with the opened descriptor after it, which
    // catches an entry swapped between the two.
    const std::optional<EntryStatus> status = statusBeneath(m_fd.get(), name);
    if (!status) {
        setError(error, openError(errno, FileAccess::Read, pathOf(name)));
        return nullptr;
    }
    if (S_ISLNK(status->mode)) {
        setError(error, openError(ELOOP, FileAccess::Read, pathOf(name)));
        return nullptr;
    }
    if (!S_ISDIR(status->mode)) {
        setError(error, Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::FileReadUnknown,
                              QStringLiteral("%1 is not a folder").arg(pathOf(name)), ENOTDIR));
        return nullptr;
    }
    // A different device, or a mount root on the same device, as with a bind mount, is refused.
    if (status->isOnAnotherMount(m_device)) {
        setError(error, anotherVolumeError(pathOf(name), FileAccess::Read));
        return nullptr;
    }
    Ptr folder = openFolder(name, error);
    // A failed openFolder has already set the error and returns null.
    if (folder && !isCheckedEntry(folder->fd(), *status)) {
        setError(error, replacedEntryError(pathOf(name)));
        return nullptr;
    }
    return folder;
}

ContainedFolder::Ptr ContainedFolder::openOwnFolder(const QString &name, bool create, mode_t mode,
                                                    Error *error) const
{
    return openOwnFolder(QFile::encodeName(name), create, mode, error);
}

QStringList ContainedFolder::entryNames() const
{
    QStringList names;
    // A fresh descriptor is used because closedir closes the one fdopendir takes, and m_fd and its
    // read position must stay untouched.
    const int fd = ::openat(m_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    // fdopendir did not take the descriptor, so it is closed here.
    if (!dir) {
        ::close(fd);
        return names;
    }
    // A readdir error also ends the loop, and the names read so far are returned.
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

QString ContainedFolder::currentPath() const
{
    // The descriptor's link under /proc names the folder's current path.
    const QByteArray link = descriptorPath(m_fd.get(), QByteArray());
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    // readlink does not add a terminator. A length that fills the whole buffer may be cut short,
    // so it gives empty.
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    // A target without a leading slash is not a file system path.
    if (!target.startsWith('/'))
        return {};
    // A removed folder lies nowhere. It is told by its link count, not by the " (deleted)" the kernel
    // adds to its name: a folder may be named so itself.
    struct stat status = {};
    if (::fstat(m_fd.get(), &status) != 0 || status.st_nlink == 0)
        return {};
    return QFile::decodeName(target);
}

bool ContainedFolder::flushFileSystem(Error *error) const
{
    // noteFlush is called only after syncfs succeeded.
    if (::syncfs(m_fd.get()) != 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Write, m_path));
        return false;
    }
    noteFlush(m_path, true);
    return true;
}

bool ContainedFolder::flush(Error *error) const
{
    // errno is captured at once, before the fallback can change it.
    int err = ::fsync(m_fd.get()) == 0 ? 0 : errno;
    if (err == EBADF) {
        // Held with O_PATH: a descriptor that can be flushed, of this very folder.
        const FileDescriptor readable(
            ::open(descriptorPath(m_fd.get(), QByteArray()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // When the reopen fails, err is the open's errno.
        err = readable.get() >= 0 && ::fsync(readable.get()) == 0 ? 0 : errno;
    }
    if (err != 0) {
        setError(error, Error::fromErrno(err, FileAccess::Write, m_path));
        return false;
    }
    noteFlush(m_path);
    return true;
}

} // namespace platform
