#pragma once

// Which volume a path lies on, read from the mount table of the calling thread's mount namespace.
// The start-up volume is the file system that holds the user's real home folder; another volume is
// any other mount that is neither a pseudo file system nor a system mount (the mount points /,
// /boot, /boot/efi, /usr, /var and /tmp themselves, and mounts under /proc, /sys, /dev and /run,
// except those under /run/media). The mount point of another volume plays the role of the folder
// that names a drive.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace platform {

class ContainedFolder;

class Volumes
{
public:
    struct Mount
    {
        QString mountPoint;
        QString fsType;
        QString source;
        bool operator==(const Mount &) const = default;
    };

    // The mounts of `mountInfoPath` (default: the calling thread's table), and the real home folder
    // that names the start-up volume (default: the password database's).
    explicit Volumes(const QString &mountInfoPath = QStringLiteral("/proc/thread-self/mountinfo"),
                     const QString &homeDir = {});
    // The same over a table already read (tests).
    Volumes(QList<Mount> mounts, const QString &homeDir);

    // The mounts in table order; octal escapes of the table (\040 for a blank) decoded.
    static QList<Mount> parseMountInfo(const QByteArray &text);
    const QList<Mount> &mounts() const { return m_mounts; }

    // The mount that holds `path` (absolute): the last mount of the table whose mount point holds
    // the path by whole components. Null when there is none.
    const Mount *mountForPath(const QString &path) const;
    // Whether `path` lies on the file system of the real home folder.
    bool isOnStartupVolume(const QString &path) const;
    // The mount point of the volume holding `path` when that volume is another volume; empty for
    // the start-up volume, pseudo file systems and system mounts.
    QString volumePathForPath(const QString &path) const;

    // Whether the entries at `a` and `b` (links not followed) lie on one mount of one file system,
    // so that a rename can carry one next to the other: the same device (a btrfs subvolume has its
    // own) and the same mount (a bind mount of the same file system is another). Nothing when
    // either cannot be read.
    static std::optional<bool> isOnSameMount(const QString &a, const QString &b);

    // Whether `path` (or, when it is not there, the nearest folder above it) lies in a place that is
    // emptied when the computer starts or that lives in memory only: /tmp, /var/tmp, /dev/shm and
    // /run/user by path (as given and with links resolved), and any tmpfs or ramfs by file system.
    static bool isVolatilePlace(const QString &path);
    // The same judgement of a folder held open: by the file system it really is on (read from its
    // descriptor) and by where it lies now, whatever became of the path it was opened by.
    static bool isVolatileFolder(const ContainedFolder &folder);

    static bool isPseudoFileSystem(const QString &fsType);
    static bool isSystemMountPoint(const QString &mountPoint);

private:
    QList<Mount> m_mounts;
    QString m_homeDir;
};

} // namespace platform
