// Turning a typed password into open vaults: the password check, the loading after an unlock, the
// drive vaults of the monitor, the password change and the routing of files to vaults.

#include "crypto/SecureBytes.h"
#include "engine/VQDriveAccessController.h"
#include "engine/lock/VQLockControl.h"
#include "engine/registry/OffMainThread.h"
#include "engine/registry/VQDrivePasswordPrompt.h"
#include "engine/registry/VQVaultManager.h"
#include "engine/registry/VQVaultManagerListener.h"
#include "engine/registry/VQVaultMonitor.h"
#include "notes/VQNotesVault.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/HeldEntry.h"
#include "platform/keychain/Keychain.h"
#include "platform/secrets/SecretWipe.h"
#include "platform/volumes/Volumes.h"
#include "shared/DialogAtLock.h"
#include "shared/VQAlertManager.h"
#include "vault/VaultLoad.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/tags/VQTagsCollector.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace {

// The vault folder's name without its extension, as the user knows the vault.
QString vaultName(const VQVault &vault)
{
    return platform::paths::deletingExtension(platform::paths::lastComponent(vault.vaultPath()));
}

// Whether `a` and `b` name the same folder: the same path, or the same file of the same file system
// (another spelling of the path, or a link to the folder).
bool sameFolder(const QString &a, const QString &b)
{
    if (platform::paths::withoutTrailingSeparators(a) == platform::paths::withoutTrailingSeparators(b))
        return true;
    const std::optional<platform::FileIdentity> first = platform::FileIdentity::ofPath(a);
    return first && first == platform::FileIdentity::ofPath(b);
}

} // namespace

// --- the password ---

bool VQVaultManager::validateDefaultPassword(const QString &password)
{
    if (m_defaultVaultURL.isEmpty() || !QFileInfo::exists(m_defaultVaultURL)) {
        unloadDefaultVault();
        m_defaultVaultURL = getDefaultVaultURL();
    }
    if (m_defaultVaultURL.isEmpty()) {
        VLOG_ERROR(QStringLiteral("[Vault Manager]: Default vault was lost."));
        return false;
    }
    if (m_password.isSet())
        return m_password.matches(password);
    // The password is forgotten at every lock: a primary vault that stayed open checks it itself
    // (an open vault given a password only compares it and changes nothing).
    VQVault::Ptr vault = VQVault::defaultVault();
    if (!vault)
        vault = VQVault::initDefaultVaultWithURL(m_defaultVaultURL);
    if (!vault || !vault->openWithPassword(password))
        return false;
    m_password.set(password);
    return true;
}

bool VQVaultManager::setShouldBackupToKeychain(platform::Keychain &keychain, bool backup)
{
    if (!backup) {
        // First: the remove serves events, among them the answer of a refresh under way.
        ++m_keychainBackupGeneration;
        m_keychainBackupTurnedOff = true;
        VQKeysMaster::removePasswordFromKeychain(keychain);
        return !VQKeysMaster::keychainPassword(keychain);
    }
    if (!m_password.isSet()) {
        VLOG_ERROR(QStringLiteral("Vault Error: no password of this unlock to back up"));
        return false;
    }
    m_keychainBackupTurnedOff = false;
    const engine::TypedPassword typed(m_password);
    return VQKeysMaster::backupPasswordToKeychain(keychain, typed.text());
}

void VQVaultManager::refreshKeychainBackup(platform::Keychain &keychain, std::function<void(bool)> done)
{
    const auto tell = [done](bool right) {
        if (done)
            done(right);
    };
    if (!m_password.isSet()) {
        tell(false);
        return;
    }
    const quint64 lockCount = m_lockCount.load();
    const quint64 generation = m_keychainBackupGeneration;
    VLOG_INFO(QStringLiteral("[Vault Manager]: the keychain's backup is read."));
    keychain.readPasswordLater(
        VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, this,
        [this, &keychain, lockCount, generation, tell](const platform::Error &error, QByteArray stored) {
            const crypto::SecureBytes wiped = crypto::SecureBytes::takeFrom(stored);
            // The password of the unlock that asked is gone with a lock, and a backup turned off stays
            // off: nothing is written for it.
            if (lockArrivedSince(lockCount) || m_keychainBackupGeneration != generation ||
                !m_password.isSet()) {
                VLOG_INFO(QStringLiteral("[Vault Manager]: the keychain answered after a lock or after its "
                                         "backup was turned off; it is left as it is."));
                tell(false);
                return;
            }
            if (!error.isNull()) {
                if (error.code() == platform::Keychain::kItemNotFound) {
                    tell(true);
                    return;
                }
                VLOG_ERROR(QStringLiteral("[Vault Manager]: the keychain's backup cannot be read: %1")
                               .arg(error.toString()));
                tell(false);
                return;
            }
            QString storedPassword = QString::fromUtf8(wiped.constData(), qsizetype(wiped.size()));
            const bool same = m_password.matches(storedPassword);
            platform::wipe(storedPassword);
            if (same) {
                tell(true);
                return;
            }
            VLOG_INFO(QStringLiteral(
                "[Vault Manager]: the keychain's backup is given the password of this unlock."));
            QByteArray typed = engine::TypedPassword(m_password).text().toUtf8();
            keychain.writePasswordLater(
                VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, typed, this,
                [this, &keychain, generation, tell](const platform::Error &written) {
                    if (!written.isNull())
                        VLOG_ERROR(
                            QStringLiteral("Failed to back up password to keychain: %1").arg(written.code()));
                    if (m_keychainBackupGeneration == generation) {
                        tell(written.isNull());
                        return;
                    }
                    // Turned off while the write was on its way, which may have reached the keychain
                    // after the removal: removed again.
                    if (m_keychainBackupTurnedOff) {
                        VLOG_INFO(QStringLiteral("[Vault Manager]: the keychain's backup was turned off "
                                                 "while it was written; it is removed again."));
                        VQKeysMaster::removePasswordFromKeychain(keychain);
                    }
                    tell(false);
                });
            platform::wipe(typed);
        });
}

