#pragma once

// How the program knows a file or folder it holds open: by its identity (device and inode), which
// tells whether a path or another descriptor still reaches that very entry, and by the name of its
// descriptor ("/proc/self/fd/<n>", and "/proc/self/fd/<n>/<path>" below a folder so held), which
// reaches it for calls that take only paths, whatever became of its path since. The one place where
// either is made, compared or read back.

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <optional>
#include <sys/stat.h>

namespace platform {

// The identity of a file or folder: equal for two descriptors or paths exactly when they reach the
// same entry (while it exists).
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileIdentity &) const = default;

    static FileIdentity of(const struct stat &status);
    // Of the entry open as `fd`; nothing (errno set) when it cannot be read.
    static std::optional<FileIdentity> ofDescriptor(int fd);
    // Of what `path` leads to, its links followed (a vault folder where the user put it); nothing
    // (errno set) when it leads nowhere.
    static std::optional<FileIdentity> ofPath(const QString &path);
    // Of the entry `path` itself, a final link not followed.
    static std::optional<FileIdentity> ofEntryAt(const QString &path);

    // Whether `fd` is open on this very entry.
    bool isOf(int fd) const;
};

inline size_t qHash(const FileIdentity &identity, size_t seed = 0) noexcept
{
    return qHashMulti(seed, identity.device, identity.inode);
}

// The name through the descriptor `fd` of the entry it holds, or with `relativePath` of what lies
// below the folder it holds: "/proc/self/fd/<fd>[/<relativePath>]".
QString descriptorPath(int fd, const QString &relativePath = {});
QByteArray descriptorPath(int fd, const QByteArray &relativePath);

// The name through the descriptor `folderFd` of the file `name` of the folder it holds, as a database
// engine is given it: "/proc/self/fd/<fd>/./<name>". The "." keeps the last component a plain name,
// so that the engine resolves no link and keeps its side files in that very folder.
QString heldFolderFileName(int folderFd, const QString &name);

// What descriptorPath (or heldFolderFileName) made: the descriptor, and the path below the folder it
// holds (empty for the entry itself; "./<name>" kept as given).
struct DescriptorPathParts
{
    int fd = -1;
    QString relativePath;
};
// The parts of `path` when it names something through a descriptor; nothing for any other path.
std::optional<DescriptorPathParts> splitDescriptorPath(const QString &path);

} // namespace platform
