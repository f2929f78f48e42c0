// The check and repair flow of the vault manager: which vaults need a repair, the question to the
// user, and the run of their doctors under the progress window.

#include "engine/hiding/VQErrorsHandler.h"
#include "engine/lock/VQLockControl.h"
#include "engine/registry/VQVaultManager.h"
#include "engine/repair/VQConsistencyWindowController.h"
#include "engine/repair/VaultRepairRun.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "shared/Localization.h"
#include "shared/VQAlertManager.h"

void VQVaultManager::repairBrokenVaults()
{
    repairVaultsIfNeeded(vaults());
}

void VQVaultManager::repairVaultsIfNeeded(const QList<VQVault::Ptr> &vaults)
{
    QList<engine::VaultRepairRun::Vault> broken;
    const VQVault::Ptr primary = defaultVault();
    for (const VQVault::Ptr &vault : vaults) {
        if (!vault)
            continue;
        if (!vault->needTreatment()) {
            // Damage that comes back after the vault was healthy is offered again.
            m_repairLeftovers.forget(*vault);
            continue;
        }
        if (m_repairLeftovers.isLeftOver(*vault)) {
            // The user was told what its last repair could not mend; nothing has changed since.
            VLOG_INFO(QStringLiteral("Vault repair: %1 holds only what its last repair left; not offered")
                          .arg(vault->description()));
            continue;
        }
        const QString name =
            vault == primary
                ? shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Primary Vault"))
                : platform::paths::lastComponent(platform::paths::deletingExtension(vault->vaultPath()));
        broken.append({vault, name});
    }
    if (broken.isEmpty())
        return;
    if (m_repairRun) {
        // The vaults keep their marks and are offered again at the next unlock or mount.
        VLOG_INFO(QStringLiteral("Vault repair: a repair is running; %1 vault(s) wait").arg(broken.size()));
        return;
    }
    const bool accepted = broken.size() == 1 ? VQAlertManager::repairVaultAlert(broken.first().displayName)
                                             : VQAlertManager::repairVaultsAlert();
    if (!accepted)
        return;
    auto window = std::make_shared<VQConsistencyWindowController>();
    const auto isLocked = [this] {
        const VQLockControl *lock = lockControl();
        return lock && lock->isLocked();
    };
    m_repairRun = std::make_shared<engine::VaultRepairRun>(
        broken, window, std::make_shared<VQErrorsHandler>(nullptr, isLocked),
        [this](bool) { m_repairRun.reset(); });
    m_repairRun->setLeftovers(&m_repairLeftovers);
    m_repairRun->setLockQuery(isLocked);
    m_repairRun->start();
}

void VQVaultManager::cancelRepair()
{
    if (m_repairRun)
        m_repairRun->cancel();
}

VQConsistencyWindowController *VQVaultManager::repairWindow() const
{
    return m_repairRun ? m_repairRun->window() : nullptr;
}