void VQVaultManager::forgetPassword()
{
    m_password.clear();
    m_volumePrompts.clear();
    ++m_lockCount;
    ++m_keychainBackupGeneration;
    // Drive vaults still loading are closed, to be opened again after the next unlock; a load under
    // way stops now, what it loaded dropped from the event loop.
    dropDriveLoads(true);
    abandonStepLoad();
    // A drive's prompt, the alerts and the file choosers and sheets give way to the lock: closed as if
    // cancelled, nothing changed. The progress windows of work under way step aside while it goes on.
    if (m_services.drivePasswordPrompt)
        m_services.drivePasswordPrompt->cancelPrompt();
    VQAlertManager::closeAlertsGivingWayToLock();
    shared::closeDialogsGivingWayToLock();
    shared::hideProgressWindowsForLock();
}

void VQVaultManager::closeBeforeLock()
{
    abandonStepLoad();
    closeNotes();
}

void VQVaultManager::closeBeforeQuit()
{
    // A load of the vaults under way stops first, its worker with it.
    dropDriveLoads(false);
    abandonStepLoad();
    closeNotes();
}

void VQVaultManager::closeNotes()
{
    if (!m_notesVault)
        return;
    // A note typed into up to now is written before its database closes; the unload waits for every
    // write handed over before.
    for (const VQNote::Ptr &note : m_notesVault->items())
        note->saveIfNeeded();
    m_notesVault->unload();
    m_notesVault.reset();
    VLOG_INFO(QStringLiteral("[Vault Manager]: the notes are saved and closed."));
}

bool VQVaultManager::isDrivePasswordPromptInFront() const
{
    return m_services.drivePasswordPrompt && m_services.drivePasswordPrompt->isInFront();
}

// --- loading ---

bool VQVaultManager::loadAllVaults()
{
    if (VQLockControl *lock = lockControl(); lock && lock->isLocked()) {
        VLOG_INFO(QStringLiteral("[Vault Manager]: the vaults are not loaded while locked."));
        return false;
    }
    const quint64 lockCount = m_lockCount.load();
    const auto interrupted = [&] {
        if (!lockArrivedSince(lockCount))
            return false;
        VLOG_INFO(
            QStringLiteral("[Vault Manager]: locked while the vaults were loading; they are unloaded."));
        unloadAllVaults();
        return true;
    };
    if (loadDefaultVault() == 0) {
        if (lockArrivedSince(lockCount))
            unloadAllVaults();
        return false;
    }
    if (interrupted())
        return false;
    loadExternalMountedVaults();
    if (interrupted())
        return false;
    loadNotesVault();
    if (interrupted())
        return false;
    m_loadDropped = false;
    return true;
}

// The notes' passphrases of one opening, wiped when it is over.
struct VQVaultManager::OpenedNotes
{
    OpenedNotes(QString typed, std::optional<QString> left)
        : passphrase(std::move(typed))
        , pending(left ? std::make_unique<platform::ScopedSecret>(std::move(*left)) : nullptr)
    {}
    const platform::ScopedSecret passphrase;
    const std::unique_ptr<platform::ScopedSecret> pending; // left by a password change cut short
    std::shared_ptr<VQNotesVault::OpenedDatabase> database;
    bool withPending = false; // the database opened with the pending passphrase
};

struct VQVaultManager::StepLoad
{
    std::function<void()> ready;
    std::function<void(bool loaded)> done;
    quint64 lockCount = 0;
    std::unique_ptr<vault::VaultLoad> primary; // the primary vault's groups and items, while they come
    bool notesOpened = false;                  // the notes are loaded, or none could be opened
    bool checking = false;                     // the doctor looks at the primary vault on a worker
    bool primaryDone = false;                  // every batch of the primary vault is in, and it is checked
    bool batchesTaken = false;                 // a batch of the primary vault is in
    bool readyTold = false;
    bool abandoned = false;
    bool vaultsWereLoaded = false; // the vaults were loaded before this unlock (an unlock after a lock)
    int handOvers = 0;             // inside the primary vault's hand-over, which must not drop its own load
    std::shared_ptr<OpenedNotes> notes; // the notes' passphrases, until their opening
};

struct VQVaultManager::DriveLoad
{
    VQVault::Ptr vault;
    std::unique_ptr<vault::VaultLoad> load; // its groups and items, while they come
    bool checking = false;                  // the doctor looks at it on a worker
};

void VQVaultManager::loadAllVaultsInSteps(std::function<void()> ready, std::function<void(bool)> done)
{
    // A load that a lock cancelled inside its own hand-over and that has not been dropped yet goes
    // first; the primary vault is opened again with the password just checked.
    if (m_stepLoad) {
        const platform::ScopedSecret typed(m_password.isSet() ? m_password.typed() : QString());
        dropStepLoad();
        if (typed.isEmpty() || !validateDefaultPassword(typed.text())) {
            done(false);
            return;
        }
    }
    if (VQLockControl *lock = lockControl(); lock && lock->isLocked()) {
        VLOG_INFO(QStringLiteral("[Vault Manager]: the vaults are not loaded while locked."));
        done(false);
        return;
    }
    auto load = std::make_shared<StepLoad>();
    load->ready = std::move(ready);
    load->done = std::move(done);
    load->lockCount = m_lockCount.load();
    m_stepLoad = load;
    // A lock during the steps below (a drive's prompt, the notes) leaves the drop to the event loop.
    ++load->handOvers;
    const auto leave = qScopeGuard([&] { --load->handOvers; });

    const VQVault::Ptr shared = VQVault::defaultVault();
    load->vaultsWereLoaded = defaultVault() && defaultVault() == shared;
    if (!load->vaultsWereLoaded) {
        if (!shared || shared->isLoaded()) {
            // None to load, or one loaded already (made by the first-run window): at once.
            if (loadDefaultVault() == 0) {
                m_stepLoad.reset();
                if (lockArrivedSince(load->lockCount))
                    unloadAllVaults();
                load->done(false);
                return;
            }
        } else {
            {
                std::lock_guard lock(m_mutex);
                m_defaultVault = shared;
            }
            m_tagsCollector = std::make_unique<VQTagsCollector>();
            // What a password change cut short left for the notes is read before the worker takes the
            // index for its whole pass.
            load->notes =
                std::make_shared<OpenedNotes>(m_password.notesPassphrase(), shared->pendingSecret());
            vault::VaultLoad::Callbacks callbacks;
            callbacks.appended = [this](const QList<VQItem::Ptr> &items) { primaryBatchTaken(items); };
            callbacks.finished = [this] { primaryLoaded(); };
            // Owned by the load alone: a drop still queued when the manager goes deletes it once.
            load->primary = std::make_unique<vault::VaultLoad>(shared, this, std::move(callbacks));
            if (!load->primary->start()) {
                load->primary.reset();
                {
                    std::lock_guard lock(m_mutex);
                    m_defaultVault.reset();
                }
                m_tagsCollector.reset();
                m_stepLoad.reset();
                load->done(false);
                return;
            }
            // Listed at once, its items following as they come.
            addVaultToStorage(shared, false);
        }
    }
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    // The drive monitor's first scan and the notes, while the worker reads the primary vault: the main
    // window reads both when it is made.
    loadExternalMountedVaults();
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    // The notes' database opens on a worker, while the primary vault's items come or, with the vaults
    // loaded already, while the main thread serves the gate. What a password change cut short left
    // for the notes is read here when no worker holds the index.
    if (!load->notes) {
        const VQVault::Ptr primary = defaultVault();
        load->notes = std::make_shared<OpenedNotes>(m_password.notesPassphrase(),
                                                    primary ? primary->pendingSecret() : std::nullopt);
    }
    openNotesInStep(load);
}

