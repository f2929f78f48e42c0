#pragma once

// One file or folder that a vault holds, hidden or visible: what the windows show of it and what
// the hiding engine needs. Its lasting fields are kept, encrypted with the vault's value cryptor,
// in one item record of the vault index; the item works through a child context of its own over
// the vault's index context (the save chain: the item context is saved into the index context,
// then the index context into the index file, both while the caller waits). Every operation that
// stores something answers whether it reached the index file. A loaded item holds only the values
// it shows; its context and its record are made when it first reads or writes the record.
//
// Thread-safety: the hidden state, dates and origin may change on worker threads; their changes
// are announced on the main thread (the caller waits). Listener calls run on the caller's thread.

#include "platform/ObservableObject.h"
#include "store/FetchRequest.h"
#include "store/ObjectId.h"
#include "vault/VQItemHiddenStateListener.h"
#include "vault/VQPreviewItem.h"
#include "vault/index/FolderIdentity.h"
#include "vault/index/PendingFileRecords.h"
#include "vault/index/StoredItemValues.h"
#include "vault/index/VQFileRecordValues.h"
#include "vault/metadata/FileAttributes.h"
#include "vault/trees/VQResourceDecryptor.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace store {
class Context;
class ManagedObject;
} // namespace store
class VQCategory;
class VQFileMetaData;
class VQHideOperation;
class VQValueCryptor;
class VQVault;
namespace vault {
class VaultLoad;
} // namespace vault

