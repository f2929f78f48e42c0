#include "shell/migration/VaultMigrationTarget.h"

#include "engine/hiding/VQHideManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/MainThread.h"

namespace shell {
namespace {

class ItemOfVault : public MigrationTarget::Item
{
public:
    explicit ItemOfVault(VQItem::Ptr item)
        : m_item(std::move(item))
    {}
    bool isHidden() const override { return m_item->isHidden(); }
    void setOriginPath(const QString &path) override { m_item->setOriginPath(path); }
    const VQItem::Ptr &item() const { return m_item; }

private:
    VQItem::Ptr m_item;
};

class VaultOfManager : public MigrationTarget::Vault
{
public:
    VaultOfManager(VQVault::Ptr vault, const QObject *owner)
        : m_vault(std::move(vault))
        , m_owner(owner)
    {}

    bool hasItemWithOriginPath(const QString &path) const override
    {
        // The vault's contents change on the main thread; they are read there.
        bool found = false;
        platform::runOnMainQueueSync(m_owner, [&] {
            for (const VQItem::Ptr &item : m_vault->items()) {
                if (item->originPath() == path) {
                    found = true;
                    return;
                }
            }
        });
        return found;
    }

    MigrationTarget::ItemPtr addItem(const QString &path, quint64 size, bool isFolder) override
    {
        VQItem::Ptr item = m_vault->addItemWithOriginURL(path, nullptr, size, isFolder);
        if (!item || !item->setupAndSaveToParentContext(true))
            return nullptr;
        return std::make_shared<ItemOfVault>(std::move(item));
    }

private:
    VQVault::Ptr m_vault;
    const QObject *m_owner;
};

} // namespace

VaultMigrationTarget::VaultMigrationTarget(VQVaultManager *vaultManager, VQHideManager *hideManager)
    : m_vaultManager(vaultManager)
    , m_hideManager(hideManager)
{}

MigrationTarget::VaultPtr VaultMigrationTarget::vaultForPath(const QString &path)
{
    // Routing may make a drive vault and ask for its password: on the main thread, as every routing.
    VQVault::Ptr vault;
    platform::runOnMainQueueSync(m_vaultManager,
                                 [&] { vault = m_vaultManager->vaultForItemAtURL(path, nullptr, true); });
    if (!vault)
        return nullptr;
    return std::make_shared<VaultOfManager>(std::move(vault), m_vaultManager);
}

void VaultMigrationTarget::hideItems(const QList<ItemPtr> &items, std::function<void()> completion)
{
    VQHideManager::Items vaultItems;
    vaultItems.reserve(items.size());
    for (const ItemPtr &item : items)
        vaultItems.append(static_cast<const ItemOfVault &>(*item).item());
    m_hideManager->hideItems(vaultItems, {}, std::move(completion));
}

} // namespace shell
