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
#include <utility>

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
    QList<VQCategory::Ptr> groups; // new to the lists, before the items
    QList<VQItem::Ptr> items;
    QList<VQCategory::Ptr> itemGroups; // the group of each item, or null
    qsizetype size = 0;                // items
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
        run(*worker, vault, index, cryptor);
        worker->finish();
    });
    return true;
}

void VaultLoad::run(Worker &worker, const VQVault::Ptr &vault, const std::shared_ptr<store::Context> &index,
                    const std::shared_ptr<const VQValueCryptor> &cryptor)
{
    Batch batch;
    int limit = sFirstBatch.load();
    // Waits for room (never while the index is held) and posts the batch; false when cancelled.
    const auto handOver = [&](bool last) {
        batch.last = last;
        if (!worker.reserveBatch())
            return false;
        const bool complete = batch.complete;
        platform::runOnMainQueueAsync(this, [this, shared = m_worker, handed = std::move(batch)] {
            shared->batchTaken();
            if (!shared->isCancelled())
                take(handed);
        });
        batch = Batch();
        batch.complete = complete;
        limit = sLaterBatch.load();
        return true;
    };

    // The groups come first, empty: their members join them as the rows are read.
    const VQVault::LoadStart start = vault->readLoadStart(*index);
    VQVault::logLoadFailures(start.itemsFailed, start.groupsFailed);
    batch.complete = !start.itemsFailed && !start.groupsFailed;
    QHash<store::ObjectId, VQCategory::Ptr> groups;
    for (const store::ObjectId &id : start.groupIds) {
        if (worker.isCancelled())
            return;
        // One whose record cannot be read leaves its members in sight without it.
        if (VQCategory::Ptr group = vault->makeStoredGroup(id, {}, index, cryptor, &batch.complete)) {
            moveToMainThread(*group);
            groups.insert(id, group);
            batch.groups.append(std::move(group));
        }
    }

    // The rows in pieces, each just large enough to fill the batch: the first rows reach the main
    // thread as soon as they are read, and the index is never held while a batch waits.
    QList<VQItem::Ptr> olderOrigins;
    bool itemsFailed = false;
    for (store::ObjectId after; !start.lastItem.isNull();) {
        if (worker.isCancelled())
            return;
        VQVault::StoredPiece piece =
            vault->readStoredPiece(*index, *cryptor, after, start.lastItem, int(limit - batch.size));
        itemsFailed = itemsFailed || piece.failed;
        batch.complete = batch.complete && !piece.failed && piece.unreadable == 0;
        for (vault::StoredItemValues &values : piece.items) {
            // Stored again once every row is read: a write now would have every later piece read
            // through the index context's unsaved changes.
            const bool olderOrigin = std::exchange(values.originNeedsRewrite, false);
            const VQCategory::Ptr group = groups.value(values.group);
            VQItem::Ptr item = VQItem::itemWithStoredValues(std::move(values), index, vault.get(),
                                                            vault->m_volumePath, cryptor);
            if (!item)
                continue;
            moveToMainThread(*item);
            if (olderOrigin)
                olderOrigins.append(item);
            batch.items.append(std::move(item));
            batch.itemGroups.append(group);
            ++batch.size;
        }
        piece.items = {};
        if (piece.done)
            break;
        after = piece.next;
        if (batch.size >= limit && !handOver(false))
            return;
    }
    if (itemsFailed)
        VQVault::logLoadFailures(true, false);
    for (const VQItem::Ptr &item : std::as_const(olderOrigins))
        item->storeOriginRelative();
    handOver(true);
}

void VaultLoad::cancel()
{
    if (m_worker)
        m_worker->cancel();
    if (m_vault && !m_finished) {
        m_vault->m_loading = false;
        m_vault->workEnded();
    }
}

void VaultLoad::take(const Batch &batch)
{
    for (const VQCategory::Ptr &group : batch.groups) {
        m_vault->takeLoadedGroup(group);
        if (m_vault->m_reflector)
            m_vault->m_reflector->didAddCategory(m_vault.get(), group.get());
    }
    // Members join their groups first, in one change per group; a group removed meanwhile leaves its
    // members on their own (its removal cleared their stored group).
    QList<VQCategory::Ptr> joined;
    QList<QList<VQItem::Ptr>> members;
    for (qsizetype i = 0; i < batch.items.size(); ++i) {
        const VQCategory::Ptr &group = batch.itemGroups.at(i);
        if (!group)
            continue;
        qsizetype at = joined.indexOf(group);
        if (at < 0) {
            if (!m_vault->categoryFor(group.get()))
                continue;
            at = joined.size();
            joined.append(group);
            members.append(QList<VQItem::Ptr>());
        }
        members[at].append(batch.items.at(i));
    }
    for (qsizetype i = 0; i < joined.size(); ++i)
        joined.at(i)->takeLoadedItems(members.at(i));
    if (!batch.items.isEmpty())
        m_vault->takeLoadedItems(batch.items);
    if (m_callbacks.appended && !batch.items.isEmpty())
        m_callbacks.appended(batch.items);
    // Whoever was told may have cancelled the load (a lock came meanwhile).
    if (!batch.last || m_worker->isCancelled())
        return;
    m_vault->m_loading = false;
    m_vault->finishLoading(batch.complete);
    // A vault that lets its folder go while idle may do so now.
    m_vault->workEnded();
    m_finished = true;
    if (m_callbacks.finished)
        m_callbacks.finished();
}

} // namespace vault
