#pragma once

// The import's target over the program's vault manager, item validator and hide manager.

#include "shell/migration/MigrationTarget.h"

class VQHideManager;
class VQVaultManager;

namespace shell {

class VaultMigrationTarget : public MigrationTarget
{
public:
    VaultMigrationTarget(VQVaultManager *vaultManager, VQHideManager *hideManager);

    Admission admit(const QString &path, const VaultPtr &proposed,
                    const std::atomic<bool> &cancelled) override;
    ListedStates listedStates() override;
    void hideItems(const QList<ItemPtr> &items, std::function<void()> completion) override;

private:
    VQVaultManager *m_vaultManager;
    VQHideManager *m_hideManager;
};

} // namespace shell