void VQVaultManager::openNotesInStep(const std::shared_ptr<StepLoad> &load)
{
    if (!m_notesVault) {
        m_notesVault = makeNotesVault();
        m_notesKeyedWithPending = false;
    }
    if (!m_notesVault || m_notesVault->isLoaded()) {
        load->notes.reset();
        return notesStepDone(load);
    }
    const std::shared_ptr<OpenedNotes> opened = std::exchange(load->notes, nullptr);
    if (!opened)
        return notesStepDone(load);
    const VQNotesVault::Place place = m_notesVault->place();
    decltype(m_services.openNotesDatabase) open = m_services.openNotesDatabase;
    if (!open)
        open = &VQNotesVault::openDatabase;
    const std::weak_ptr<StepLoad> weak = load;
    engine::runOffMainThread(
        this,
        [opened, place, open]() {
            // The old passphrase first: a re-key cut short left a journal that only it rolls back.
            if (opened->pending) {
                opened->database = open(place, opened->pending->text());
                opened->withPending = opened->database != nullptr;
            }
            if (!opened->database)
                opened->database = open(place, opened->passphrase.text());
            return opened;
        },
        [this, weak](const std::shared_ptr<OpenedNotes> &result) { notesOpenedInStep(weak.lock(), result); });
}

void VQVaultManager::notesOpenedInStep(const std::shared_ptr<StepLoad> &load,
                                       const std::shared_ptr<OpenedNotes> &opened)
{
    // A lock or a quit came meanwhile: the database opened for it is closed unread.
    if (!load || load != m_stepLoad || load->abandoned)
        return;
    ++load->handOvers;
    const auto leave = qScopeGuard([&] { --load->handOvers; });
    const VQVault::Ptr primary = defaultVault();
    bool loaded = false;
    if (m_notesVault && opened->pending && primary)
        loaded = takeNotesFinishingRekey(*primary, std::move(opened->database), opened->withPending,
                                         opened->passphrase.text());
    else if (m_notesVault)
        loaded = m_notesVault->loadOpenedDatabase(std::move(opened->database));
    if (!loaded)
        m_notesVault.reset();
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    notesStepDone(load);
}

void VQVaultManager::notesStepDone(const std::shared_ptr<StepLoad> &load)
{
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    load->notesOpened = true;
    // Batches may have come in while a drive's prompt or the notes' opening served events.
    if (!load->primary || load->primaryDone)
        finishStepLoad();
    else if (load->batchesTaken)
        tellStepLoadReady();
}

void VQVaultManager::primaryBatchTaken(const QList<VQItem::Ptr> &items)
{
    const std::shared_ptr<StepLoad> load = m_stepLoad;
    if (!load || load->abandoned)
        return;
    ++load->handOvers;
    const auto leave = qScopeGuard([&] { --load->handOvers; });
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    load->batchesTaken = true;
    addItemsToStorage(*defaultVault(), items);
    // Before the main window is made its tags node reads the collector; after, it is told.
    const bool hadTags = hasTags();
    if (m_tagsCollector)
        m_tagsCollector->processItemsInArray(items, !load->readyTold);
    // The collector's queue serves events meanwhile.
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    if (load->readyTold)
        tellTagsStateChanged(hadTags);
    if (load->notesOpened)
        tellStepLoadReady();
}

bool VQVaultManager::isLoadingBeforeReady() const
{
    return m_stepLoad && !m_stepLoad->abandoned && !m_stepLoad->readyTold;
}

void VQVaultManager::tellStepLoadReady()
{
    const std::shared_ptr<StepLoad> load = m_stepLoad;
    if (!load || load->readyTold || load->abandoned)
        return;
    load->readyTold = true;
    if (load->ready)
        load->ready();
}

void VQVaultManager::primaryLoaded()
{
    const std::shared_ptr<StepLoad> load = m_stepLoad;
    if (!load || load->abandoned)
        return;
    ++load->handOvers;
    const auto leave = qScopeGuard([&] { --load->handOvers; });
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    // The doctor's look needs the whole vault, and walks its data folder: on a worker, the vault
    // counted as loading meanwhile.
    const VQVault::Ptr primary = defaultVault();
    load->checking = true;
    primary->setHealthCheckUnderWay(true);
    const std::weak_ptr<StepLoad> weak = load;
    engine::runOffMainThread(
        this,
        [vault = primary, doctor = primary->sharedDoctor()]() mutable {
            const bool corrupted = doctor && doctor->vaultIsCorrupted();
            // The vault goes back to the main thread with the answer, and is let go there.
            return std::make_pair(std::move(vault), corrupted);
        },
        [this, weak](const std::pair<VQVault::Ptr, bool> &checked) {
            primaryChecked(weak.lock(), checked.first, checked.second);
        });
}

