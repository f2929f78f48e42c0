#pragma once

// One vault folder in memory: "Radezuza" (the encrypted trees), "tabula" (the index of items, groups
// and file records, values encrypted one by one), "one" (the vault key wrapped with the password),
// ".vvault_temp" (transfer folders). A vault is made for a folder or created with one, opened with
// the password (which yields the key and the index context), loaded into its items and groups,
// re-keyed for a new password and unloaded. One vault, the primary vault, is also held by the class.
//
// The vault folder and its own folders are private to the user (0700), "one" and "tabula" too (0600):
// creation makes them so and opening tightens an older vault. Saves answer whether the change
// reached the index file.
//
// Thread-safety: creation, opening, loading, re-keying and unloading run on the caller's thread.
// The item and group lists and the visible-item counter may change from worker threads; their
// changes are announced on the main thread (the caller waits) and readers get copies.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"
#include "platform/ObservableObject.h"
#include "platform/fs/HeldEntry.h"
#include "store/EncryptedStore.h"
#include "vault/VQCategory.h"
#include "vault/VQItem.h"
#include "vault/VQItemHiddenStateListener.h"
#include "vault/VQVaultDelegate.h"
#include "vault/VQVaultDoctorInterface.h"
#include "vault/VQVaultReflectorDelegate.h"
#include "vault/VQVisibleItemCounter.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace store {
class Context;
}
namespace platform {
class ContainedFolder;
}
namespace vault {
class VaultFolder;
class IdleLetGo;
class VaultLoad;
} // namespace vault
class VQFileMetaData;
class VQFileRecord;
class VQValueCryptor;

class VQVault : public platform::ObservableObject,
                public VQItemHiddenStateListener,
                public std::enable_shared_from_this<VQVault>
{
    Q_OBJECT
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount NOTIFY unhiddenItemsCountChanged)

