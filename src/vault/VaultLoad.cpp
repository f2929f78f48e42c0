#include "vault/VaultLoad.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/WorkerPool.h"
#include "vault/VQCategory.h"
#include "vault/VQItem.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vault {

namespace {

std::atomic<int> sFirstBatch = 64;
std::atomic<int> sLaterBatch = 512;
// Batches handed to the main thread and not taken yet, at most.
constexpr int kBatchesInFlight = 2;

void moveToMainThread(QObject &object)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        object.moveToThread(application->thread());
}

} // namespace

struct VaultLoad::Batch
{
    QList<VQCategory::Ptr> groups; // each with its items
    QList<VQItem::Ptr> ungrouped;
    qsizetype size = 0; // items, grouped or not
    bool last = false;
    bool complete = true; // every record read so far could be loaded
};

// What the worker and the main thread share: the cancel flag, the batches in flight, the worker's end.
struct VaultLoad::Worker
{
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    bool done = false;
    int inFlight = 0;

    bool isCancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    // Waits for room for one more batch; false when cancelled.
    bool reserveBatch()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return cancelled || inFlight < kBatchesInFlight; });
        if (cancelled)
            return false;
        ++inFlight;
        return true;
    }
    void batchTaken()
    {
        std::lock_guard lock(mutex);
        --inFlight;
        changed.notify_all();
    }
    void cancel()
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        changed.notify_all();
    }
    void finish()
    {
        std::lock_guard lock(mutex);
        done = true;
        changed.notify_all();
    }
    void waitUntilDone()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
};

VaultLoad::VaultLoad(VQVault::Ptr vault, VQVaultDelegate *delegate, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_vault(std::move(vault))
    , m_delegate(delegate)
    , m_callbacks(std::move(callbacks))
{}

VaultLoad::~VaultLoad()
{
    cancel();
    if (m_worker)
        m_worker->waitUntilDone();
}

void VaultLoad::setBatchSizes(int first, int later)
{
    sFirstBatch = std::max(1, first);
    sLaterBatch = std::max(1, later);
}

bool VaultLoad::start()
{
    if (m_worker || !m_vault)
        return false;
    const std::shared_ptr<store::Context> index = m_vault->context();
    const std::shared_ptr<const VQValueCryptor> cryptor = m_vault->valueCryptor();
    if (!index || !cryptor) {
        VLOG_ERROR(
            QStringLiteral("Vault Error: cant load vault %1 without context").arg(m_vault->description()));
        return false;
    }
    m_vault->m_delegate = m_delegate;
    m_vault->m_loading = true;
    m_worker = std::make_shared<Worker>();
    // The worker holds the vault and the shared state; this object outlives it (its destructor waits),
    // so the batches it posts find their owner or are dropped with it.
    platform::WorkerPool::shared().submit([this, worker = m_worker, vault = m_vault, index, cryptor] {
        Batch batch;
        int limit = sFirstBatch.load();
        const auto handOver = [&](bool last) {
            batch.last = last;
            if (!worker->reserveBatch())
                return false;
            const bool complete = batch.complete;
            platform::runOnMainQueueAsync(this, [this, worker, handed = std::move(batch)] {
                worker->batchTaken();
                if (!worker->isCancelled())
                    take(handed);
            });
            batch = Batch();
            batch.complete = complete;
            limit = sLaterBatch.load();
            return true;
        };
        const VQVault::StoredContents stored = vault->fetchStoredContents(*index);
        batch.complete = !stored.itemsFailed && !stored.groupsFailed;
        bool going = true;
        for (const store::ObjectId &id : stored.groupIds) {
            if (worker->isCancelled()) {
                going = false;
                break;
            }
            VQCategory::Ptr group = vault->readStoredGroup(id, index, cryptor, &batch.complete);
            if (!group)
                continue;
            for (const VQItem::Ptr &item : group->items())
                moveToMainThread(*item);
            moveToMainThread(*group);
            batch.size += group->items().size();
            batch.groups.append(std::move(group));
            if (batch.size >= limit && !(going = handOver(false)))
                break;
        }
        for (qsizetype i = 0; going && i < stored.ungroupedItemIds.size(); ++i) {
            if (worker->isCancelled()) {
                going = false;
                break;
            }
            VQItem::Ptr item = vault->readStoredItem(stored.ungroupedItemIds.at(i), index, cryptor);
            if (!item) {
                batch.complete = false;
                continue;
            }
            moveToMainThread(*item);
            batch.ungrouped.append(std::move(item));
            if (++batch.size >= limit)
                going = handOver(false);
        }
        if (going)
            handOver(true);
        worker->finish();
    });
    return true;
}

void VaultLoad::cancel()
{
    if (m_worker)
        m_worker->cancel();
    if (m_vault && !m_finished)
        m_vault->m_loading = false;
}

void VaultLoad::take(const Batch &batch)
{
    QList<VQItem::Ptr> items;
    items.reserve(batch.size);
    for (const VQCategory::Ptr &group : batch.groups) {
        m_vault->takeLoadedGroup(group);
        if (m_vault->m_reflector)
            m_vault->m_reflector->didAddCategory(m_vault.get(), group.get());
        items.append(group->items());
    }
    if (!batch.ungrouped.isEmpty())
        m_vault->takeLoadedItems(batch.ungrouped);
    items.append(batch.ungrouped);
    if (m_callbacks.appended && !items.isEmpty())
        m_callbacks.appended(items);
    // Whoever was told may have cancelled the load (a lock came meanwhile).
    if (!batch.last || m_worker->isCancelled())
        return;
    m_vault->m_loading = false;
    m_vault->finishLoading(batch.complete);
    m_finished = true;
    if (m_callbacks.finished)
        m_callbacks.finished();
}

} // namespace vault
