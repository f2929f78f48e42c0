/*
 * Keeps the registry of open vaults and the items it follows in each, and keeps the live count of
 * visible items. Missing services are filled with the program's own before anything reads them.
 * Vault delegate callbacks feed addItemsToStorage and removeItemsFromStorage, which change a
 * per-vault map under m_mutex, register or unregister the manager as the item's hidden-state
 * listener, and move the count on the main thread. Listeners hear of the tags collector only when
 * tags appear or vanish. The shared instance wires the lock manager, the drive monitor, the
 * password prompt and the repair hook.
 */
#include "engine/registry/VQVaultManager.h"

#include "engine/drives/VQExternalVaultMonitor.h"
#include "engine/drives/VQVaultPasswordPrompt.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/OffMainThread.h"
#include "engine/registry/VQVaultManagerListener.h"
#include "engine/registry/VQVaultMonitor.h"
#include "engine/repair/VaultRepairRun.h"
#include "notes/VQNotesVault.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/fs/SystemPaths.h"
#include "platform/volumes/Volumes.h"
#include "shared/FileDialogVaultChooser.h"
#include "shared/VQPreferences.h"
#include "vault/tags/VQTagsCollector.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString documentsFolder()
{
    // Empty when the platform gives no Documents location; completed() then leaves
    // documentsDefaultVaultURL empty.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Fills what the caller left empty with the program's own services.
VQVaultManager::Services completed(VQVaultManager::Services services)
{
    if (!services.settings)
        services.settings = &VQPreferences::sharedInstance()->defaults();
    if (!services.vaultChooser) {
        // The static chooser lives as long as the process, so its address stays valid for every
        // manager made without one.
        static shared::FileDialogVaultChooser chooser;
        services.vaultChooser = &chooser;
    }
    // Filled only when the caller left it empty and a Documents folder exists; a caller's own path
    // is never replaced.
    if (services.documentsDefaultVaultURL.isEmpty() && !documentsFolder().isEmpty())
        services.documentsDefaultVaultURL =
            QDir(documentsFolder()).filePath(QStringLiteral("MyVault.vvault"));
    if (services.legacyDefaultVaultURL.isEmpty() && !platform::userLibraryURL().isEmpty())
        services.legacyDefaultVaultURL =
            QDir(platform::userLibraryURL()).filePath(QStringLiteral(".depot/default.vvault"));
    if (!services.volumePathForPath) {
        // Nothing, rather than an empty path, when the path's mount cannot be found, so callers
        // can tell an unknown volume from the start-up volume.
        services.volumePathForPath = [](const QString &path) -> std::optional<QString> {
            const platform::Volumes volumes;
            if (!volumes.mountForPath(path))
                return std::nullopt;
            return volumes.volumePathForPath(path);
        };
    }
    return services;
}

// The vault's own pointer to `item`, looked for from the end (where new items are appended).
VQItem::Ptr sharedItem(const VQVault &vault, const VQItem *item)
{
    // Null when the item is not in the vault's list, and didAddItem then follows nothing.
    const QList<VQItem::Ptr> items = vault.items();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (it->get() == item)
            return *it;
    }
    return nullptr;
}

} // namespace

VQVaultManager::VQVaultManager(Services services, QObject *parent)
    : platform::ObservableObject(parent)
    , m_services(completed(std::move(services)))
{
    // The location search runs only after m_services is completed. m_moveRecord and
    // m_repairLeftovers already dereferenced m_services.settings, which works because m_services
    // is declared before them and completed() never leaves settings null.
    m_defaultVaultURL = getDefaultVaultURL();
}

