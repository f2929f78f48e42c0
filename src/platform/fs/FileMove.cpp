/*
 * Moves entries only by rename, either by path or between held folder descriptors.
 * RENAME_NOREPLACE makes an existing destination fail the call instead of being replaced. A
 * successful rename or flush is reported through noteMove or noteFlush, and failures become Error
 * values through moveError, which gives a move across volumes its own message.
 */
#include "platform/fs/FileMove.h"

#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileSystemObserver.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

// The error of a failed rename of `source` to `destination` with errno `err`.
Error moveError(int err, const QString &source, const QString &destination)
{
    // EXDEV means the rename would cross file systems. It is reported as FileWriteUnknown with a
    // message naming both paths.
    if (err == EXDEV)
        return Error(
            QString::fromLatin1(kFileErrorDomain), ErrorCode::FileWriteUnknown,
            QStringLiteral("Cannot move %1 to %2: it lies on another volume").arg(source, destination), err);
    // A missing source or destination folder gives 4, an existing destination 516, no right 513.
    return Error::fromErrno(err, FileAccess::Write, err == EEXIST ? destination : source);
}

} // namespace

std::shared_ptr<const ContainedFolder> openFolderWithoutLinks(const QString &path, Error *error)
{
    // Every component is opened from "/" down through ContainedFolder, never resolved in one
    // lookup. Leading slashes are stripped, so "/" or "" gives the root itself.
    const ContainedFolder::Ptr root = ContainedFolder::open(QStringLiteral("/"), error);
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (!root || relative.isEmpty())
        return root;
    return root->openFolder(relative, error);
}

bool moveEntryBetweenFolders(const ContainedFolder &from, const QByteArray &fromName,
                             const ContainedFolder &to, const QByteArray &toName, Error *error)
{
    if (::renameat2(from.fd(), fromName.constData(), to.fd(), toName.constData(), RENAME_NOREPLACE) == 0) {
        noteMove(from.pathOf(fromName), to.pathOf(toName));
        return true;
    }
    const int err = errno;
    setError(error, moveError(err, from.pathOf(fromName), to.pathOf(toName)));
    return false;
}

bool flushFoldersOfMove(const ContainedFolder &from, const ContainedFolder &to, Error *error)
{
    if (!to.flush(error))
        return false;
    const std::optional<FileIdentity> fromIdentity = from.identity();
    // When both folders have the same identity, the destination flush already covered the source.
    // Otherwise the source is flushed after the destination.
    return (fromIdentity && fromIdentity == to.identity()) || from.flush(error);
}

bool moveItemAtPath(const QString &source, const QString &destination, Error *error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        noteMove(source, destination);
        return true;
    }
    const int err = errno;
    setError(error, moveError(err, source, destination));
    return false;
}

bool flushEntryAtPath(const QString &path, Error *error)
{
    // Read-only opening works for folders too. O_NOFOLLOW makes a final link fail instead of
    // flushing its target.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Read, path));
        return false;
    }
    const bool flushed = ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    if (!flushed)
        setError(error, Error::fromErrno(err, FileAccess::Write, path));
    else
        noteFlush(path);
    return flushed;
}

bool entryExistsAtPath(const QString &path)
{
    struct stat st
    {
    };
    // An empty path gives false without a call.
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<quint64> freeSpaceForPath(const QString &path)
{
    struct statvfs info
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize. Example: 1000
    // blocks of 4096 bytes give 4096000.
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

} // namespace platform
