/*
 * Records a file system entry by its path, device and inode, stores that record as a versioned
 * QDataStream blob and later resolves it back to the path. forPath fills a Bookmark from lstat and
 * looks up the device's UUID. toData and fromData write and read the fields in one fixed order
 * behind a magic number and version. resolve decodes the data, lstats the recorded path and
 * compares device and inode to report staleness.
 */
#include "platform/bookmarks/Bookmark.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

constexpr quint32 kMagic = 0x56424d4b; // "VBMK"
constexpr quint16 kVersion = 1;

// The UUID of the block device `device` from /dev/disk/by-uuid; empty when it has none.
QString uuidForDevice(dev_t device)
{
    // Each name in /dev/disk/by-uuid is a UUID whose entry stat resolves to a block device; the
    // first whose device number matches is answered.
    const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
    const QFileInfoList entries = byUuid.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        struct stat st;
        if (::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &st) == 0 &&
            S_ISBLK(st.st_mode) && st.st_rdev == device)
            return entry.fileName();
    }
    return {};
}

} // namespace

std::optional<Bookmark> Bookmark::forPath(const QString &path, Error *error)
{
    struct stat st;
    // An empty path is reported as ENOENT because no call was made that would set errno.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        setError(error, Error::fromErrno(path.isEmpty() ? ENOENT : errno, FileAccess::Read, path));
        return std::nullopt;
    }
    Bookmark bookmark;
    bookmark.path = path;
    bookmark.device = quint64(st.st_dev);
    bookmark.inode = quint64(st.st_ino);
    bookmark.fileSystemUuid = uuidForDevice(st.st_dev);
    return bookmark;
}

QByteArray Bookmark::toData() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The stream version is pinned so the byte layout does not follow the Qt version in use;
    // fromData reads with the same version.
    out.setVersion(QDataStream::Qt_6_0);
    out << kMagic << kVersion << path << device << inode << fileSystemUuid;
    return data;
}

std::optional<Bookmark> Bookmark::fromData(const QByteArray &data, Error *error)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    Bookmark bookmark;
    in >> magic >> version >> bookmark.path >> bookmark.device >> bookmark.inode >> bookmark.fileSystemUuid;
    // Read errors, a wrong magic or version, trailing bytes or an empty path all count as damaged,
    // so a truncated or empty blob never yields a Bookmark.
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || !in.atEnd() ||
        bookmark.path.isEmpty()) {
        setError(error, Error::app(259, QStringLiteral("The bookmark data is damaged")));
        return std::nullopt;
    }
    return bookmark;
}

std::optional<QString> Bookmark::resolve(const QByteArray &data, bool *isStale, Error *error)
{
    const std::optional<Bookmark> bookmark = fromData(data, error);
    if (!bookmark)
        return std::nullopt;
    struct stat st;
    // Nothing at the recorded path fails with lstat's errno; the entry is not searched for
    // elsewhere.
    if (::lstat(QFile::encodeName(bookmark->path).constData(), &st) != 0) {
        setError(error, Error::fromErrno(errno, FileAccess::Read, bookmark->path));
        return std::nullopt;
    }
    if (isStale)
        *isStale = quint64(st.st_dev) != bookmark->device || quint64(st.st_ino) != bookmark->inode;
    return bookmark->path;
}

} // namespace platform