VQVaultManager::~VQVaultManager()
{
    // A load under way stops first: its workers are waited for, its batches and answers dropped.
    m_stepLoad.reset();
    m_driveLoads.clear();
    if (!engine::waitForOffMainWork())
        VLOG_WARN(QStringLiteral("[Vault Manager]: a worker of the load still runs; it ends on its own."));
    // Only vaults whose delegate is still this manager are detached; a vault given another
    // delegate keeps it.
    for (const VQVault::Ptr &vault : vaults()) {
        if (vault->delegate() == this)
            vault->setDelegate(nullptr);
    }
    // The followed map is swapped out under the lock, so the unregister calls below run without
    // m_mutex held.
    QHash<const VQVault *, ItemsOfVault> followed;
    {
        std::lock_guard lock(m_mutex);
        followed.swap(m_itemsOfVaults);
    }
    for (const ItemsOfVault &items : std::as_const(followed)) {
        for (const VQItem::Ptr &item : items)
            item->unregisterHiddenStateListener(this);
    }
}

VQLockControl *VQVaultManager::lockControl() const
{
    // Asked on every call; null when no lockControl service was given.
    return m_services.lockControl ? m_services.lockControl() : nullptr;
}

// --- the registry ---

QList<VQVault::Ptr> VQVaultManager::vaults() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so callers can walk it while vaults are added or removed elsewhere.
    return m_vaultsStorage;
}

QList<VQItem::Ptr> VQVaultManager::items() const
{
    QList<VQItem::Ptr> all;
    // Gathered from each vault's own list, not from the followed map, so items the manager does
    // not follow are included.
    for (const VQVault::Ptr &vault : vaults())
        all.append(vault->items());
    return all;
}

bool VQVaultManager::hasTags() const
{
    // False while no tags collector exists.
    return m_tagsCollector && m_tagsCollector->hasTags();
}

VQVault::Ptr VQVaultManager::defaultVault() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultVault;
}

void VQVaultManager::addVaultToStorage(const VQVault::Ptr &vault, bool withItems)
{
    if (!vault)
        return;
    // The notices are sent on the main thread; the list itself changes under the mutex on the
    // calling thread.
    willChangeValueForKeyOnMainThread("vaults");
    {
        std::lock_guard lock(m_mutex);
        // The primary vault goes to the front so vaults() lists it first.
        if (vault == m_defaultVault)
            m_vaultsStorage.prepend(vault);
        else
            m_vaultsStorage.append(vault);
    }
    didChangeValueForKeyOnMainThread("vaults");
    if (withItems)
        addItemsToStorage(*vault, vault->items());
}

void VQVaultManager::removeVaultFromStorage(const VQVault::Ptr &vault)
{
    if (!vault)
        return;
    willChangeValueForKeyOnMainThread("vaults");
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        // removeOne drops only the first match; the items are let go only when the vault really
        // was in the list.
        removed = m_vaultsStorage.removeOne(vault);
    }
    didChangeValueForKeyOnMainThread("vaults");
    if (removed)
        removeItemsFromStorage(*vault, itemsOfVault(*vault));
}

QList<VQItem::Ptr> VQVaultManager::itemsOfVault(const VQVault &vault) const
{
    std::lock_guard lock(m_mutex);
    // value() gives an empty hash for a vault never followed, so the result is then an empty list.
    return m_itemsOfVaults.value(&vault).values();
}

void VQVaultManager::addItemsToStorage(const VQVault &vault, const QList<VQItem::Ptr> &items)
{
    willChangeValueForKeyOnMainThread("items");
    didChangeValueForKeyOnMainThread("items");
    // Counts only the newly followed items that are not hidden. Example: three items, one already
    // followed and one hidden, give visible = 1.
    qint64 visible = 0;
    for (const VQItem::Ptr &item : items) {
        {
            // Each item is counted and followed once.
            std::lock_guard lock(m_mutex);
            // operator[] creates the vault's entry even when every item is then skipped.
            ItemsOfVault &followed = m_itemsOfVaults[&vault];
            if (!item || followed.contains(item.get()))
                continue;
            followed.insert(item.get(), item);
        }
        if (!item->isHidden())
            ++visible;
        item->registerHiddenStateListener(this);
    }
    changeUnhiddenCount(visible);
}