class VQItem : public platform::ObservableObject, public VQPreviewItem
{
    Q_OBJECT
    Q_PROPERTY(QString originPath READ originPath NOTIFY originPathChanged)
    Q_PROPERTY(bool isHidden READ isHidden NOTIFY isHiddenChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QDateTime lastUsedDate READ lastUsedDate NOTIFY lastUsedDateChanged)
    Q_PROPERTY(bool quickHide READ quickHide NOTIFY quickHideChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(QStringList tagNames READ tagNames NOTIFY tagNamesChanged)
    Q_PROPERTY(QList<int> tagColorIndexes READ tagColorIndexes NOTIFY tagColorIndexesChanged)

public:
    using Ptr = std::shared_ptr<VQItem>;
    static constexpr quint64 kQuickHideLimit = 15000000;
    static constexpr quint64 kQuickHideLimitOnVolume = 1000000;

    // A new item, not yet in the index (its first save puts it there). The prefix is kept only when
    // it is shorter than the origin path.
    static Ptr itemWithOriginPath(const QString &originPath, quint64 size, bool isFolder,
                                  std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
                                  const QString &volumePrefix,
                                  std::shared_ptr<const VQValueCryptor> valueCryptor);
    // The item of a stored record, or null (one log line) when it cannot be read.
    static Ptr itemWithManagedObjectID(const store::ObjectId &objectId,
                                       std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
                                       const QString &volumePrefix,
                                       std::shared_ptr<const VQValueCryptor> valueCryptor);
    // The item of stored values read at a load (vault::readStoredItem). The item holds no object
    // context and no record until it first reads or writes its record.
    static Ptr itemWithStoredValues(vault::StoredItemValues values,
                                    std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
                                    const QString &volumePrefix,
                                    std::shared_ptr<const VQValueCryptor> valueCryptor);
    ~VQItem() override;

    // First save of a new item; with `saveParent` the index context is written to the index file
    // too. True once the record is in the index context (without `saveParent`) or in the index file
    // (with it); `isSetted` tells whether it reached the index context. A loaded or removed item
    // writes nothing and answers true.
    bool setupAndSaveToParentContext(bool saveParent);

    // The setters that store their value answer whether it reached the index file; an item without
    // a record yet keeps the value in memory and answers true.
    QString originPath() const;
    bool setOriginPath(const QString &originPath);
    // Whether the origin names a place an unhide can put the item back to: an absolute path with no
    // empty, "." or ".." component. A damaged or foreign record may hold anything.
    bool hasUsableOrigin() const;
    // The name the item comes back under: the last component of its origin, or, when that is no
    // plain name, the name its hidden tree was stored under, or a fixed name when neither is one.
    // Never empty, so that an item whose origin is unusable can still be unhidden to a chosen place.
    QString storedName() const;
    // The name the hidden tree's root was stored under (what an unhide decrypts); empty when the item
    // has no stored tree, or its key holds no plain name.
    QString hiddenTreeName() const;
    bool isHidden() const override { return m_hidden.load(); }
    bool setIsHidden(bool hidden) override;
    // What setIsHidden does but the write: for a state the index already holds (stored by the
    // commit of a hide's records or of an unhide's end), announced and told to the listeners.
    void noteStoredHiddenState(bool hidden);
    // Announces `isHidden` again without changing it (bound switches read it anew).
    void notifyCurrentHiddenState();
    QString title() const override;
    quint64 size() const override { return m_size.load(); }
    void setSize(quint64 size) { m_size = size; }
    bool isFolder() const { return m_isFolder; }
    QDateTime creationDate() const { return m_creationDate; }
    QDateTime lastUsedDate() const;
    bool setLastUsedDate(const QDateTime &date);
    // What setLastUsedDate does but the write, for a date the index already holds.
    void noteStoredLastUsedDate(const QDateTime &date);
    VQCategory *category() const;
    // Stores the group (not owned) and persists the relationship when the item has a record.
    bool setCategory(VQCategory *category);

    bool quickHide() const { return m_quickHide.load(); }
    void setQuickHide(bool quickHide);
    void updateQuickHide();
    bool locked() const { return m_locked.load(); }
    void setLocked(bool locked);
    bool isFresh() const { return m_fresh; }
    bool isSetted() const { return m_setted.load(); }
    bool removed() const { return m_removed.load(); }

    QString vaultResourceKey() const;
    std::optional<vault::FileAttributes> attributes() const;
    QStringList tagNames() const;
    QList<int> tagColorIndexes() const;
    QByteArray bookmark() const;
    // The folder the item was hidden from (see FolderIdentity.h); nothing for an item hidden
    // before it was recorded, or a visible one. Set by the hide once the item left that folder;
    // stored by the commit of the run's records.
    std::optional<vault::FolderIdentity> originFolder() const;
    void setOriginFolder(const std::optional<vault::FolderIdentity> &folder);
    // The whole tag string of a file-manager tag chosen when the item was added, which the hide
    // applies to the item; kept in memory only.
    QString externalTagBuffer() const;
    void setExternalTagBuffer(const QString &tag);

    // The vault holding the item; null once that vault object is gone.
    VQVault *parentVault() const;
    void setParentVault(VQVault *vault);
    const QString &volumePrefix() const { return m_volumePrefix; }
    const std::shared_ptr<const VQValueCryptor> &valueCryptor() const { return m_valueCryptor; }
    std::shared_ptr<VQHideOperation> hideOperation() const;
    // Announces `hideOperation` on the calling thread.
    void setHideOperation(std::shared_ptr<VQHideOperation> operation);
    // The item context, made when it is first needed (a loaded item has none until it changes).
    std::shared_ptr<store::Context> context() const;
    bool holdsContext() const;
    // The identity of the item's record; null before the first save.
    store::ObjectId managedObjectID() const;

    void registerHiddenStateListener(VQItemHiddenStateListener *listener);
    void unregisterHiddenStateListener(VQItemHiddenStateListener *listener);

    // Deletes the item's record and its file records from the item context (the vault saves the
    // index); false when the item context could not be saved.
    bool removeFromContext();

    // --- file records of the hidden tree ---
    // A run (a hide) collects the records of its tree as values, outside the object contexts, so
    // that no other save of the item writes the records of a run that fails. A large tree's records
    // reach the index in batches while the run goes (as children of the item, which stays visible);
    // the root entry, the size and the hidden state only through the commit. A run that is not
    // committed takes its batches back with clearFilesRecords (the recovery of a run cut short, by
    // its transfer folder).
    // The record of the tree's root entry, with the tree's size.
    void setRelatedFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData);
    // The record of another entry. Safe from several workers at once. True when it completed a batch
    // that went to the index file (the caller's thread wrote it); a batch that cannot be written
    // stays in hand for the commit.
    bool addChildFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData);
    // How many records of a run are held before they go to the index as a batch (tests make it small).
    void setRecordBatchLimit(qsizetype limit);
    // The sub-paths of the records in hand (not those that went in a batch).
    QStringList childrenFilesRecordSubpaths() const;
    // Stores the run's records and the root entry in the index file, the caller waiting. A run with
    // a root entry stores the item as hidden in the same write, so that the stored item never reads
    // visible while its only copy is in the vault, and with it `lastUsedDate` when one is given (the
    // in-memory values and their announcements are left to noteStoredHiddenState and
    // noteStoredLastUsedDate); `finalStateStored` then tells that the write held them. True only
    // once the index file holds them; on false nothing of the commit stays in the index contexts
    // (its batches stay until clearFilesRecords) and the caller must not take the tree as stored.
    bool commitFilesRecordsToContext(const QDateTime &lastUsedDate = {}, bool *finalStateStored = nullptr);
    // Forgets the pending records and takes the stored batches of a run that was not committed out
    // of the index file; the root entry of such a run is undone. False when the batches could not
    // be taken out (logged): they stay in the index until a recovery or the item's next hide.
    bool clearFilesRecords();
    // Deletes every stored record of the item in the item context; false when it cannot be saved.
    bool clearPersistentFileRecords();
    // The end of an unhide: every stored record goes and the item is stored as visible, in one
    // write of the index file, so that the stored item never reads hidden without its tree; with
    // them `lastUsedDate` when one is given, and the origin bookmark when one is given (an empty one
    // clears it; see makeOriginBookmark). The in-memory state and its announcement are left to
    // noteStoredHiddenState and noteStoredLastUsedDate. False (logged) when the index file was not
    // written.
    bool commitUnhiddenState(const QDateTime &lastUsedDate = {},
                             const std::optional<QByteArray> &bookmark = std::nullopt);
    // The stored records become the pending ones (an unhide reads them).
    void reloadFilesRecordsFromContext();
    // Deletes in the item context every stored record of the item that is not pending (records of
    // an uncommitted run are not written here); false when the item context cannot be saved.
    bool commitFilesRecordsToLocalContext();

    // The Finder tags read again from `attributes`, announced on the main thread.
    void updateTagNames();
    // Replaces the root entry's attributes (stored when the item has a root record), then the tags,
    // and tells the listeners. False when the stored attributes could not be written.
    bool updateAttributes(const vault::FileAttributes &attributes);

    // --- the origin bookmark ---
    // Records the origin (after an unhide) and stores the bookmark; false (logged) when it cannot
    // be made or stored.
    bool createOriginBookmark();
    // The bookmark of the origin as it is now, kept in memory, for a write that stores it; empty
    // (logged) when it cannot be made.
    QByteArray makeOriginBookmark();
    // Forgets and clears the stored bookmark (before a hide); nothing without one.
    bool removeBookmark();
    // For a visible item with a bookmark: follows it to where the origin is now.
    void synchronizeOriginLocation();
    QString accessOriginURL() const;

    // --- the icon ---
    // The icon of the item's type (a folder, or a file with the origin's extension), shared by all
    // items of that type. The item keeps no picture: its stored thumbnail is read from the index
    // when a window shows it (vault::ItemThumbnails).
    QImage icon() override;
    // Where the stored thumbnail of the item lies: the record in the vault's index context, and the
    // cryptor of its value. Held by value, so that a read on a worker needs nothing of the item.
    struct StoredThumbnail
    {
        std::shared_ptr<store::Context> index;
        store::ObjectId id; // null before the first save
        std::shared_ptr<const VQValueCryptor> cryptor;
    };
    StoredThumbnail storedThumbnailSource() const;
    // The stored thumbnail's data (PNG), decrypted; empty when the item has none. Reads through the
    // index context, the caller waiting: for workers, never the main thread. Null (logged) when the
    // record cannot be read or its value does not decrypt.
    static std::optional<QByteArray> readStoredThumbnail(const StoredThumbnail &source);

    // --- the preview panel ---
    // "Size: <size text>".
    QString previewDescription() const;
    // The origin path; "Was in <the origin's folder>" for a hidden item (both as the user reads paths).
    QString previewLocation() const;
    // An item has no content.
    QString content() const { return {}; }

    // What the tree decryptor needs to restore the item, read from the item's stored records.
    VQRestoreSource restoreSource(const QString &vaultDataPath, const crypto::SecureBytes &key) const;

    // Two items are equal when both are in the index under the same record; otherwise an item is
    // equal only to itself.
    bool isEqual(const VQItem &other) const;

    // "<Class VQItem : 0x... title of group-title>", the form log lines show.
    QString description() const;