void VQVaultManager::primaryChecked(const std::shared_ptr<StepLoad> &load, const VQVault::Ptr &vault,
                                    bool corrupted)
{
    // A lock or a quit came meanwhile: what the doctor found is for no one.
    if (!load || load != m_stepLoad || load->abandoned || vault != defaultVault())
        return;
    ++load->handOvers;
    const auto leave = qScopeGuard([&] { --load->handOvers; });
    load->checking = false;
    vault->setHealthCheckUnderWay(false);
    vault->takeHealthCheck(corrupted);
    if (lockArrivedSince(load->lockCount))
        return abandonStepLoad();
    load->primaryDone = true;
    // Not done yet when the notes are still opening: their step finishes.
    if (load->notesOpened)
        finishStepLoad();
}

void VQVaultManager::finishStepLoad()
{
    const std::shared_ptr<StepLoad> load = m_stepLoad;
    if (!load || load->abandoned)
        return;
    ++load->handOvers;
    const auto leave = qScopeGuard([&] { --load->handOvers; });
    tellStepLoadReady();
    if (lockArrivedSince(load->lockCount) || load->abandoned)
        return abandonStepLoad();
    // Drive vaults found by the first scan are still read or checked: the last of them finishes.
    if (!m_driveLoads.empty())
        return;
    m_stepLoad.reset();
    m_loadDropped = false;
    // Dropped from the event loop: this may run inside the load's own hand-over.
    if (load->primary)
        load->primary.release()->deleteLater();
    VLOG_INFO(QStringLiteral("[Vault Manager]: the vaults are loaded."));
    load->done(true);
}

void VQVaultManager::abandonStepLoad()
{
    const std::shared_ptr<StepLoad> load = m_stepLoad;
    if (!load || load->abandoned)
        return;
    load->abandoned = true;
    if (load->primary)
        load->primary->cancel();
    VLOG_INFO(
        load->vaultsWereLoaded
            ? QStringLiteral("[Vault Manager]: locked while the notes were opening; they are closed.")
            : QStringLiteral("[Vault Manager]: locked while the vaults were loading; they are unloaded."));
    if (load->handOvers == 0) {
        dropStepLoad();
        return;
    }
    // From the event loop: the worker is waited for there, never inside its own hand-over. Held by the
    // manager alone meanwhile, so that a manager that goes first stops it in its destructor.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<StepLoad>(load)] {
            if (const std::shared_ptr<StepLoad> queued = weak.lock(); queued && m_stepLoad == queued)
                dropStepLoad();
        },
        Qt::QueuedConnection);
}

void VQVaultManager::dropStepLoad()
{
    const std::shared_ptr<StepLoad> load = std::exchange(m_stepLoad, nullptr);
    if (!load)
        return;
    load->abandoned = true;
    // Its worker stops after the record it reads; then nothing of this unlock's load stays. A doctor's
    // look still under way goes on alone, its answer for no one.
    load->primary.reset();
    if (load->checking) {
        load->checking = false;
        if (const VQVault::Ptr primary = defaultVault())
            primary->setHealthCheckUnderWay(false);
    }
    // Vaults loaded before this unlock stay loaded while locked, as after any lock: only what this
    // unlock opened goes (the notes).
    // The list is partial only where the vaults go.
    if (load->vaultsWereLoaded) {
        closeNotes();
    } else {
        m_loadDropped = true;
        unloadAllVaults();
    }
    // Told from the event loop: a lock that dropped the load is over by then.
    QMetaObject::invokeMethod(
        this, [load] { load->done(false); }, Qt::QueuedConnection);
}

void VQVaultManager::unloadAllVaults()
{
    dropDriveLoads(false);
    const VQVault::Ptr primary = defaultVault();
    for (const VQVault::Ptr &vault : vaults()) {
        if (vault == primary)
            continue;
        if (m_monitor)
            m_monitor->unmountVault(vault);
        removeVaultFromStorage(vault);
        vault->unload();
    }
    // The monitor starts again with the next load, so that its first scan finds the drives again.
    m_monitor.reset();
    m_failedExternalVaultsURLs.clear();
    unloadDefaultVault();
    m_tagsCollector.reset();
}

uint VQVaultManager::loadDefaultVault()
{
    const VQVault::Ptr shared = VQVault::defaultVault();
    if (defaultVault() && defaultVault() == shared)
        return 2;
    {
        std::lock_guard lock(m_mutex);
        m_defaultVault = shared;
    }
    if (!shared)
        return 0;
    if (!shared->loadWithDelegate(this)) {
        std::lock_guard lock(m_mutex);
        m_defaultVault.reset();
        return 0;
    }
    shared->healthCheck();
    addVaultToStorage(shared);
    m_tagsCollector = std::make_unique<VQTagsCollector>();
    m_tagsCollector->processItemsInArray(shared->items(), true);
    return 1;
}

uint VQVaultManager::loadExternalMountedVaults()
{
    const VQVault::Ptr shared = VQVault::defaultVault();
    for (const VQVault::Ptr &vault : vaults()) {
        if (vault != shared)
            checkVault(vault);
    }
    if (m_monitor)
        return 2;
    if (!m_tagsCollector)
        m_tagsCollector = std::make_unique<VQTagsCollector>();
    if (!m_services.makeMonitor)
        return 0;
    m_monitor = m_services.makeMonitor(this);
    if (!m_monitor)
        return 0;
    m_monitor->startMonitoring();
    return 1;
}

