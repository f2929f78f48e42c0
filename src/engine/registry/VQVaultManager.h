#pragma once

// The one registry of open vaults: the primary vault first, then the vaults of other drives, with
// every item of them and a live count of the visible ones, the secure-notes store and the tags
// collector. It finds, remembers, creates and moves the primary vault folder (a move that a crash
// cuts short is settled by the next start), checks that a vault folder is still there, keeps the
// password of the current unlock (scrambled, wiped at lock), loads every vault after an unlock,
// changes the password of all of them at once, and names the vault that must receive a file.
//
// Thread-safety: used on the main thread. The vault list and the count are announced there; the
// hidden-state callbacks of items may arrive from workers (they wait for the main thread) and the
// lists may be read from any thread.

#include "engine/lock/VQPasswordAuthority.h"
#include "engine/registry/HeldPassword.h"
#include "engine/registry/VQVaultMonitorDelegate.h"
#include "engine/registry/VaultMoveRecord.h"
#include "engine/registry/VaultPlace.h"
#include "engine/repair/RepairLeftovers.h"
#include "notes/VQNotesVault.h"
#include "platform/ObservableObject.h"
#include "vault/VQItemHiddenStateListener.h"
#include "vault/VQVault.h"
#include "vault/VQVaultDelegate.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
class Keychain;
class Settings;
} // namespace platform
namespace shared {
class VaultChooser;
}
class VQDrivePasswordPrompt;
class VQLockControl;
class VQNotesVault;
class VQTagsCollector;
class VQVaultManagerListener;
class VQVaultMonitor;
class VQConsistencyWindowController;
namespace engine {
class VaultRepairRun;
}

// Settings keys of the primary vault's location.
inline constexpr QLatin1String kVQDefaultVaultBookmarkKey{"VQDefaultVaultBookmarkKey"};
inline constexpr QLatin1String kVQDefaultVaultPathKey{"DefaultVaultPath"};

class VQVaultManager : public platform::ObservableObject,
                       public VQVaultDelegate,
                       public VQItemHiddenStateListener,
                       public VQVaultMonitorDelegate,
                       public VQPasswordAuthority
{
    Q_OBJECT
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount NOTIFY unhiddenItemsCountChanged)

