#include "platform/fs/NoAtimeOpen.h"

#include <cerrno>
#include <fcntl.h>

namespace platform {

int openatWithoutAccessTime(int folderFd, const char *path, int flags, mode_t mode)
{
    const int fd = ::openat(folderFd, path, flags | O_NOATIME, mode);
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::openat(folderFd, path, flags, mode);
}

} // namespace platform
