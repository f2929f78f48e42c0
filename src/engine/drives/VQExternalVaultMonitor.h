#pragma once

// The drive monitor: finds the vault folders of other volumes (those the drive-vault index
// remembers for the volume, then the "*vvault" folders at its root), offers each to its delegate
// (the vault manager) to open, records the accepted ones per volume, and unloads and forgets them
// when their volume goes. Routing asks it for a volume's vaults; it makes a drive vault at the
// volume's root, named after the volume, when asked to and the delegate gives a password, and
// records the new folder in the index.
//
// Linux gives no notice before an unmount: a volume's vaults are unloaded once it is gone, also
// while one of their items is being hidden or unhidden (that operation then fails). So that a
// drive can be ejected at all, a drive vault lets its folder go with its index as soon as no work
// runs on it (VQVault::setLetGoWhenIdle), and the idle timer closes the index of one that stayed
// idle between two of its looks; either is opened again when next used.
//
// Used on the main thread. A volume that comes is read on a thread of its own (only folders that
// are the user's own and whose index passes its checks are offered). The delegate's mount callback
// may run a modal prompt; volume changes that arrive meanwhile are handled after it, in order.

#include "engine/drives/DriveVaultIndex.h"
#include "engine/registry/VQVaultMonitor.h"
#include "platform/ObservableObject.h"
#include "platform/timers/Timer.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class VQVaultMonitorDelegate;

namespace engine {
class VolumeSource;
}

class VQExternalVaultMonitor : public platform::ObservableObject, public VQVaultMonitor
{
    Q_OBJECT
    Q_PROPERTY(QList<VQVault::Ptr> mountedVaults READ mountedVaults NOTIFY mountedVaultsChanged)

public:
    struct Services
    {
        // The mounted volumes; none: the program's (the process's mount table).
        std::shared_ptr<engine::VolumeSource> volumes;
        // The drive-vault index file; empty: "external.dat" in the Library folder.
        QString indexPath;
        // The timer that looks for idle drive vaults, whose index files are then closed so that
        // their drives can be ejected; none: the Qt event loop's. Zero interval: five seconds.
        platform::TimerFactory timers;
        std::chrono::milliseconds idleCheckInterval;
    };

    explicit VQExternalVaultMonitor(VQVaultMonitorDelegate *delegate, Services services = {});
    ~VQExternalVaultMonitor() override;

    void setDelegate(VQVaultMonitorDelegate *delegate) { m_delegate = delegate; }
    VQVaultMonitorDelegate *delegate() const { return m_delegate; }
    const engine::DriveVaultIndex &index() const { return m_index; }
    bool isMonitoring() const { return m_loadedVaults.has_value(); }

    // --- VQVaultMonitor ---
    void startMonitoring() override;
    std::optional<QList<VQVault::Ptr>> externalVaultsForVolumeURL(const QString &volumePath,
                                                                  bool createIfNeeded,
                                                                  platform::Error *error = nullptr) override;
    bool mountExternalVaultAtURL(const QString &vaultPath) override;
    void unmountVault(const VQVault::Ptr &vault) override;
    QList<VQVault::Ptr> mountedVaults() const override;

    // "<Class VQExternalVaultMonitor : 0x...>".
    QString description() const;
    // Whether no scan of a volume that came is running.
    bool scansFinished() const { return m_runningScans == 0; }

    // The vault folders of the volume mounted at `volumePath` (those of `indexedPaths` that are
    // folders of the volume, then the "*vvault" folders at its root) that belong to the user and
    // whose index is fit to be opened, as vaults not opened. Any thread.
    static QList<VQVault::Ptr> findVaults(const QString &volumePath, const QStringList &indexedPaths);

Q_SIGNALS:
    void mountedVaultsChanged();
    void scansFinishedChanged();

private:
    struct VolumeEvent
    {
        bool mounted = false;
        QString mountPoint;
        // The end of a volume's scan: what it found, for the volume as it was at `generation`.
        bool scanned = false;
        int generation = 0;
        QList<VQVault::Ptr> vaults;
    };

    // The vaults found on a volume, not opened.
    QList<VQVault::Ptr> mountVaultsAtVolume(const QString &volumePath) const;
    // A folder fit to be offered as a vault: the user's own, with an index that can be trusted.
    static VQVault::Ptr checkedVault(const QString &path);
    // Offers each vault to the delegate; the accepted ones.
    QList<VQVault::Ptr> offer(const QList<VQVault::Ptr> &vaults, const QString &volumePath, bool onStart);
    void queueVolumeEvent(bool mounted, const QString &mountPoint);
    void handleVolumeEvents();
    // Starts the scan of a volume that came, on a thread of its own.
    void volumeDidMount(const QString &volumePath);
    void volumeWasScanned(const VolumeEvent &event);
    void volumeDidUnmount(const QString &volumePath);
    // Sets the recorded vaults of a volume (none: the entry goes), announcing the change.
    void setVaultsOfVolume(const QString &volumePath, const QList<VQVault::Ptr> &vaults);
    QList<VQVault::Ptr> vaultsOfVolume(const QString &volumePath) const;

    VQVaultMonitorDelegate *m_delegate;
    std::shared_ptr<engine::VolumeSource> m_volumes;
    engine::DriveVaultIndex m_index;
    // The mounted drive vaults by the mount point of their volume; nothing until monitoring starts.
    std::optional<QMap<QString, QList<VQVault::Ptr>>> m_loadedVaults;
    QList<VolumeEvent> m_pendingEvents;
    QHash<QString, int> m_volumeGenerations; // changes seen, by volume
    int m_runningScans = 0;
    bool m_handlingEvents = false;
    // A drive's vaults let their folders go as soon as they are idle (VQVault::setLetGoWhenIdle).
    static void letGoWhenIdle(const QList<VQVault::Ptr> &vaults);

    std::unique_ptr<platform::Timer> m_idleTimer;
    std::chrono::milliseconds m_idleCheckInterval;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
