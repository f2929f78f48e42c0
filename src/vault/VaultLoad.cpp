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
        VQVault::StoredContents stored = vault->fetchStoredContents(*index, *cryptor);
        batch.complete = !stored.itemsFailed && !stored.groupsFailed && stored.unreadableItems == 0;
        const auto takeItems = [&](QList<VQItem::Ptr> items) {
            for (const VQItem::Ptr &item : items)
                moveToMainThread(*item);
            batch.size += items.size();
            batch.ungrouped.append(std::move(items));
        };
        bool going = true;
        for (const store::ObjectId &id : std::as_const(stored.groupIds)) {
            if (worker->isCancelled()) {
                going = false;
                break;
            }
            QList<VQItem::Ptr> items =
                vault->makeItems(stored.items, stored.groupedItems.value(id), index, cryptor);
            VQCategory::Ptr group = vault->makeStoredGroup(id, items, index, cryptor, &batch.complete);
            if (!group) {
                takeItems(std::move(items));
            } else {
                for (const VQItem::Ptr &item : group->items())
                    moveToMainThread(*item);
                moveToMainThread(*group);
                batch.size += group->items().size();
                batch.groups.append(std::move(group));
            }
            if (batch.size >= limit && !(going = handOver(false)))
                break;
        }
        const QList<qsizetype> &ungrouped = stored.ungroupedItems;
        for (qsizetype first = 0; going && first < ungrouped.size();) {
            if (worker->isCancelled()) {
                going = false;
                break;
            }
            const qsizetype count = std::min<qsizetype>(ungrouped.size() - first, limit - batch.size);
            takeItems(vault->makeItems(stored.items, ungrouped.mid(first, count), index, cryptor));
            first += count;
            if (batch.size >= limit)
                going = handOver(false);
        }
        // What the load made of the rows' values goes now.
        stored.items = {};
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
