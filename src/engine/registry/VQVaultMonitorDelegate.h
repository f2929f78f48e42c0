#pragma once

// What the drive monitor asks of and tells its delegate (the vault manager). Called on the main
// thread.

#include "vault/VQVault.h"

#include <QString>

class VQVaultMonitor;

class VQVaultMonitorDelegate
{
public:
    virtual ~VQVaultMonitorDelegate() = default;
    // A vault folder was found on the volume mounted at `volumePath` (`onStart`: during the first
    // scan). The vault is not open yet; true when the delegate opened and registered it.
    virtual bool didMountVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault, const QString &volumePath,
                               bool onStart) = 0;
    // Every vault found on the volume has been offered (the end of one round of offers).
    virtual void didFinishOfferingVolume(VQVaultMonitor *monitor, const QString &volumePath)
    {
        (void)monitor;
        (void)volumePath;
    }
    // A recorded vault was unloaded (its volume went, or it was unmounted).
    virtual void didUnmountVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                                 const QString &volumePath) = 0;
    // A drive vault is about to be made: the delegate sets `password` to the new vault's password,
    // or leaves it empty to refuse.
    virtual void willCreateExternalVaultAtVolume(VQVaultMonitor *monitor, const QString &volumePath,
                                                 bool needVolumePermission, QString *password,
                                                 bool showAlert) = 0;
    // A drive vault was made and opened.
    virtual void didCreateVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                                const QString &volumePath) = 0;
};
