/*
 * Builds and reads back the two ways an open entry is known: a device-and-inode identity taken
 * from stat, fstat or lstat, and a name under /proc/self/fd/ that reaches the entry through its
 * descriptor. The three identity getters differ only in how they look: fstat on a descriptor, stat
 * following links, lstat not. isOf compares a stored identity with a descriptor's.
 * splitDescriptorPath undoes descriptorPath and heldFolderFileName, accepting only the digits
 * descriptorPath would print.
 */
#include "platform/fs/HeldEntry.h"

#include <QFile>
#include <QLatin1StringView>
#include <cerrno>

namespace platform {

namespace {

constexpr QLatin1StringView kDescriptorFolder("/proc/self/fd/");

} // namespace

FileIdentity FileIdentity::of(const struct stat &status)
{
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

std::optional<FileIdentity> FileIdentity::ofDescriptor(int fd)
{
    struct stat status = {};
    // fstat is not called for a negative descriptor; such a descriptor gives nothing at once.
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return std::nullopt;
    return of(status);
}

std::optional<FileIdentity> FileIdentity::ofPath(const QString &path)
{
    struct stat status = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return of(status);
}

std::optional<FileIdentity> FileIdentity::ofEntryAt(const QString &path)
{
    struct stat status = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return of(status);
}

bool FileIdentity::isOf(int fd) const
{
    const std::optional<FileIdentity> open = ofDescriptor(fd);
    // A descriptor that cannot be read gives false, since an empty optional never passes the test.
    return open && *open == *this;
}

QString descriptorPath(int fd, const QString &relativePath)
{
    const QString held = kDescriptorFolder + QString::number(fd);
    return relativePath.isEmpty() ? held : held + QLatin1Char('/') + relativePath;
}

QByteArray descriptorPath(int fd, const QByteArray &relativePath)
{
    const QByteArray held =
        QByteArray(kDescriptorFolder.data(), kDescriptorFolder.size()) + QByteArray::number(fd);
    return relativePath.isEmpty() ? held : held + '/' + relativePath;
}

QString heldFolderFileName(int folderFd, const QString &name)
{
    return descriptorPath(folderFd, QStringLiteral("./") + name);
}

std::optional<DescriptorPathParts> splitDescriptorPath(const QString &path)
{
    if (!path.startsWith(kDescriptorFolder))
        return std::nullopt;
    // The first slash after the prefix ends the number: for "/proc/self/fd/7/./db" it is at index
    // 15, which gives the number "7" and the relative path "./db".
    const qsizetype slash = path.indexOf(QLatin1Char('/'), kDescriptorFolder.size());
    const QStringView number = QStringView(path)
                                   .sliced(kDescriptorFolder.size())
                                   .first((slash < 0 ? path.size() : slash) - kDescriptorFolder.size());
    bool isNumber = false;
    const int fd = number.toInt(&isNumber);
    // Only the descriptor's own digits: no sign, no blank, no leading zero.
    if (!isNumber || fd < 0 || QString::number(fd) != number)
        return std::nullopt;
    return DescriptorPathParts{fd, slash < 0 ? QString() : path.mid(slash + 1)};
}

} // namespace platform
