/*
 * Manages a folder of log files whose names carry the UTC time each file was begun. logFiles()
 * lists the files whose names parse, newest first. removeOldFiles() deletes every file after the
 * first m_maximumFiles of that list. createNewLogFile() makes the folder path private, creates an
 * exclusive new file, prunes, then passes the path to the new-file handler, which by default
 * redirects standard output and error into it. Errors come back through platform::Error rather
 * than the log.
 */
#include "shell/logs/JDLogFileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

const QString kPrefix = QStringLiteral("Velmo ");
const QString kSuffix = QStringLiteral(".log");
// Hyphens stand in for colons in the time; the same format builds the names and parses them back.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd'T'HH-mm-ss.zzz'Z'");

platform::Error errnoError(const QString &path)
{
    // Reads errno at the call, so it must come right after the failed system call, before anything
    // else can change errno.
    return platform::Error::fromErrno(errno, platform::FileAccess::Write, path);
}

} // namespace

// maximumFiles is raised to at least 1, so pruning always keeps the first file of the list.
JDLogFileManager::JDLogFileManager(QString folder, int maximumFiles, NewFileHandler onNewFile)
    : m_folder(QDir::cleanPath(folder))
    , m_maximumFiles(std::max(1, maximumFiles))
    , m_onNewFile(std::move(onNewFile))
{}

QString JDLogFileManager::defaultFolder()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(stateHome + QStringLiteral("/Velmo/Logs"));
}

std::optional<QDateTime> JDLogFileManager::beginningOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(kPrefix) || !name.endsWith(kSuffix))
        return std::nullopt;
    // fromString() yields local time; setTimeZone() below keeps the wall-clock fields and marks
    // them UTC, the zone they were written in.
    QDateTime begun = QDateTime::fromString(
        name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()), kTimeFormat);
    if (!begun.isValid())
        return std::nullopt;
    begun.setTimeZone(QTimeZone::utc());
    return begun;
}

QStringList JDLogFileManager::logFiles() const
{
    QList<std::pair<QDateTime, QString>> found;
    // Symbolic links are skipped, and files whose names do not parse are left out, so other files
    // in the folder are never listed or pruned.
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        if (auto begun = beginningOf(path))
            found.append({*begun, path});
    }
    // Pairs compare by time first, so a > b sorts newest first; equal times fall back to comparing
    // the paths.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a > b; });
    QStringList paths;
    for (const auto &entry : found)
        paths.append(entry.second);
    return paths;
}

bool JDLogFileManager::prepareFolder(platform::Error *error)
{
    // Missing folders on the way are made 0700; the last one is made the user's alone.
    const QStringList parts = m_folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    // The path is rebuilt from the root one part at a time; a part that exists (EEXIST) is kept
    // with its own mode.
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = errnoError(path);
            return false;
        }
    }
    const QByteArray native = QFile::encodeName(m_folder);
    struct stat st = {};
    // lstat rather than stat, so a symbolic link in the folder's place fails the directory check
    // below.
    if (::lstat(native.constData(), &st) != 0) {
        if (error)
            *error = errnoError(m_folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (error)
            *error = platform::Error::app(
                0, QStringLiteral("the log folder %1 is not a folder of this user").arg(m_folder));
        return false;
    }
    // chmod runs only when the permission bits differ from 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = errnoError(m_folder);
        return false;
    }
    return true;
}

std::optional<QString> JDLogFileManager::createNewLogFile(const QDateTime &now, platform::Error *error)
{
    if (!prepareFolder(error))
        return std::nullopt;
    // The name holds the UTC time to the millisecond; O_EXCL makes a second file begun in the same
    // millisecond fail with EEXIST instead of reusing the first.
    const QString path = m_folder + QLatin1Char('/') + kPrefix + now.toUTC().toString(kTimeFormat) + kSuffix;
    // The mode given to open is reduced by the umask; the fchmod after it sets 0600 exactly.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = errnoError(path);
        return std::nullopt;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    // Pruning runs after the create, so the new file counts toward the maximum.
    removeOldFiles();
    if (m_onNewFile)
        m_onNewFile(path);
    return path;
}

void JDLogFileManager::removeOldFiles()
{
    const QStringList files = logFiles();
    // Example: with 7 kept and 9 listed, indexes 7 and 8, the two oldest, are unlinked; a failed
    // unlink is ignored.
    for (qsizetype i = m_maximumFiles; i < files.size(); ++i)
        ::unlink(QFile::encodeName(files.at(i)).constData());
}

void JDLogFileManager::redirectStdoutToFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Flushing first sends text still buffered to the old destination before the descriptors are
    // replaced.
    std::fflush(stderr);
    std::fflush(stdout);
    ::dup2(fd, STDERR_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    // The blank lines set this run's output apart from earlier output in the appended file.
    std::fputs("\n\n", stdout);
    std::fflush(stdout);
}

} // namespace shell
