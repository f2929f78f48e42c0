#pragma once

// What the import asks of the vaults and of the hiding engine: whether a place may become an item
// (the checks of a path handed to the window) and which vault takes it, the item already listed from
// that place, adding a visible item, hiding a batch of items. `VaultMigrationTarget` serves it from
// the vault manager, the item validator and the hide manager; tests script it.

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace shell {

class MigrationTarget
{
public:
    // One item of a vault, added by the import or already listed.
    class Item
    {
    public:
        virtual ~Item() = default;
        virtual bool isHidden() const = 0;
    };
    using ItemPtr = std::shared_ptr<Item>;

    // A vault that takes the file at one path.
    class Vault
    {
    public:
        virtual ~Vault() = default;
        // Adds a visible item for the file at `path` and stores it; null when it could not. Main thread.
        virtual ItemPtr addItem(const QString &path, quint64 size, bool isFolder) = 0;
    };
    using VaultPtr = std::shared_ptr<Vault>;

    // What the checks say of one place.
    struct Admission
    {
        VaultPtr vault;   // the vault that takes the place; null when refused
        QString path;     // the place as an item stores it: absolute, normalised
        QString refusal;  // why the place may not become an item (English, for the log); empty: it may
        ItemPtr existing; // refused only because an item already comes from the place: that item
    };

    virtual ~MigrationTarget() = default;

    // Judges the place `path` as the window judges a path dropped on it (ignore list, vaults and the
    // folders holding them, links, applications, rights, listed items, the tree, the vault's file
    // system) and routes it (a drive vault may be made). `proposed`, when given, is the vault an
    // earlier check of the same record chose. `cancelled` is looked at inside long steps. Called from
    // the import's thread.
    virtual Admission admit(const QString &path, const VaultPtr &proposed,
                            const std::atomic<bool> &cancelled) = 0;
    // What the vaults list now, for look-ups on any thread later: for a place, whether the item that
    // comes from it is hidden; nothing where no item does. Nothing is routed or made. Main thread.
    using ListedStates = std::function<std::optional<bool>(const QString &path)>;
    virtual ListedStates listedStates() = 0;
    // Hides `items` as one batch; `completion` runs once every hide of it has ended, on any thread.
    // Never called with no items.
    virtual void hideItems(const QList<ItemPtr> &items, std::function<void()> completion) = 0;
};

} // namespace shell
