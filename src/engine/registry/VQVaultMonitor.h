#pragma once

// The drive monitor as the vault manager uses it: it finds the vaults of other volumes, offers each
// to its delegate to open, records those the delegate accepted, and makes a drive vault when routing
// asks for one. Used on the main thread.

#include "platform/Error.h"
#include "vault/VQVault.h"

#include <QList>
#include <QString>
#include <optional>

class VQVaultMonitor
{
public:
    virtual ~VQVaultMonitor() = default;
    // Runs the first scan (once; its vaults are offered with the first-scan flag) and starts
    // following volumes as they come and go.
    virtual void startMonitoring() = 0;
    // The mounted drive vaults of the volume mounted at `volumePath` (possibly none). With
    // `createIfNeeded` and none, one is made after the delegate gave its password. Nothing (with
    // the reason) when the volume's vaults cannot be told.
    virtual std::optional<QList<VQVault::Ptr>>
    externalVaultsForVolumeURL(const QString &volumePath, bool createIfNeeded,
                               platform::Error *error = nullptr) = 0;
    // Offers the vault folder at `vaultPath` to the delegate (not as part of the first scan); true
    // when it was accepted and recorded.
    virtual bool mountExternalVaultAtURL(const QString &vaultPath) = 0;
    // Unloads and forgets a recorded vault; the delegate hears of it.
    virtual void unmountVault(const VQVault::Ptr &vault) = 0;
    virtual QList<VQVault::Ptr> mountedVaults() const = 0;
};