std::unique_ptr<VQNotesVault> VQVaultManager::makeNotesVault() const
{
    // The notes live in the primary vault's folder judged at its opening, reached only through it.
    const VQVault::Ptr primary = defaultVault();
    if (!primary)
        return std::make_unique<VQNotesVault>(m_defaultVaultURL);
    platform::Error error;
    const platform::ContainedFolder::Ptr folder = primary->openVaultFolder(&error);
    if (!folder) {
        VLOG_ERROR(QStringLiteral("[Vault Manager]: the notes cannot be reached: %1").arg(error.toString()));
        if (VQVault::isFolderReplacedError(error))
            primary->tellFolderReplacedOnce();
        return nullptr;
    }
    auto notes = std::make_unique<VQNotesVault>(folder, primary->vaultPath());
    notes->setPlaceCheck([weak = std::weak_ptr<VQVault>(primary)] {
        const VQVault::Ptr vault = weak.lock();
        if (!vault || vault->folderInPlace())
            return true;
        vault->tellFolderReplacedOnce();
        return false;
    });
    return notes;
}

uint VQVaultManager::loadNotesVault()
{
    if (!m_notesVault) {
        m_notesVault = makeNotesVault();
        m_notesKeyedWithPending = false;
    }
    if (!m_notesVault)
        return 0;
    const platform::ScopedSecret passphrase(m_password.notesPassphrase());
    const VQVault::Ptr primary = defaultVault();
    std::optional<QString> pending = primary ? primary->pendingSecret() : std::nullopt;
    if (pending) {
        const platform::ScopedSecret oldPassphrase(std::move(*pending));
        if (loadNotesFinishingRekey(*primary, oldPassphrase.text(), passphrase.text()))
            return 1;
    } else if (m_notesVault->loadWithPassword(passphrase.text())) {
        return 1;
    }
    m_notesVault.reset();
    return 0;
}

bool VQVaultManager::loadNotesFinishingRekey(VQVault &primary, const QString &pending,
                                             const QString &passphrase)
{
    if (m_notesVault->isLoaded())
        return takeNotesFinishingRekey(primary, nullptr, true, passphrase);
    // The old passphrase first: a re-key cut short left a journal that only it rolls back.
    const VQNotesVault::Place place = m_notesVault->place();
    std::shared_ptr<VQNotesVault::OpenedDatabase> database = VQNotesVault::openDatabase(place, pending);
    const bool withPending = database != nullptr;
    if (!database)
        database = VQNotesVault::openDatabase(place, passphrase);
    return takeNotesFinishingRekey(primary, std::move(database), withPending, passphrase);
}

bool VQVaultManager::takeNotesFinishingRekey(VQVault &primary,
                                             std::shared_ptr<VQNotesVault::OpenedDatabase> database,
                                             bool withPending, const QString &passphrase)
{
    if (withPending && m_notesVault->loadOpenedDatabase(std::move(database))) {
        bool flushed = false;
        if (!m_notesVault->setNewPassword(passphrase, &flushed)) {
            VLOG_ERROR(QStringLiteral("[Vault Manager]: the notes are still keyed with the password before "
                                      "the last change; the next unlock tries again."));
            m_notesKeyedWithPending = true;
            return true;
        }
        VLOG_INFO(
            QStringLiteral("[Vault Manager]: the notes' re-key of the last password change is finished."));
        if (flushed)
            primary.clearPendingSecret();
        return true;
    }
    if (withPending || !m_notesVault->loadOpenedDatabase(std::move(database)))
        return false;
    // The re-key had reached the disk; only its record was left.
    primary.clearPendingSecret();
    return true;
}

// --- the password change ---

bool VQVaultManager::rewrapAll(const QList<VQVault::Ptr> &vaults, const QString &password,
                               const QString &oldPassword)
{
    QList<VQVault::Ptr> changed;
    // Notes that did not open at the unlock are still keyed with the old password: opened with it
    // for the change (with the primary vault they belong to), so that the next unlock opens them
    // with the new one.
    const VQVault::Ptr primary = defaultVault();
    VQNotesVault *notes = m_notesVault.get();
    std::unique_ptr<VQNotesVault> closedNotes;
    // Only the notes opened for the change are closed again; the open notes stay open.
    const auto closeOpenedNotes = [&] {
        if (closedNotes)
            closedNotes->unload();
    };
    const platform::ScopedSecret oldPassphrase(notes && m_notesKeyedWithPending && primary
                                                   ? primary->pendingSecret().value_or(QString())
                                                   : engine::HeldPassword::notesPassphraseFor(oldPassword));
    if (!notes && primary && vaults.contains(primary) && !m_defaultVaultURL.isEmpty()) {
        closedNotes = makeNotesVault();
        if (closedNotes && platform::entryExistsAtPath(closedNotes->indexURL()) &&
            closedNotes->loadWithPassword(oldPassphrase.text()))
            notes = closedNotes.get();
        else
            closedNotes.reset();
    }
    // The notes' key before the change is committed with the primary vault's new key record and stays
    // there until the notes' re-key is on the disk: whatever cuts the change short, the next unlock
    // with the new password opens the notes with it and finishes their re-key. It is the database's
    // raw key, which opens that database and nothing else: never a password, which users keep
    // elsewhere too.
    const bool carriesNotes = notes && primary && vaults.contains(primary) && !oldPassphrase.isEmpty();
    std::optional<crypto::SecureBytes> notesKey = carriesNotes ? notes->rawKey() : std::nullopt;
    if (carriesNotes && !notesKey) {
        VLOG_ERROR(QStringLiteral("[Vault Manager]: Can't change the password: the notes' key cannot be kept "
                                  "for a change cut short."));
        closeOpenedNotes();
        return false;
    }
    const platform::ScopedSecret pendingKey(
        notesKey ? QString::fromLatin1(notesKey->constData(), notesKey->size()) : QString());
    notesKey.reset();
    const auto putBack = [&] {
        for (auto it = changed.crbegin(); it != changed.crend(); ++it) {
            if (!(*it)->setNewPassword(oldPassword)) {
                VLOG_ERROR(QStringLiteral("[Vault Manager]: Can't put the old password back in Vault %1")
                               .arg((*it)->description()));
            } else if (carriesNotes && *it == primary && !m_notesKeyedWithPending) {
                // The notes keep the old passphrase, which opens them with the old password again.
                primary->clearPendingSecret();
            }
        }
    };
    for (const VQVault::Ptr &vault : vaults) {
        const bool holdsNotes = carriesNotes && vault == primary;
        if (!vault->setNewPassword(password, holdsNotes ? pendingKey.text() : QString())) {
            VLOG_ERROR(QStringLiteral("Can't change password in Vault %1").arg(vault->description()));
            putBack();
            closeOpenedNotes();
            return false;
        }
        changed.append(vault);
    }
    const platform::ScopedSecret passphrase(engine::HeldPassword::notesPassphraseFor(password));
    bool flushed = false;
    if (notes && !notes->setNewPassword(passphrase.text(), &flushed)) {
        VLOG_ERROR(QStringLiteral("[Vault Manager]: Can't change the password of the notes."));
        putBack();
        closeOpenedNotes();
        return false;
    }
    if (notes && notes == m_notesVault.get())
        m_notesKeyedWithPending = false;
    // A re-key whose flush failed keeps its record: the next unlock opens the notes either way.
    if (carriesNotes && flushed)
        primary->clearPendingSecret();
    closeOpenedNotes();
    return true;
}

