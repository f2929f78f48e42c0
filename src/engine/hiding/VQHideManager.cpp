#include "engine/hiding/VQHideManager.h"

#include "engine/VQDriveAccessController.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/hiding/VQErrorsHandler.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "engine/hiding/VQReliableBlockOperation.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>

// One batch: its completion step (run after every operation of the batch and its finish work) and
// the item completion.
struct VQHideManager::Batch
{
    std::shared_ptr<VQReliableBlockOperation> step;
    ItemCompletion itemCompletion;
};

VQHideManager *VQHideManager::sharedInstance()
{
    static VQHideManager *instance = [] {
        // The plain copies of the program's hides go to the secure eraser.
        VQSecureEraserInterface::setSharedInstance(VQSecureEraser::sharedInstance());
        VQHideManager *manager = nullptr;
        platform::runOnMainQueueSync(QCoreApplication::instance(), [&] { manager = new VQHideManager(); });
        return manager;
    }();
    return instance;
}

VQHideManager::VQHideManager(platform::TimerFactory timers, shared::FolderChooser *folderChooser,
                             QObject *parent)
    : platform::ObservableObject(parent)
    , m_processingQueue(std::make_unique<platform::OperationQueue>(kQueueWidth, QStringLiteral("Hide")))
    , m_timers(std::move(timers))
    , m_folderChooser(folderChooser)
{
    // The count changes on worker threads; the state is worked out on the main thread from the
    // queue's count at that moment, so that the last word is always the true count.
    connect(m_processingQueue.get(), &platform::OperationQueue::operationCountChanged, this,
            &VQHideManager::operationCountChanged, Qt::QueuedConnection);
}

