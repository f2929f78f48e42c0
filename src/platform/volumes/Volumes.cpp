/*
 * Reads a mount table into a list of mount points, file system types and sources, and answers
 * which mount holds a path by taking the deepest mount point that contains it, with later table
 * entries winning ties. The start-up volume is the mount that holds the home folder, and
 * volumePathForPath reports the mount point of any other mount that is neither a pseudo file
 * system nor a system mount. The static checks need no table: isOnSameMount compares two entries
 * by statx device and mount id, and the volatile checks combine path prefixes with the tmpfs and
 * ramfs file system types.
 */
#include "platform/volumes/Volumes.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/SystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace platform {

namespace {

// Undoes the octal escapes (\040, \011, \012, \134) of a mount table field.
QString decodeField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Only a backslash followed by three octal digits, the first no higher than 3, is decoded,
        // so the value fits in one byte: "\040" gives (0<<6)|(4<<3)|0 = 32. A lone backslash, or
        // one too near the end of the field, is copied as it is.
        if (c == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(
                char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            // Skips the three digits; the loop's own increment then moves past the last of them.
            i += 3;
        } else {
            out.append(c);
        }
    }
    // The bytes are converted with the local file-name encoding, the same encoding
    // QFile::encodeName uses in the other direction.
    return QFile::decodeName(out);
}

} // namespace

Volumes::Volumes(const QString &mountInfoPath, const QString &homeDir)
    : m_homeDir(homeDir.isEmpty() ? platform::homeDir() : homeDir)
{
    QFile file(mountInfoPath);
    // On failure the table stays empty, so mountForPath returns null for every path and
    // isOnStartupVolume is false.
    if (!file.open(QIODevice::ReadOnly)) {
        VLOG_ERROR(QStringLiteral("Volumes: cannot read the mount table %1: %2")
                       .arg(mountInfoPath, file.errorString()));
        return;
    }
    // Files of /proc report no size: read until the end.
    m_mounts = parseMountInfo(file.readAll());
}

// The home folder is taken as given, with no fallback to the real one as the other constructor
// has.
Volumes::Volumes(QList<Mount> mounts, const QString &homeDir)
    : m_mounts(std::move(mounts))
    , m_homeDir(homeDir)
{}

QList<Volumes::Mount> Volumes::parseMountInfo(const QByteArray &text)
{
    // id parent major:minor root mount-point options [optional fields...] - fstype source super-options
    QList<Mount> mounts;
    // Blanks inside a field are escaped in the table, so splitting on single blanks keeps fields
    // whole. The empty piece after the final newline is skipped by the size check below.
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // A complete line has at least 10 fields: six before the optional ones, the dash, then the
        // file system type, the source and the super options.
        if (fields.size() < 10)
            continue;
        // The search starts at index 6, the first place an optional field can be, so a "-" in an
        // earlier field is never taken for the separator. For "36 35 98:0 /mnt1 /mnt/parent
        // rw,noatime master:1 - ext3 /dev/root rw" the dash is at 7, which gives ext3 and
        // /dev/root, with /mnt/parent taken from index 4.
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        if (dash < 0 || dash + 2 >= fields.size())
            continue;
        mounts.append(
            Mount{decodeField(fields[4]), decodeField(fields[dash + 1]), decodeField(fields[dash + 2])});
    }
    return mounts;
}

const Volumes::Mount *Volumes::mountForPath(const QString &path) const
{
    if (!path.startsWith(QLatin1Char('/')))
        return nullptr;
    const Mount *found = nullptr;
    // This starts below any real depth, so the first mount that matches is always taken.
    qsizetype foundDepth = -1;
    for (const Mount &mount : m_mounts) {
        if (!paths::isSubpath(path, mount.mountPoint))
            continue;
        const qsizetype depth = paths::components(mount.mountPoint).size();
        // Deeper mount points win; at equal depth the later mount covers the earlier one.
        if (depth >= foundDepth) {
            found = &mount;
            foundDepth = depth;
        }
    }
    return found;
}

bool Volumes::isOnStartupVolume(const QString &path) const
{
    const Mount *home = mountForPath(m_homeDir);
    const Mount *mount = mountForPath(path);
    // This compares the table entries themselves, and both paths must have one.
    return home && mount && home == mount;
}

QString Volumes::volumePathForPath(const QString &path) const
{
    const Mount *mount = mountForPath(path);
    // The home folder's mount is the start-up volume, so it is not reported as another volume.
    if (!mount || mount == mountForPath(m_homeDir))
        return {};
    if (isPseudoFileSystem(mount->fsType) || isSystemMountPoint(mount->mountPoint))
        return {};
    return mount->mountPoint;
}

