#pragma once

// What file-system tests compare of an entry, read straight from the kernel independently of the
// code under test: mode, owner, size, times to the nanosecond, the user's extended attributes,
// access-control lists and the inode flags that the metadata carries.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <ostream>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fstest {

inline QString aclText(const QString &path, acl_type_t type)
{
    acl_t acl = ::acl_get_file(QFile::encodeName(path).constData(), type);
    if (!acl)
        return QStringLiteral("<none: %1>").arg(errno);
    char *text = ::acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    const QString result = QString::fromUtf8(text ? text : "<unprintable>");
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

struct Snapshot
{
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = 0;
    struct timespec accessTime = {};
    struct timespec modificationTime = {};
    QMap<QByteArray, QByteArray> attributes;
    QString accessAcl;
    QString defaultAcl;
    int flags = 0;

    QString describe() const
    {
        QStringList names;
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            names << QStringLiteral("%1=%2B").arg(QString::fromUtf8(it.key())).arg(it.value().size());
        return QStringLiteral(
                   "mode %1 owner %2:%3 size %4 atime %5.%6 mtime %7.%8 flags %9 acl [%10] default [%11] "
                   "attrs {%12}")
            .arg(mode, 0, 8)
            .arg(owner)
            .arg(group)
            .arg(size)
            .arg(accessTime.tv_sec)
            .arg(accessTime.tv_nsec)
            .arg(modificationTime.tv_sec)
            .arg(modificationTime.tv_nsec)
            .arg(flags, 0, 16)
            .arg(accessAcl, defaultAcl, names.join(QLatin1Char(' ')));
    }
    bool operator==(const Snapshot &other) const
    {
        return describe() == other.describe() && attributes == other.attributes;
    }
};

inline void PrintTo(const Snapshot &snapshot, std::ostream *out)
{
    *out << snapshot.describe().toStdString();
}

// The contents of the symbolic link at `path`, empty when it is none.
inline QByteArray linkTarget(const QString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return QByteArray(buffer, n > 0 ? qsizetype(n) : 0);
}

// The snapshot of `path`, without following a final symbolic link. A link's own extended
// attributes, lists and flags are not read (reading them would change its access time).
inline Snapshot snapshot(const QString &path)
{
    Snapshot s;
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        ADD_FAILURE() << "lstat " << path.toStdString();
        return s;
    }
    s.mode = st.st_mode;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.size = st.st_size;
    s.accessTime = st.st_atim;
    s.modificationTime = st.st_mtim;
    if (S_ISLNK(st.st_mode))
        return s; // reading the target would change the link's access time: compared on its own
    char names[65536];
    const ssize_t length = ::llistxattr(QFile::encodeName(path).constData(), names, sizeof names);
    for (ssize_t at = 0; at < length; at += ssize_t(std::strlen(names + at)) + 1) {
        const QByteArray name(names + at);
        if (!name.startsWith("user."))
            continue;
        QByteArray value(65536, '\0');
        const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name.constData(), value.data(),
                                      size_t(value.size()));
        value.truncate(n < 0 ? 0 : n);
        s.attributes.insert(name, value);
    }
    s.accessAcl = aclText(path, ACL_TYPE_ACCESS);
    if (S_ISDIR(st.st_mode))
        s.defaultAcl = aclText(path, ACL_TYPE_DEFAULT);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            ::ioctl(fd, FS_IOC_GETFLAGS, &s.flags);
            ::close(fd);
        }
        s.flags &= FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL;
    }
    return s;
}

} // namespace fstest