VQHideManager::~VQHideManager()
{
    m_processingQueue->cancelAllOperations();
    // Operations announce their state on the main thread: serve it while they end.
    while (m_processingQueue->operationCount() > 0) {
        if (platform::isMainThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        else
            m_processingQueue->waitUntilAllOperationsAreFinished();
    }
}

void VQHideManager::setLockQuery(VQErrorsHandler::LockQuery isLocked)
{
    m_isLocked = std::move(isLocked);
}

VQHideManagerDelegate *VQHideManager::delegate() const
{
    return m_delegate.load();
}

void VQHideManager::setDelegate(VQHideManagerDelegate *delegate)
{
    // Clearing the delegate (its owner going away) is no reassignment.
    if (delegate && m_delegate.load())
        VLOG_WARN(QStringLiteral("Warning! Hide Manager delegate reasinging"));
    m_delegate = delegate;
}

void VQHideManager::setOperationFactory(OperationFactory factory)
{
    m_operationFactory = std::move(factory);
}

void VQHideManager::hideItems(const Items &items, ItemCompletion itemCompletion, Completion completion,
                              QObject *sender)
{
    platform::runOnMainQueueSync(this, [&] { scheduleHides(items, itemCompletion, completion, sender); });
}

void VQHideManager::hideItem(const ItemPtr &item, QObject *sender, Completion completion)
{
    hideItems({item}, {}, std::move(completion), sender);
}

void VQHideManager::unhideItems(const Items &items, ItemCompletion itemCompletion, Completion completion,
                                QObject *sender)
{
    platform::runOnMainQueueSync(this, [&] { scheduleUnhides(items, itemCompletion, completion, sender); });
}

void VQHideManager::unhideItem(const ItemPtr &item, QObject *sender, Completion completion)
{
    unhideItems({item}, {}, std::move(completion), sender);
}

namespace {

bool isBusy(const VQItem &item)
{
    const auto operation = item.hideOperation();
    return operation && (operation->isWaiting() || operation->isExecuting());
}

std::shared_ptr<VQReliableBlockOperation> makeBatchStep(VQHideManager::Completion completion)
{
    return std::make_shared<VQReliableBlockOperation>([completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

} // namespace

void VQHideManager::scheduleHides(const Items &items, ItemCompletion itemCompletion, Completion completion,
                                  QObject *sender)
{
    if (items.isEmpty())
        return;
    auto batch =
        std::make_shared<Batch>(Batch{makeBatchStep(std::move(completion)), std::move(itemCompletion)});
    for (const ItemPtr &item : items) {
        if (!item)
            continue;
        bool cancel = false;
        bool accepted = false;
        if (!item->isHidden() && !isBusy(*item) && !item->locked() && item->isSetted()) {
            VQHideManagerDelegate *delegate = this->delegate();
            accepted = delegate && delegate->allowItemHide(this, item.get(), &cancel);
            if (!accepted && delegate)
                delegate->didRefusedHideItem(this, item.get());
        }
        if (accepted) {
            schedule(item, VQHideOperation::Hide, batch);
            continue;
        }
        refuse(item.get(), sender);
        if (cancel)
            break;
    }
    m_processingQueue->addOperation(batch->step);
}

void VQHideManager::scheduleUnhides(const Items &items, ItemCompletion itemCompletion, Completion completion,
                                    QObject *sender)
{
    if (items.isEmpty())
        return;
    Items candidates;
    for (const ItemPtr &item : items) {
        if (item && item->isHidden() && !isBusy(*item) && !item->locked())
            candidates.append(item);
    }
    QSet<QString> refusedFolders;
    QSet<QString> folders;
    for (const ItemPtr &item : candidates) {
        if (!item->isFresh())
            folders.insert(platform::paths::parent(item->originPath()));
    }
    for (const QString &folder : folders) {
        if (QFileInfo::exists(folder) &&
            !VQDriveAccessController::sharedInstance().hasAccessToURL(folder, true))
            refusedFolders.insert(folder);
    }
    auto batch =
        std::make_shared<Batch>(Batch{makeBatchStep(std::move(completion)), std::move(itemCompletion)});
    bool cancel = false;
    for (const ItemPtr &item : candidates) {
        bool accepted = !refusedFolders.contains(platform::paths::parent(item->originPath()));
        if (accepted) {
            if (VQHideManagerDelegate *delegate = this->delegate())
                accepted = delegate->allowItemUnhide(this, item.get(), &cancel);
        }
        if (accepted) {
            schedule(item, VQHideOperation::Unhide, batch);
            continue;
        }
        refuse(item.get(), sender);
        if (cancel)
            break;
    }
    m_processingQueue->addOperation(batch->step);
}

void VQHideManager::refuse(VQItem *item, QObject *sender) const
{
    item->notifyCurrentHiddenState();
    if (sender && sender->metaObject()->indexOfMethod("processingRefused()") >= 0)
        QMetaObject::invokeMethod(sender, "processingRefused", Qt::DirectConnection);
}

void VQHideManager::schedule(const ItemPtr &item, uint direction, const std::shared_ptr<Batch> &batch)
{
    const qint64 scheduledAt = QDateTime::currentSecsSinceEpoch();
    item->setLocked(true);
    std::shared_ptr<VQItemHideOperation> operation;
    if (m_operationFactory) {
        operation = m_operationFactory(item, direction);
    } else {
        VQVault *vault = item->parentVault();
        std::shared_ptr<VQVault> sharedVault = vault ? vault->weak_from_this().lock() : nullptr;
        operation =
            std::make_shared<VQItemHideOperation>(item, sharedVault, VQHideOperation::Direction(direction));
    }
    changeProgress([&] {
        const quint64 size = item->size();
        const double total = double(m_totalOperationsSize.load());
        const double sum = total + double(size);
        m_totalOperationsSize += size;
        m_counted[operation.get()] = Counted{size, 0.0};
        ++m_itemsCounted;
        // Rescaled to the new total; a first item of size 0 leaves nothing to scale.
        m_byteProgress = sum > 0.0 ? m_byteProgress * total / sum : 0.0;
    });

    operation->setProgressDelegate(this);
    operation->setErrorsHandler(std::make_shared<VQErrorsHandler>(m_folderChooser, m_isLocked));
    if (direction == VQHideOperation::Hide) {
        std::weak_ptr<VQItem> weakItem = item;
        QPointer<VQHideManager> self = this;
        operation->setStartBlock([weakItem, self] {
            const auto started = weakItem.lock();
            VQHideManagerDelegate *delegate = self ? self->delegate() : nullptr;
            if (started && delegate)
                delegate->didStartHideItem(self, started.get());
        });
    }
    item->setHideOperation(operation);

    auto finish = std::make_shared<VQReliableBlockOperation>(
        // Not the batch itself: the batch's step holds this step, which must not hold it back.
        [this, item, operation, scheduledAt, itemCompletion = batch->itemCompletion] {
            finishItem(item, operation, scheduledAt, itemCompletion);
        });
    const std::shared_ptr<platform::Operation> run = operation->queueOperation();
    finish->addDependency(run);
    batch->step->addDependency(run);
    batch->step->addDependency(finish);
    m_processingQueue->addOperation(run);
    m_processingQueue->addOperation(finish);
}

void VQHideManager::finishItem(const ItemPtr &item, const std::shared_ptr<VQItemHideOperation> &operation,
                               qint64 scheduledAt, const ItemCompletion &itemCompletion)
{
    const uint result = operation->resultState();
    VQHideManagerDelegate *delegate = this->delegate();
    if (operation->direction() == VQHideOperation::Hide) {
        if (result == VQHideOperation::Done) {
            // The run's commit stored the state already: one write of the index per hide.
            if (operation->storedFinalState())
                item->noteStoredHiddenState(true);
            else
                item->setIsHidden(true);
        } else {
            item->notifyCurrentHiddenState();
            if (delegate)
                delegate->didFailHideItem(this, item.get());
        }
    } else if (result == VQHideOperation::Done) {
        if (operation->storedFinalState())
            item->noteStoredHiddenState(false);
        else
            item->setIsHidden(false);
        if (delegate)
            delegate->didFinishUnhideItem(this, item.get());
        if (VQVault *vault = item->parentVault())
            vault->save();
    } else if (result == VQHideOperation::Failed) {
        item->notifyCurrentHiddenState();
    }
    // The item is done with, whatever its result: it counts whole, and so does its share of the bytes
    // that its steps did not tell (a step is told only once it passes one percent).
    changeProgress([&] {
        const auto counted = m_counted.find(operation.get());
        if (counted == m_counted.end())
            return;
        const double untold = 100.0 - counted->second.told;
        const quint64 total = m_totalOperationsSize.load();
        m_normalizedDelta += (total == 0 ? 1.0 : double(counted->second.size) / double(total)) * untold;
        m_itemsDone += 1.0 - counted->second.told / 100.0;
        m_counted.erase(counted);
        addNormalizedDelta();
    });
    if (itemCompletion)
        itemCompletion(item.get(), result);
    item->setLocked(false);
    const double seconds = double(QDateTime::currentSecsSinceEpoch() - scheduledAt);
    const QString line = operation->direction() == VQHideOperation::Hide
                             ? QStringLiteral("Hide complete %1. Time %2")
                             : QStringLiteral("Unhide complete %1. Time %2");
    VLOG_INFO(line.arg(result).arg(seconds, 0, 'f', 6));
}

void VQHideManager::pushToHideQueue(const ItemPtr &item)
{
    bool full = false;
    {
        std::lock_guard lock(m_queueMutex);
        m_hideQueue.append(item);
        full = m_hideQueue.size() >= kPushBatchSize;
    }
    if (full)
        forceHidePushedItems();
}

void VQHideManager::forceHidePushedItems()
{
    Items pushed;
    {
        std::lock_guard lock(m_queueMutex);
        pushed.swap(m_hideQueue);
    }
    // Scheduled outside the lock: scheduling waits for the main thread, which never takes it.
    hideItems(pushed);
}

void VQHideManager::cancel(Completion completion)
{
    m_processingQueue->cancelAllOperations();
    if (!completion)
        return;
    platform::runOnMainQueueAsync(this, [this, completion = std::move(completion)] {
        if (m_processingQueue->operationCount() == 0)
            completion();
        else
            m_drainedHandlers.append(completion);
    });
}

void VQHideManager::discardCopiesUnderWay(std::chrono::milliseconds limit)
{
    for (const std::shared_ptr<platform::Operation> &queued : m_processingQueue->operations()) {
        if (const std::shared_ptr<VQItemHideOperation> operation =
                VQItemHideOperation::ofQueueOperation(queued))
            operation->discardCopyUnderWay(limit);
    }
}

void VQHideManager::didUpdateProgress(VQItemHideOperation *operation, double step, quint64 operationSize)
{
    changeProgress([&] {
        // The step is a share of the total the operation measures against (the bytes it writes),
        // which may be far from its item's size (sparse files, a size measured in blocks, a tree
        // changed since it was measured): that total takes the item's size's place, and what is
        // done so far is rescaled to the new sum.
        const auto counted = m_counted.find(operation);
        if (counted == m_counted.end())
            return; // finished already, or of another busy period
        if (counted->second.size != operationSize) {
            const quint64 before = m_totalOperationsSize.load();
            const quint64 after = before - std::min(before, counted->second.size) + operationSize;
            counted->second.size = operationSize;
            m_totalOperationsSize = after;
            if (before > 0 && after > 0) {
                const double scale = double(before) / double(after);
                m_byteProgress *= scale;
                m_normalizedDelta *= scale;
            }
        }
        // An operation's steps may tell more than its whole (the tree grew); it counts once.
        const double told = std::min(step, 100.0 - counted->second.told);
        if (told <= 0.0)
            return;
        counted->second.told += told;
        m_itemsDone += told / 100.0;
        const quint64 total = m_totalOperationsSize.load();
        const double weight = total == 0 ? 1.0 : double(operationSize) / double(total);
        m_normalizedDelta += weight * told;
        addNormalizedDelta();
    });
}

void VQHideManager::addNormalizedDelta()
{
    if (m_normalizedDelta < 1.0)
        return;
    m_byteProgress = std::min(m_byteProgress + std::exchange(m_normalizedDelta, 0.0), 100.0);
}

void VQHideManager::recalculateTime()
{
    const double p = progress();
    m_measuredTime += 1.0;
    setRemainingTime(p > 0.0 ? quint64((100.0 - p) * (m_measuredTime / p)) : 0);
}

void VQHideManager::operationCountChanged()
{
    const int count = m_processingQueue->operationCount();
    if (!isProcessing() && count > 0) {
        setProcessing(true);
        m_measuredTime = 0.0;
        if (!m_timer && m_timers)
            m_timer = m_timers();
        if (m_timer)
            m_timer->start(std::chrono::seconds(1), true, [this] { recalculateTime(); });
    } else if (isProcessing() && count == 0) {
        setProcessing(false);
        changeProgress([&] {
            m_totalOperationsSize = 0;
            m_normalizedDelta = 0.0;
            m_counted.clear();
            m_itemsCounted = 0;
            m_itemsDone = 0.0;
            m_byteProgress = 100.0;
        });
        if (m_timer)
            m_timer->stop();
    }
    if (count == 0) {
        const QList<Completion> handlers = std::exchange(m_drainedHandlers, {});
        for (const Completion &handler : handlers)
            handler();
    }
}

void VQHideManager::setProcessing(bool processing)
{
    platform::runOnMainQueueSync(this, [&] {
        willChangeValueForKey("isProcessing");
        m_processing = processing;
        didChangeValueForKey("isProcessing");
    });
}

void VQHideManager::changeProgress(const std::function<void()> &change)
{
    bool changed = false;
    {
        std::lock_guard lock(m_progressMutex);
        change();
        // The bar tells the smaller of the two shares: of the bytes, and of the items (each item
        // one, the running ones by their own steps), so that neither items whose size says little
        // of their work (measured at no blocks, say) nor one large item among many small ones runs
        // it ahead of the work.
        double after = m_byteProgress;
        if (m_itemsCounted > 0)
            after = std::min(after, std::min(m_itemsDone / double(m_itemsCounted) * 100.0, 100.0));
        const double before = m_progress.load();
        changed = after != before;
        m_progress = after;
    }
    if (!changed)
        return;
    // Announced with no lock held; observers read the value current when the announcement runs.
    platform::runOnMainQueueSync(this, [&] {
        willChangeValueForKey("progress");
        didChangeValueForKey("progress");
    });
}

void VQHideManager::setRemainingTime(quint64 seconds)
{
    platform::runOnMainQueueSync(this, [&] {
        willChangeValueForKey("remainingTime");
        m_remainingTime = seconds;
        didChangeValueForKey("remainingTime");
    });
}
