/*
 * Adapts the vault manager, item validator and hide manager to the import's MigrationTarget
 * interface. admit() runs the validator for one path on the main thread through
 * runOnMainQueueSync. When the validator asks for a tree check, admit() only notes it there, then
 * walks the tree afterwards on the calling thread, where the cancel flag is read. Vaults and items
 * cross the interface wrapped in VaultOfManager and ItemOfVault, and admit() and hideItems()
 * static_cast them back, so every Vault or Item handed in must have been made by this target.
 * listedStates() gives a lookup over a snapshot of every item's origin path and hidden state.
 */
#include "shell/migration/VaultMigrationTarget.h"

#include "engine/hiding/VQHideManager.h"
#include "engine/intake/VQItemValidator.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace shell {
namespace {

// Holds the engine item behind an interface Item; hideItems() unwraps it again through item().
class ItemOfVault : public MigrationTarget::Item
{
public:
    explicit ItemOfVault(VQItem::Ptr item)
        : m_item(std::move(item))
    {}
    bool isHidden() const override { return m_item->isHidden(); }
    const VQItem::Ptr &item() const { return m_item; }

private:
    VQItem::Ptr m_item;
};

// Holds the engine vault behind an interface Vault; admit() unwraps a proposed vault through
// vault().
class VaultOfManager : public MigrationTarget::Vault
{
public:
    explicit VaultOfManager(VQVault::Ptr vault)
        : m_vault(std::move(vault))
    {}

    MigrationTarget::ItemPtr addItem(const QString &path, quint64 size, bool isFolder) override
    {
        // A null item from the vault gives the caller a null ItemPtr and nothing is wrapped.
        VQItem::Ptr item = m_vault->addItemWithOriginURL(path, nullptr, size, isFolder);
        if (!item)
            return nullptr;
        // As for an item dropped on the window: whether it hides at once follows from the size measured,
        // before any row shows it.
        item->updateQuickHide();
        // If setting up or saving to the parent context fails, the caller also gets null.
        if (!item->setupAndSaveToParentContext(true))
            return nullptr;
        return std::make_shared<ItemOfVault>(std::move(item));
    }

    const VQVault::Ptr &vault() const { return m_vault; }

private:
    VQVault::Ptr m_vault;
};

// Why the validator refused the one path it was given (English, for the log).
QString refusalText(const VQItemValidator::Refusals &refusals)
{
    // The first non-empty list wins, so a path refused both as an application and as already
    // existing is reported as an application.
    if (!refusals.applications.isEmpty())
        return QStringLiteral("it is an application");
    if (!refusals.ignored.isEmpty())
        return QStringLiteral("it is a link, or a place that is never hidden");
    if (!refusals.notPermitted.isEmpty())
        return QStringLiteral("it may not be moved from its folder");
    if (!refusals.alreadyExist.isEmpty())
        return QStringLiteral("an item already comes from its place");
    if (!refusals.superpathHidden.isEmpty())
        return QStringLiteral("it lies inside an item");
    if (!refusals.subpathHidden.isEmpty())
        return QStringLiteral("it holds an item");
    if (!refusals.containsVault.isEmpty())
        return QStringLiteral("it holds a vault");
    if (!refusals.cannotHide.isEmpty())
        return QStringLiteral("a hide cannot carry it whole (reason %1)")
            .arg(int(refusals.cannotHide.constFirst().reason));
    if (!refusals.heldUntilUnlock.isEmpty())
        return QStringLiteral("a lock came while its drive was asked about a vault");
    // Reached when every refusal list is empty.
    return QStringLiteral("no vault takes it");
}

bool samePath(const QString &a, const QString &b)
{
    // Two paths count as equal when each is a subpath of the other, so whatever spelling
    // differences isSubpath accepts both ways are ignored.
    return platform::paths::isSubpath(a, b) && platform::paths::isSubpath(b, a);
}

} // namespace

VaultMigrationTarget::VaultMigrationTarget(VQVaultManager *vaultManager, VQHideManager *hideManager)
    : m_vaultManager(vaultManager)
    , m_hideManager(hideManager)
{}

