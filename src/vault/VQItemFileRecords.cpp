// The operations of VQItem that concern the hidden tree and the item's presentation: the file
// records of the tree (held as values while a run collects them, stored by its commit), the tags
// read from the root entry's attributes, the origin bookmark, the icon and the preview texts.

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/thumbnails/Thumbs.h"
#include "shared/Localization.h"
#include "shared/TKFileSizer.h"
#include "store/Context.h"
#include "vault/VQItem.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/IndexContextSave.h"
#include "vault/index/IndexRecordLookup.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QPointer>

using namespace VQVaultIndexModel::ItemKey;
using namespace VQVaultIndexModel::FileRecordKey;

namespace {

QList<int> colorIndexes(const QStringList &tags)
{
    QList<int> colors;
    colors.reserve(tags.size());
    for (const QString &tag : tags) {
        // The color index is the digit value of the tag's last character, and 0 when that
        // character is not a digit or the tag is empty. For example, "Blue 4" gives 4, "Work"
        // gives 0 and "" gives 0. The list keeps the order of the tags, with one entry per tag.
        const QChar last = tag.isEmpty() ? QChar() : tag.back();
        colors.append(last.isDigit() ? last.digitValue() : 0);
    }
    return colors;
}

} // namespace

// --- file records of the hidden tree ---

void VQItem::recordRootChange(const QString &subPath, const std::optional<vault::FileAttributes> &attributes)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the first change after a commit or clear saves the previous key and attributes. A
        // later rollback therefore goes back to the state from before the whole run, not to an
        // intermediate root.
        if (!m_rootRollback)
            m_rootRollback = std::make_unique<RootRollback>(RootRollback{m_vaultResourceKey, m_attributes});
        m_vaultResourceKey = subPath;
        m_attributes = attributes;
    }
    // announceTags locks m_mutex itself, so it is called only after the lock scope above has
    // ended.
    announceTags();
    for (VQItemHiddenStateListener *listener : listenersSnapshot())
        listener->didUpdateAttributes(this);
}

void VQItem::setRelatedFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData)
{
    // The in-memory root entry changes even when the item has no stored record.
    recordRootChange(subPath, metaData.attributes());
    const quint64 calculated = metaData.calculatedSize();
    QPointer<VQItem> self(this);
    // Size and quick-hide are updated later on the main queue. The QPointer turns the call into a
    // no-op if the item is destroyed before the closure runs.
    platform::runOnMainQueueAsync(this, [self, calculated] {
        if (!self)
            return;
        self->setSize(calculated);
        self->updateQuickHide();
    });
    if (!hasRecord())
        return;
    platform::Error error;
    const std::optional<VQFileRecordValues> values =
        VQFileRecordValues::fromMetaData(metaData, *m_valueCryptor, &error);
    if (!values) {
        VLOG_ERROR(QStringLiteral("Error saving related record of %1 to local context %2")
                       .arg(description(), error.toString()));
        return;
    }
    // The run is told which sub-path is its root and what its size is. insertRunRecords later
    // reads these as run.rootSubPath and run.rootSize.
    records().holdRoot(subPath, *values, calculated);
}

bool VQItem::addChildFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData)
{
    // A record without a sub-path could never be found again: it is not kept.
    if (subPath.isEmpty() || !hasRecord())
        return false;
    const std::optional<VQFileRecordValues> values =
        VQFileRecordValues::fromMetaData(metaData, *m_valueCryptor);
    if (!values)
        return false;
    // hold answers a non-empty list only when held records must be written now. The method
    // therefore answers true only when this call stored a batch; a record that was merely held
    // answers false.
    const QList<vault::PendingFileRecords::Record> batch = records().hold(subPath, *values);
    return !batch.isEmpty() && storeRecordBatch(batch);
}

void VQItem::setRecordBatchLimit(qsizetype limit)
{
    records().setBatchLimit(limit);
}