public:
    // What the manager works with; every member has the program's own when left empty.
    struct Services
    {
        platform::Settings *settings = nullptr; // the user's settings
        // The lock state (the lock manager), asked for when first needed.
        std::function<VQLockControl *()> lockControl;
        shared::VaultChooser *vaultChooser = nullptr; // the open panel that locates a vault
        // Makes the drive monitor at the first load; none: no drive vaults.
        std::function<std::unique_ptr<VQVaultMonitor>(VQVaultMonitorDelegate *)> makeMonitor;
        VQDrivePasswordPrompt *drivePasswordPrompt = nullptr; // none: a prompt counts as cancelled
        // Offers the repair of the given vaults when damage was found.
        std::function<void(const QList<VQVault::Ptr> &)> repairVaultsIfNeeded;
        // The application's window for making a new primary vault.
        std::function<void()> showCreationVaultWindow;
        // The places where the primary vault folder is looked for when nothing names it.
        QString documentsDefaultVaultURL; // "MyVault.vvault" in the Documents folder
        QString legacyDefaultVaultURL;    // ".depot/default.vvault" in the Library folder
        // The mount point of the volume of a path: empty for the start-up volume, nothing when the
        // volume cannot be told.
        std::function<std::optional<QString>(const QString &)> volumePathForPath;
        // Told each step of a move of the primary vault as it is reached (the kMoveStep names).
        std::function<void(const char *step)> moveStepHook;
        // Told each step of the creation of the primary vault in a place (kCreationStepRecorded, then
        // the VQVault::kCreationStep names).
        std::function<void(const char *step)> createStepHook;
        // Flushes a folder of a move to its disk; none: fsync.
        std::function<bool(const platform::ContainedFolder &, platform::Error *)> flushFolder;
        // Opens the notes database for the unlock's load, on a worker (the key's derivation); none:
        // VQNotesVault::openDatabase.
        std::function<std::shared_ptr<VQNotesVault::OpenedDatabase>(const VQNotesVault::Place &,
                                                                    const QString &passphrase)>
            openNotesDatabase;
        // Whether a drive vault's groups and items are read and checked on workers after its key
        // opened (the vault joins the lists once read and checked); off: inside the drive monitor's
        // offer, on the calling thread.
        bool loadDriveVaultsOnWorkers = false;
    };

    // The steps of a move of the primary vault folder, in their order.
    static constexpr const char *kMoveStepStarting = "move-starting"; // nothing written yet
    static constexpr const char *kMoveStepRecorded = "move-recorded"; // both places on disk
    static constexpr const char *kMoveStepRenamed = "move-renamed";   // the folder at its new place
    static constexpr const char *kMoveStepSettled = "move-settled";   // the new place alone recorded
    // The creation of the primary vault recorded as under way, before anything is made.
    static constexpr const char *kCreationStepRecorded = "creation-recorded";

    // The manager runs the location search at once (which may ask the user).
    explicit VQVaultManager(Services services, QObject *parent = nullptr);
    ~VQVaultManager() override;

    // The one manager of the process, made on first use on the main thread.
    static VQVaultManager *sharedInstance();
    // The application's window for making a new primary vault (set by the application at launch).
    void setShowCreationVaultWindow(std::function<void()> show);

    // --- the registry ---
    QList<VQVault::Ptr> vaults() const;
    QList<VQItem::Ptr> items() const;
    bool hasTags() const;
    quint64 unhiddenItemsCount() const { return m_unhiddenItemsCount.load(); }
    VQVault::Ptr defaultVault() const;
    VQNotesVault *notesVault() const { return m_notesVault.get(); }
    VQTagsCollector *tagsCollector() const { return m_tagsCollector.get(); }
    QString defaultVaultPath() const { return m_defaultVaultURL; }
    bool defaultVaultExists() const { return !m_defaultVaultURL.isEmpty(); }
    // Where the settings expected the primary vault when the location search found none there:
    // empty when a vault was found or none was ever recorded.
    QString missingDefaultVaultPath() const;
    // The places where the primary vault was expected when none was found: the recorded place, and
    // the destination of a move left under way that could not be settled.
    QStringList missingDefaultVaultPlaces() const;
    // What a folder must be to hold the primary vault (the rules of a move, and of a new vault).
    engine::VaultPlace::Rules vaultPlaceRules() const;
    VQVaultMonitor *monitor() const { return m_monitor.get(); }

    void addVaultToStorage(const VQVault::Ptr &vault, bool withItems = true);
    void removeVaultFromStorage(const VQVault::Ptr &vault);
    void registerListener(VQVaultManagerListener *listener);
    void unregisterListener(VQVaultManagerListener *listener);

    // --- the primary vault's place ---
    bool createDefaultVaultAtURL(const QString &path, const QString &password,
                                 platform::Error *error = nullptr) override;
    // The first creation in a place the user chose, opened once: the place is judged through its
    // descriptor with vaultPlaceRules() (a refusal fails with its sentence as the error's
    // description) and the vault folder `name` is made in that very folder; the place recorded is
    // where the vault folder really is.
    bool createDefaultVaultInPlace(const engine::VaultPlace &place, const QString &name,
                                   const QString &password, platform::Error *error = nullptr) override;
    bool saveDefaultVaultURLBookmark(const QString &path);
    // The location search; may ask the user to locate the vault. Empty when none is found.
    QString getDefaultVaultURL();
    void unloadDefaultVault();
    bool moveDefaultVaultToURL(const QString &destination);
    // The alert of a vault folder that could not be moved to `destination`.
    static void showVaultMoveFailure(const platform::Error &error, const QString &destination);
    bool checkVault(const VQVault::Ptr &vault, bool silence = false);
    bool someUnhiddenItemsLeft();
    // The filter of the locate panel: the primary vault must be on the start-up volume.
    bool shouldEnableURL(const QString &path) const;

    // --- unlock, loading, password change, routing ---
    bool validateDefaultPassword(const QString &password) override;
    // False when the primary vault could not be loaded, and when a lock arrived while loading (then
    // nothing of the vaults stays loaded).
    bool loadAllVaults();
    // The same load without holding the main thread for long (the program's unlock); returns at once.
    // The primary vault is registered at once and its groups and items come in batches from a worker
    // (vault::VaultLoad), while the drive monitor starts and the notes open (their key derived on a
    // worker while the items come; at once with the vaults loaded already); the doctor looks at the
    // whole vault on a worker too. `ready` runs once the
    // notes are open and the first batch is in (at once for a vault loaded already, or an empty one),
    // `done(loaded)` once everything is in and checked: false when the primary vault could not be
    // loaded or a lock came (then nothing this unlock loaded stays loaded, the vaults loaded before it
    // staying as after any lock, and the next unlock starts over). Drive vaults found meanwhile are
    // read on workers when the services say so, and `done` waits for them. A lock cancels the load at once.
    // Main thread; `ready` comes before a `done(true)` and never after a `done`.
    void loadAllVaultsInSteps(std::function<void()> ready, std::function<void(bool loaded)> done);
    // A load in steps is under way.
    bool isLoadingVaults() const { return m_stepLoad != nullptr; }
    // Whether a drive vault is being read or checked on a worker (it joins the lists after).
    bool isLoadingDriveVaults() const { return !m_driveLoads.empty(); }
    // The last load in steps was dropped (a lock came): the vaults list nothing of it until a later
    // load ends whole.
    bool loadWasDropped() const { return m_loadDropped; }
    // A load in steps is under way and has not told its `ready` yet (the first items or the notes
    // are still to come).
    bool isLoadingBeforeReady() const;
    uint loadDefaultVault();
    uint loadExternalMountedVaults();
    // Opens the notes with the password of this unlock. When a password change was cut short before
    // the notes were re-keyed for good (the primary vault holds their old passphrase), they are opened
    // with the old passphrase and re-keyed first.
    uint loadNotesVault();
    // The notes vault of the primary vault, reached through the vault's folder judged at its
    // opening; null when that folder cannot be reached (told).
    std::unique_ptr<VQNotesVault> makeNotesVault() const;
    // Re-wraps the key of every open vault and re-keys the notes: all of them or none.
    bool changePassphraseTo(const QString &password) override;
    void forgetPassword() override;
    // The keychain's backup of the password of this unlock: stored (on) or removed (off). False
    // when no password is held or the keychain did not do it (logged).
    bool setShouldBackupToKeychain(platform::Keychain &keychain, bool backup);
    // With the backup on: a keychain item that holds another password than this unlock's (a password
    // change cut short before it refreshed the backup) is given this unlock's. A missing item is left
    // missing. Nothing waits for the keychain: the item is read and written through the event loop,
    // and an answer that comes after a lock changes nothing. `done` (when given) is told whether the
    // backup is right: false when no password is held, a lock came first, or the keychain could not
    // be read or written (logged). The keychain must outlive the answer.
    void refreshKeychainBackup(platform::Keychain &keychain, std::function<void(bool)> done = {});
    // Saves what the notes hold unsaved and closes them (their store holds the key): once this
    // returns, the database on disk holds every note and is closed. The next loadAllVaults() opens
    // them again. A lock (closeBeforeLock) and a quit (closeBeforeQuit) do this after stopping a load
    // of the vaults under way: a lock before it is announced, a quit before the process ends.
    void closeNotes();
    void closeBeforeLock() override;
    void closeBeforeQuit();
    // Whether a drive vault's password prompt is up and in front of every other modal window: a
    // window the user did not ask for (any stick brings one), which a lock closes.
    bool isDrivePasswordPromptInFront() const;
    bool hasPassword() const { return m_password.isSet(); }
    // The vault that must receive the file at `path`: one on the very file system and mount the
    // file lies on, so that the file can be moved into it. A file on the start-up volume goes to the
    // primary vault, one on another volume to that volume's vaults (made on demand when
    // `createIfNeeded`). Why there is none is told in `refusal`.
    struct Route
    {
        enum Refusal {
            None,
            NoVault,         // no vault for the file's volume (unreadable, declined, not unlocked)
            OtherFileSystem, // the vaults of its volume lie on another file system or mount
            // A lock closed the offer of a vault for the file's drive unanswered (or came before it
            // could be made): the offer comes again after the next unlock, with the file when its
            // request is held until then.
            OfferClosedByLock,
            // The offer of a vault for the file's drive, which a lock had closed before, was answered
            // and no vault came (declined, or it could not be made): the file is not hidden.
            HeldOfferNotTaken,
        };
        VQVault::Ptr vault;
        Refusal refusal = None;
        QString volume; // the mount point of the file's drive; empty for the start-up volume
    };
    Route routeItemAtURL(const QString &path, const VQVault::Ptr &proposedVault, bool createIfNeeded);
    VQVault::Ptr vaultForItemAtURL(const QString &path, const VQVault::Ptr &proposedVault,
                                   bool createIfNeeded)
    {
        return routeItemAtURL(path, proposedVault, createIfNeeded).vault;
    }
    // Whether the file at `path` can be moved into `vault` (same file system, same mount); a file
    // that cannot be read counts as movable (what is gone is skipped later).
    static bool canMoveInto(const QString &path, const VQVault &vault);
    // Hands a vault folder opened with the program to the monitor, unless it is open already.
    bool mountVaultAtURL(const QString &path);
    void loadFailedVolumes();
    QStringList failedExternalVaultsURLs() const { return m_failedExternalVaultsURLs; }
    // Offers again, once each, what a drive brought and a lock closed unanswered: the news of a lost
    // drive vault, the vault for a new drive. (The repair offer comes again by itself: the vaults
    // keep their marks.) The vault for a drive that one of `filesHeld` lies on is not offered here:
    // those files wait for the unlock and their routing asks. Called once the gate has opened after
    // an unlock, before the held files are added.
    void offerAlertsClosedByLock(const QStringList &filesHeld = {});

    // --- check and repair ---
    // Offers the repair of every open vault that needs it.
    void repairBrokenVaults();
    // Asks the user about the vaults of `vaults` that need a repair and, when accepted, repairs them
    // one after another under the progress window. Returns at once; main thread.
    void repairVaultsIfNeeded(const QList<VQVault::Ptr> &vaults);
    bool isRepairing() const { return bool(m_repairRun); }
    // Cancels the running repair; its doctor stops on its own thread, and isRepairing() turns false
    // once the run has ended on the main thread.
    void cancelRepair();
    // The progress window of the running repair; null when none runs.
    VQConsistencyWindowController *repairWindow() const;

    // --- VQVaultMonitorDelegate ---
    bool didMountVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault, const QString &volumePath,
                       bool onStart) override;
    void didUnmountVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                         const QString &volumePath) override;
    void didFinishOfferingVolume(VQVaultMonitor *monitor, const QString &volumePath) override;
    void willCreateExternalVaultAtVolume(VQVaultMonitor *monitor, const QString &volumePath,
                                         bool needVolumePermission, QString *password,
                                         bool showAlert) override;
    void didCreateVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                        const QString &volumePath) override;

    // --- VQVaultDelegate ---
    void didAddItem(VQVault *vault, VQItem *item) override;
    void didAddItemsArray(VQVault *vault, const QList<VQItem::Ptr> &items) override;
    void didRemovedItem(VQVault *vault, VQItem *item) override;
    void didRemovedItemsInArray(VQVault *vault, const QList<VQItem::Ptr> &items) override;

    // --- VQItemHiddenStateListener ---
    void didHideItem(VQItem *item) override;
    void didUnhideItem(VQItem *item) override;
    void didUpdateAttributes(VQItem *item) override;

