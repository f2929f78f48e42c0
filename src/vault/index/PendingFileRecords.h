#pragma once

// The file records an item has in hand, by hidden sub-path: those of the run that is hiding its tree,
// held as values until the run commits them (nothing of them is in any object context before, so no
// other save of the item can write them), and the stored records that an unhide reloaded.
//
// Thread-safety: every member may be called from several threads at once (the tree encryptor
// reports entries from up to four workers).

#include "store/ObjectId.h"
#include "vault/index/VQFileRecordValues.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace vault {

class PendingFileRecords
{
public:
    // What a run collected and has not committed yet, in the order the entries came.
    struct Run
    {
        QList<std::pair<QString, VQFileRecordValues>> records;
        std::optional<QString> rootSubPath; // the tree's root entry, one of the records
        quint64 rootSize = 0;               // the size of the whole tree
    };

    // Holds the record of one entry of the run; a second record with the same sub-path replaces the
    // first.
    void hold(const QString &subPath, const VQFileRecordValues &values);
    // Holds the record of the tree's root entry, with the tree's size.
    void holdRoot(const QString &subPath, const VQFileRecordValues &values, quint64 treeSize);
    Run heldRun() const;
    // The run's records were stored under these ids: they are no longer held.
    void markStored(const QHash<QString, store::ObjectId> &ids);

    // Replaces everything with stored records.
    void replaceWithStored(const QHash<QString, store::ObjectId> &records);
    // The stored records in hand.
    QList<store::ObjectId> storedIds() const;

    QStringList subPaths() const;
    // Forgets every record, held or stored.
    void clear();

private:
    struct Entry
    {
        std::optional<VQFileRecordValues> held; // a record of the run, not stored yet
        store::ObjectId stored;                 // the record in the index, once stored
    };

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    QStringList m_order; // sub-paths in the order they came
    std::optional<QString> m_rootSubPath;
    quint64 m_rootSize = 0;
};

} // namespace vault
