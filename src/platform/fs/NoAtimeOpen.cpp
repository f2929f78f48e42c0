/*
 * Opens entries with O_NOATIME, falling back to a plain open when the kernel answers EPERM, and
 * walks a tree with such opens. The walk visits the root first. For each folder it visits every
 * entry and lists the sub-folders while the folder is open, and walks those sub-folders depth
 * first only after closing it. A false from visit stops both the listing and the recursion, and
 * that answer travels back up through each walkFolder.
 */
#include "platform/fs/NoAtimeOpen.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

int openatWithoutAccessTime(int folderFd, const char *path, int flags, mode_t mode)
{
    const int fd = ::openat(folderFd, path, flags | O_NOATIME, mode);
    // Only EPERM, the kernel's refusal of O_NOATIME to a process that may not use it, earns a
    // second try; any other failure is returned as it is.
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::openat(folderFd, path, flags, mode);
}

namespace {

bool walkFolder(const QByteArray &path, int level, const std::function<bool(const LookedAtEntry &)> &visit,
                const std::function<void(const QByteArray &, int)> &unreadable)
{
    const auto report = [&](const QByteArray &what, int errnum) {
        // An entry that has vanished (ENOENT) is not reported, since entries may go while the tree
        // is read.
        if (unreadable && errnum != ENOENT)
            unreadable(what, errnum);
    };
    const int fd =
        openatWithoutAccessTime(AT_FDCWD, path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        report(path, errno);
        return true;
    }
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        report(path, errno);
        ::close(fd);
        return true;
    }
    std::vector<std::pair<QByteArray, struct stat>> subFolders;
    bool goOn = true;
    while (goOn) {
        // errno is cleared so that a null from readdir tells an error apart from the end of the
        // folder.
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry) {
            if (errno != 0)
                report(path, errno);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        QByteArray childPath = path;
        if (!childPath.endsWith('/'))
            childPath += '/';
        childPath += name;
        struct stat child;
        if (::fstatat(::dirfd(folder), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) != 0) {
            report(childPath, errno);
            continue;
        }
        goOn = visit(LookedAtEntry{childPath, child, level + 1});
        if (goOn && S_ISDIR(child.st_mode))
            subFolders.emplace_back(childPath, child);
    }
    ::closedir(folder);
    for (const auto &sub : subFolders) {
        if (!goOn)
            break;
        goOn = walkFolder(sub.first, level + 1, visit, unreadable);
    }
    return goOn;
}

} // namespace

bool walkWithoutAccessTime(const QByteArray &root, const struct stat &rootStatus,
                           const std::function<bool(const LookedAtEntry &)> &visit,
                           const std::function<void(const QByteArray &, int)> &unreadable)
{
    if (!visit(LookedAtEntry{root, rootStatus, 0}))
        return false;
    return !S_ISDIR(rootStatus.st_mode) || walkFolder(root, 0, visit, unreadable);
}

} // namespace platform