bool VQItem::storeRecordBatch(const QList<vault::PendingFileRecords::Record> &batch)
{
    // The ids of objects inserted so far are kept so that a failed batch can be undone object by
    // object.
    QList<store::ObjectId> inserted;
    inserted.reserve(batch.size());
    platform::Error error;
    bool ok = false;
    // The locals set inside the closure (ok, error, inserted) are read after this call returns.
    context()->performAndWait([&] {
        // record() is called without an error here, so the "no record" error is built by hand.
        if (!record()) {
            error = platform::Error::app(-1, QStringLiteral("the item has no record"));
            return;
        }
        ok = true;
        for (const auto &[subPath, values] : batch) {
            const VQFileRecord record =
                VQFileRecord::insertNewFileRecord(subPath, values, context().get(), &error);
            if (record.isNull()) {
                ok = false;
                break;
            }
            record.managedObject()->setObject(kParent, m_managedObject);
            inserted.append(record.managedObject()->objectId());
        }
        // The save is skipped when an insert already failed.
        ok = ok && context()->save(&error);
        if (!ok) {
            // On failure, every object inserted in this batch is deleted and forgotten. After that
            // the local context holds none of the batch, and an empty inserted list makes the
            // later forgetRecords a no-op.
            for (const store::ObjectId &id : std::as_const(inserted))
                context()->deleteObject(context()->existingObjectWithId(id));
            context()->forgetObjects(inserted);
            inserted.clear();
        }
    });
    if (!ok) {
        VLOG_ERROR(QStringLiteral("Error saving a batch of records of %1 to local context %2")
                       .arg(description(), error.toString()));
    } else if (!saveIndex(QStringLiteral("Error saving a batch of records of %1 to main context %2"))) {
        // Not in the index file: nothing of the batch may wait in the index context for another save.
        ok = false;
        // The batch was already saved in the local context, so its rows are deleted there again.
        // The index is not written again.
        deleteStoredRecords(inserted, false);
    }
    if (!ok) {
        records().holdAgain(batch); // they go with a later batch or the commit
        return false;
    }
    // Only after both saves succeed is the batch counted as stored. Its objects are then dropped
    // from both contexts.
    records().noteBatchStored(batch);
    forgetRecords(inserted);
    return true;
}

void VQItem::forgetRecords(const QList<store::ObjectId> &ids)
{
    // With no ids, neither context queue is entered.
    if (ids.isEmpty())
        return;
    context()->performAndWait([&] { context()->forgetObjects(ids); });
    // Objects are forgotten in the item's context first and then in the parent (index) context.
    m_parentContext->performAndWait([&] { m_parentContext->forgetObjects(ids); });
}

