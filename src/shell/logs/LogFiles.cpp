#include "shell/logs/LogFiles.h"

#include "platform/Log.h"
#include "platform/LogHolding.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

// Gives an entry of the user's the mode `mode` when it has another (an earlier run, or another program,
// may have left it open to others). Links are not followed. A failure is logged.
void makePrivate(const QString &path, bool folder, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st = {};
    const bool ours = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                      (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    const bool done = ours && ((st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0);
    const int savedErrno = errno;
    if (fd >= 0)
        ::close(fd);
    if (!done) {
        VLOG_ERROR(QStringLiteral("Log Error: cannot make %1 private: %2")
                       .arg(path, ours ? QString::fromLocal8Bit(std::strerror(savedErrno))
                                       : QStringLiteral("not a log entry of this user")));
    }
}

} // namespace

std::shared_ptr<RollingFileSink> LogFiles::install(const QString &version, const QStringList &arguments,
                                                   std::shared_ptr<JDLogFileManager> manager,
                                                   RollingFileSink::Clock clock)
{
    const QStringList files = manager->logFiles();
    // The files of earlier runs are written on: they and their folder are the user's alone first.
    if (!files.isEmpty())
        makePrivate(manager->folder(), true, 0700);
    for (const QString &file : files)
        makePrivate(file, false, 0600);
    if (!files.isEmpty())
        JDLogFileManager::redirectStdoutToFile(files.first());
    auto sink = std::make_shared<RollingFileSink>(std::move(manager), std::move(clock));
    platform::Log::addSink(sink);
    // Standard error follows the log file: the console output would write every line twice.
    platform::Log::setConsoleOutputEnabled(false);
    platform::Log::setLevel(platform::LogLevel::Info);
    VLOG_INFO(QStringLiteral("Velmo v. %1 started with arguments (%2).")
                  .arg(version, arguments.join(QStringLiteral(", "))));
    // What the start told before (the vault found, an unfinished creation removed, a move settled).
    platform::releaseHeldLogLines();
    return sink;
}

void LogFiles::logTermination(const QString &version)
{
    VLOG_INFO(QStringLiteral("Velmo v. %1 terminated.").arg(version));
}

} // namespace shell
