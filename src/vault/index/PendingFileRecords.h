#pragma once

// The file records an item has in hand, by hidden sub-path: those of the run that is hiding its tree,
// held as values until they are stored (nothing of them is in any object context before, so no
// other save of the item can write them), and the stored records that an unhide reloaded.
//
// A run of many entries does not hold them all: once `batchLimit()` records other than the root's
// are held, `hold` hands them out as a batch, which the item writes to the index at once (as its
// children, the item not yet hidden). The first components of the stored batches' sub-paths (the
// run's transfer folder) are kept, so that a run that is not committed can take them back.
//
// Thread-safety: every member may be called from several threads at once (the tree encryptor
// reports entries from several workers).

#include "store/ObjectId.h"
#include "vault/index/VQFileRecordValues.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace vault {

class PendingFileRecords
{
public:
    using Record = std::pair<QString, VQFileRecordValues>;
    // Enough to make a batch write cheap per record, few enough to keep a run's memory small: a
    // batch is written by the worker that completed it, and what the write allocates for a moment
    // stays with that thread's allocator (several thousand records per batch cost tens of MiB of
    // resident memory across eight workers).
    static constexpr qsizetype kDefaultBatchLimit = 1024;

    // What a run collected and has not stored yet, in the order the entries came.
    struct Run
    {
        QList<Record> records;
        std::optional<QString> rootSubPath; // the tree's root entry, one of the records
        quint64 rootSize = 0;               // the size of the whole tree
    };

    qsizetype batchLimit() const;
    void setBatchLimit(qsizetype limit);

    // Holds the record of one entry of the run; a second record with the same sub-path replaces the
    // first while it is held. Answers the batch to store now (the held records but the root's) when
    // they reached the batch limit, else nothing.
    QList<Record> hold(const QString &subPath, const VQFileRecordValues &values);
    // Holds the record of the tree's root entry, with the tree's size. It never goes in a batch.
    void holdRoot(const QString &subPath, const VQFileRecordValues &values, quint64 treeSize);
    // A batch reached the index: its folders are noted for a withdrawal.
    void noteBatchStored(const QList<Record> &batch);
    // A batch that could not be stored is held again, to go with a later batch or the commit.
    void holdAgain(const QList<Record> &batch);
    // The first components of the stored, uncommitted batches' sub-paths; they are forgotten.
    QStringList takeStoredBatchFolders();
    Run heldRun() const;
    // The run's records were stored under these ids (its batches with them): no longer held.
    void markStored(const QHash<QString, store::ObjectId> &ids);

    // Replaces everything with stored records.
    void replaceWithStored(const QHash<QString, store::ObjectId> &records);
    // The stored records in hand.
    QList<store::ObjectId> storedIds() const;

    // The sub-paths in hand: held ones in the order they came, stored ones.
    QStringList subPaths() const;
    // Forgets every record, held or stored, and the stored batches' folders.
    void clear();

private:
    struct Entry
    {
        std::optional<VQFileRecordValues> held; // a record of the run, not stored yet
        store::ObjectId stored;                 // the record in the index, once stored
    };
    void holdLocked(const QString &subPath, const VQFileRecordValues &values);

    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    QStringList m_order; // sub-paths in the order they came
    std::optional<QString> m_rootSubPath;
    quint64 m_rootSize = 0;
    qsizetype m_heldChildren = 0; // held records other than the root's
    qsizetype m_batchLimit = kDefaultBatchLimit;
    QSet<QString> m_storedBatchFolders;
};

} // namespace vault
