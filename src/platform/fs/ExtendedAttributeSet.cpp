/*
 * Reads and writes extended attributes by path without following a final link, or through an open
 * descriptor. extendedAttributes lists the names, keeps those starting with prefix (an empty
 * prefix keeps all) and reads each value. Both the list and the values go through readSized, which
 * retries while a value grows between its size query and its read. A file system without
 * attributes gives an empty map. Every failure is reported through Error and logged.
 */
#include "platform/fs/ExtendedAttributeSet.h"

#include "platform/Log.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace platform {
namespace {

QString errnoText(int errnum)
{
    return QStringLiteral("errno %1 (%2)").arg(errnum).arg(QString::fromLocal8Bit(std::strerror(errnum)));
}

bool isUnsupported(int errnum)
{
    return errnum == ENOTSUP || errnum == EOPNOTSUPP;
}

// Calls `get` (a size query with a null buffer, then a read) until the value stops growing between
// the two. Sets *errnum and returns nullopt on failure.
template<typename Get> std::optional<QByteArray> readSized(Get get, int *errnum)
{
    // ERANGE means the value grew past the size just asked: a size of 10 followed by a 12-byte
    // value fails the read and starts a new attempt. After 8 attempts, ERANGE is returned.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            *errnum = errno;
            return std::nullopt;
        }
        // An empty value is a success, not a failure.
        if (size == 0)
            return QByteArray("", 0);
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        const ssize_t read = get(buffer.data(), size_t(buffer.size()));
        if (read >= 0) {
            // A value that shrank since the query reads shorter and is cut to what was read.
            buffer.truncate(qsizetype(read));
            return buffer;
        }
        if (errno != ERANGE) {
            *errnum = errno;
            return std::nullopt;
        }
    }
    *errnum = ERANGE;
    return std::nullopt;
}

} // namespace

std::optional<ExtendedAttributeMap> extendedAttributes(const QString &path, const QByteArray &prefix,
                                                       Error *error)
{
    const QByteArray nativePath = QFile::encodeName(path);
    auto fail = [&](int errnum, const QString &what) -> std::optional<ExtendedAttributeMap> {
        setError(error, Error::fromErrno(errnum, FileAccess::Read, path));
        VLOG_INFO(
            QStringLiteral("File Error: cannot read %1 of \"%2\": %3").arg(what, path, errnoText(errnum)));
        return std::nullopt;
    };
    // An empty path is reported as ENOENT without a call.
    if (path.isEmpty())
        return fail(ENOENT, QStringLiteral("the extended attributes"));

    int errnum = 0;
    const std::optional<QByteArray> list = readSized(
        [&](char *buffer, size_t size) { return ::llistxattr(nativePath.constData(), buffer, size); },
        &errnum);
    if (!list) {
        // ENOTSUP and EOPNOTSUPP both mean the file system has no attributes, which is an empty
        // result, not an error.
        if (isUnsupported(errnum))
            return ExtendedAttributeMap();
        return fail(errnum, QStringLiteral("the extended attribute names"));
    }

    ExtendedAttributeMap attributes;
    // Each name ends in a NUL, so splitting leaves a trailing empty piece, which is skipped.
    for (const QByteArray &name : list->split('\0')) {
        if (name.isEmpty() || !name.startsWith(prefix))
            continue;
        const std::optional<QByteArray> value = readSized(
            [&](char *buffer, size_t size) {
                return ::lgetxattr(nativePath.constData(), name.constData(), buffer, size);
            },
            &errnum);
        if (!value) {
            if (errnum == ENODATA)
                continue; // removed since the list was read
            return fail(errnum, QStringLiteral("the extended attribute \"%1\"").arg(QString::fromUtf8(name)));
        }
        attributes.insert(name, *value);
    }
    return attributes;
}

namespace {

// Logs and reports the failed write of `name` of `path`; false.
bool attributeWriteFailed(int errnum, const QString &path, const QByteArray &name, Error *error)
{
    setError(error, Error::fromErrno(errnum, FileAccess::Write, path));
    VLOG_WARN(
        QStringLiteral("File Error: cannot write the extended attribute \"%1\" of \"%2\": %3")
            .arg(QString::fromUtf8(name).replace(QChar(0), QStringLiteral("\\0")), path, errnoText(errnum)));
    return false;
}

} // namespace

bool writeExtendedAttribute(const QString &path, const QByteArray &name, const QByteArray &value,
                            Error *error)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // A NUL in the name would cut it short as a C string.
    if (path.isEmpty() || name.isEmpty() || name.contains('\0'))
        return attributeWriteFailed(EINVAL, path, name, error);
    // Flags 0 create the attribute or replace its value.
    if (::lsetxattr(nativePath.constData(), name.constData(), value.constData(), size_t(value.size()), 0) !=
        0)
        return attributeWriteFailed(errno, path, name, error);
    return true;
}

bool writeExtendedAttribute(int fd, const QString &path, const QByteArray &name, const QByteArray &value,
                            Error *error)
{
    // A negative descriptor is EBADF; a bad name is EINVAL.
    if (fd < 0 || name.isEmpty() || name.contains('\0'))
        return attributeWriteFailed(fd < 0 ? EBADF : EINVAL, path, name, error);
    if (::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
        return attributeWriteFailed(errno, path, name, error);
    return true;
}

} // namespace platform
