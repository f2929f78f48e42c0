/*
 * Replaces a file all at once through a folder descriptor. The data is written into a uniquely
 * named temporary file beside it, flushed, renamed over the name, and then the folder is flushed.
 * isWholeFileTemporary recognises leftovers of that naming.
 */
#include "platform/fs/WholeFileWrite.h"

#include "platform/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Loops because write may store fewer bytes than asked. EINTR retries, and a zero return becomes
// EIO so the caller always finds errno set.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool isWholeFileTemporary(const QString &entryName)
{
    // Matches the names writeWholeFileAt makes: a dot, the name, a hyphen, the 32 lower-case hex
    // digits of an Id128 UUID, then ".new".
    static const QRegularExpression pattern(QStringLiteral("^\\..+-[0-9a-f]{32}\\.new$"));
    return pattern.match(entryName).hasMatch();
}

bool writeWholeFileAt(int folderFd, const QString &folderPath, const QString &name, const QByteArray &data,
                      mode_t mode, Error *error, struct stat *written)
{
    const QString path = paths::join(folderPath, name);
    const QByteArray temporary =
        QFile::encodeName(QStringLiteral(".%1-%2.new").arg(name, QUuid::createUuid().toString(QUuid::Id128)));
    // Holds the first errno seen. Each later step runs only while it is zero, so one cleanup path
    // below serves every failure.
    int failure = 0;
    const int fd =
        ::openat(folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Write, path));
        return false;
    }
    if (!writeAll(fd, data) || ::fsync(fd) != 0)
        failure = errno ? errno : EIO;
    if (failure == 0 &&
        ::renameat(folderFd, temporary.constData(), folderFd, QFile::encodeName(name).constData()) != 0)
        failure = errno;
    // Kept open over the rename, so that its status is the one of the file now named, as renamed.
    if (failure == 0 && written && ::fstat(fd, written) != 0)
        failure = errno;
    ::close(fd);
    // Unlinking the temporary name leaves the file under `name` as it was.
    if (failure != 0) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        setError(error, Error::fromErrno(failure, FileAccess::Write, path));
        return false;
    }
    // The folder's fsync makes the rename itself reach the disk. The new file already holds the
    // name, so only the error is reported.
    if (::fsync(folderFd) != 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Write, folderPath));
        return false;
    }
    return true;
}

} // namespace platform
