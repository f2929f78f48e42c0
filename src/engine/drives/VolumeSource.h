#pragma once

// Where the drive monitor learns which other volumes are mounted (the mount points that play the
// role of the folder naming a drive, see platform::Volumes) and when one comes or goes. Used on the
// main thread; the announcements arrive there.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace engine {

class VolumeSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The mount points of the other volumes mounted now, each once, in mount table order.
    virtual QStringList volumes() const = 0;
    // The mount point of the volume holding `path`: empty for the start-up volume (and for pseudo
    // and system mounts), nothing when no mount holds it.
    virtual std::optional<QString> volumeForPath(const QString &path) const = 0;

Q_SIGNALS:
    // An other volume appeared at `mountPoint`.
    void volumeDidMount(const QString &mountPoint);
    // The other volume at `mountPoint` is gone (Linux tells only afterwards).
    void volumeDidUnmount(const QString &mountPoint);
};

} // namespace engine
