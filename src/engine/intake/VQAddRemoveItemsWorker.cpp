/*
 * Registers the paths a request hands over with their vaults and hides them, and takes items out
 * of their vaults. addFilesURLs validates the paths, asks on the main thread about huge folders
 * and adds one item per path to its vault; then, on the intake queue, it saves the items group by
 * group, pushing each stored group to the hide manager and forcing the pushed hides at the end.
 * removeItems unhides the hidden items first, and only those whose unhide ends Done leave their
 * vaults with the visible ones, on the main thread, once every unhide has completed. Any service
 * the caller leaves unset falls back to a shared instance in the constructor.
 */
#include "engine/intake/VQAddRemoveItemsWorker.h"

#include "engine/hiding/VQHideManager.h"
#include "engine/intake/NewItemsSave.h"
#include "engine/intake/VQIgnoreList.h"
#include "engine/intake/VQItemValidator.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/TKFileSizer.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "vault/VQHideOperation.h"
#include "vault/tags/VQTag.h"
#include "vault/trees/TreeWorkers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <mutex>

namespace {

// The queue of the second phase of every request.
platform::OperationQueue &intakeQueue()
{
    // Made on first use and never deleted, so it outlives every request queued on it;
    // hasBackgroundWork reads the same queue.
    static auto *queue = new platform::OperationQueue(4, QStringLiteral("Item intake"));
    return *queue;
}

QString sizeLabel(quint64 size)
{
    // The buckets use strict comparisons on decimal byte counts: exactly 100000000 bytes is
    // labelled "51-100", while 100000001 is labelled "100-500".
    if (size > 500000000ULL)
        return QStringLiteral("More than 500");
    if (size > 100000000ULL)
        return QStringLiteral("100-500");
    if (size > 50000000ULL)
        return QStringLiteral("51-100");
    return QStringLiteral("Less than 50");
}

// The items a removal takes out once the unhides are done. The unhides report from the hide
// queue's workers, several at once.
struct Removal
{
    // Guards visible, since unhide completions append from several hide workers at once.
    std::mutex mutex;
    QList<VQItem::Ptr> visible;

    void append(const VQItem::Ptr &item)
    {
        std::lock_guard lock(mutex);
        visible.append(item);
    }
    // Returns a copy taken under the lock; the list itself is not cleared.
    QList<VQItem::Ptr> taken()
    {
        std::lock_guard lock(mutex);
        return visible;
    }
};

// An item with no hide operation counts as idle, as does one whose operation is neither waiting
// nor executing.
bool isIdle(const VQItem &item)
{
    const std::shared_ptr<VQHideOperation> operation = item.hideOperation();
    return !operation || (!operation->isWaiting() && !operation->isExecuting());
}

// On the main thread: the visible, idle items leave their vaults, one removal and one save per vault.
void removeVisibleItems(Removal &removal)
{
    // A list of pairs rather than a hash keeps the vaults in the order their items were first
    // seen; the lookup is linear.
    QList<std::pair<VQVault *, QList<VQItem::Ptr>>> byVault;
    for (const VQItem::Ptr &item : removal.taken()) {
        // Skips items that became hidden again, are still busy with a hide operation, or no longer
        // belong to a vault.
        if (item->isHidden() || !isIdle(*item) || !item->parentVault())
            continue;
        auto it = std::find_if(byVault.begin(), byVault.end(),
                               [&](const auto &entry) { return entry.first == item->parentVault(); });
        if (it == byVault.end())
            it = byVault.insert(byVault.end(), {item->parentVault(), {}});
        it->second.append(item);
    }
    for (const auto &[vault, items] : std::as_const(byVault)) {
        vault->removeItemsInArraySilent(items);
        vault->save();
    }
}

} // namespace

VQAddRemoveItemsWorker::VQAddRemoveItemsWorker()
    : VQAddRemoveItemsWorker(Services{})
{}