Q_SIGNALS:
    void originPathChanged();
    void isHiddenChanged();
    void titleChanged();
    void lastUsedDateChanged();
    void quickHideChanged();
    void lockedChanged();
    void tagNamesChanged();
    void tagColorIndexesChanged();
    // The first save stored a thumbnail (emitted on the saving thread).
    void thumbnailStored();

private:
    friend class VQCategory;       // sets the group of items it loads without a write
    friend class vault::VaultLoad; // has an older origin form stored again once every row is read
    VQItem(std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
           std::shared_ptr<const VQValueCryptor> valueCryptor);

    // What the root entry of a run replaced in memory, put back when the run is not committed.
    struct RootRollback
    {
        QString vaultResourceKey;
        std::optional<vault::FileAttributes> attributes;
    };
    // The item record's values that the root entry of a commit replaces.
    struct StoredRoot
    {
        QVariant represented;
        QVariant size;
        QVariant hiddenState;
        QVariant originFolder;
        QVariant lastUsedDate;
    };

    // A loaded item whose record holds the origin in an older absolute form stores it relative.
    void storeOriginRelative();
    // On the item context's queue: the item's record in the item context, looked up when first
    // needed; null before the first save, after the removal, or (error set) when it is gone.
    store::ManagedObject *record(platform::Error *error = nullptr);

    // The first save: the thumbnail worth storing (encrypted; the item keeps no picture of it), and
    // the new record written.
    QByteArray storedThumbnail() const;
    bool insertFirstRecord(const QByteArray &iconValue, platform::Error *error);
    // Gives the record a thumbnail record holding `iconValue` (in the item's context, unsaved).
    bool storeThumbnailRecord(const QByteArray &iconValue, platform::Error *error);

    QString storedOriginPath(const QString &path) const;
    bool hasRecord() const { return m_setted.load() && !m_removed.load(); }
    // The save chain: `change` runs on the item context with the record, which is then saved into
    // the index context, which is written to the index file. True when there is no record yet.
    bool runSaveChain(const std::function<void(store::ManagedObject *)> &change, const QString &localLine,
                      const QString &mainLine);
    // Writes the index context to the index file; a failure is logged with `mainLine`.
    bool saveIndex(const QString &mainLine);

    // The commit, on the item context's queue: the run's records inserted and the root entry set.
    bool insertRunRecords(const vault::PendingFileRecords::Run &run, const QDateTime &lastUsedDate,
                          QHash<QString, store::ObjectId> *inserted, std::optional<StoredRoot> *previousRoot,
                          platform::Error *error);
    void undoRunRecords(const QHash<QString, store::ObjectId> &inserted,
                        const std::optional<StoredRoot> &previousRoot);
    // Writes a batch of a run's records to the index file; false (held again) when it cannot.
    bool storeRecordBatch(const QList<vault::PendingFileRecords::Record> &batch);
    // Deletes stored records of the item, saving the item context and, with `writeIndex`, the index
    // file; the contexts let go of them either way.
    bool deleteStoredRecords(const QList<store::ObjectId> &ids, bool writeIndex);
    // Deletes the item's records below the stored batches' folders, in the index file.
    bool withdrawStoredBatches(const QStringList &folders);
    // On the item context's queue: the request of the item's stored records.
    store::FetchRequest childrenRecordsRequest() const;
    // On the item context's queue: deletes the item's stored records but `keep`; their ids.
    QList<store::ObjectId> deleteChildrenRecords(const QSet<store::ObjectId> &keep);
    // The item and index contexts let go of records no one holds (written or read once).
    void forgetRecords(const QList<store::ObjectId> &ids);
    // Takes the records of a commit whose index save failed back out of the index context.
    void withdrawRunRecords(const QHash<QString, store::ObjectId> &inserted,
                            const std::optional<StoredRoot> &previousRoot);
    void recordRootChange(const QString &subPath, const std::optional<vault::FileAttributes> &attributes);

    QByteArray encrypted(const QVariant &value) const;
    void setTagsFromAttributes();
    void announceTags();
    QList<VQItemHiddenStateListener *> listenersSnapshot() const;
    vault::PendingFileRecords &records() const;

    std::shared_ptr<store::Context> m_parentContext;
    mutable std::mutex m_lazyMutex;                    // what is made on first use
    mutable std::shared_ptr<store::Context> m_context; // made by context()
    std::shared_ptr<const VQValueCryptor> m_valueCryptor;
    QPointer<QObject> m_parentVault; // a VQVault
    QString m_volumePrefix;
    bool m_isFolder = false;
    bool m_fresh = false;
    QDateTime m_creationDate;

    std::atomic<bool> m_hidden = false;
    std::atomic<quint64> m_size = 0;
    std::atomic<bool> m_quickHide = false;
    std::atomic<bool> m_locked = false;
    std::atomic<bool> m_setted = false;
    std::atomic<bool> m_removed = false;

    mutable std::mutex m_mutex; // the fields below
    QString m_originPath;
    QString m_title;
    QDateTime m_lastUsedDate;
    QPointer<VQCategory> m_category;
    QString m_vaultResourceKey;
    std::optional<vault::FileAttributes> m_attributes;
    QStringList m_tagNames;
    QList<int> m_tagColorIndexes;
    QByteArray m_bookmark;
    std::optional<vault::FolderIdentity> m_originFolder;
    QString m_externalTagBuffer;
    QString m_accessOriginURL;
    std::shared_ptr<VQHideOperation> m_hideOperation;
    store::ObjectId m_objectId;
    QList<VQItemHiddenStateListener *> m_listeners;

    std::unique_ptr<RootRollback> m_rootRollback; // under m_mutex; only while a run is not committed

    // Touched only on the item context's queue; looked up when first needed (record()).
    store::ManagedObject *m_managedObject = nullptr;
    // Pending file records (workers add them concurrently); made by the first run (records()), so
    // that the many items that never run hold none.
    mutable std::unique_ptr<vault::PendingFileRecords> m_records; // under m_lazyMutex
};