public:
    using Ptr = std::shared_ptr<VQVault>;

    static const QString kDataFolderName;   // "Radezuza"
    static const QString kIndexFileName;    // "tabula"
    static const QString kKeyFileName;      // "one"
    static const QString kTempFolderName;   // ".vvault_temp"
    static const QString kVaultExtension;   // "vvault"
    static const QString kKeyRecordSubPath; // "tabula"
    // The record of a secret that a password change left for the next opening to finish with (the
    // notes' passphrase before the change), its value encrypted with the vault key.
    static const QString kPendingSecretSubPath; // "tabula-pending"

    // Path-conflict answers of validateFilePath / validateUnhiddenItem.
    enum Conflict : int {
        NoConflict = 0,
        SameOriginPath = 1,
        InsideItemOrigin = 2,
        ContainsItemOrigin = 3,
        OriginContainsVault = 4,
    };

    // Creation under a free name (overwrite false) or over what is there (overwrite true). Null on
    // failure with a log line; a vault folder that cannot be made is also shown in a modal alert,
    // unless the caller takes the failure in `error` to tell the user itself.
    // A creation is whole or not at all: the vault folder is built under a name no start takes for a
    // vault (vault::VaultFolder::unfinishedNameFor) in its parent folder held open, its key file and
    // index written and opened through the held folder, flushed, then renamed into place without
    // replacing anything (a name taken meanwhile goes on to the next free one, or fails an overwrite)
    // and the parent flushed. A creation that fails takes back the folders it made (never one that
    // was there before); what a killed one leaves is removed by the next start (removeIfUnfinished).
    // The folders missing above the parent are made first, by path.
    static Ptr createVaultAtURL(const QString &path, const QString &password, VQVaultDelegate *delegate,
                                bool overwrite = false, platform::Error *error = nullptr);
    static Ptr createDefaultVaultAtURL(const QString &path, const QString &password,
                                       VQVaultDelegate *delegate, platform::Error *error = nullptr);

    // The steps of a creation in a held folder, told to its `step` hook as they are reached.
    static constexpr const char *kCreationStepFolderMade = "creation-folder-made"; // empty, unfinished name
    static constexpr const char *kCreationStepOpened = "creation-opened";          // key and index written
    static constexpr const char *kCreationStepFlushed = "creation-flushed";        // all of it on disk
    static constexpr const char *kCreationStepPlaced = "creation-placed";          // renamed into place
    // Creation as the entry `name` of the folder `parent` holds open (a place the caller opened once,
    // with no link on the way, and judged): the name is picked, the vault built, what is replaced
    // removed and the vault renamed into place through that descriptor, never through the parent's
    // path; nothing of the vault is written anywhere else. The vault's path is where the parent lies
    // now. When that path no longer leads to the folder placed (a folder on the way moved or swapped
    // for a link), the creation fails with an error that says so and the folder made is removed
    // through the descriptor.
    static Ptr createVaultInFolder(const std::shared_ptr<const platform::ContainedFolder> &parent,
                                   const QString &name, const QString &password, VQVaultDelegate *delegate,
                                   bool overwrite = false, platform::Error *error = nullptr,
                                   const std::function<void(const char *step)> &step = {});
    static Ptr createDefaultVaultInFolder(const std::shared_ptr<const platform::ContainedFolder> &parent,
                                          const QString &name, const QString &password,
                                          VQVaultDelegate *delegate, platform::Error *error = nullptr,
                                          const std::function<void(const char *step)> &step = {});
    static Ptr initDefaultVaultWithURL(const QString &path);
    static Ptr defaultVault();
    static Ptr vaultAtURL(const QString &path);
    static void unloadDefaultVault();

    // The vault of an existing folder, not opened; null when nothing is there (no log) or when the
    // folder is not writable (logged).
    static Ptr initWithURL(const QString &path);
    ~VQVault() override;

    const QString &vaultPath() const { return m_vaultPath; }
    // The mount point of the vault's volume when it is another volume than the start-up volume.
    const QString &volumePath() const { return m_volumePath; }
    const QString &vaultDataURL() const { return m_vaultDataURL; }
    const QString &vaultIndexURL() const { return m_vaultIndexURL; }
    const QString &tempStorageURL() const { return m_tempStorageURL; }

    // Opens the index and unwraps the key. An existing vault's index is read without writing
    // anything (a refused index fails the opening) and nothing is written to the folder until the
    // key unwraps; after a failed opening nothing of the index stays open. An index that knows no item while
    // the data folder holds hidden trees (a lost index made anew) marks the vault as needing treatment. A
    // loaded vault only checks the password and changes nothing, whatever the answer.
    bool openWithPassword(const QString &password);
    bool loadWithDelegate(VQVaultDelegate *delegate);
    bool openWithPassword(const QString &password, VQVaultDelegate *delegate);
    // Re-wraps the key for `password`; nothing is written without a key or when the wrap fails.
    // With `pendingSecret`, the secret is committed (encrypted with the vault key) in the same
    // transaction as the new key record, so that whoever opens the vault with the new password can
    // finish what the change did elsewhere; without it a secret left before stays as it is. The key
    // file "one" follows once the record is committed.
    bool setNewPassword(const QString &password, const QString &pendingSecret = {});
    // The secret a password change left (see setNewPassword); none when there is none or the vault is
    // not open (an unreadable one is logged).
    std::optional<QString> pendingSecret() const;
    // Removes the pending secret and commits; true when none is left.
    bool clearPendingSecret();
    // needTreatment = what the doctor finds, or damage found when opening or loading (kept until
    // markTreated).
    void healthCheck();
    // The same with the doctor's answer (its vaultIsCorrupted) taken elsewhere: a look on a worker.
    void takeHealthCheck(bool corrupted);
    // While the doctor's look at the whole vault runs on a worker the vault counts as loading: nothing
    // may hide, unhide or add items to it, so that the look sees no run under way.
    void setHealthCheckUnderWay(bool underWay) { m_checking = underWay; }
    // The doctor repaired the damage found when opening or loading.
    void markTreated();
    // Writes what is pending in the index and closes it; false when that could not be written.
    bool unload();
    bool isBusy() const;
    bool isDefault() const;
    // Closes the index file while the vault is idle (no statement since the last call, no item
    // busy), so that nothing holds the vault's volume; the next use opens it again. True when it is
    // closed now.
    bool closeIndexWhenIdle();
    // A drive vault lets its folder go with its index as soon as no work runs on it (no item at
    // work, no load, no use of the index under way): every use of the index and every item's work
    // that ends asks for it on the main thread (closeIndexWhenIdle stays for the periodic look).
    // Meanwhile the folder is kept by no one but the work that reached it (openVaultFolder, each time
    // by its path and only while it is the folder judged at the opening) and the index's connection.
    void setLetGoWhenIdle(bool letGo);
    bool letsGoWhenIdle() const;
    // Closes the index and lets the folder go unless work runs on the vault; true when let go now.
    bool letGoIfIdle();
    // Any thread: a piece of work on the vault ended (an item's work, see VQItem::setLocked).
    void workEnded();
    // The wraps of the key an existing vault holds, read without writing anything: the index
    // opened read-only (nothing when it is refused: not a regular file, a schema of anything but
    // the store, a store that cannot be read) and "one".
    struct StoredKeyWraps
    {
        std::optional<QByteArray> record;
        std::optional<QByteArray> file;
        bool indexNeedsRecovery = false; // a hot journal: only "one" can be read
        bool recordUnread = false;       // the index was opened but the key record could not be fetched
        qint64 storedObjects = 0;        // 0: no item or group in the index (1 or 2: some); -1: unreadable
    };
    // What a start finds in a folder recorded or found as a vault.
    enum class FolderState {
        Vault,      // a key ("one", the key record, or an index to recover first): the password opens it
        Unfinished, // no key and nothing of the user's: a creation cut short, to be removed
        KeyLost,    // no key, but more than a new vault holds: kept as it is, never opened
    };
    // Read without writing anything and without following a link inside the folder.
    static FolderState folderStateAt(const QString &path);
    // Removes the entry `name` of `parent` when it is a folder that holds nothing of the user's (no
    // hidden item, no index record but the key's, nothing but the vault's own empty parts): an
    // unfinished creation, or a vault folder left without a key. True when it was removed.
    static bool removeIfUnfinished(const platform::ContainedFolder &parent, const QString &name);
    // Removes the unfinished creations (vault::VaultFolder::isUnfinishedName) of `parent` that hold
    // nothing of the user's; those that do are logged and kept. The number removed.
    static int removeUnfinishedCreations(const platform::ContainedFolder &parent);

    // Reads what the folder holds of its key without writing anything (any thread): false when
    // its index is refused (not a regular file, a schema of anything but the store, unreadable),
    // so that the folder is not offered for opening. The answer of hasKeyRecord() is kept.
    bool probe();
    // Whether the folder's index holds a key record (what probe() found, else read now): a folder
    // without one is no vault anyone can be asked the password of.
    bool hasKeyRecord() const;

    bool isLoaded() const { return m_loaded.load(); }
    // A load in steps (vault::VaultLoad) is under way: its items are coming, the runs a crash cut short
    // are not settled yet, and nothing may hide, unhide or add items to it.
    bool isLoading() const { return m_loading.load() || m_checking.load(); }
    bool isFresh() const { return m_fresh; }
    bool needTreatment() const { return m_needTreatment.load(); }
    // Whether opening or loading found damage (kept until markTreated).
    bool damageFoundOnLoad() const { return m_damageFound.load(); }
    bool hasKey() const;
    crypto::SecureBytes key() const;
    std::shared_ptr<store::Context> context() const;
    std::shared_ptr<const VQValueCryptor> valueCryptor() const;
    VQVaultDelegate *delegate() const { return m_delegate; }
    void setDelegate(VQVaultDelegate *delegate) { m_delegate = delegate; }
    VQVaultReflectorDelegate *reflector() const { return m_reflector; }
    void setReflector(VQVaultReflectorDelegate *reflector) { m_reflector = reflector; }
    VQVaultDoctorInterface *doctor() const { return m_doctor.get(); }
    // The doctor, for a look on a worker that must keep it alive after the next load replaces it.
    std::shared_ptr<VQVaultDoctorInterface> sharedDoctor() const { return m_doctor; }

    // The vault folder judged at the opening (a start, an unlock, a creation, a move, a drive's
    // mount), held open while the vault is loaded: everything the vault writes or removes is
    // reached through it, whatever becomes of the path above it. A drive vault lets it go with its
    // index while idle (closeIndexWhenIdle, letGoIfIdle); it is then opened again by its path and taken
    // only when it is the very folder judged (same device and inode), else null with an error that says
    // so. One that lets go when idle (setLetGoWhenIdle) is not kept again: the caller alone holds it.
    // Before an opening: the folder at the vault's path. Null when it cannot be opened (*error says
    // why).
    std::shared_ptr<const platform::ContainedFolder> openVaultFolder(platform::Error *error = nullptr) const;
    // Whether the vault's path still leads to the folder judged at the opening. False, with an
    // error that tells the user, when a folder on the way was moved or swapped since: what would
    // then be written (a hide, a new password) is refused, and nothing goes anywhere else. True
    // before an opening.
    bool folderInPlace(platform::Error *error = nullptr) const;
    // The error of a vault folder that no longer lies at its path (a folder on the way swapped),
    // and whether `error` is one.
    static platform::Error folderReplacedError(const QString &path);
    static bool isFolderReplacedError(const platform::Error &error);
    // Tells the user, once for as long as the vault is loaded, that its folder no longer lies at
    // its path (an alert on the main thread; logged).
    void tellFolderReplacedOnce() const;
    // `path` as the user knows it: a path through a held vault folder named by the vault's path.
    QString displayPath(const QString &path) const;
    // One of the vault's own folders ("Radezuza", ".vvault_temp", ".VSETemp"), held open for one
    // operation and reached from the vault folder: a link, another kind of entry or another mount
    // in its place is an error (platform::ContainedFolder::isForeignEntryError), never followed, so
    // that nothing is ever erased or moved through it. With `create` a missing folder is made (0700).
    std::shared_ptr<const platform::ContainedFolder> openOwnFolder(const QString &name, bool create = false,
                                                                   platform::Error *error = nullptr) const;

    // Removes the entry `name` of the data folder (one component: the top folder of a run's tree) at
    // once, through descriptors, without overwriting; never the data folder itself, and nothing
    // through a data folder that is not the vault's own. True when it is gone or was never there.
    bool removeDataFolderEntry(const QString &name, platform::Error *error = nullptr) const;

    // A new folder inside ".vvault_temp" joined with `fileName` (the file is not made); empty on failure.
    // With `through` (the vault folder held for a run) the path reaches it through that folder's
    // descriptor (ContainedFolder::descriptorPathBelow).
    QString generateTempURLForFileName(const QString &fileName,
                                       const platform::ContainedFolder *through = nullptr);
    // Erases the folder holding `path` when it is a transfer folder of this vault.
    void cleanTempPathForFile(const QString &path);

    // The stored values of the record with `subPath` (on the index context, waiting); the key
    // record is found under "tabula". Nothing when there is no such record or no index.
    std::optional<VQFileRecordValues> fileRecordWithHiddenSubpath(const QString &subPath) const;
    // Deletes the records stored below the data folder's top folder `runFolder` (the transfer
    // folder of a run that was not committed: records of its batches) and saves the index. True
    // when there were none or the index file no longer holds them.
    bool removeFileRecordsOfRun(const QString &runFolder);
    // Inserts a record and saves the index. The key record ("tabula") keeps only the metadata's
    // resource fork, the wrapped key, as it is; any other record has every value encrypted.
    bool addFileRecordWithHiddenSubpath(const QString &subPath, const VQFileMetaData &metaData,
                                        platform::Error *error = nullptr);
    // Writes the wrapped key into the key record, which is made when there is none. With
    // `pendingMessage` (a pending secret encrypted with the vault key) its record is written in the same
    // save; then the key record must exist.
    bool saveCryptedKey(const QByteArray &cryptedKey, const QByteArray &pendingMessage = {});

    // --- contents ---
    QList<VQItem::Ptr> items() const;
    QList<VQCategory::Ptr> categories() const;
    VQItem::Ptr addItemWithOriginURL(const QString &originPath, VQCategory *category, quint64 size,
                                     bool isFolder);
    VQItem::Ptr addBrokenHiddenItemWithTitle(const QString &title, bool isFolder);
    // The removals and moves answer whether the change is stored (the silent ones: in the index
    // context, the caller saves); false for an item or group of another vault, which is ignored.
    bool removeItem(const VQItem::Ptr &item);
    bool removeItemSilent(const VQItem::Ptr &item);
    bool removeItemsInArray(const QList<VQItem::Ptr> &items);
    bool removeItemsInArraySilent(const QList<VQItem::Ptr> &items);
    bool moveItem(const VQItem::Ptr &item, VQCategory *category);
    VQItem::Ptr itemWithObjectID(const QString &uri) const;
    QString hiddenResourceURLForItem(const VQItem &item) const;
    bool hasUnhiddenItems() const;
    // The new group, stored; null when it cannot be stored.
    VQCategory::Ptr addCategoryWithTitle(const QString &title);
    bool removeCategory(const VQCategory::Ptr &category);
    // Writes the index context to the index file, the caller waiting. False (logged) when it fails
    // or when the vault is not open or was unloaded.
    bool save(platform::Error *error = nullptr);
    int validateFilePath(const QString &path) const;
    int validateUnhiddenItem(const VQItem &item) const;

    quint64 unhiddenItemsCount() const;
    void setUnhiddenItemsCount(quint64 count);

    void didHideItem(VQItem *item) override;
    void didUnhideItem(VQItem *item) override;

    // "<Class VQVault : 0x... [index path]> ".
    QString description() const;

