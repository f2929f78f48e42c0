/*
 * Reads a small regular file in two steps. readSmallRegularFile looks at the path and refuses
 * anything but a regular file within the limit before opening it. It then opens without blocking,
 * checks that the descriptor reaches the same device and inode, and hands the descriptor to
 * readOpenRegularFile. That function checks again through fstat and reads. Every refusal goes
 * through refuse, which fills error and logs unless the file was simply absent.
 */
#include "platform/fs/SmallFileRead.h"

#include "platform/Log.h"
#include "platform/fs/HeldEntry.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::optional<QByteArray> refuse(const QString &path, int errnum, const QString &why, Error *error)
{
    const Error made = Error::fromErrno(errnum, FileAccess::Read, path);
    if (errnum != ENOENT)
        VLOG_INFO(QStringLiteral("File Info: %1 is not read: %2").arg(path, why));
    setError(error, made);
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> readSmallRegularFile(const QString &path, qint64 maxBytes, FinalLink links,
                                               Error *error)
{
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may act on it.
    struct stat before = {};
    // Follow uses stat, so a link to a regular file passes; Refuse uses lstat, so a final link is
    // seen as a link and refused as not a regular file.
    const int statResult = links == FinalLink::Follow ? ::stat(native.constData(), &before)
                                                      : ::lstat(native.constData(), &before);
    if (statResult != 0)
        return refuse(path, errno, QStringLiteral("it cannot be looked at"), error);
    if (!S_ISREG(before.st_mode))
        return refuse(path, EINVAL, QStringLiteral("not a regular file"), error);
    if (before.st_size > maxBytes)
        return refuse(path, EFBIG, QStringLiteral("larger than %1 bytes").arg(maxBytes), error);

    // With Refuse, O_NOFOLLOW makes the open fail on a link put in place after lstat instead of
    // following it.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == FinalLink::Refuse ? O_NOFOLLOW : 0);
    int fd;
    // An open interrupted by a signal (EINTR) is retried; any other failure ends the read.
    do {
        fd = ::open(native.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return refuse(path, errno, QStringLiteral("it cannot be opened"), error);
    struct stat opened = {};
    // The identity check refuses a file swapped in between the look and the open, even one that is
    // itself regular and small.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        FileIdentity::of(opened) != FileIdentity::of(before)) {
        ::close(fd);
        return refuse(path, EINVAL, QStringLiteral("it changed while it was opened"), error);
    }

    std::optional<QByteArray> bytes = readOpenRegularFile(fd, path, maxBytes, error);
    ::close(fd);
    return bytes;
}

std::optional<QByteArray> readOpenRegularFile(int fd, const QString &path, qint64 maxBytes, Error *error)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return refuse(path, errno, QStringLiteral("it cannot be looked at"), error);
    if (!S_ISREG(status.st_mode))
        return refuse(path, EINVAL, QStringLiteral("not a regular file"), error);
    if (status.st_size > maxBytes)
        return refuse(path, EFBIG, QStringLiteral("larger than %1 bytes").arg(maxBytes), error);
    // Room for what the file holds and one byte more, which tells a file that grew; a file that
    // grows is read up to one byte more than allowed, never further.
    const qsizetype limit = qsizetype(maxBytes) + 1;
    // The buffer starts at the size seen plus one byte; for an empty file that is 1 byte, so the
    // first read returns 0 and ends the loop at once.
    QByteArray bytes(qsizetype(std::min<qint64>(status.st_size, maxBytes)) + 1, Qt::Uninitialized);
    qsizetype length = 0;
    for (;;) {
        if (length == bytes.size()) {
            if (bytes.size() >= limit)
                break;
            // Growth doubles the buffer up to limit: with maxBytes 100 and a file seen at 10
            // bytes, the sizes go 11, 22, 44, 88 and 101, and the loop then stops.
            bytes.resize(std::min(bytes.size() * 2, limit));
        }
        const ssize_t got = ::read(fd, bytes.data() + length, size_t(bytes.size() - length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(path, errno, QStringLiteral("it cannot be read"), error);
        if (got == 0)
            break;
        length += got;
    }
    // length reaches maxBytes + 1 only when the file held more than allowed.
    if (length > maxBytes)
        return refuse(path, EFBIG, QStringLiteral("larger than %1 bytes").arg(maxBytes), error);
    bytes.truncate(length);
    return bytes;
}

} // namespace platform