void VQVaultManager::removeItemsFromStorage(const VQVault &vault, const QList<VQItem::Ptr> &items)
{
    willChangeValueForKeyOnMainThread("items");
    didChangeValueForKeyOnMainThread("items");
    qint64 visible = 0;
    for (const VQItem::Ptr &item : items) {
        {
            std::lock_guard lock(m_mutex);
            const auto followed = m_itemsOfVaults.find(&vault);
            // A null item, an unknown vault or an item not followed is skipped, so a second
            // removal of the same item leaves the count alone.
            if (!item || followed == m_itemsOfVaults.end() || followed->remove(item.get()) == 0)
                continue;
            // The vault's entry goes when its last followed item leaves.
            if (followed->isEmpty())
                m_itemsOfVaults.erase(followed);
        }
        if (!item->isHidden())
            ++visible;
        item->unregisterHiddenStateListener(this);
    }
    changeUnhiddenCount(-visible);
}

void VQVaultManager::changeUnhiddenCount(qint64 delta)
{
    if (delta == 0)
        return;
    // Sync on the main queue: the count and its notices change there even when a hidden-state
    // callback comes from a worker, and the caller waits.
    platform::runOnMainQueueSync(this, [this, delta] {
        willChangeValueForKey("unhiddenItemsCount");
        const quint64 current = m_unhiddenItemsCount.load();
        // A count never goes below zero, whatever order the callbacks arrive in.
        m_unhiddenItemsCount.store(delta < 0 && quint64(-delta) > current ? 0
                                                                          : quint64(qint64(current) + delta));
        didChangeValueForKey("unhiddenItemsCount");
    });
}

// --- listeners ---

void VQVaultManager::registerListener(VQVaultManagerListener *listener)
{
    // QSet ignores a second registration, so a listener is told once per event.
    if (listener)
        m_listeners.insert(listener);
}

void VQVaultManager::unregisterListener(VQVaultManagerListener *listener)
{
    if (listener)
        m_listeners.remove(listener);
}

void VQVaultManager::tellListeners(const std::function<void(VQVaultManagerListener *)> &callback)
{
    // A listener may unregister itself from its callback: walk a copy.
    const QSet<VQVaultManagerListener *> listeners = m_listeners;
    for (VQVaultManagerListener *listener : listeners) {
        // A listener removed by an earlier callback of this walk is skipped; one added during the
        // walk is told from the next event on.
        if (m_listeners.contains(listener))
            callback(listener);
    }
}

void VQVaultManager::tellTagsStateChanged(bool hadTags)
{
    const bool tagsNow = hasTags();
    // Nothing is told when the presence of tags did not flip or when no collector exists.
    if (hadTags == tagsNow || !m_tagsCollector)
        return;
    VQTagsCollector *collector = m_tagsCollector.get();
    if (tagsNow)
        tellListeners([&](VQVaultManagerListener *l) { l->didMountTagsCollector(this, collector); });
    else
        tellListeners([&](VQVaultManagerListener *l) { l->didUnmountTagsCollector(this, collector); });
}

// --- what vaults and items tell ---

void VQVaultManager::didAddItem(VQVault *vault, VQItem *item)
{
    if (!vault || !item)
        return;
    // The delegate's raw pointer is turned into the vault's shared pointer, which the followed map
    // must hold.
    if (const VQItem::Ptr shared = sharedItem(*vault, item))
        addItemsToStorage(*vault, {shared});
}

void VQVaultManager::didAddItemsArray(VQVault *vault, const QList<VQItem::Ptr> &items)
{
    if (vault)
        addItemsToStorage(*vault, items);
}

