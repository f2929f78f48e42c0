/*
 * Builds error values. The constructor stores a domain, a code, a text and an errno. codeForErrno
 * is the one table from errno to the file codes that callers compare. fromErrno and app fill in
 * the file domain or the application's domain, and toString joins the parts for log lines.
 */
#include "platform/Error.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error::Error(QString domain, int code, QString description, int posixErrno)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_posixErrno(posixErrno)
{}

// One errno can map to two codes. For example, ENOENT gives FileReadNoSuchFile (260) for a read
// and FileNoSuchFile (4) for a write, and EFBIG on a write counts as out of space (640).
int Error::codeForErrno(int errnum, FileAccess access)
{
    const bool read = access == FileAccess::Read;
    switch (errnum) {
    case ENOENT:
    case ENOTDIR:
        return read ? ErrorCode::FileReadNoSuchFile : ErrorCode::FileNoSuchFile;
    case EACCES:
    case EPERM:
        return read ? ErrorCode::FileReadNoPermission : ErrorCode::FileWriteNoPermission;
    case EEXIST:
    case ENOTEMPTY:
        return ErrorCode::FileWriteFileExists;
    case ENOSPC:
    case EDQUOT:
        return ErrorCode::FileWriteOutOfSpace;
    case EROFS:
        return ErrorCode::FileWriteVolumeReadOnly;
    case ENAMETOOLONG:
    case EILSEQ:
        return read ? ErrorCode::FileReadInvalidFileName : ErrorCode::FileWriteInvalidFileName;
    case EFBIG:
        return read ? ErrorCode::FileReadTooLarge : ErrorCode::FileWriteOutOfSpace;
    case EWOULDBLOCK:
        return ErrorCode::FileLocking;
    case ECANCELED:
        return ErrorCode::UserCancelled;
    // Any errno not listed falls back to the unknown code of its direction, 256 or 512.
    default:
        return read ? ErrorCode::FileReadUnknown : ErrorCode::FileWriteUnknown;
    }
}

Error Error::fromErrno(int errnum, FileAccess access, const QString &path)
{
    QString text = QString::fromLocal8Bit(std::strerror(errnum));
    // When a path is given it comes first, as "path: " followed by the system text; with an empty
    // path only the system text remains.
    if (!path.isEmpty())
        text = path + QStringLiteral(": ") + text;
    return Error(QString::fromLatin1(kFileErrorDomain), codeForErrno(errnum, access), text, errnum);
}

Error Error::app(int code, const QString &description)
{
    return Error(QString::fromLatin1(kBundleIdentifier), code, description);
}

QString Error::toString() const
{
    return m_domain + QLatin1Char(' ') + QString::number(m_code) + QStringLiteral(": ") + m_description;
}

} // namespace platform
