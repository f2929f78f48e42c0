/*
 * Reads and writes one extended attribute by path without following a final link. The read asks
 * the getter for the size, allocates that many bytes, then reads again and keeps only what the
 * second call returns. The read lives in detail with its getter passed in, so the public overload
 * only binds lgetxattr. The write goes through lsetxattr and reports a failure both through the
 * optional error and the log.
 */
#include "platform/fs/ExtendedAttributes.h"

#include "platform/Log.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace platform {

namespace detail {

QByteArray externalAttributeValue(const QString &path, const char *key, const GetAttributeFunction &get)
{
    if (path.isEmpty() || !key || !*key)
        return {};
    const QByteArray nativePath = QFile::encodeName(path);
    const ssize_t size = get(nativePath.constData(), key, nullptr, 0);
    // A size of zero (an empty attribute) and -1 (missing, unsupported or unreadable) both give an
    // empty array, so callers cannot tell them apart.
    if (size <= 0)
        return {};
    QByteArray value(qsizetype(size), Qt::Uninitialized);
    // The attribute may have changed since the size query: only what this read returns counts.
    const ssize_t read = get(nativePath.constData(), key, value.data(), size_t(value.size()));
    // If the attribute grew past `size` after the query, this call fails and nothing is returned,
    // rather than a cut value.
    if (read <= 0)
        return {};
    // Example: the query gives 10, the attribute shrinks to 6 before the read, so read is 6 and
    // the value is cut to 6 bytes.
    value.truncate(qsizetype(read));
    return value;
}

} // namespace detail

QByteArray externalAttributeValue(const QString &path, const char *key)
{
    return detail::externalAttributeValue(
        path, key, [](const char *p, const char *n, void *v, size_t s) { return ::lgetxattr(p, n, v, s); });
}

bool setExternalAttributeValue(const QString &path, const char *key, const QByteArray &value, Error *error)
{
    // This comes before the argument check, so empty data with an empty path or name still returns
    // true.
    if (value.isEmpty())
        return true;
    if (path.isEmpty() || !key || !*key) {
        setError(error, Error::fromErrno(EINVAL, FileAccess::Write, path));
        VLOG_WARN(QStringLiteral(
                      "File Error: cannot write the extended attribute \"%1\" of \"%2\": no path or name")
                      .arg(QString::fromUtf8(key ? key : ""), path));
        return false;
    }
    const QByteArray nativePath = QFile::encodeName(path);
    if (::lsetxattr(nativePath.constData(), key, value.constData(), size_t(value.size()), 0) != 0) {
        // Saved at once, because building the error and the log line below may change errno.
        const int errnum = errno;
        setError(error, Error::fromErrno(errnum, FileAccess::Write, path));
        VLOG_WARN(
            QStringLiteral("File Error: cannot write the extended attribute \"%1\" of \"%2\": errno %3 (%4)")
                .arg(QString::fromUtf8(key), path)
                .arg(errnum)
                .arg(QString::fromLocal8Bit(std::strerror(errnum))));
        return false;
    }
    return true;
}

} // namespace platform
