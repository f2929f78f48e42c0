/*
 * Opens a regular file or folder read-only, without following a final link, and reads or writes
 * its inode flags by ioctl on that descriptor. The path constructor checks the kind with lstat,
 * opens the path, and checks the kind again with fstat. It keeps the descriptor only when both
 * checks show a regular file or folder. The descriptor constructor borrows the descriptor and
 * never closes it. Reads stay quiet when the file system keeps no flags, while writes log and
 * report every failure. The closing static_assert ties the program's own flag values to those of
 * the kernel header.
 */
#include "platform/fs/InodeFlags.h"

#include "platform/Log.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// File systems without inode flags answer one of these; that is no failure, only no flags.
bool meansNoFlags(int errnum)
{
    return errnum == ENOTTY || errnum == ENOTSUP || errnum == EOPNOTSUPP || errnum == EINVAL ||
           errnum == ENOSYS;
}

} // namespace

InodeFlagsHandle::InodeFlagsHandle(const QString &path)
    : m_path(path)
{
    struct stat status = {};
    const QByteArray nativePath = QFile::encodeName(path);
    if (path.isEmpty() || ::lstat(nativePath.constData(), &status) != 0) {
        // An empty path counts as absent (ENOENT); otherwise lstat's own errno is kept for
        // openError.
        m_errno = path.isEmpty() ? ENOENT : errno;
        return;
    }
    // Any other kind, such as a link, device, pipe or socket, leaves the handle invalid with
    // openError 0, which tells it apart from a failed look.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return;
    // O_NONBLOCK and O_NOCTTY keep the open from waiting, or from taking a terminal, should the
    // entry become a FIFO or a tty after lstat.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_errno = errno;
        return;
    }
    // The path may have been replaced since lstat: keep the descriptor only for the same kind.
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || (!S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode))) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

InodeFlagsHandle::InodeFlagsHandle(int fd, const QString &path)
    : m_path(path)
    , m_fd(fd)
    , m_errno(fd < 0 ? EBADF : 0)
    , m_ownsDescriptor(false)
{}

InodeFlagsHandle::~InodeFlagsHandle()
{
    if (m_fd >= 0 && m_ownsDescriptor)
        ::close(m_fd);
}

std::optional<quint32> InodeFlagsHandle::flags() const
{
    if (m_fd < 0)
        return std::nullopt;
    int flags = 0;
    // FS_IOC_GETFLAGS fills an int, whose bits are returned unchanged as quint32.
    if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0) {
        const int errnum = errno;
        if (!meansNoFlags(errnum))
            VLOG_INFO(QStringLiteral("File Error: cannot read the inode flags of \"%1\": errno %2 (%3)")
                          .arg(m_path)
                          .arg(errnum)
                          .arg(QString::fromLocal8Bit(std::strerror(errnum))));
        return std::nullopt;
    }
    return quint32(flags);
}

bool InodeFlagsHandle::setFlags(quint32 flags, Error *error) const
{
    int errnum = EBADF;
    if (m_fd >= 0) {
        int value = int(flags);
        if (::ioctl(m_fd, FS_IOC_SETFLAGS, &value) == 0)
            return true;
        errnum = errno;
    }
    // A handle that never opened reports EBADF, with the same message and log line as a failed
    // ioctl.
    setError(error, Error::fromErrno(errnum, FileAccess::Write, m_path));
    VLOG_WARN(QStringLiteral("File Error: cannot set the inode flags 0x%1 of \"%2\": errno %3 (%4)")
                  .arg(flags, 0, 16)
                  .arg(m_path)
                  .arg(errnum)
                  .arg(QString::fromLocal8Bit(std::strerror(errnum))));
    return false;
}

std::optional<quint32> inodeFlagsForPath(const QString &path)
{
    return InodeFlagsHandle(path).flags();
}

} // namespace platform

static_assert(
    platform::InodeFlag::SecureRemoval == FS_SECRM_FL && platform::InodeFlag::Undelete == FS_UNRM_FL &&
    platform::InodeFlag::Compress == FS_COMPR_FL && platform::InodeFlag::Synchronous == FS_SYNC_FL &&
    platform::InodeFlag::Immutable == FS_IMMUTABLE_FL && platform::InodeFlag::AppendOnly == FS_APPEND_FL &&
    platform::InodeFlag::NoDump == FS_NODUMP_FL && platform::InodeFlag::NoAccessTime == FS_NOATIME_FL &&
    platform::InodeFlag::NoTailMerge == FS_NOTAIL_FL &&
    platform::InodeFlag::DirectorySynchronous == FS_DIRSYNC_FL &&
    platform::InodeFlag::TopDirectory == FS_TOPDIR_FL && platform::InodeFlag::NoCopyOnWrite == FS_NOCOW_FL &&
    platform::InodeFlag::NoCompress == FS_NOCOMP_FL &&
    platform::InodeFlag::ProjectInherit == FS_PROJINHERIT_FL);