Q_SIGNALS:
    void unhiddenItemsCountChanged();

private:
    using ItemsOfVault = QHash<const VQItem *, VQItem::Ptr>;

    VQLockControl *lockControl() const;
    // The items of a vault that the manager counts and follows (and only those).
    QList<VQItem::Ptr> itemsOfVault(const VQVault &vault) const;
    void addItemsToStorage(const VQVault &vault, const QList<VQItem::Ptr> &items);
    void removeItemsFromStorage(const VQVault &vault, const QList<VQItem::Ptr> &items);
    void changeUnhiddenCount(qint64 delta);
    void tellListeners(const std::function<void(VQVaultManagerListener *)> &callback);
    void tellTagsStateChanged(bool hadTags);
    // The location search's steps.
    std::optional<QString> resolveStoredBookmark();
    std::optional<QString> settlePendingMove();
    // A creation of the primary vault that a crash left under way: what it left unfinished is
    // removed; the vault folder it placed, when whole, becomes the recorded one.
    std::optional<QString> settlePendingCreation();
    // Whether the folder found at `path` is taken for the primary vault: one with a key is; one
    // left without a key and holding nothing of the user's is removed, so that the first run comes
    // again; one without a key that holds more is kept as it is, not taken, and the user is told
    // once.
    bool takesAsDefaultVault(const QString &path) const;
    // Records the creation of the vault folder `path` as under way (flushed); false, logged and in
    // `error`, when it cannot be.
    bool recordCreation(const QString &path, platform::Error *error);
    // Whether the destination of a move left under way may be taken as the vault's place.
    bool isSettlingPlace(const QString &vaultFolder) const;
    bool flushFolder(const platform::ContainedFolder &folder, platform::Error *error) const;
    // How far a vault renamed into a destination that cannot be flushed was put back.
    enum class UndoOutcome { NotPutBack, PutBackNotOnDisk, PutBack };
    // Puts back a vault renamed into `destination` whose rename cannot be made durable there; the
    // source's folder is flushed so that the put back is on the disk.
    UndoOutcome undoMove(const platform::ContainedFolder &sourceParent, const QByteArray &sourceName,
                         const platform::ContainedFolder &destination, const QByteArray &name,
                         platform::Error *error);
    QString askUserForVaultAtURL(const QString &candidate);
    std::optional<QString> choosePrimaryVault(const QString &startFolder, const QString &selectedPath);
    void dealWithLostDefaultVault();
    // Tells the step hook that a move reached `step`.
    void moveStep(const char *step) const;
    // A primary vault just created becomes the manager's: kept, its place recorded, the password held.
    void adoptCreatedDefaultVault(const VQVault::Ptr &vault, const QString &password);
    void lockIfUnlocked();
    // Loading.
    bool lockArrivedSince(quint64 lockCount) const { return m_lockCount.load() != lockCount; }
    void unloadAllVaults();
    // The load in steps: a batch of the primary vault taken; everything in; the doctor's look (on a
    // worker) answered; the notes' database opened (on a worker) and loaded; a lock came (the load
    // cancelled and, from the event loop, dropped with what it loaded).
    struct StepLoad;
    struct OpenedNotes;
    void primaryBatchTaken(const QList<VQItem::Ptr> &items);
    void primaryLoaded();
    void primaryChecked(const std::shared_ptr<StepLoad> &load, const VQVault::Ptr &vault, bool corrupted);
    void openNotesInStep(const std::shared_ptr<StepLoad> &load);
    void notesOpenedInStep(const std::shared_ptr<StepLoad> &load, const std::shared_ptr<OpenedNotes> &opened);
    void notesStepDone(const std::shared_ptr<StepLoad> &load);
    void finishStepLoad();
    void tellStepLoadReady();
    void abandonStepLoad();
    void dropStepLoad();
    // The load of a drive vault on workers, from its offer to its check: started once its key opened;
    // everything in (the doctor's look starts); the look answered (the vault joins the lists); a lock
    // or the drive's going drops it, closing the vault.
    struct DriveLoad;
    bool startDriveLoad(const VQVault::Ptr &vault);
    void driveVaultLoaded(const std::shared_ptr<DriveLoad> &load);
    void driveVaultChecked(const std::shared_ptr<DriveLoad> &load, bool corrupted);
    // Drops the load of `vault`, closing it; whether there was one.
    bool dropDriveLoad(const VQVault::Ptr &vault);
    // Drops every drive vault's load; `openAfterUnlock`: the next unlock's retry opens them again.
    void dropDriveLoads(bool openAfterUnlock);
    std::shared_ptr<DriveLoad> driveLoadOf(const VQVault *vault) const;
    // Whether an open vault has its folder at `path` (under any spelling of it).
    bool isOpenVaultFolder(const QString &path) const;
    // Opens the drive vault's key with the unlock's password or the drive's prompt; and loads it
    // there when `load`.
    bool openDriveVault(const VQVault::Ptr &vault, const QString &volumePath, bool onStart, bool load);
    // The offer of a vault for the drive at `volumePath` waits for the next unlock.
    bool isNewDriveOfferHeld(const QString &volumePath) const;
    void holdNewDriveOffer(const QString &volumePath);
    // `checked`: the doctor has looked already.
    void registerDriveVault(const VQVault::Ptr &vault, bool onStart, bool checked = false);
    bool rewrapAll(const QList<VQVault::Ptr> &vaults, const QString &password, const QString &oldPassword);
    // Loads the notes under the passphrase a password change left pending in `primary`, re-keys them
    // with `passphrase` and removes what was pending once the re-key is on the disk; notes already
    // re-keyed are loaded with `passphrase`. False when neither opens them.
    bool loadNotesFinishingRekey(VQVault &primary, const QString &pending, const QString &passphrase);
    // The same with the database opened already: with the pending passphrase (`withPending`) or with
    // `passphrase`; loaded, then re-keyed when it was the pending one.
    bool takeNotesFinishingRekey(VQVault &primary, std::shared_ptr<VQNotesVault::OpenedDatabase> database,
                                 bool withPending, const QString &passphrase);

    Services m_services;
    engine::VaultMoveRecord m_moveRecord{*m_services.settings};
    engine::RepairLeftovers m_repairLeftovers{*m_services.settings};
    mutable std::mutex m_mutex;          // the vault list, the primary vault and the followed items
    mutable QSet<QString> m_keyLostTold; // vault folders found without their key, the user told
    QList<VQVault::Ptr> m_vaultsStorage;
    // The items counted and followed, by vault: a vault empties its own list when it is unloaded,
    // which may happen before it leaves the list (a drive's vault before the drive is gone).
    QHash<const VQVault *, ItemsOfVault> m_itemsOfVaults;
    VQVault::Ptr m_defaultVault;
    QString m_defaultVaultURL;
    std::unique_ptr<VQNotesVault> m_notesVault;
    // The loaded notes are still keyed with the passphrase pending in the primary vault (their re-key
    // at the unlock failed): a password change carries that passphrase on.
    bool m_notesKeyedWithPending = false;
    std::unique_ptr<VQTagsCollector> m_tagsCollector;
    std::shared_ptr<StepLoad> m_stepLoad;                 // the load in steps under way
    std::vector<std::shared_ptr<DriveLoad>> m_driveLoads; // the drive vaults loading on workers
    bool m_loadDropped = false;                           // the last load in steps was dropped
    std::unique_ptr<VQVaultMonitor> m_monitor;
    QStringList m_failedExternalVaultsURLs;
    // The drive prompts of the current round of offers, by volume: the password that opened one of
    // its vaults, or none (cancelled).
    std::map<QString, std::shared_ptr<engine::HeldPassword>> m_volumePrompts;
    QSet<VQVaultManagerListener *> m_listeners;
    std::atomic<quint64> m_unhiddenItemsCount = 0;
    engine::HeldPassword m_password;
    std::atomic<quint64> m_lockCount = 0;
    // Raised by every lock and by turning the keychain backup off: a keychain answer asked for before
    // writes nothing.
    quint64 m_keychainBackupGeneration = 0;
    bool m_keychainBackupTurnedOff = false; // since the last time it was turned on
    std::shared_ptr<engine::VaultRepairRun> m_repairRun;
    // What a lock closed unanswered, offered again after the next unlock.
    bool m_lostDriveVaultNewsHeld = false;
    QStringList m_newDriveOffersHeld; // volumes, until their offer is answered
};
