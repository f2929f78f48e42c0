#include "platform/fs/FileMove.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

bool moveItemAtPath(const QString &source, const QString &destination, Error *error)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int err = errno;
    if (err == EXDEV) {
        setError(
            error,
            Error(QString::fromLatin1(kFileErrorDomain), ErrorCode::FileWriteUnknown,
                  QStringLiteral("Cannot move %1 to %2: it lies on another volume").arg(source, destination),
                  err));
        return false;
    }
    // A missing source or destination folder gives 4, an existing destination 516, no right 513.
    setError(error, Error::fromErrno(err, FileAccess::Write, err == EEXIST ? destination : source));
    return false;
}

bool entryExistsAtPath(const QString &path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<quint64> freeSpaceForPath(const QString &path)
{
    struct statvfs info
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

} // namespace platform