bool VQVaultManager::changePassphraseTo(const QString &password)
{
    if (!m_password.isSet() || password.isEmpty()) {
        VLOG_ERROR(QStringLiteral("[Vault Manager]: Can't change the password without an unlocked vault."));
        return false;
    }
    // A drive vault still loading is open with the password too: it changes with the others.
    QList<VQVault::Ptr> open = vaults();
    for (const std::shared_ptr<DriveLoad> &load : m_driveLoads)
        open.append(load->vault);
    if (!rewrapAll(open, password, engine::TypedPassword(m_password).text()))
        return false;
    m_password.set(password);
    return true;
}

// --- routing ---

bool VQVaultManager::canMoveInto(const QString &path, const VQVault &vault)
{
    return platform::Volumes::isOnSameMount(path, vault.vaultPath()).value_or(true);
}

VQVaultManager::Route VQVaultManager::routeItemAtURL(const QString &path, const VQVault::Ptr &proposedVault,
                                                     bool createIfNeeded)
{
    const std::optional<QString> volume = m_services.volumePathForPath(path);
    if (!volume) {
        VLOG_WARN(QStringLiteral("[Vault Manager]: the volume of %1 cannot be read.").arg(path));
        return {nullptr, Route::NoVault};
    }
    // The mount table names the volume; the file system the file is really on decides: /, /tmp or a
    // btrfs subvolume may be another file system than the one holding the home folder.
    if (volume->isEmpty()) {
        const VQVault::Ptr primary = defaultVault();
        if (!primary)
            return {nullptr, Route::NoVault};
        if (canMoveInto(path, *primary))
            return {primary, Route::None};
        // The user's path stays out of the log.
        VLOG_WARN(
            QStringLiteral("[Vault Manager]: an item lies on another file system than the primary vault."));
        return {nullptr, Route::OtherFileSystem};
    }
    if (!m_monitor)
        return {nullptr, Route::NoVault, *volume};
    const bool offerWasHeld = isNewDriveOfferHeld(*volume);
    const std::optional<QList<VQVault::Ptr>> candidates =
        m_monitor->externalVaultsForVolumeURL(*volume, createIfNeeded);
    if (!candidates || candidates->isEmpty()) {
        if (!createIfNeeded)
            return {nullptr, Route::NoVault, *volume};
        // The offer was closed by a lock (or not made, locked): it waits for the unlock.
        if (!m_password.isSet() && isNewDriveOfferHeld(*volume))
            return {nullptr, Route::OfferClosedByLock, *volume};
        if (offerWasHeld && !isNewDriveOfferHeld(*volume))
            return {nullptr, Route::HeldOfferNotTaken, *volume};
        return {nullptr, Route::NoVault, *volume};
    }
    QList<VQVault::Ptr> movable;
    for (const VQVault::Ptr &candidate : *candidates) {
        if (candidate && canMoveInto(path, *candidate))
            movable.append(candidate);
    }
    if (movable.isEmpty()) {
        VLOG_WARN(
            QStringLiteral("[Vault Manager]: an item lies on another file system than the vaults of its "
                           "volume."));
        return {nullptr, Route::OtherFileSystem, *volume};
    }
    if (proposedVault && movable.contains(proposedVault))
        return {proposedVault, Route::None, *volume};
    return {movable.constFirst(), Route::None, *volume};
}

bool VQVaultManager::isOpenVaultFolder(const QString &path) const
{
    for (const VQVault::Ptr &vault : vaults()) {
        if (sameFolder(vault->vaultPath(), path))
            return true;
    }
    // A drive vault still loading is open too.
    for (const std::shared_ptr<DriveLoad> &load : m_driveLoads) {
        if (sameFolder(load->vault->vaultPath(), path))
            return true;
    }
    return false;
}

bool VQVaultManager::mountVaultAtURL(const QString &path)
{
    const QString wanted = platform::paths::withoutTrailingSeparators(path);
    if (isOpenVaultFolder(wanted)) {
        VLOG_INFO(QStringLiteral("[Vault Manager]: the vault at %1 is open already").arg(wanted));
        return false;
    }
    const bool mounted = m_monitor && m_monitor->mountExternalVaultAtURL(wanted);
    m_volumePrompts.clear();
    return mounted;
}

bool VQVaultManager::isNewDriveOfferHeld(const QString &volumePath) const
{
    return m_newDriveOffersHeld.contains(platform::paths::withoutTrailingSeparators(volumePath));
}

void VQVaultManager::holdNewDriveOffer(const QString &volumePath)
{
    if (!isNewDriveOfferHeld(volumePath))
        m_newDriveOffersHeld.append(platform::paths::withoutTrailingSeparators(volumePath));
}

