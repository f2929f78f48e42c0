/*
 * Reports how many bytes of the volume holding a path an unprivileged writer may still use, from
 * statvfs.
 */
#include "platform/fs/FreeSpace.h"

#include "platform/Log.h"

#include <QFile>
#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace platform {

std::optional<quint64> freeSpaceForPath(const QString &path, Error *error)
{
    struct statvfs info = {};
    int result = 0;
    do {
        result = ::statvfs(QFile::encodeName(path).constData(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const Error failure = Error::fromErrno(errno, FileAccess::Read, path);
        setError(error, failure);
        VLOG_INFO(QStringLiteral("File Info: cannot read the free space of the volume: %1")
                      .arg(failure.toString()));
        return std::nullopt;
    }
    const quint64 blocks = info.f_bavail;
    // f_bavail counts in units of f_frsize; when that is zero, f_bsize is used instead.
    const quint64 blockSize = info.f_frsize ? info.f_frsize : info.f_bsize;
    // Saturates instead of wrapping: 2^40 blocks of 2^30 bytes would be 2^70, so the maximum is
    // returned.
    if (blockSize && blocks > std::numeric_limits<quint64>::max() / blockSize)
        return std::numeric_limits<quint64>::max();
    return blocks * blockSize;
}

} // namespace platform