Q_SIGNALS:
    void unhiddenItemsCountChanged();

private:
    friend class vault::VaultLoad;

    // What loading finds in the index.
    // Once so many items left at once, the memory they held goes back to the system.
    static constexpr qsizetype kGiveBackAfterItems = 256;
    // What a load reads of the index: the groups' ids and the items' stored values, by group.
    struct StoredContents
    {
        QList<store::ObjectId> groupIds;
        std::vector<vault::StoredItemValues> items;
        QList<qsizetype> ungroupedItems;                       // positions in `items`
        QHash<store::ObjectId, QList<qsizetype>> groupedItems; // by group
        int unreadableItems = 0;
        bool itemsFailed = false;
        bool groupsFailed = false;
    };

    VQVault() = default;
    // Creation: in the held parent folder, the folder's free name (or the old entry removed), the new
    // folder made and opened.
    static Ptr createInFolder(const std::shared_ptr<const platform::ContainedFolder> &parent,
                              const QString &parentPath, const QString &wanted, bool linksOnTheWay,
                              const QStringList &madeParents, const QString &password,
                              VQVaultDelegate *delegate, bool overwrite, platform::Error *error,
                              const std::function<void(const char *step)> &step);
    // The name to build the vault for: `wanted`, or over an overwrite the first free "-<counter>"
    // name (`counter` is the next to use); nothing when it may not be made.
    static std::optional<QString> newVaultName(const platform::ContainedFolder &parent,
                                               const QString &parentPath, const QString &wanted,
                                               bool overwrite, unsigned long *counter,
                                               platform::Error *error);
    static QString nextVaultName(const QString &candidate, unsigned long counter);
    static platform::Error holdsVaultError(const QString &name);

    // Removes what an overwrite replaces (never a vault).
    static bool removeReplaced(const platform::ContainedFolder &parent, const QString &name,
                               platform::Error *error);
    // Renames the built folder into place (the next free name when the name was taken meanwhile,
    // unless it overwrites).
    static bool placeVault(vault::VaultFolder &folder, bool overwrite, unsigned long counter,
                           platform::Error *error);
    // Builds the vault in the folder made (inner folders, index with the key record, key file), all
    // through the held folder, and flushes it.
    static bool buildVault(vault::VaultFolder &folder, const QString &password, platform::Error *error);
    // The vault placed at the folder's path, opened through the held folder.
    static Ptr openPlacedVault(const vault::VaultFolder &folder, const QString &password,
                               platform::Error *error);
    // A vault object for `path` (no check of what is there).
    static Ptr makeForPath(const QString &path);
    // The vault folder on disk: through the held folder (openVaultFolder) once it was judged, else by
    // the vault's path (before an opening).
    vault::VaultFolder folderOnDisk() const;
    // A vault folder that could not be made: logged, and shown in an alert unless `error` takes it.
    static void folderNotMade(const platform::Error &folderError, platform::Error *error);
    // Opening.
    std::optional<StoredKeyWraps> readStoredKeyWraps() const;
    std::shared_ptr<store::Context> openIndex(EncryptedStore::Access access);
    std::optional<QByteArray> readKeyFile() const;
    std::optional<crypto::SecureBytes> unlockKey(const QString &password);
    bool checkPassword(const QString &password) const;
    // Brings "one" in line with the key record: written whole when it is missing or holds another
    // wrap (a change cut short between the record's commit and the file's rewrite).
    void alignKeyFileWithRecord() const;
    void checkTheIndexKnowsTheTrees();
    void markDamaged();
    platform::Error notOpenError() const;
    // Loading.
    // What a load reads before the items: the groups' ids and the last item row stored when it
    // starts (none: no items). Items stored later are not the load's: they reach the lists as they
    // are made.
    struct LoadStart
    {
        QList<store::ObjectId> groupIds;
        store::ObjectId lastItem;
        bool groupsFailed = false;
        bool itemsFailed = false;
    };
    // One piece of the item rows, decrypted: the values of the rows after `after` (none: from the
    // first) up to the load's last item, in the order they were stored, with their root records.
    struct StoredPiece
    {
        std::vector<vault::StoredItemValues> items;
        store::ObjectId next; // where the next piece starts
        int unreadable = 0;
        bool failed = false;
        bool done = false; // the last item is read (or the read failed)
    };
    // Rows read at once by fetchStoredContents.
    static constexpr int kRowsPerPiece = 512;
    LoadStart readLoadStart(store::Context &index) const;
    // At most `rows` rows. Holds the index context's queue only while it reads the rows (only the
    // columns a list row needs); the values are decrypted after, on the caller's thread.
    StoredPiece readStoredPiece(store::Context &index, const VQValueCryptor &cryptor,
                                const store::ObjectId &after, const store::ObjectId &lastItem,
                                int rows) const;
    // Every piece, and the items sorted by group.
    StoredContents fetchStoredContents(store::Context &index, const VQValueCryptor &cryptor) const;
    static void logLoadFailures(bool itemsFailed, bool groupsFailed);
    // The items of the values at `positions` (moved out of `values`).
    QList<VQItem::Ptr> makeItems(std::vector<vault::StoredItemValues> &values,
                                 const QList<qsizetype> &positions,
                                 const std::shared_ptr<store::Context> &index,
                                 const std::shared_ptr<const VQValueCryptor> &cryptor);
    // The group of `id` with its items (made before it); none when its record cannot be read, and then
    // `complete` is cleared. Any thread.
    VQCategory::Ptr makeStoredGroup(const store::ObjectId &id, const QList<VQItem::Ptr> &items,
                                    const std::shared_ptr<store::Context> &index,
                                    const std::shared_ptr<const VQValueCryptor> &cryptor, bool *complete);
    // Loaded items and groups taken into the lists, counted and announced.
    void takeLoadedItems(const QList<VQItem::Ptr> &items);
    void takeLoadedGroup(const VQCategory::Ptr &group);
    // The end of a load: loaded, the doctor made, the runs a crash cut short settled.
    void finishLoading(bool complete);

    void changeCount(qint64 delta);
    void appendItems(const QList<VQItem::Ptr> &items);
    void removeFromItems(const QList<VQItem::Ptr> &items);
    void appendCategory(const VQCategory::Ptr &group);
    VQCategory::Ptr categoryFor(VQCategory *category) const;
    void attachItem(const VQItem::Ptr &item);
    bool holdsItem(const VQItem::Ptr &item) const;
    bool removeOneItem(const VQItem::Ptr &item, bool saveIndex);

    QString m_vaultPath;
    QString m_volumePath;
    QString m_vaultDataURL;
    QString m_vaultIndexURL;
    QString m_tempStorageURL;
    bool m_fresh = false;
    std::atomic<bool> m_loaded = false;
    std::atomic<bool> m_loading = false;  // a vault::VaultLoad is under way
    std::atomic<bool> m_checking = false; // the doctor's look runs on a worker
    std::atomic<bool> m_needTreatment = false;
    std::atomic<bool> m_damageFound = false;       // by opening or loading, until markTreated
    std::atomic<quint64> m_indexUsesSeen = 0;      // closeIndexWhenIdle()
    std::shared_ptr<vault::IdleLetGo> m_idleLetGo; // made with the vault (makeForPath)
    std::atomic<int> m_probedKeyRecord = -1;       // probe(): -1 not probed, 0 none, 1 there
    // The vault folder held open: the one a creation builds, or the one judged at the opening, for
    // as long as the vault is loaded (a drive vault lets it go while idle, keeping its identity).
    std::shared_ptr<const platform::ContainedFolder> heldFolder() const;
    void holdFolder(std::shared_ptr<const platform::ContainedFolder> folder);
    void releaseFolder(bool keepIdentity);
    mutable std::mutex m_folderMutex; // m_heldFolder, m_judgedIdentity
    mutable std::shared_ptr<const platform::ContainedFolder> m_heldFolder;
    std::optional<platform::FileIdentity> m_judgedIdentity; // of the folder judged
    mutable std::atomic<bool> m_toldReplaced = false;
    VQVaultDelegate *m_delegate = nullptr;
    VQVaultReflectorDelegate *m_reflector = nullptr;
    std::shared_ptr<VQVaultDoctorInterface> m_doctor;

    mutable std::mutex m_mutex; // key, context, cryptor, storages, counter
    std::optional<crypto::SecureBytes> m_key;
    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<const VQValueCryptor> m_valueCryptor;
    QList<VQItem::Ptr> m_itemsStorage;
    QList<VQCategory::Ptr> m_categoriesStorage;
    VQVisibleItemCounter m_visibleItems{this};
};