void VQVaultManager::offerAlertsClosedByLock(const QStringList &filesHeld)
{
    if (m_lostDriveVaultNewsHeld) {
        m_lostDriveVaultNewsHeld = false;
        VQAlertManager::showExternalVaultLost();
    }
    // The drives of files held for the unlock are asked about when those files are routed: once.
    QStringList volumes;
    for (const QString &volume : std::exchange(m_newDriveOffersHeld, {})) {
        const bool fileWaits = std::any_of(filesHeld.begin(), filesHeld.end(), [&](const QString &file) {
            const std::optional<QString> volumeOfFile = m_services.volumePathForPath(file);
            return volumeOfFile && platform::paths::withoutTrailingSeparators(*volumeOfFile) == volume;
        });
        if (fileWaits)
            m_newDriveOffersHeld.append(volume);
        else
            volumes.append(volume);
    }
    for (const QString &volume : std::as_const(volumes)) {
        // A drive that has gone since, or has a vault by now, is not asked about.
        if (m_monitor && QFileInfo(volume).isDir())
            m_monitor->externalVaultsForVolumeURL(volume, true);
    }
}

void VQVaultManager::loadFailedVolumes()
{
    if (m_failedExternalVaultsURLs.isEmpty())
        return;
    const QStringList failed = m_failedExternalVaultsURLs;
    m_failedExternalVaultsURLs.clear();
    for (const QString &path : failed) {
        if (m_monitor)
            m_monitor->mountExternalVaultAtURL(path);
    }
    // One prompt per volume in this retry; the next one asks again.
    m_volumePrompts.clear();
}

// --- the drive monitor's callbacks ---

bool VQVaultManager::openDriveVault(const VQVault::Ptr &vault, const QString &volumePath, bool onStart,
                                    bool load)
{
    const auto open = [&](const QString &password) {
        return load ? vault->openWithPassword(password, this) : vault->openWithPassword(password);
    };
    // The held password is wiped while locked: a drive that comes then waits for the next unlock.
    if (m_password.isSet() && open(engine::TypedPassword(m_password).text()))
        return true;
    if (onStart || !m_password.isSet()) {
        m_failedExternalVaultsURLs.append(platform::paths::parent(vault->vaultDataURL()));
        return false;
    }
    // A folder whose index holds no key record has no password anyone could give.
    if (!vault->hasKeyRecord()) {
        VLOG_INFO(QStringLiteral("[Vault Manager]: %1 holds no key; no password is asked for it.")
                      .arg(vault->vaultPath()));
        return false;
    }
    // One prompt per volume and round of offers: the password given for one of its vaults is
    // tried on the others, and a cancel stands for all of them.
    if (const auto asked = m_volumePrompts.find(volumePath); asked != m_volumePrompts.end()) {
        const std::shared_ptr<engine::HeldPassword> given = asked->second;
        return given && given->isSet() && open(engine::TypedPassword(*given).text());
    }
    VQDrivePasswordPrompt *prompt = m_services.drivePasswordPrompt;
    if (!prompt)
        return false;
    const auto given = std::make_shared<engine::HeldPassword>();
    m_volumePrompts[volumePath] = given;
    return prompt->runForVault(vaultName(*vault), [&](const QString &typed, bool adoptMainPassword) {
        if (!m_password.isSet() || !open(typed))
            return false;
        given->set(typed);
        if (adoptMainPassword && !vault->setNewPassword(engine::TypedPassword(m_password).text()))
            VLOG_ERROR(QStringLiteral("Can't change password in Vault %1").arg(vault->description()));
        return true;
    });
}

void VQVaultManager::didFinishOfferingVolume(VQVaultMonitor *monitor, const QString &volumePath)
{
    if (monitor == m_monitor.get())
        m_volumePrompts.erase(volumePath);
}

void VQVaultManager::registerDriveVault(const VQVault::Ptr &vault, bool onStart, bool checked)
{
    addVaultToStorage(vault);
    const bool hadTags = hasTags();
    if (!m_tagsCollector)
        m_tagsCollector = std::make_unique<VQTagsCollector>();
    m_tagsCollector->processItemsInArray(vault->items(), onStart);
    if (!checked)
        vault->healthCheck();
    if (onStart)
        return;
    tellListeners([&](VQVaultManagerListener *l) { l->didMountVault(this, vault.get()); });
    if (!hadTags && hasTags())
        tellTagsStateChanged(hadTags);
    // During the unlock's load the repair is offered for every vault at its end.
    VQLockControl *lock = lockControl();
    if (lock && !lock->isLocked() && !m_stepLoad && m_services.repairVaultsIfNeeded)
        m_services.repairVaultsIfNeeded({vault});
}

// --- a drive vault's load on workers ---

bool VQVaultManager::startDriveLoad(const VQVault::Ptr &vault)
{
    auto load = std::make_shared<DriveLoad>();
    load->vault = vault;
    vault::VaultLoad::Callbacks callbacks;
    callbacks.finished = [this, weak = std::weak_ptr<DriveLoad>(load)] { driveVaultLoaded(weak.lock()); };
    load->load = std::make_unique<vault::VaultLoad>(vault, this, std::move(callbacks));
    if (!load->load->start()) {
        load->load.reset();
        vault->unload();
        return false;
    }
    m_driveLoads.push_back(load);
    return true;
}

std::shared_ptr<VQVaultManager::DriveLoad> VQVaultManager::driveLoadOf(const VQVault *vault) const
{
    for (const std::shared_ptr<DriveLoad> &load : m_driveLoads) {
        if (load->vault.get() == vault)
            return load;
    }
    return nullptr;
}

void VQVaultManager::driveVaultLoaded(const std::shared_ptr<DriveLoad> &load)
{
    if (!load || driveLoadOf(load->vault.get()) != load)
        return;
    // Called inside the load's own hand-over: dropped from the event loop.
    load->load.release()->deleteLater();
    // The doctor's look walks the vault's data folder: on a worker, the vault counted as loading
    // meanwhile (nothing is hidden or unhidden in it).
    const VQVault::Ptr vault = load->vault;
    load->checking = true;
    vault->setHealthCheckUnderWay(true);
    engine::runOffMainThread(
        this, [doctor = vault->sharedDoctor()] { return doctor && doctor->vaultIsCorrupted(); },
        [this, weak = std::weak_ptr<DriveLoad>(load)](bool corrupted) {
            driveVaultChecked(weak.lock(), corrupted);
        });
}

