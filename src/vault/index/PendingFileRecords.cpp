#include "vault/index/PendingFileRecords.h"

namespace vault {

void PendingFileRecords::hold(const QString &subPath, const VQFileRecordValues &values)
{
    std::lock_guard lock(m_mutex);
    if (!m_entries.contains(subPath))
        m_order.append(subPath);
    m_entries.insert(subPath, Entry{values, {}});
}

void PendingFileRecords::holdRoot(const QString &subPath, const VQFileRecordValues &values, quint64 treeSize)
{
    std::lock_guard lock(m_mutex);
    if (!m_entries.contains(subPath))
        m_order.append(subPath);
    m_entries.insert(subPath, Entry{values, {}});
    m_rootSubPath = subPath;
    m_rootSize = treeSize;
}

PendingFileRecords::Run PendingFileRecords::heldRun() const
{
    std::lock_guard lock(m_mutex);
    Run run;
    for (const QString &subPath : m_order) {
        const Entry &entry = m_entries[subPath];
        if (entry.held)
            run.records.append({subPath, *entry.held});
    }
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
        entry->held.reset();
        entry->stored = it.value();
    }
}

void PendingFileRecords::replaceWithStored(const QHash<QString, store::ObjectId> &records)
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_order.clear();
    m_rootSubPath.reset();
    m_rootSize = 0;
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
}

} // namespace vault
