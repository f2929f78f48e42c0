#pragma once

// The program's volume source: the mount table of the process's mount namespace. The kernel flags
// /proc/self/mountinfo as exceptional to poll() after every change of the table, so a socket
// notifier of type Exception on the open file wakes the main thread; the table is then read again
// and compared with the last one, and each other volume that came or went is announced.

#include "engine/drives/VolumeSource.h"
#include "platform/volumes/Volumes.h"

#include <QList>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace engine {

class MountTableVolumeSource : public VolumeSource
{
    Q_OBJECT

public:
    // Follows `mountInfoPath` (the process's table by default); `homeDir` names the start-up volume
    // (the real home folder when empty).
    explicit MountTableVolumeSource(const QString &mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                                    const QString &homeDir = {}, QObject *parent = nullptr);
    ~MountTableVolumeSource() override;

    QStringList volumes() const override;
    std::optional<QString> volumeForPath(const QString &path) const override;

    // Reads the table again and announces the differences (also run by the notifier).
    void refresh();

private:
    platform::Volumes readTable() const;
    // The other volumes of `table`: the mount seen at each such mount point, in table order.
    static QList<platform::Volumes::Mount> otherVolumes(const platform::Volumes &table);

    QString m_mountInfoPath;
    QString m_homeDir;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<platform::Volumes::Mount> m_volumes;
};

} // namespace engine
