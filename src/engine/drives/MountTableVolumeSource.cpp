#include "engine/drives/MountTableVolumeSource.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace engine {

MountTableVolumeSource::MountTableVolumeSource(const QString &mountInfoPath, const QString &homeDir,
                                               QObject *parent)
    : VolumeSource(parent)
    , m_mountInfoPath(mountInfoPath)
    , m_homeDir(homeDir)
{
    // Opened before the first read, so that no change between the two goes unnoticed.
    m_fd = ::open(QFile::encodeName(m_mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        VLOG_ERROR(QStringLiteral("Drive monitor: cannot follow the mount table %1: %2")
                       .arg(m_mountInfoPath,
                            platform::Error::fromErrno(errno, platform::FileAccess::Read, m_mountInfoPath)
                                .toString()));
    } else {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Exception);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &MountTableVolumeSource::refresh);
    }
    m_volumes = otherVolumes(readTable());
}

MountTableVolumeSource::~MountTableVolumeSource()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

platform::Volumes MountTableVolumeSource::readTable() const
{
    return platform::Volumes(m_mountInfoPath, m_homeDir);
}

QList<platform::Volumes::Mount> MountTableVolumeSource::otherVolumes(const platform::Volumes &table)
{
    QList<platform::Volumes::Mount> found;
    QSet<QString> seen;
    for (const platform::Volumes::Mount &mount : table.mounts()) {
        if (seen.contains(mount.mountPoint) || table.volumePathForPath(mount.mountPoint) != mount.mountPoint)
            continue;
        seen.insert(mount.mountPoint);
        // The mount that covers the mount point now (a later mount there hides an earlier one).
        found.append(*table.mountForPath(mount.mountPoint));
    }
    return found;
}

QStringList MountTableVolumeSource::volumes() const
{
    QStringList points;
    for (const platform::Volumes::Mount &mount : m_volumes)
        points.append(mount.mountPoint);
    return points;
}

std::optional<QString> MountTableVolumeSource::volumeForPath(const QString &path) const
{
    const platform::Volumes table = readTable();
    if (!table.mountForPath(path))
        return std::nullopt;
    return table.volumePathForPath(path);
}

void MountTableVolumeSource::refresh()
{
    const QList<platform::Volumes::Mount> previous = m_volumes;
    const QList<platform::Volumes::Mount> current = otherVolumes(readTable());
    m_volumes = current;
    // A receiver may drop the source (its owner may end in the callback): nothing is touched then.
    const QPointer<MountTableVolumeSource> alive(this);
    // A volume replaced by another at the same place goes and comes.
    for (const platform::Volumes::Mount &mount : previous) {
        if (!current.contains(mount))
            Q_EMIT volumeDidUnmount(mount.mountPoint);
        if (!alive)
            return;
    }
    for (const platform::Volumes::Mount &mount : current) {
        if (!previous.contains(mount))
            Q_EMIT volumeDidMount(mount.mountPoint);
        if (!alive)
            return;
    }
}

} // namespace engine
