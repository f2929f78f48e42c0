#pragma once

// One file or folder that a vault holds, hidden or visible: what the windows show of it and what
// the hiding engine needs. Its lasting fields are kept, encrypted with the vault's value cryptor,
// in one item record of the vault index; the item works through a child context of its own over
// the vault's index context (the save chain: the item context is saved while the caller waits,
// then the index context on its own queue without waiting).
//
// Thread-safety: the hidden state, dates and origin may change on worker threads; their changes
// are announced on the main thread (the caller waits). Listener calls run on the caller's thread.

#include "platform/ObservableObject.h"
#include "store/ObjectId.h"
#include "vault/metadata/FileAttributes.h"
#include "vault/index/VQFileRecordValues.h"
#include "vault/VQItemHiddenStateListener.h"
#include "vault/VQPreviewItem.h"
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
    ~VQItem() override;

    // First save of a new item; with `saveParent` the index context is saved too (queued). True
    // unless the item context could not be saved; a loaded or removed item writes nothing.
    bool setupAndSaveToParentContext(bool saveParent);

    QString originPath() const;
    void setOriginPath(const QString &originPath);
    bool isHidden() const override { return m_hidden.load(); }
    void setIsHidden(bool hidden) override;
    // Announces `isHidden` again without changing it (bound switches read it anew).
    void notifyCurrentHiddenState();
    QString title() const override;
    quint64 size() const override { return m_size.load(); }
    void setSize(quint64 size) { m_size = size; }
    bool isFolder() const { return m_isFolder; }
    QDateTime creationDate() const { return m_creationDate; }
    QDateTime lastUsedDate() const;
    void setLastUsedDate(const QDateTime &date);
    VQCategory *category() const;
    // Stores the group (not owned) and persists the relationship when the item has a record.
    void setCategory(VQCategory *category);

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

    VQVault *parentVault() const { return m_parentVault; }
    void setParentVault(VQVault *vault) { m_parentVault = vault; }
    const QString &volumePrefix() const { return m_volumePrefix; }
    const std::shared_ptr<const VQValueCryptor> &valueCryptor() const { return m_valueCryptor; }
    std::shared_ptr<VQHideOperation> hideOperation() const;
    void setHideOperation(std::shared_ptr<VQHideOperation> operation);
    const std::shared_ptr<store::Context> &context() const { return m_context; }
    // The identity of the item's record; null before the first save.
    store::ObjectId managedObjectID() const;

    void registerHiddenStateListener(VQItemHiddenStateListener *listener);
    void unregisterHiddenStateListener(VQItemHiddenStateListener *listener);

    // Deletes the item's record and its file records from the item context (the vault saves).
    void removeFromContext();

    // --- file records of the hidden tree ---
    // The record of the tree's root entry, with the tree's size; written by the commit.
    void setRelatedFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData);
    // The record of another entry: inserted, not saved. Safe from several workers at once.
    void addChildFileRecordWithSubpath(const QString &subPath, const VQFileMetaData &metaData);
    // The pending records by hidden sub-path.
    QStringList childrenFilesRecordSubpaths() const;
    // Saves the pending records (the item context, waiting; the index context queued). False when
    // the item context could not be saved: the records are not in the index and the caller must
    // not take the tree as stored (the next clearFilesRecords drops them).
    bool commitFilesRecordsToContext();
    // Forgets the pending records. Those never saved (a run that failed or was cancelled) are
    // dropped from the item context, and the root entry the run set is undone.
    void clearFilesRecords();
    void clearPersistentFileRecords();
    void reloadFilesRecordsFromContext();
    void commitFilesRecordsToLocalContext();

    // The Finder tags read again from `attributes`, announced on the main thread.
    void updateTagNames();
    // Replaces the root entry's attributes (stored when the item has a root record), then the tags,
    // and tells the listeners.
    void updateAttributes(const vault::FileAttributes &attributes);

    // --- the origin bookmark ---
    // Records the origin (after an unhide) and stores the bookmark; logged when it cannot be made.
    void createOriginBookmark();
    // Forgets and clears the stored bookmark (before a hide); nothing without one.
    void removeBookmark();
    // For a visible item with a bookmark: follows it to where the origin is now.
    void synchronizeOriginLocation();
    QString accessOriginURL() const;

    // --- the icon ---
    // The stored thumbnail, else the icon of the item's type (kept once made).
    QImage icon() override;
    void setIcon(const QImage &icon);

    // --- the preview panel ---
    // "Size: <size text>".
    QString previewDescription() const;
    // The origin path; "Was in <origin path>" for a hidden item.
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

private:
    friend class VQCategory; // sets the group of items it loads without a write
    VQItem(std::shared_ptr<store::Context> parentContext, VQVault *parentVault,
           std::shared_ptr<const VQValueCryptor> valueCryptor);

    bool loadFromRecord(const store::ObjectId &objectId, const QString &volumePrefix);
    QString storedOriginPath(const QString &path) const;
    // The save chain: `change` runs on the item context with the record, which is then saved;
    // the index context's save is queued. Nothing happens without a record.
    void runSaveChain(const std::function<void(store::ManagedObject *)> &change, const QString &localLine,
                      const QString &mainLine);
    void queueParentSave(const QString &mainLine);
    QByteArray encrypted(const QVariant &value) const;
    void setTagsFromAttributes();
    void announceTags();
    QList<VQItemHiddenStateListener *> listenersSnapshot() const;

    std::shared_ptr<store::Context> m_parentContext;
    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<const VQValueCryptor> m_valueCryptor;
    VQVault *m_parentVault = nullptr;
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
    QString m_accessOriginURL;
    QImage m_icon;
    std::shared_ptr<VQHideOperation> m_hideOperation;
    store::ObjectId m_objectId;
    QList<VQItemHiddenStateListener *> m_listeners;

    // What the root record of an uncommitted run replaced, put back when the run's records go.
    struct RootRollback
    {
        QString vaultResourceKey;
        std::optional<vault::FileAttributes> attributes;
        QVariant represented; // the item record's stored values
        QVariant size;
        bool recorded = false;
    };
    std::optional<RootRollback> m_rootRollback; // under m_mutex

    // Touched only on the item context's queue.
    store::ManagedObject *m_managedObject = nullptr;
    // Pending file records; guarded by m_recordsMutex (workers add them concurrently).
    mutable std::mutex m_recordsMutex;
    QHash<QString, store::ManagedObject *> m_childrenFilesRecords;
};