std::optional<bool> Volumes::isOnSameMount(const QString &a, const QString &b)
{
    // Links are not followed and no automount is triggered; the mount id is asked for along with
    // the basic fields.
    const auto status = [](const QString &path) -> std::optional<struct statx>
    {
        struct statx status = {};
        if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0)
            return std::nullopt;
        return status;
    };
    const std::optional<struct statx> first = status(a);
    const std::optional<struct statx> second = status(b);
    if (!first || !second)
        return std::nullopt;
    // Different devices can never share a mount, whatever the mount ids say.
    if (first->stx_dev_major != second->stx_dev_major || first->stx_dev_minor != second->stx_dev_minor)
        return false;
    // Kernels before 5.8 do not tell the mount; the device alone decides then.
    if ((first->stx_mask & STATX_MNT_ID) && (second->stx_mask & STATX_MNT_ID))
        return first->stx_mnt_id == second->stx_mnt_id;
    // The devices match and at least one answer lacks the mount id.
    return true;
}

bool Volumes::isPseudoFileSystem(const QString &fsType)
{
    static const QSet<QString> kPseudo = {
        QStringLiteral("proc"),       QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),     QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"),     QStringLiteral("tracefs"),
        QStringLiteral("autofs"),     QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),
        QStringLiteral("pstore"),     QStringLiteral("bpf"),         QStringLiteral("configfs"),
        QStringLiteral("fusectl"),    QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),        QStringLiteral("selinuxfs"),
        QStringLiteral("ramfs"),
    };
    return kPseudo.contains(fsType);
}

bool Volumes::isSystemMountPoint(const QString &mountPoint)
{
    static const QStringList kExact = {QStringLiteral("/"),         QStringLiteral("/boot"),
                                       QStringLiteral("/boot/efi"), QStringLiteral("/usr"),
                                       QStringLiteral("/var"),      QStringLiteral("/tmp")};
    // A path of more than one component is rebuilt from its parent and last component, so the
    // exact comparison below is against the form the paths helpers give; a path of one component
    // is compared as given.
    const QString clean = paths::components(mountPoint).size() <= 1
                              ? mountPoint
                              : paths::join(paths::parent(mountPoint), paths::lastComponent(mountPoint));
    if (kExact.contains(clean))
        return true;
    // This check comes before the /run rule below, which would otherwise count these mounts as
    // system mounts.
    if (paths::isSubpath(clean, QStringLiteral("/run/media")))
        return false;
    // Matching is by whole components, as for mount points in mountForPath.
    for (const char *system : {"/proc", "/sys", "/dev", "/run"}) {
        if (paths::isSubpath(clean, QString::fromLatin1(system)))
            return true;
    }
    return false;
}

namespace {

// The places judged volatile by path in both volatile checks.
const char *const kVolatileFolders[] = {"/tmp", "/var/tmp", "/dev/shm", "/run/user"};

bool isVolatileFileSystem(const struct statfs &info)
{
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

} // namespace

bool Volumes::isVolatileFolder(const ContainedFolder &folder)
{
    struct statfs info = {};
    // Reading the file system from the descriptor judges the folder where it really is. A failed
    // call falls through to the path check.
    if (::fstatfs(folder.fd(), &info) == 0 && isVolatileFileSystem(info))
        return true;
    // An empty current path skips the path check.
    const QString where = folder.currentPath();
    for (const char *place : kVolatileFolders) {
        if (!where.isEmpty() && paths::isSubpath(where, QString::fromLatin1(place)))
            return true;
    }
    return false;
}

bool Volumes::isVolatilePlace(const QString &path)
{
    QString probe = path;
    // Walks up to the nearest folder that exists, stopping at the root, where the parent equals
    // the path itself. For a missing "/tmp/a/b" under a missing "/tmp/a", the probe becomes
    // "/tmp".
    while (!probe.isEmpty() && !QFileInfo::exists(probe) && paths::parent(probe) != probe)
        probe = paths::parent(probe);
    // This is empty when the links cannot be resolved, and then only the path as given is
    // compared.
    const QString real = QFileInfo(probe).canonicalFilePath();
    for (const char *folder : kVolatileFolders) {
        const QString volatileFolder = QString::fromLatin1(folder);
        if (paths::isSubpath(path, volatileFolder) ||
            (!real.isEmpty() && paths::isSubpath(real, volatileFolder)))
            return true;
    }
    struct statfs info = {};
    // The file system is read from the existing probe, since the path itself may not be there.
    if (probe.isEmpty() || ::statfs(QFile::encodeName(probe).constData(), &info) != 0)
        return false;
    return isVolatileFileSystem(info);
}

} // namespace platform
