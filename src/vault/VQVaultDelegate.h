#pragma once

// What a vault tells its owner (the vault manager) about the items it adds and removes.

#include <QList>
#include <memory>

class VQVault;
class VQItem;

class VQVaultDelegate
{
public:
    virtual ~VQVaultDelegate() = default;
    virtual void didAddItem(VQVault *vault, VQItem *item) = 0;
    // Declared for additions in one batch; the vault reports additions one item at a time.
    virtual void didAddItemsArray(VQVault *vault, const QList<std::shared_ptr<VQItem>> &items) = 0;
    virtual void didRemovedItem(VQVault *vault, VQItem *item) = 0;
    virtual void didRemovedItemsInArray(VQVault *vault, const QList<std::shared_ptr<VQItem>> &items) = 0;
};
