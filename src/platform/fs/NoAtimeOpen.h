#pragma once

// Opens that leave an entry's access time as it was, where the process may: the kernel takes
// O_NOATIME from the entry's owner (or a process with CAP_FOWNER) and refuses it to anyone else, who
// gets a plain open instead. Readers that only look (sizes, thumbnails, the first bytes of a file)
// use it, so that the times a hide keeps are the user's, not the time of the look.

#include <QByteArray>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// openat(2) with O_NOATIME added where the process may; -1 with errno set on failure.
int openatWithoutAccessTime(int folderFd, const char *path, int flags, mode_t mode = 0);

// One entry met by walkWithoutAccessTime: its path, its status (of the entry itself, never of a
// link's target) and its depth below the walk's root (the root is 0).
struct LookedAtEntry
{
    const QByteArray &path;
    const struct stat &status;
    int level;
};

// Visits the entry at `root` (whose status is `rootStatus`) and, when it is a folder, everything below
// it, no link followed, folders read without moving their access times where the process may. Each
// folder is read whole and closed before its sub-folders are, so a deep tree holds one descriptor at a
// time. `visit` answers false to end the walk; `unreadable` (if given) hears of what could not be read,
// with its errno, and the walk goes on. Answers false when `visit` ended it.
bool walkWithoutAccessTime(const QByteArray &root, const struct stat &rootStatus,
                           const std::function<bool(const LookedAtEntry &)> &visit,
                           const std::function<void(const QByteArray &, int)> &unreadable = {});

} // namespace platform