void VQVaultManager::didRemovedItem(VQVault *vault, VQItem *item)
{
    if (!vault || !item)
        return;
    // Read before the collector drops the item, so losing the last tags can be told.
    const bool hadTags = hasTags();
    if (m_tagsCollector)
        m_tagsCollector->removeItem(item);
    VQItem::Ptr followed;
    {
        std::lock_guard lock(m_mutex);
        // Null when the item was not followed; removeItemsFromStorage then skips it.
        followed = m_itemsOfVaults.value(vault).value(item);
    }
    removeItemsFromStorage(*vault, {followed});
    // Only the turn from tags to none is told here.
    if (hadTags && !hasTags())
        tellTagsStateChanged(hadTags);
}

void VQVaultManager::didRemovedItemsInArray(VQVault *vault, const QList<VQItem::Ptr> &items)
{
    if (!vault)
        return;
    const bool hadTags = hasTags();
    if (m_tagsCollector)
        m_tagsCollector->removeItemsInArray(items);
    removeItemsFromStorage(*vault, items);
    if (hadTags && !hasTags())
        tellTagsStateChanged(hadTags);
}

void VQVaultManager::didHideItem(VQItem *item)
{
    (void)item;
    // One per callback, whatever item it is.
    changeUnhiddenCount(-1);
}

void VQVaultManager::didUnhideItem(VQItem *item)
{
    (void)item;
    changeUnhiddenCount(1);
}

void VQVaultManager::didUpdateAttributes(VQItem *item)
{
    if (!item || !item->parentVault())
        return;
    // The collector holds items by their shared pointer: find the item's own in its vault.
    std::weak_ptr<VQItem> weakItem;
    for (const VQItem::Ptr &candidate : item->parentVault()->items()) {
        if (candidate.get() == item) {
            weakItem = candidate;
            break;
        }
    }
    // Queued, so the collector is only touched on the main thread.
    platform::runOnMainQueueAsync(this, [this, weakItem] {
        const VQItem::Ptr strong = weakItem.lock();
        if (!strong || !m_tagsCollector)
            return;
        const bool hadTags = hasTags();
        m_tagsCollector->processItem(strong);
        tellTagsStateChanged(hadTags);
    });
}

// --- visible items ---

bool VQVaultManager::someUnhiddenItemsLeft()
{
    bool any = false;
    for (const VQVault::Ptr &vault : vaults()) {
        // No early exit: checkVault runs, silenced, on every vault even after one with visible
        // items is found.
        if (checkVault(vault, true) && vault->hasUnhiddenItems())
            any = true;
    }
    return any;
}

// --- the shared instance ---

VQVaultManager *VQVaultManager::sharedInstance()
{
    // Built once by the static's initializer, and never deleted.
    static VQVaultManager *instance = [] {
        // The plain copies that vaults erase go to the secure eraser from the start.
        VQSecureEraserInterface::setSharedInstance(VQSecureEraser::sharedInstance());
        Services services;
        services.lockControl = [] {
            return static_cast<VQLockControl *>(VQPasswordLockManager::sharedInstance());
        };
        services.makeMonitor = [](VQVaultMonitorDelegate *delegate) -> std::unique_ptr<VQVaultMonitor> {
            return std::make_unique<VQExternalVaultMonitor>(delegate);
        };
        // Static, so the prompt outlives the manager that points at it.
        static VQVaultPasswordPrompt prompt;
        services.drivePasswordPrompt = &prompt;
        services.loadDriveVaultsOnWorkers = true;
        auto *manager = new VQVaultManager(std::move(services));
        // Set after construction because it captures the manager; the location search in the
        // constructor runs with this hook still empty.
        manager->m_services.repairVaultsIfNeeded = [manager](const QList<VQVault::Ptr> &vaults) {
            manager->repairVaultsIfNeeded(vaults);
        };
        return manager;
    }();
    return instance;
}

void VQVaultManager::setShowCreationVaultWindow(std::function<void()> show)
{
    // Replaces any window set before.
    m_services.showCreationVaultWindow = std::move(show);
}