VQAddRemoveItemsWorker::VQAddRemoveItemsWorker(Services services)
    : m_services(std::move(services))
{
    // checkVault and unhideItems below capture the managers resolved here, so an injected manager
    // is also the one those defaults use.
    if (!m_services.hideManager)
        m_services.hideManager = VQHideManager::sharedInstance();
    if (!m_services.vaultManager)
        m_services.vaultManager = VQVaultManager::sharedInstance();
    if (!m_services.ignoreList)
        m_services.ignoreList = &VQIgnoreList::sharedIgnoreList();
    if (!m_services.settings)
        m_services.settings = &VQPreferences::sharedInstance()->defaults();
    if (!m_services.trackEvent) {
        m_services.trackEvent = [](const QVariantMap &event) {
            QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(event);
        };
    }
    if (!m_services.delay)
        m_services.delay = [] { QThread::msleep(800); };
    if (!m_services.checkVault) {
        VQVaultManager *manager = m_services.vaultManager;
        m_services.checkVault = [manager](const VQVault::Ptr &vault) { return manager->checkVault(vault); };
    }
    // The default runs the job on intakeQueue, which is what hasBackgroundWork counts.
    if (!m_services.runInBackground)
        m_services.runInBackground = [](std::function<void()> job) {
            intakeQueue().addOperation(std::move(job));
        };
    if (!m_services.unhideItems) {
        VQHideManager *hideManager = m_services.hideManager;
        m_services.unhideItems = [hideManager](const QList<VQItem::Ptr> &items, auto itemCompletion,
                                               auto completion) {
            hideManager->unhideItems(items, std::move(itemCompletion), std::move(completion));
        };
    }
}

bool VQAddRemoveItemsWorker::hasBackgroundWork()
{
    return intakeQueue().operationCount() > 0;
}

void VQAddRemoveItemsWorker::track(const QString &category, const QString &action, const QString &label) const
{
    QVariantMap event;
    event.insert(kQXAnalyticsEventCategoryKey, category);
    event.insert(kQXAnalyticsEventActionKey, action);
    event.insert(kQXAnalyticsEventLabelKey, label);
    event.insert(kQXAnalyticsEventValueKey, 1);
    m_services.trackEvent(event);
}

bool VQAddRemoveItemsWorker::acceptHugeFolder(bool isFolder, quint64 size)
{
    // Only folders larger than kHugeFolderSize get the alert, and only while the user has not
    // suppressed it.
    if (!isFolder || size <= kHugeFolderSize ||
        m_services.settings->boolValue(kVQDontShowHugeFolderHideAlertKey))
        return true;
    if (m_services.activateApplication)
        m_services.activateApplication();
    bool goOn = false;
    // Blocks the calling thread until the user answers on the main thread; the suppression choice
    // is stored only when the user chose to go on.
    platform::runOnMainQueueSync(QCoreApplication::instance(), [&] {
        shared::AlertDescription alert = VQAlertManager::hugeFolderHideWarning();
        alert.showsSuppressionButton = true;
        const shared::AlertResponse response = VQAlertManager::runAlert(alert);
        goOn = response.buttonCode == shared::kAlertAlternateReturn;
        if (goOn && response.suppressionChecked)
            m_services.settings->setValue(kVQDontShowHugeFolderHideAlertKey, true);
    });
    // Reached only when the alert was shown, so each tracked answer corresponds to one alert.
    track(QStringLiteral("Alert"), QStringLiteral("Hide – Big Item"),
          goOn ? QStringLiteral("Hide Anyway") : QStringLiteral("Abort Hiding"));
    return goOn;
}