MigrationTarget::Admission VaultMigrationTarget::admit(const QString &path, const VaultPtr &proposed,
                                                       const std::atomic<bool> &cancelled)
{
    // The validator routes (which may make a drive vault and ask for its password) and reads the
    // vaults' contents: on the main thread, as for a path dropped on the window. The walk through the
    // tree, the one long step, is left to this thread, where the cancel is looked at.
    Admission admission;
    // Set before the main-thread step so that a refused or cancelled admission still carries the
    // normalized path; an acceptance replaces it with the validator's own path.
    admission.path = VQItemValidator::itemPath(path);
    bool treeToCheck = false;
    // The lambda captures locals by reference; this call blocks until it has run.
    platform::runOnMainQueueSync(m_vaultManager, [&] {
        // A cancel seen here returns an admission with no vault, no refusal and no existing item.
        if (cancelled)
            return;
        const VQVault::Ptr proposedVault =
            proposed ? static_cast<const VaultOfManager &>(*proposed).vault() : VQVault::Ptr();
        VQItemValidator validator(m_vaultManager);
        // Stands in for the walk so the validator accepts at once; the flag sends the real check
        // to findTreeProblem below, off the main thread.
        validator.setTreeCheck([&treeToCheck](const QString &) -> std::optional<engine::TreeProblem> {
            treeToCheck = true;
            return std::nullopt;
        });
        VQItemValidator::Refusals refusals;
        const VQItemValidator::Accepted accepted =
            validator.validateItemURLs({path}, proposedVault, false, &refusals);
        if (!accepted.isEmpty()) {
            const VQItemValidator::VaultPaths &taken = accepted.constFirst();
            // A path that routes to a vault other than the proposed one is refused, and
            // admission.vault stays null.
            if (proposedVault && taken.vault != proposedVault) {
                admission.refusal = QStringLiteral("its place belongs to another vault than its file");
                return;
            }
            admission.vault = std::make_shared<VaultOfManager>(taken.vault);
            admission.path = taken.paths.constFirst();
            return;
        }
        admission.refusal = refusalText(refusals);
        // Only an "already exists" refusal leads on to finding the item that holds the path.
        if (refusals.alreadyExist.isEmpty())
            return;
        const QString listed = refusals.alreadyExist.constFirst().toLocalFile();
        // A linear scan where the first item whose origin matches wins; with no match, `existing`
        // stays null beside the refusal.
        for (const VQItem::Ptr &item : m_vaultManager->items()) {
            if (samePath(item->originPath(), listed)) {
                admission.existing = std::make_shared<ItemOfVault>(item);
                return;
            }
        }
    });
    // Runs only for an accepted path whose validation asked for a tree check.
    if (admission.vault && treeToCheck) {
        const std::optional<engine::TreeProblem> problem =
            engine::findTreeProblem(admission.path, [&cancelled] { return cancelled.load(); });
        // A problem found, or a cancel during the walk, turns the acceptance into a refusal; a
        // problem's text comes first.
        if (problem || cancelled) {
            admission.vault = nullptr;
            admission.refusal =
                problem ? QStringLiteral("a hide cannot carry it whole (reason %1)").arg(int(problem->reason))
                        : QStringLiteral("the import stopped");
        }
    }
    return admission;
}

MigrationTarget::ListedStates VaultMigrationTarget::listedStates()
{
    // A snapshot taken now: items added later are not seen by the returned lookup.
    QHash<QString, bool> listed;
    for (const VQItem::Ptr &item : m_vaultManager->items())
        listed.insert(platform::paths::withoutTrailingSeparators(item->originPath()), item->isHidden());
    return [listed](const QString &path) -> std::optional<bool> {
        const auto found =
            listed.constFind(platform::paths::withoutTrailingSeparators(VQItemValidator::itemPath(path)));
        // No value means the path has no item; otherwise the value is whether its item is hidden.
        return found == listed.cend() ? std::nullopt : std::optional<bool>(*found);
    };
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