bool VQItem::deleteStoredRecords(const QList<store::ObjectId> &ids, bool writeIndex)
{
    platform::Error error;
    bool ok = false;
    context()->performAndWait([&] {
        // Deletion is by id, so no record object has to be loaded.
        context()->deleteObjectsWithIds(ids);
        ok = context()->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error withdrawing children records of %1 from local context %2")
                       .arg(description(), error.toString()));
    else if (writeIndex)
        ok = saveIndex(QStringLiteral("Error withdrawing children records of %1 from main context %2"));
    // The ids are forgotten whether or not either save succeeded.
    forgetRecords(ids);
    return ok;
}

bool VQItem::withdrawStoredBatches(const QStringList &folders)
{
    std::optional<QList<store::ObjectId>> ids;
    // record() is called without an error inside, so this preset message is what gets logged when
    // the item has no record.
    platform::Error error = platform::Error::app(-1, QStringLiteral("the item has no record"));
    context()->performAndWait([&] {
        if (!record())
            return;
        std::optional<store::FetchRequest> request = VQFileRecord::requestForRunFolders(folders);
        if (!request) {
            // When no request can be built for the folders, the result is an empty id list. That
            // counts as nothing to withdraw and answers true.
            ids.emplace();
            return;
        }
        // Only records whose parent is this item are matched among the run folders.
        request->predicate = store::Predicate::andOf(
            {*request->predicate,
             store::Predicate::compare(kParent, store::Predicate::Operator::Equal,
                                       QVariant::fromValue(m_managedObject->objectId()))});
        ids = context()->fetchObjectIds(*request, &error);
    });
    if (!ids) {
        VLOG_ERROR(QStringLiteral("Error withdrawing children records of %1: %2")
                       .arg(description(), error.toString()));
        return false;
    }
    return ids->isEmpty() || deleteStoredRecords(*ids, true);
}

QStringList VQItem::childrenFilesRecordSubpaths() const
{
    return records().subPaths();
}

bool VQItem::commitFilesRecordsToContext(const QDateTime &lastUsedDate, bool *finalStateStored)
{
    if (finalStateStored)
        *finalStateStored = false;
    // The held run is read once. All of its records go into a single local save.
    const vault::PendingFileRecords::Run run = records().heldRun();
    QHash<QString, store::ObjectId> inserted;
    std::optional<StoredRoot> previousRoot;
    platform::Error error;
    bool recordFound = false;
    bool ok = false;
    context()->performAndWait([&] {
        if (!record(&error))
            return;
        recordFound = true;
        // A failed insert or save is undone inside the same closure. No later work on the
        // context's queue sees half a run.
        ok = insertRunRecords(run, lastUsedDate, &inserted, &previousRoot, &error) && context()->save(&error);
        if (!ok)
            undoRunRecords(inserted, previousRoot);
    });
    if (!recordFound) {
        // When the record is absent, an empty run with no read error counts as a successful
        // commit. A non-empty run, or a read error, fails.
        if (run.records.isEmpty() && error.isNull())
            return true;
        if (error.isNull())
            error = platform::Error::app(-1, QStringLiteral("the item has no record"));
    }
    if (!ok) {
        VLOG_ERROR(QStringLiteral("Error saving children records of %1 to local context %2")
                       .arg(description(), error.toString()));
        forgetRecords(inserted.values());
        return false;
    }
    if (!saveIndex(QStringLiteral("Error saving children records of %1 to main context %2"))) {
        // Not in the index file: nothing of the run may wait in the index context for another save.
        withdrawRunRecords(inserted, previousRoot);
        return false;
    }
    // The sub-paths are marked stored only after the index save has succeeded.
    records().markStored(inserted);
    forgetRecords(inserted.values());
    if (finalStateStored)
        *finalStateStored = previousRoot.has_value();
    std::lock_guard lock(m_mutex);
    // A committed run must not be rolled back by a later clearFilesRecords, so the saved root
    // state is dropped.
    m_rootRollback.reset();
    return true;
}

bool VQItem::insertRunRecords(const vault::PendingFileRecords::Run &run, const QDateTime &lastUsedDate,
                              QHash<QString, store::ObjectId> *inserted,
                              std::optional<StoredRoot> *previousRoot, platform::Error *error)
{
    // This runs on the item context's queue. Nothing is saved here; the caller saves, or undoes on
    // false.
    store::ManagedObject *root = nullptr;
    for (const auto &[subPath, values] : run.records) {
        const VQFileRecord record =
            VQFileRecord::insertNewFileRecord(subPath, values, context().get(), error);
        // On failure, the records inserted before this one stay in the context and in `inserted`
        // for the caller to undo.
        if (record.isNull())
            return false;
        record.managedObject()->setObject(kParent, m_managedObject);
        // Each id is keyed by its sub-path. markStored and undoRunRecords later use this map.
        inserted->insert(subPath, record.managedObject()->objectId());
        if (run.rootSubPath == subPath)
            root = record.managedObject();
    }
    if (root) {
        *previousRoot =
            StoredRoot{m_managedObject->value(kRepresentedFileRecord), m_managedObject->value(kSize),
                       m_managedObject->value(kHiddenState), m_managedObject->value(kOriginFolder),
                       m_managedObject->value(kLastUsedDate)};
        m_managedObject->setObject(kRepresentedFileRecord, root);
        m_managedObject->setValue(kSize, encrypted(QVariant(qulonglong(run.rootSize))));
        m_managedObject->setValue(kHiddenState, encrypted(QVariant(true)));
        const std::optional<vault::FolderIdentity> folder = originFolder();
        // An item with no origin folder has the stored value cleared, not kept.
        m_managedObject->setValue(kOriginFolder, folder ? QVariant(encrypted(folder->toData())) : QVariant());
        // An invalid date leaves the stored last-used date unchanged.
        if (lastUsedDate.isValid())
            m_managedObject->setValue(kLastUsedDate, encrypted(lastUsedDate));
    }
    return true;
}

void VQItem::undoRunRecords(const QHash<QString, store::ObjectId> &inserted,
                            const std::optional<StoredRoot> &previousRoot)
{
    // This does not save. It must run on the item context's queue, and the caller saves.
    for (const store::ObjectId &id : inserted)
        context()->deleteObject(context()->existingObjectWithId(id));
    if (previousRoot) {
        // The captured value is put back with setValue, the same way as the other four fields.
        m_managedObject->setValue(kRepresentedFileRecord, previousRoot->represented);
        m_managedObject->setValue(kSize, previousRoot->size);
        m_managedObject->setValue(kHiddenState, previousRoot->hiddenState);
        m_managedObject->setValue(kOriginFolder, previousRoot->originFolder);
        m_managedObject->setValue(kLastUsedDate, previousRoot->lastUsedDate);
    }
}

void VQItem::withdrawRunRecords(const QHash<QString, store::ObjectId> &inserted,
                                const std::optional<StoredRoot> &previousRoot)
{
    platform::Error error;
    bool ok = false;
    context()->performAndWait([&] {
        // The run was already saved in the local context, so the undo is saved there again. The
        // index file is not written.
        undoRunRecords(inserted, previousRoot);
        ok = context()->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error withdrawing children records of %1 from local context %2")
                       .arg(description(), error.toString()));
    forgetRecords(inserted.values());
}

bool VQItem::clearFilesRecords()
{
    // Batches of a run that was not committed are in the index file: they go too.
    const QStringList batchFolders = records().takeStoredBatchFolders();
    records().clear();
    // The answer reflects only the withdrawal of stored batches. It is true when there were none.
    const bool withdrawn = batchFolders.isEmpty() || withdrawStoredBatches(batchFolders);
    std::unique_ptr<RootRollback> rollback;
    {
        std::lock_guard lock(m_mutex);
        // Swapping the rollback out under the lock means it is applied at most once.
        rollback.swap(m_rootRollback);
        if (!rollback)
            return withdrawn;
        // The root entry of a run that was not committed: the item's is what it was before.
        m_vaultResourceKey = rollback->vaultResourceKey;
        m_attributes = rollback->attributes;
    }
    announceTags();
    return withdrawn;
}

// The item's stored records. On the item context's queue.
store::FetchRequest VQItem::childrenRecordsRequest() const
{
    store::FetchRequest request(VQFileRecord::entityName());
    // Every file record whose parent is this item matches, with no other filter.
    request.predicate = store::Predicate::compare(kParent, store::Predicate::Operator::Equal,
                                                  QVariant::fromValue(m_managedObject->objectId()));
    return request;
}

// On the item context's queue: deletes the item's stored records (`keep` excepted) and answers
// their ids. They are read as ids only: a deletion needs no values.
QList<store::ObjectId> VQItem::deleteChildrenRecords(const QSet<store::ObjectId> &keep)
{
    platform::Error error;
    const std::optional<QList<store::ObjectId>> ids =
        context()->fetchObjectIds(childrenRecordsRequest(), &error);
    if (!ids) {
        VLOG_ERROR(
            QStringLiteral("Error reading children records of %1: %2").arg(description(), error.toString()));
        // If the read fails, nothing is deleted and the caller gets an empty list.
        return {};
    }
    QList<store::ObjectId> deleted;
    deleted.reserve(ids->size());
    for (const store::ObjectId &id : *ids) {
        if (!keep.contains(id))
            deleted.append(id);
    }
    // The deletions stay unsaved until the caller saves the context.
    context()->deleteObjectsWithIds(deleted);
    return deleted;
}

bool VQItem::clearPersistentFileRecords()
{
    // Held records and stored batches of an uncommitted run go first. Their result is not part of
    // the answer.
    clearFilesRecords();
    platform::Error error;
    bool ok = true;
    QList<store::ObjectId> deleted;
    context()->performAndWait([&] {
        if (!record(&error)) {
            ok = error.isNull(); // nothing stored yet, or the record cannot be read
            return;
        }
        deleted = deleteChildrenRecords({});
        // The root link is cleared together with the records. Only the local context is saved
        // here.
        m_managedObject->setValue(kRepresentedFileRecord, QVariant());
        ok = context()->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving children records of %1 to local context %2")
                       .arg(description(), error.toString()));
    else
        context()->performAndWait([&] { context()->forgetObjects(deleted); });
    std::lock_guard lock(m_mutex);
    // The resource key is cleared whatever the outcome.
    m_vaultResourceKey.clear();
    return ok;
}

bool VQItem::commitUnhiddenState(const QDateTime &lastUsedDate, const std::optional<QByteArray> &bookmark)
{
    // A run in progress is dropped before the item is marked visible.
    clearFilesRecords();
    const QByteArray visible = encrypted(QVariant(false));
    bool recordFound = false;
    bool ok = false;
    platform::Error error;
    // The records are deleted by id in the index context itself, in the same write as the state:
    // no context loads an object for each record of a large tree.
    std::optional<QList<store::ObjectId>> records;
    context()->performAndWait([&] {
        if (!record(&error))
            return;
        recordFound = true;
        const store::FetchRequest request = childrenRecordsRequest();
        // The ids are read in the parent context while the item context's queue waits on it.
        m_parentContext->performAndWait([&] { records = m_parentContext->fetchObjectIds(request, &error); });
        if (!records)
            return;
        m_managedObject->setValue(kRepresentedFileRecord, QVariant());
        m_managedObject->setValue(kHiddenState, visible);
        m_managedObject->setValue(kOriginFolder, QVariant());
        if (lastUsedDate.isValid())
            m_managedObject->setValue(kLastUsedDate, encrypted(lastUsedDate));
        // A nullopt bookmark leaves the stored one as is. An empty one clears it, and a non-empty
        // one is stored encrypted.
        if (bookmark)
            m_managedObject->setValue(kBookmark,
                                      bookmark->isEmpty() ? QVariant() : QVariant(encrypted(*bookmark)));
        ok = context()->save(&error);
    });
    if (!recordFound && error.isNull()) {
        ok = true; // nothing stored yet
    } else if (!ok) {
        VLOG_ERROR(QStringLiteral("Error saving hidden state of %1 to local context %2")
                       .arg(description(), error.toString()));
    } else {
        // The record deletions are made inside the index save, so they are written together with
        // the visible state.
        ok = vault::saveIndexContext(*m_parentContext, &error, [&](store::Context &index, platform::Error *) {
            index.deleteObjectsWithIds(*records);
            return true;
        });
        if (ok)
            forgetRecords(*records);
        else
            VLOG_ERROR(QStringLiteral("Error saving hidden state of %1 to main context %2")
                           .arg(description(), error.toString()));
    }
    std::lock_guard lock(m_mutex);
    // The resource key and origin folder are cleared even when a save failed.
    m_vaultResourceKey.clear();
    m_originFolder.reset();
    return ok;
}

void VQItem::reloadFilesRecordsFromContext()
{
    QHash<QString, store::ObjectId> records;
    platform::Error error;
    bool ok = true;
    context()->performAndWait([&] {
        if (!record(&error)) {
            ok = error.isNull(); // nothing stored yet, or the record cannot be read
            return;
        }
        // Rows are visited without loading objects. Only the sub-path and id of each row are kept.
        ok = context()->visitRows(
            childrenRecordsRequest(),
            [&](const store::ObjectId &id, const store::Row &row) {
                const QString subPath = VQFileRecord::hiddenSubPathOfRow(row);
                // Rows without a hidden sub-path are skipped.
                if (!subPath.isEmpty())
                    records.insert(subPath, id);
            },
            &error);
    });
    if (!ok)
        VLOG_ERROR(
            QStringLiteral("Error reading children records of %1: %2").arg(description(), error.toString()));
    // The pending records are replaced even when reading failed. They get whatever pairs were read
    // before the failure, or none if record() failed.
    this->records().replaceWithStored(records);
}

bool VQItem::commitFilesRecordsToLocalContext()
{
    const QList<store::ObjectId> stored = records().storedIds();
    const QSet<store::ObjectId> keep(stored.cbegin(), stored.cend());
    platform::Error error;
    bool ok = true;
    context()->performAndWait([&] {
        if (!record(&error)) {
            ok = error.isNull(); // nothing stored yet, or the record cannot be read
            return;
        }
        // Stored records not among the pending records' stored ids are deleted. For example,
        // stored {1, 2, 3} with kept {1, 3} deletes 2. Only the local context is saved.
        deleteChildrenRecords(keep);
        ok = context()->save(&error);
    });
    if (!ok)
        VLOG_ERROR(QStringLiteral("Error saving children records of %1 to local context %2")
                       .arg(description(), error.toString()));
    return ok;
}

VQRestoreSource VQItem::restoreSource(const QString &vaultDataPath, const crypto::SecureBytes &key) const
{
    VQRestoreSource source;
    source.description = description();
    source.vaultResourceKey = vaultResourceKey();
    source.vaultDataPath = vaultDataPath;
    source.key = key;
    source.valueCryptor = m_valueCryptor;
    source.size = size();
    // The records are read folder by folder as the restore reaches them.
    const store::ObjectId item = managedObjectID();
    // Without an object id, no lookup is made and records keeps its default value.
    if (!item.isNull())
        source.records = std::make_shared<vault::IndexRecordLookup>(context(), item, source.vaultResourceKey);
    return source;
}

// --- tags, attributes, bookmark, icon ---

void VQItem::setTagsFromAttributes()
{
    // Both values are recomputed under a single lock and without change notifications, unlike
    // announceTags.
    std::lock_guard lock(m_mutex);
    m_tagNames = VQFileMetaData::tagNamesFromAttributes(m_attributes);
    m_tagColorIndexes = colorIndexes(m_tagNames);
}

void VQItem::announceTags()
{
    // Each change is wrapped in a will/did pair run synchronously on the main queue, so observers
    // read the new value in the did call. m_mutex is never held while waiting on the main queue.
    platform::runOnMainQueueSync(this, [this] { willChangeValueForKey("tagNames"); });
    {
        std::lock_guard lock(m_mutex);
        m_tagNames = VQFileMetaData::tagNamesFromAttributes(m_attributes);
    }
    platform::runOnMainQueueSync(this, [this] { didChangeValueForKey("tagNames"); });
    platform::runOnMainQueueSync(this, [this] { willChangeValueForKey("tagColorIndexes"); });
    {
        std::lock_guard lock(m_mutex);
        m_tagColorIndexes = colorIndexes(m_tagNames);
    }
    platform::runOnMainQueueSync(this, [this] { didChangeValueForKey("tagColorIndexes"); });
}

void VQItem::updateTagNames()
{
    announceTags();
}

bool VQItem::updateAttributes(const vault::FileAttributes &attributes)
{
    // The value is encrypted before entering the context's queue.
    const QByteArray value = encrypted(attributes.toData());
    bool hasRoot = false;
    bool ok = false;
    platform::Error error;
    context()->performAndWait([&] {
        if (!record(&error))
            return;
        // Attributes are stored on the root entry only. With no root, nothing is written.
        store::ManagedObject *root = m_managedObject->object(kRepresentedFileRecord);
        if (!root)
            return;
        hasRoot = true;
        root->setValue(kBinaryAttributes, value);
        ok = context()->save(&error);
    });
    // A record that cannot be read is not taken for one not stored yet.
    bool stored = error.isNull() || hasRoot;
    if (!stored)
        VLOG_ERROR(QStringLiteral("Error saving attributes of %1: its record cannot be read: %2")
                       .arg(description(), error.toString()));
    if (hasRoot) {
        if (!ok)
            VLOG_ERROR(QStringLiteral("Error saving attributes of %1 to local context %2")
                           .arg(description(), error.toString()));
        stored = ok && saveIndex(QStringLiteral("Error saving attributes of %1 to main context %2"));
    }
    {
        std::lock_guard lock(m_mutex);
        // The in-memory attributes and tags change in every case, whether or not the store was
        // written.
        m_attributes = attributes;
    }
    announceTags();
    for (VQItemHiddenStateListener *listener : listenersSnapshot())
        listener->didUpdateAttributes(this);
    return stored;
}

QByteArray VQItem::makeOriginBookmark()
{
    const QString origin = originPath();
    platform::Error error;
    const std::optional<platform::Bookmark> bookmark = platform::Bookmark::forPath(origin, &error);
    // A failed bookmark still replaces m_bookmark, with empty data.
    const QByteArray data = bookmark ? bookmark->toData() : QByteArray();
    {
        std::lock_guard lock(m_mutex);
        m_bookmark = data;
    }
    if (!bookmark)
        VLOG_ERROR(QStringLiteral("Error calculating bookmark for path = %1 error = %2")
                       .arg(origin, error.toString()));
    return data;
}

bool VQItem::createOriginBookmark()
{
    const QByteArray data = makeOriginBookmark();
    // An empty bookmark answers false and writes nothing.
    if (data.isEmpty())
        return false;
    const QByteArray value = encrypted(data);
    return runSaveChain([&](store::ManagedObject *record) { record->setValue(kBookmark, value); },
                        QStringLiteral("Error saving bookmark of %1 to local context %2"),
                        QStringLiteral("Error saving bookmark of %1 to main context %2"));
}

bool VQItem::removeBookmark()
{
    {
        std::lock_guard lock(m_mutex);
        // An item with no bookmark in memory answers true without writing.
        if (m_bookmark.isEmpty())
            return true;
        // The in-memory bookmark is cleared before the save, even if the save then fails.
        m_bookmark.clear();
    }
    return runSaveChain([&](store::ManagedObject *record) { record->setValue(kBookmark, QVariant()); },
                        QStringLiteral("Error removing bookmark of %1 from local context %2"),
                        QStringLiteral("Error removing bookmark of %1 from main context %2"));
}

void VQItem::synchronizeOriginLocation()
{
    const QByteArray data = bookmark();
    // Only visible items that have a bookmark are synchronized.
    if (isHidden() || data.isEmpty())
        return;
    platform::Error error;
    const std::optional<QString> resolved = platform::Bookmark::resolve(data, nullptr, &error);
    if (!resolved) {
        VLOG_ERROR(QStringLiteral("Error Syncrhonizing origing location %1").arg(error.toString()));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // The check and the update happen under one lock. setOriginPath is called only when the
        // resolved path changed, and outside the lock.
        if (m_accessOriginURL == *resolved)
            return;
        m_accessOriginURL = *resolved;
    }
    setOriginPath(*resolved);
}

QString VQItem::accessOriginURL() const
{
    std::lock_guard lock(m_mutex);
    return m_accessOriginURL;
}

QImage VQItem::icon()
{
    // The icon is chosen from the origin path's extension and whether the item is a folder.
    return platform::typeIconImage(platform::paths::extension(originPath()), m_isFolder);
}

VQItem::StoredThumbnail VQItem::storedThumbnailSource() const
{
    // readStoredThumbnail uses only these three values: the index context, the item's id and the
    // cryptor.
    return StoredThumbnail{m_parentContext, managedObjectID(), m_valueCryptor};
}

std::optional<QByteArray> VQItem::readStoredThumbnail(const StoredThumbnail &source)
{
    // There are three kinds of answer. An empty array means there is no thumbnail: a part of the
    // source is missing, the item names no thumbnail object, or the image is empty. nullopt means
    // the read or the decryption failed. Otherwise the decrypted bytes are returned.
    if (source.id.isNull() || !source.index || !source.cryptor)
        return QByteArray();
    std::optional<QVariant> value;
    platform::Error error;
    source.index->performAndWait([&] {
        // The item's record names its thumbnail's, if it has one; neither is kept.
        value = source.index->readValue(source.id, kThumbnail, &error);
        // The item's kThumbnail value is followed only when it is an object id. That object's
        // kImage is then read as a second value.
        if (value && value->typeId() == qMetaTypeId<store::ObjectId>())
            value = source.index->readValue(value->value<store::ObjectId>(),
                                            VQVaultIndexModel::ThumbnailKey::kImage, &error);
        else if (value)
            value = QVariant();
    });
    if (!value) {
        VLOG_WARN(QStringLiteral("Item Error: the thumbnail of %1 cannot be read: %2")
                      .arg(source.id.toString(), error.toString()));
        return std::nullopt;
    }
    const QByteArray stored = value->toByteArray();
    if (stored.isEmpty())
        return QByteArray();
    std::optional<QByteArray> data = source.cryptor->decryptData(stored);
    if (!data)
        VLOG_WARN(
            QStringLiteral("Item Error: the thumbnail of %1 does not decrypt").arg(source.id.toString()));
    return data;
}

QString VQItem::previewDescription() const
{
    // The item's size is shown through TKFileSizer's display form inside the localized "Size: %1"
    // text.
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Size: %1"))
        .arg(TKFileSizer::displayItemSizeFromSize(size()));
}

QString VQItem::previewLocation() const
{
    const QString origin = originPath();
    // A visible item shows its own path abbreviated with a tilde. A hidden one shows its parent
    // folder. For example, with home /home/u, a hidden /home/u/Docs/a.txt shows "Was in ~/Docs".
    if (!isHidden())
        return platform::paths::abbreviatingWithTilde(origin);
    // Hidden, it is not there any more: the folder it was in is where the user will find it again.
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Was in %1"))
        .arg(platform::paths::abbreviatingWithTilde(platform::paths::parent(origin)));
}
