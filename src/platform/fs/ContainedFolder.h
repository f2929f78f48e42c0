#pragma once

// The one way to reach what lies below a folder that must not be left, such as a vault folder:
// paths are resolved from the folder held open, never through a symbolic link and never out of it
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; where the kernel has no openat2, a walk of
// openat(O_NOFOLLOW) calls one component at a time). A link planted anywhere on the way is an
// error, not a detour. Also the checks that keep walks and removals on one file system.

#include "platform/Error.h"
#include "platform/fs/HeldEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace platform {

// An owned file descriptor, closed when dropped.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens `relativePath` below the folder open as `folderFd` without following any symbolic link on
// the way or at its end. `flags` are open(2) flags (O_NOFOLLOW and O_CLOEXEC are added); `mode` is
// used with O_CREAT, and O_CREAT | O_EXCL never opens what exists, a link included. The path must be
// relative, without empty, "." or ".." components; an empty path opens the folder itself again.
// On failure the descriptor is invalid and errno says why: ELOOP for a link on the way, EINVAL for
// a path that is not contained.
FileDescriptor openBeneath(int folderFd, const QByteArray &relativePath, int flags, mode_t mode = 0);

namespace detail {
// The walk that openBeneath uses where the kernel has no openat2; the tests run it directly.
FileDescriptor openBeneathByWalk(int folderFd, const QByteArray &relativePath, int flags, mode_t mode);
} // namespace detail

// What statusBeneath reports of an entry, read without following a link or triggering an automount.
struct EntryStatus
{
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    bool isMountRoot = false; // the root of a mount, a bind mount of the same file system included

    FileIdentity identity() const { return {quint64(device), quint64(inode)}; }
    // Whether the entry lies on another mount than one on `device`.
    bool isOnAnotherMount(dev_t rootDevice) const { return device != rootDevice || isMountRoot; }
};

// The status of the entry `name` (one component) of the folder open as `folderFd`; nullopt with
// errno set when it cannot be read.
std::optional<EntryStatus> statusBeneath(int folderFd, const QByteArray &name);

// The error for `path`, where another volume is mounted: nothing is carried or removed across it.
Error anotherVolumeError(const QString &path, FileAccess access);
// The error for `path`, replaced by another entry between its check and its opening.
Error replacedEntryError(const QString &path);
// Whether the open `fd` is the entry checked as `checked`.
bool isCheckedEntry(int fd, const EntryStatus &checked);

// A folder held open, below which everything is reached with openBeneath. Its path is kept for
// messages only: it is never used to reach anything once the folder is open. A folder that can be
// searched but not read is held with O_PATH: what is below it can be reached, it cannot be flushed.
class ContainedFolder
{
public:
    using Ptr = std::shared_ptr<const ContainedFolder>;

    // Opens the folder at `path` as the caller named it: links on the way to it are the caller's
    // choice and followed (a vault folder where the user put it). Null when it is not a folder.
    static Ptr open(const QString &path, Error *error = nullptr);
    // Opens the parent of `path` as open() does and its last component below it as one of the
    // parent's own folders (openOwnFolder): a vault's data folder from the data folder's path, say.
    static Ptr openLastBeneathParent(const QString &path, Error *error = nullptr);

    // Whether `error` says that what stands where a folder was looked for is not that folder: a
    // link, another kind of entry, or another mount (see openOwnFolder).
    static bool isForeignEntryError(const Error &error);

    int fd() const { return m_fd.get(); }
    const QString &path() const { return m_path; }
    dev_t device() const { return m_device; }
    // The folder's identity: what tells whether a path still leads to this very folder.
    std::optional<FileIdentity> identity() const { return FileIdentity::ofDescriptor(m_fd.get()); }

    // The folder's path as the kernel knows it now (from its descriptor): where this very folder
    // lies, even when it was renamed or a folder above it was swapped since it was opened. Empty when
    // it cannot be read or the folder was removed.
    QString currentPath() const;

    // `relativePath` joined to the folder's path, for messages.
    QString pathOf(const QByteArray &relativePath) const;
    QString pathOf(const QString &relativePath) const;
    // A path that reaches the entry `name` (or a path below) of this very folder through its
    // descriptor ("/proc/self/fd/<fd>/<name>"; the folder itself without a name), whatever became
    // of the folder's path: for calls that take only paths and do not follow a final link.
    QString descriptorPathOf(const QByteArray &name) const;
    QString descriptorPathBelow(const QString &relativePath) const;

    // openBeneath below this folder; the error names the full path.
    FileDescriptor openEntry(const QByteArray &relativePath, int flags, mode_t mode, FileAccess access,
                             Error *error = nullptr) const;
    // Opens the regular file `name` of this folder for reading, when it is still the entry that was
    // checked as `checked` (same device, inode and kind): never follows a link, never waits on a FIFO
    // put in its place. An entry replaced since its check is an error that says so.
    FileDescriptor openCheckedFile(const QByteArray &name, const EntryStatus &checked,
                                   Error *error = nullptr) const;
    // This very folder opened again (a descriptor of its own), named `path` in messages: a folder
    // renamed since it was opened, under the name it has now.
    Ptr reopenedAs(const QString &path, Error *error = nullptr) const;
    // The folder `relativePath` below this one, open (empty: this folder again).
    Ptr openFolder(const QByteArray &relativePath, Error *error = nullptr) const;
    Ptr openFolder(const QString &relativePath, Error *error = nullptr) const;
    // Makes the folder `relativePath` below this one with `mode`, and its missing parents, and
    // returns it open. With `mustBeNew` the last folder must not exist yet (EEXIST otherwise);
    // without, an existing folder is used. An existing link is never a folder.
    Ptr makeFolder(const QByteArray &relativePath, mode_t mode, bool mustBeNew, Error *error = nullptr) const;
    Ptr makeFolder(const QString &relativePath, mode_t mode, bool mustBeNew, Error *error = nullptr) const;

    // Opens the folder `name` (one component) of this folder as a part of this folder itself: it must
    // be a real folder on this folder's mount. A link in its place is an error (ELOOP), never
    // followed, and so are another kind of entry (ENOTDIR) and another mount, a bind mount included
    // (EXDEV); nothing is reached through any of them. A missing folder is ENOENT, or made with
    // `mode` when `create` is set.
    Ptr openOwnFolder(const QByteArray &name, bool create = false, mode_t mode = 0700,
                      Error *error = nullptr) const;
    Ptr openOwnFolder(const QString &name, bool create = false, mode_t mode = 0700,
                      Error *error = nullptr) const;
    // The names of this folder's entries, "." and ".." left out; empty when it cannot be read.
    QStringList entryNames() const;

    // Flushes the whole file system that holds this folder to its disk (syncfs), reporting write
    // errors that happened on it since the folder was opened.
    bool flushFileSystem(Error *error = nullptr) const;
    // Flushes this folder itself (fsync): the creations, removals and renames of its entries reach
    // the disk. A folder held with O_PATH is flushed through a readable descriptor of its own.
    bool flush(Error *error = nullptr) const;

private:
    ContainedFolder(FileDescriptor fd, QString path, dev_t device);
    static Ptr adopt(FileDescriptor fd, const QString &path, Error *error);

    FileDescriptor m_fd;
    QString m_path;
    dev_t m_device = 0;
};

} // namespace platform