void VQVaultManager::driveVaultChecked(const std::shared_ptr<DriveLoad> &load, bool corrupted)
{
    // A lock, a quit or the drive's going came meanwhile: the vault is closed, the answer for no one.
    if (!load || driveLoadOf(load->vault.get()) != load)
        return;
    m_driveLoads.erase(std::find(m_driveLoads.begin(), m_driveLoads.end(), load));
    const VQVault::Ptr vault = load->vault;
    load->checking = false;
    vault->setHealthCheckUnderWay(false);
    vault->takeHealthCheck(corrupted);
    // Before the main window is made it reads the vaults itself; after, it is told.
    registerDriveVault(vault, isLoadingBeforeReady(), true);
    // The unlock's load waits for the drive vaults of its first scan.
    const std::shared_ptr<StepLoad> step = m_stepLoad;
    if (step && !step->abandoned && step->notesOpened && (!step->primary || step->primaryDone) &&
        m_driveLoads.empty())
        finishStepLoad();
}

bool VQVaultManager::dropDriveLoad(const VQVault::Ptr &vault)
{
    const std::shared_ptr<DriveLoad> load = driveLoadOf(vault.get());
    if (!load)
        return false;
    m_driveLoads.erase(std::find(m_driveLoads.begin(), m_driveLoads.end(), load));
    // Its worker stops after the record it reads, and is waited for; a doctor's look under way goes
    // on alone, its answer for no one.
    load->load.reset();
    if (load->checking) {
        load->checking = false;
        vault->setHealthCheckUnderWay(false);
    }
    vault->unload();
    VLOG_INFO(QStringLiteral("[Vault Manager]: the drive vault %1 was closed while it loaded.")
                  .arg(vault->vaultPath()));
    return true;
}

void VQVaultManager::dropDriveLoads(bool openAfterUnlock)
{
    while (!m_driveLoads.empty()) {
        const VQVault::Ptr vault = m_driveLoads.front()->vault;
        if (openAfterUnlock)
            m_failedExternalVaultsURLs.append(platform::paths::parent(vault->vaultDataURL()));
        // The monitor forgets it (and tells didUnmountVault, which drops the load); the next unlock's
        // retry offers it again.
        if (m_monitor)
            m_monitor->unmountVault(vault);
        dropDriveLoad(vault);
    }
}

bool VQVaultManager::didMountVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                                   const QString &volumePath, bool onStart)
{
    if (monitor != m_monitor.get() || !vault)
        return false;
    // One folder is one vault: a second object over an open vault's index would go its own way.
    if (isOpenVaultFolder(vault->vaultPath())) {
        VLOG_INFO(QStringLiteral("[Vault Manager]: %1 is open already.").arg(vault->vaultPath()));
        return false;
    }
    // On workers only the key is opened here; the vault joins the lists once read and checked.
    if (m_services.loadDriveVaultsOnWorkers)
        return openDriveVault(vault, volumePath, onStart, false) && startDriveLoad(vault);
    if (!openDriveVault(vault, volumePath, onStart, true))
        return false;
    registerDriveVault(vault, onStart);
    return true;
}

void VQVaultManager::didUnmountVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                                     const QString &volumePath)
{
    (void)volumePath;
    if (monitor != m_monitor.get() || !vault)
        return;
    // Still loading: closed, no one was told of it.
    if (dropDriveLoad(vault))
        return;
    const bool hadTags = hasTags();
    // The monitor may have unloaded the vault already, which empties its own list.
    const QList<VQItem::Ptr> items = itemsOfVault(*vault);
    removeVaultFromStorage(vault);
    if (m_tagsCollector)
        m_tagsCollector->removeItemsInArray(items);
    tellListeners([&](VQVaultManagerListener *l) { l->didUnmountVault(this, vault.get()); });
    if (hadTags && !hasTags())
        tellTagsStateChanged(hadTags);
}

void VQVaultManager::willCreateExternalVaultAtVolume(VQVaultMonitor *monitor, const QString &volumePath,
                                                     bool needVolumePermission, QString *password,
                                                     bool showAlert)
{
    (void)needVolumePermission;
    if (!password || !m_monitor || monitor != m_monitor.get())
        return;
    // Asked while locked (a request that a lock cut short goes on to its other files): the offer
    // waits for the unlock as one a lock closed.
    if (!m_password.isSet()) {
        if (showAlert)
            holdNewDriveOffer(volumePath);
        return;
    }
    const VQDriveAccessController &access = VQDriveAccessController::sharedInstance();
    const bool rootAccess = access.rootAccess();
    const quint64 lockCount = m_lockCount.load();
    const bool accepted = !showAlert || VQAlertManager::showNewDriveInformationalAlertWithVaultName(
                                            platform::paths::lastComponent(volumePath), rootAccess);
    if (lockArrivedSince(lockCount)) {
        if (showAlert)
            holdNewDriveOffer(volumePath);
        return;
    }
    // Answered: an offer held for this drive is settled, whatever the answer.
    m_newDriveOffersHeld.removeAll(platform::paths::withoutTrailingSeparators(volumePath));
    if (!accepted)
        return;
    if (!rootAccess && !access.askDriveAccess(volumePath))
        return;
    *password = m_password.typed();
}

void VQVaultManager::didCreateVault(VQVaultMonitor *monitor, const VQVault::Ptr &vault,
                                    const QString &volumePath)
{
    (void)volumePath;
    if (monitor != m_monitor.get() || !vault)
        return;
    vault->setDelegate(this);
    // Queued even on the main thread: the vault joins the list after the routing call that made it.
    QMetaObject::invokeMethod(
        this,
        [this, vault] {
            addVaultToStorage(vault, false);
            tellListeners([&](VQVaultManagerListener *l) { l->didMountVault(this, vault.get()); });
            const bool hadTags = hasTags();
            if (!m_tagsCollector)
                m_tagsCollector = std::make_unique<VQTagsCollector>();
            m_tagsCollector->processItemsInArray(vault->items());
            if (!hadTags && hasTags())
                tellTagsStateChanged(hadTags);
        },
        Qt::QueuedConnection);
}
