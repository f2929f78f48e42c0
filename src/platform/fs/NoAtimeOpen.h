#pragma once

// Opens that leave an entry's access time as it was, where the process may: the kernel takes
// O_NOATIME from the entry's owner (or a process with CAP_FOWNER) and refuses it to anyone else, who
// gets a plain open instead. Readers that only look (sizes, thumbnails, the first bytes of a file)
// use it, so that the times a hide keeps are the user's, not the time of the look.

#include <sys/types.h>

namespace platform {

// openat(2) with O_NOATIME added where the process may; -1 with errno set on failure.
int openatWithoutAccessTime(int folderFd, const char *path, int flags, mode_t mode = 0);

} // namespace platform
