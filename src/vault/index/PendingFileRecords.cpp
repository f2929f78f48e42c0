/*
 * Buffers a hidden tree's file records by sub-path in arrival order, each entry holding either
 * values not yet written or the object id it was stored under. hold returns a batch of held
 * non-root records once their count reaches the batch limit. holdAgain puts back a batch without
 * overriding newer values. The root only ever leaves through the whole run from heldRun, which
 * markStored turns into stored ids. One mutex guards all state.
 */
#include "vault/index/PendingFileRecords.h"

#include "platform/Paths.h"

namespace vault {

qsizetype PendingFileRecords::batchLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_batchLimit;
}

void PendingFileRecords::setBatchLimit(qsizetype limit)
{
    std::lock_guard lock(m_mutex);
    // Clamped to at least 1, so a zero or negative limit batches every held child as soon as it
    // arrives.
    m_batchLimit = std::max<qsizetype>(1, limit);
}

void PendingFileRecords::holdLocked(const QString &subPath, const VQFileRecordValues &values)
{
    // The root never counts toward m_heldChildren, so it neither triggers a batch nor joins one.
    const bool isRoot = m_rootSubPath == subPath;
    auto it = m_entries.find(subPath);
    if (it == m_entries.end()) {
        m_order.append(subPath);
        m_entries.insert(subPath, Entry{values, {}});
        if (!isRoot)
            ++m_heldChildren;
        return;
    }
    // A re-held entry counts again only if it had been stored, not while earlier values are still
    // held; either way it loses its stored id.
    if (!it->held && !isRoot)
        ++m_heldChildren;
    it->held = values;
    it->stored = {};
}

QList<PendingFileRecords::Record> PendingFileRecords::hold(const QString &subPath,
                                                           const VQFileRecordValues &values)
{
    std::lock_guard lock(m_mutex);
    holdLocked(subPath, values);
    // With a limit of 3, the third held child returns all three, drops them from the entries and
    // resets the count; the root stays.
    if (m_heldChildren < m_batchLimit)
        return {};
    QList<Record> batch;
    batch.reserve(m_heldChildren);
    QStringList kept;
    // Stored entries and the root keep their places in m_order; paths with no entry left are
    // dropped from it.
    for (const QString &path : std::as_const(m_order)) {
        auto it = m_entries.find(path);
        if (it == m_entries.end())
            continue;
        if (it->held && m_rootSubPath != path) {
            batch.append({path, *it->held});
            m_entries.erase(it);
        } else {
            kept.append(path);
        }
    }
    m_order = std::move(kept);
    m_heldChildren = 0;
    return batch;
}

void PendingFileRecords::holdRoot(const QString &subPath, const VQFileRecordValues &values, quint64 treeSize)
{
    std::lock_guard lock(m_mutex);
    // A root held before keeps its place in the order; the count is rebuilt because a child held
    // again as the root must stop counting.
    if (!m_entries.contains(subPath))
        m_order.append(subPath);
    m_entries.insert(subPath, Entry{values, {}});
    m_rootSubPath = subPath;
    m_rootSize = treeSize;
    m_heldChildren = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->held && it.key() != subPath)
            ++m_heldChildren;
    }
}

void PendingFileRecords::noteBatchStored(const QList<Record> &batch)
{
    std::lock_guard lock(m_mutex);
    for (const Record &record : batch)
        m_storedBatchFolders.insert(platform::paths::firstComponent(record.first));
}

void PendingFileRecords::holdAgain(const QList<Record> &batch)
{
    std::lock_guard lock(m_mutex);
    for (const auto &[subPath, values] : batch) {
        if (!m_entries.contains(subPath)) // a newer record of the entry wins
            holdLocked(subPath, values);
    }
}

QStringList PendingFileRecords::takeStoredBatchFolders()
{
    std::lock_guard lock(m_mutex);
    QStringList folders(m_storedBatchFolders.cbegin(), m_storedBatchFolders.cend());
    m_storedBatchFolders.clear();
    return folders;
}

PendingFileRecords::Run PendingFileRecords::heldRun() const
{
    std::lock_guard lock(m_mutex);
    Run run;
    for (const QString &subPath : m_order) {
        const auto entry = m_entries.constFind(subPath);
        if (entry != m_entries.cend() && entry->held)
            run.records.append({subPath, *entry->held});
    }
    // The root and its size join the run only while the root itself is held; a stored root yields
    // a run without them.
    if (m_rootSubPath && m_entries.value(*m_rootSubPath).held) {
        run.rootSubPath = m_rootSubPath;
        run.rootSize = m_rootSize;
    }
    return run;
}

void PendingFileRecords::markStored(const QHash<QString, store::ObjectId> &ids)
{
    std::lock_guard lock(m_mutex);
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        auto entry = m_entries.find(it.key());
        if (entry == m_entries.end())
            continue;
        // Only held non-root entries leave the count, matching how holdLocked adds to it.
        if (entry->held && m_rootSubPath != it.key())
            --m_heldChildren;
        entry->held.reset();
        entry->stored = it.value();
    }
    m_storedBatchFolders.clear(); // committed with the run
}

// Drops every held value and rebuilds from the ids, in QHash iteration order, which is
// unspecified.
void PendingFileRecords::replaceWithStored(const QHash<QString, store::ObjectId> &records)
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_order.clear();
    m_rootSubPath.reset();
    m_rootSize = 0;
    m_heldChildren = 0;
    m_storedBatchFolders.clear();
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        m_order.append(it.key());
        m_entries.insert(it.key(), Entry{std::nullopt, it.value()});
    }
}

QList<store::ObjectId> PendingFileRecords::storedIds() const
{
    std::lock_guard lock(m_mutex);
    QList<store::ObjectId> ids;
    for (const Entry &entry : m_entries) {
        if (!entry.stored.isNull())
            ids.append(entry.stored);
    }
    return ids;
}

QStringList PendingFileRecords::subPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_order;
}

void PendingFileRecords::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_order.clear();
    m_rootSubPath.reset();
    m_rootSize = 0;
    m_heldChildren = 0;
    m_storedBatchFolders.clear();
}

} // namespace vault
