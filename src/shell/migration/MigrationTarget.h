#pragma once

// What the import asks of the vaults and of the hiding engine: which vault takes a file, whether it
// already has an item from that place, adding a visible item, hiding a batch of the new items.
// `VaultMigrationTarget` serves it from the vault manager and the hide manager; tests script it.

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace shell {

class MigrationTarget
{
public:
    // One item added by the import.
    class Item
    {
    public:
        virtual ~Item() = default;
        virtual bool isHidden() const = 0;
        virtual void setOriginPath(const QString &path) = 0;
    };
    using ItemPtr = std::shared_ptr<Item>;

    // A vault that takes the file at one path.
    class Vault
    {
    public:
        virtual ~Vault() = default;
        // Whether an item of the vault comes from `path`. Called from the import's thread.
        virtual bool hasItemWithOriginPath(const QString &path) const = 0;
        // Adds a visible item for the file at `path` and stores it; null when it could not. Main thread.
        virtual ItemPtr addItem(const QString &path, quint64 size, bool isFolder) = 0;
    };
    using VaultPtr = std::shared_ptr<Vault>;

    virtual ~MigrationTarget() = default;

    // The vault that must take the file at `path` (made for its drive when there is none); null when
    // none can. Called from the import's thread (routing and what it asks run on the main thread).
    virtual VaultPtr vaultForPath(const QString &path) = 0;
    // Hides `items` as one batch; `completion` runs once every hide of it has ended, on any thread.
    // Never called with no items.
    virtual void hideItems(const QList<ItemPtr> &items, std::function<void()> completion) = 0;
};

} // namespace shell
