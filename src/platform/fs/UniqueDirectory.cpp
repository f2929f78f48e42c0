/*
 * Builds a path from a parent folder and a new upper-case UUID and, when asked, creates the parent
 * chain and then the folder itself. The caller thus gets a new folder that did not exist before.
 * Every failure is logged and gives an empty string with *error set.
 */
#include "platform/fs/UniqueDirectory.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <sys/stat.h>

namespace platform {

QString createUniqueDirectoryAtPath(const QString &parent, bool create, Error *error)
{
    // Without this check an empty parent would not end in '/', so the join would give "/" plus the
    // UUID, a folder at the file-system root.
    if (parent.isEmpty()) {
        setError(error, Error::fromErrno(ENOENT, FileAccess::Write, parent));
        VLOG_WARN(QStringLiteral("File Error: no parent folder given for a unique folder"));
        return {};
    }
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = parent.endsWith(QLatin1Char('/')) ? QString(parent + name)
                                                           : QString(parent + QLatin1Char('/') + name);
    if (!create)
        return path;

    // QDir::mkpath is not relied on to leave errno set when it fails, so errno is cleared first
    // and EACCES is reported when it stays zero.
    errno = 0;
    if (!QDir().mkpath(parent)) {
        const Error failure = Error::fromErrno(errno ? errno : EACCES, FileAccess::Write, parent);
        setError(error, failure);
        VLOG_WARN(QStringLiteral("File Error: cannot create the folder: %1").arg(failure.toString()));
        return {};
    }
    // The new folder itself must be ours: mkdir fails rather than reuse something already there.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        const Error failure = Error::fromErrno(errno, FileAccess::Write, path);
        setError(error, failure);
        VLOG_WARN(QStringLiteral("File Error: cannot create the folder: %1").arg(failure.toString()));
        return {};
    }
    return path;
}

} // namespace platform
