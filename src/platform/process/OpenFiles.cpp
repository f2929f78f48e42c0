#include "platform/process/OpenFiles.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The target of the link `name` in the folder `dirFd`; empty when it cannot be read.
QByteArray readLinkAt(int dirFd, const char *name)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlinkat(dirFd, name, buffer.data(), size_t(buffer.size()));
        if (length < 0)
            return {};
        if (length < buffer.size())
            return buffer.left(length);
        if (buffer.size() >= 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

QByteArray readSmallFileAt(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    ssize_t length;
    do {
        length = ::read(fd, buffer, sizeof buffer);
    } while (length < 0 && errno == EINTR);
    ::close(fd);
    return length > 0 ? QByteArray(buffer, length) : QByteArray();
}

// Whether the program file of the process whose /proc folder is open as `processFd` was removed.
bool isRemovedExecutable(int processFd)
{
    struct stat status = {};
    return ::fstatat(processFd, "exe", &status, 0) != 0 || status.st_nlink == 0;
}

bool isProcessId(const char *name)
{
    if (!*name)
        return false;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// The paths that the descriptors of the folder `fdDir` (a /proc/<pid>/fd) lead to; files only:
// sockets, pipes and the like have no path.
QStringList openPathsIn(int fdDir)
{
    QStringList paths;
    DIR *dir = ::fdopendir(fdDir);
    if (!dir) {
        ::close(fdDir);
        return paths;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray target = readLinkAt(::dirfd(dir), entry->d_name);
        if (target.startsWith('/'))
            paths.append(QFile::decodeName(target));
    }
    ::closedir(dir);
    return paths;
}

bool holds(const QString &openPath, const QString &path)
{
    if (openPath == path)
        return true;
    if (path == QLatin1String("/"))
        return true;
    return openPath.size() > path.size() && openPath.startsWith(path) &&
           openPath[path.size()] == QLatin1Char('/');
}

} // namespace

OpenFiles OpenFiles::read(const QString &procRoot)
{
    OpenFiles snapshot;
    const int rootFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        VLOG_WARN(QStringLiteral("Process Error: cannot read the processes in %1: %2")
                      .arg(procRoot, QString::fromLocal8Bit(std::strerror(errno))));
        return snapshot;
    }
    DIR *root = ::fdopendir(rootFd);
    if (!root) {
        ::close(rootFd);
        return snapshot;
    }
    const qint64 self = ::getpid();
    while (const dirent *entry = ::readdir(root)) {
        if (!isProcessId(entry->d_name))
            continue;
        Process process;
        process.pid = QByteArray(entry->d_name).toLongLong();
        if (process.pid == self)
            continue;
        const int processFd = ::openat(::dirfd(root), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processFd < 0)
            continue; // ended meanwhile
        // A process of another user, or one that ended meanwhile, gives no descriptors: it is left out.
        const int fdDir = ::openat(processFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir >= 0) {
            process.openPaths = openPathsIn(fdDir);
            process.executable = QFile::decodeName(readLinkAt(processFd, "exe"));
            // The kernel names a program whose file was removed "<path> (deleted)", but a file may be
            // named so itself: the mark is taken only for a file with no name left (its link count),
            // or one that cannot be reached to ask.
            if (process.executable.endsWith(QLatin1String(" (deleted)")) && isRemovedExecutable(processFd))
                process.executable.chop(10);
            process.commandName = QString::fromUtf8(readSmallFileAt(processFd, "comm")).trimmed();
            if (!process.openPaths.isEmpty())
                snapshot.m_processes.append(std::move(process));
        }
        ::close(processFd);
    }
    ::closedir(root);
    std::sort(snapshot.m_processes.begin(), snapshot.m_processes.end(),
              [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return snapshot;
}

QList<OpenFiles::Holder> OpenFiles::holdersOf(const QString &path, const NameForExecutable &nameFor) const
{
    // Descriptors name files where they really are; the path is compared as given and resolved.
    QStringList wanted{QDir::cleanPath(path)};
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != wanted.constFirst())
        wanted.append(resolved);
    QList<Holder> holders;
    for (const Process &process : m_processes) {
        const bool holding =
            std::any_of(process.openPaths.begin(), process.openPaths.end(), [&](const QString &open) {
                return std::any_of(wanted.begin(), wanted.end(),
                                   [&](const QString &p) { return holds(open, p); });
            });
        if (!holding)
            continue;
        Holder holder{process.pid, process.executable, {}};
        if (nameFor && !process.executable.isEmpty())
            holder.name = nameFor(process.executable);
        if (holder.name.isEmpty())
            holder.name = process.commandName;
        holders.append(holder);
    }
    return holders;
}

} // namespace platform
