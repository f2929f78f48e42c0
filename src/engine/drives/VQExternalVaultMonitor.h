#pragma once

// The drive monitor: finds the vault folders of other volumes (those the drive-vault index
// remembers for the volume, then the "*vvault" folders at its root), offers each to its delegate
// (the vault manager) to open, records the accepted ones per volume, and unloads and forgets them
// when their volume goes. Routing asks it for a volume's vaults; it makes a drive vault at the
// volume's root, named after the volume, when asked to and the delegate gives a password, and
// records the new folder in the index.
//
// Linux gives no notice before an unmount: a volume's vaults are unloaded once it is gone, also
// while one of their items is being hidden or unhidden (that operation then fails).
//
// Used on the main thread. The delegate's mount callback may run a modal prompt; volume changes
// that arrive meanwhile are handled after it, in order.

#include "engine/drives/DriveVaultIndex.h"
#include "engine/registry/VQVaultMonitor.h"
#include "platform/ObservableObject.h"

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

Q_SIGNALS:
    void mountedVaultsChanged();

private:
    struct VolumeEvent
    {
        bool mounted = false;
        QString mountPoint;
    };

    // The vaults found on a volume, not opened.
    QList<VQVault::Ptr> mountVaultsAtVolume(const QString &volumePath) const;
    // Offers each vault to the delegate; the accepted ones.
    QList<VQVault::Ptr> offer(const QList<VQVault::Ptr> &vaults, const QString &volumePath, bool onStart);
    void queueVolumeEvent(bool mounted, const QString &mountPoint);
    void volumeDidMount(const QString &volumePath);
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
    bool m_handlingEvents = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