QList<VQItem::Ptr> VQAddRemoveItemsWorker::addFilesURLs(const QStringList &paths,
                                                        const VQVault::Ptr &proposedVault,
                                                        VQCategory *category, const VQTag *tag, bool hide)
{
    QList<VQItem::Ptr> newItems;
    bool allFolders = true;
    VQItemValidator validator(m_services.vaultManager, m_services.ignoreList);
    VQItemValidator::Refusals refusals;
    const VQItemValidator::Accepted accepted =
        validator.validateItemURLs(paths, proposedVault, true, &refusals);
    // Items a lock cut short go to hideAfterUnlock when it is set; otherwise they are only logged
    // and dropped.
    if (!refusals.heldUntilUnlock.isEmpty()) {
        if (m_services.hideAfterUnlock)
            m_services.hideAfterUnlock(refusals.heldUntilUnlock);
        else
            VLOG_ERROR(QStringLiteral("Hide Error: %1 item(s) that a lock cut short cannot be held; dropped")
                           .arg(refusals.heldUntilUnlock.size()));
    }
    for (const VQItemValidator::VaultPaths &entry : accepted) {
        const VQVault::Ptr &vault = entry.vault;
        QList<VQItem::Ptr> vaultItems; // registered by this request with this vault
        for (const QString &path : entry.paths) {
            const QFileInfo info(path);
            // A dangling symlink still passes this check, and a link to a folder is treated as a
            // file.
            if (!info.exists() && !info.isSymLink())
                continue;
            const bool isFolder = info.isDir() && !info.isSymLink();
            const quint64 size = TKFileSizer::itemSizeAtPath(path);
            // Becomes false at the first path that is not a folder; when no path gets this far it
            // stays true and "Folder" is tracked.
            allFolders = allFolders && isFolder;
            track(QStringLiteral("Workflow"), QStringLiteral("File Type"),
                  isFolder ? QStringLiteral("folder") : platform::paths::extension(path).toUpper());
            track(QStringLiteral("Workflow"), QStringLiteral("File Size"), sizeLabel(size));
            if (!acceptHugeFolder(isFolder, size))
                continue;
            // Checked for each path, so a vault that disappears partway through the request also
            // stops its remaining paths; break leaves only this vault's loop.
            if (!m_services.checkVault(vault)) {
                // The vault's folder is gone (the vault manager told the user): what this request
                // registered with it goes again; the other vaults of the request go on.
                for (const VQItem::Ptr &item : std::as_const(vaultItems))
                    newItems.removeOne(item);
                vault->removeItemsInArraySilent(vaultItems);
                break;
            }
            const QList<VQCategory::Ptr> groups = vault->categories();
            // The category is used only when it is one of this vault's own categories; otherwise
            // the item is added with none.
            const bool ownGroup =
                category && std::any_of(groups.begin(), groups.end(),
                                        [&](const auto &group) { return group.get() == category; });
            const VQItem::Ptr item =
                vault->addItemWithOriginURL(path, ownGroup ? category : nullptr, size, isFolder);
            if (!item)
                continue;
            item->updateQuickHide();
            if (tag)
                item->setExternalTagBuffer(tag->title());
            vaultItems.append(item);
            newItems.append(item);
        }
    }
    track(QStringLiteral("Workflow"), QStringLiteral("Added Item Type"),
          allFolders ? QStringLiteral("Folder") : QStringLiteral("File"));

    // The second phase: saved (a group of items in one commit per vault), a moment's wait once the
    // first group is stored, then pushed group by group while the next groups are saved.
    VQHideManager *hideManager = m_services.hideManager;
    // newItems is copied into the job. The delay runs exactly once: after the first stored group,
    // or at the end when no group was stored at all (for example an empty list, or every commit
    // failed).
    m_services.runInBackground([newItems, hide, hideManager, delay = m_services.delay] {
        bool waited = false;
        engine::saveNewItems(newItems, vault::treeWorkerCount(), [&](const QList<VQItem::Ptr> &saved) {
            if (!std::exchange(waited, true))
                delay();
            if (hide) {
                for (const VQItem::Ptr &item : saved)
                    hideManager->pushToHideQueue(item);
            }
        });
        if (!waited)
            delay();
        // Issued only after every group has been saved and pushed.
        if (hide)
            hideManager->forceHidePushedItems();
    });
    return newItems;
}

void VQAddRemoveItemsWorker::removeItems(const QList<VQItem::Ptr> &items, std::function<void()> completion)
{
    // Shared, so it outlives this call; both completion callbacks below keep it alive.
    auto removal = std::make_shared<Removal>();
    QList<VQItem::Ptr> hidden;
    for (const VQItem::Ptr &item : items) {
        if (!item)
            continue;
        if (item->isHidden())
            hidden.append(item);
        else
            removal->append(item);
    }
    VQHideManager *hideManager = m_services.hideManager;
    const auto removeStep = [removal, completion = std::move(completion)] {
        removeVisibleItems(*removal);
        if (completion)
            completion();
    };
    // With nothing to unhide, the removal is posted to the main thread straight away.
    if (hidden.isEmpty()) {
        platform::runOnMainQueueAsync(hideManager, removeStep);
        return;
    }
    // The item completion is given a raw VQItem pointer, so this table maps it back to the shared
    // pointer the removal needs.
    QHash<const VQItem *, VQItem::Ptr> owners;
    for (const VQItem::Ptr &item : std::as_const(hidden))
        owners.insert(item.get(), item);
    m_services.unhideItems(
        hidden,
        [removal, owners](VQItem *item, uint resultState) {
            // Only unhides that end Done are added; an item whose unhide fails stays hidden and
            // stays in its vault.
            if (resultState == VQHideOperation::Done)
                removal->append(owners.value(item));
        },
        [hideManager, removeStep] { platform::runOnMainQueueAsync(hideManager, removeStep); });
}
