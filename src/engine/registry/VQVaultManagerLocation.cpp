// The primary vault's place: the location search, remembering it, the first creation, the move,
// the unloading and the presence check of vault folders.

#include "engine/lock/VQLockControl.h"
#include "engine/registry/VQVaultManager.h"
#include "engine/registry/VQVaultMonitor.h"
#include "notes/VQNotesVault.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "shared/Localization.h"
#include "shared/VQAlertManager.h"
#include "shared/VaultChooser.h"
#include "vault/tags/VQTagsCollector.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

// --- the location search ---

std::optional<QString> VQVaultManager::resolveStoredBookmark()
{
    const QByteArray data = m_services.settings->dataValue(kVQDefaultVaultBookmarkKey);
    if (data.isEmpty())
        return std::nullopt;
    const std::optional<QString> resolved = platform::Bookmark::resolve(data);
    if (!resolved || !platform::entryExistsAtPath(*resolved))
        return std::nullopt;
    return resolved;
}

// A move of the primary vault that a crash or a power cut left under way: the place that holds the
// vault becomes the recorded one. Nothing when no move is recorded, or when neither of its places
// holds the vault (the record then stays, and the search goes on as usual).
std::optional<QString> VQVaultManager::settlePendingMove()
{
    const std::optional<engine::VaultMoveRecord::Move> move = m_moveRecord.pending();
    if (!move)
        return std::nullopt;
    switch (engine::VaultMoveRecord::settle(*move)) {
    case engine::VaultMoveRecord::Outcome::Source:
        VLOG_INFO(
            QStringLiteral("Vault Manager: an interrupted move left the vault at %1").arg(move->source));
        return move->source;
    case engine::VaultMoveRecord::Outcome::Destination:
        if (!isSettlingPlace(move->destination)) {
            VLOG_WARN(QStringLiteral("Vault Manager: the vault found at %1 after an interrupted move is not "
                                     "taken: the place is not one the vault may be kept in")
                          .arg(move->destination));
            return std::nullopt;
        }
        VLOG_INFO(
            QStringLiteral("Vault Manager: an interrupted move took the vault to %1").arg(move->destination));
        return move->destination;
    case engine::VaultMoveRecord::Outcome::Unknown:
        break;
    }
    VLOG_WARN(QStringLiteral("Vault Manager: neither %1 nor %2 holds the vault of an interrupted move")
                  .arg(move->source, move->destination));
    return std::nullopt;
}

// The destination of a move left under way is only taken when a move could have put the vault
// there: a real folder (not a link to one) of the user, in a folder that passes the move's rules,
// reached by the real path the move recorded (no link on the way).
bool VQVaultManager::isSettlingPlace(const QString &vaultFolder) const
{
    platform::Error error;
    const std::optional<engine::VaultPlace> place =
        engine::VaultPlace::openRecorded(platform::paths::parent(vaultFolder), &error);
    if (!place) {
        VLOG_WARN(
            QStringLiteral("Vault Manager: %1 cannot be judged: %2").arg(vaultFolder, error.toString()));
        return false;
    }
    engine::VaultPlace::Rules rules;
    rules.onStartupVolume = [this](const QString &path) { return shouldEnableURL(path); };
    // A move that a version without the rule on folders others may write made there is settled
    // all the same: the vault is there.
    if (const engine::VaultPlace::Refusal refusal = place->refusal(rules);
        refusal != engine::VaultPlace::None && refusal != engine::VaultPlace::RenamableByOthers) {
        VLOG_WARN(QStringLiteral("Vault Manager: %1 is refused: %2")
                      .arg(vaultFolder, engine::VaultPlace::refusalText(refusal)));
        return false;
    }
    const std::optional<platform::EntryStatus> status = platform::statusBeneath(
        place->folder().fd(), QFile::encodeName(platform::paths::lastComponent(vaultFolder)));
    if (!status || !S_ISDIR(status->mode) || status->isOnAnotherMount(place->folder().device()))
        return false;
    struct stat owner = {};
    const platform::FileDescriptor vault = platform::openBeneath(
        place->folder().fd(), QFile::encodeName(platform::paths::lastComponent(vaultFolder)),
        O_RDONLY | O_DIRECTORY);
    return vault.isValid() && ::fstat(vault.get(), &owner) == 0 && owner.st_uid == ::geteuid() &&
           platform::isCheckedEntry(vault.get(), *status);
}

std::optional<QString> VQVaultManager::settlePendingCreation()
{
    const std::optional<QString> pending = m_moveRecord.pendingCreation();
    if (!pending)
        return std::nullopt;
    const QString name = platform::paths::lastComponent(*pending);
    platform::Error error;
    if (const platform::ContainedFolder::Ptr parent =
            platform::ContainedFolder::open(platform::paths::parent(*pending), &error)) {
        const int removed = VQVault::removeUnfinishedCreations(*parent);
        if (removed > 0)
            VLOG_INFO(
                QStringLiteral("Vault Manager: an interrupted creation of %1 was taken back").arg(*pending));
    }
    // Placed whole before the crash: the vault is there, only its place was not recorded yet.
    if (engine::VaultMoveRecord::holdsVault(*pending) &&
        VQVault::folderStateAt(*pending) == VQVault::FolderState::Vault && isSettlingPlace(*pending)) {
        VLOG_INFO(
            QStringLiteral("Vault Manager: an interrupted creation left the vault at %1").arg(*pending));
        return pending;
    }
    if (!m_moveRecord.forgetCreation(true, &error))
        VLOG_ERROR(QStringLiteral("Vault Manager: the end of an interrupted creation may not be on disk: %1")
                       .arg(error.toString()));
    return std::nullopt;
}

bool VQVaultManager::takesAsDefaultVault(const QString &path) const
{
    switch (VQVault::folderStateAt(path)) {
    case VQVault::FolderState::Vault:
        return true;
    case VQVault::FolderState::Unfinished: {
        VLOG_WARN(QStringLiteral("Vault Manager: %1 holds no key and nothing hidden: a creation that did not "
                                 "finish; it is removed and a new vault can be made")
                      .arg(path));
        platform::Error error;
        const platform::ContainedFolder::Ptr parent =
            platform::ContainedFolder::open(platform::paths::parent(path), &error);
        if (!parent || !VQVault::removeIfUnfinished(*parent, platform::paths::lastComponent(path)))
            VLOG_ERROR(
                QStringLiteral("Vault Manager: the unfinished vault %1 could not be removed; it is not "
                               "opened")
                    .arg(path));
        return false;
    }
    case VQVault::FolderState::KeyLost:
        VLOG_ERROR(QStringLiteral("Vault Error: %1 holds neither the key file nor the key record, but holds "
                                  "more than a new vault does; no password can open it. It is kept as it is "
                                  "and not opened")
                       .arg(path));
        if (!m_keyLostTold.contains(path)) {
            m_keyLostTold.insert(path);
            VQAlertManager::showVaultKeyLost(path);
        }
        return false;
    }
    return false;
}

bool VQVaultManager::recordCreation(const QString &path, platform::Error *error)
{
    platform::Error recordError;
    if (m_moveRecord.recordCreation(path, &recordError))
        return true;
    VLOG_ERROR(QStringLiteral("Vault Error: the creation of %1 cannot be recorded: %2")
                   .arg(path, recordError.toString()));
    m_moveRecord.forgetCreation(false);
    platform::setError(error, recordError);
    return false;
}

QString VQVaultManager::getDefaultVaultURL()
{
    if (const std::optional<QString> settled = settlePendingMove()) {
        saveDefaultVaultURLBookmark(*settled);
        return *settled;
    }
    if (const std::optional<QString> created = settlePendingCreation()) {
        saveDefaultVaultURLBookmark(*created);
        return *created;
    }
    if (const std::optional<QString> bookmarked = resolveStoredBookmark();
        bookmarked && takesAsDefaultVault(*bookmarked)) {
        saveDefaultVaultURLBookmark(*bookmarked);
        return *bookmarked;
    }
    QStringList candidates;
    const QString storedPath = m_services.settings->stringValue(kVQDefaultVaultPathKey);
    if (!storedPath.isEmpty())
        candidates.append(storedPath);
    candidates.append(m_services.documentsDefaultVaultURL);
    candidates.append(m_services.legacyDefaultVaultURL);
    for (const QString &candidate : std::as_const(candidates)) {
        if (!platform::entryExistsAtPath(candidate) || !takesAsDefaultVault(candidate))
            continue;
        const QString answer = isWritable(candidate) ? candidate : askUserForVaultAtURL(candidate);
        if (!answer.isEmpty())
            saveDefaultVaultURLBookmark(answer);
        return answer;
    }
    return {};
}

QString VQVaultManager::askUserForVaultAtURL(const QString &candidate)
{
    return choosePrimaryVault(platform::paths::parent(candidate), candidate).value_or(QString());
}

std::optional<QString> VQVaultManager::choosePrimaryVault(const QString &startFolder,
                                                          const QString &selectedPath)
{
    shared::VaultChooser::Request request;
    request.startFolder = startFolder;
    request.selectedPath = selectedPath;
    request.prompt = shared::localizedString("Select vault");
    request.message = shared::localizedString("Please select your original vault:");
    request.accepts = [this](const QString &path) { return shouldEnableURL(path); };
    return m_services.vaultChooser->chooseVault(request);
}

bool VQVaultManager::shouldEnableURL(const QString &path) const
{
    const std::optional<QString> volume = m_services.volumePathForPath(path);
    return volume && volume->isEmpty();
}

QString VQVaultManager::missingDefaultVaultPath() const
{
    if (defaultVaultExists())
        return {};
    if (const std::optional<engine::VaultMoveRecord::Move> move = m_moveRecord.pending())
        return move->source;
    const QString stored = m_services.settings->stringValue(kVQDefaultVaultPathKey);
    if (!stored.isEmpty())
        return stored;
    const std::optional<platform::Bookmark> bookmark =
        platform::Bookmark::fromData(m_services.settings->dataValue(kVQDefaultVaultBookmarkKey));
    return bookmark ? bookmark->path : QString();
}

QStringList VQVaultManager::missingDefaultVaultPlaces() const
{
    const QString recorded = missingDefaultVaultPath();
    if (recorded.isEmpty())
        return {};
    const std::optional<engine::VaultMoveRecord::Move> move = m_moveRecord.pending();
    if (move && move->source == recorded && move->destination != recorded)
        return {recorded, move->destination};
    return {recorded};
}

bool VQVaultManager::saveDefaultVaultURLBookmark(const QString &path)
{
    m_defaultVaultURL = path;
    platform::Error error;
    if (const std::optional<platform::Bookmark> bookmark = platform::Bookmark::forPath(path, &error))
        m_services.settings->setValue(kVQDefaultVaultBookmarkKey, bookmark->toData());
    else
        VLOG_ERROR(QStringLiteral("Error creating default vault URL bookmark = %1").arg(error.toString()));
    m_services.settings->setValue(kVQDefaultVaultPathKey, path);
    // The place is settled: a move or a creation recorded as under way is over, in one write with
    // the new place.
    m_moveRecord.forget(false);
    m_moveRecord.forgetCreation(false);
    if (!m_moveRecord.flush(&error))
        VLOG_ERROR(
            QStringLiteral("Vault Manager: the vault's place may not be on disk: %1").arg(error.toString()));
    return true;
}

// --- creation, unloading, move ---

bool VQVaultManager::createDefaultVaultAtURL(const QString &path, const QString &password,
                                             platform::Error *error)
{
    if (defaultVault() || VQVault::defaultVault()) {
        const platform::Error exists = platform::Error::fromErrno(EEXIST, platform::FileAccess::Write, path);
        VLOG_ERROR(QStringLiteral("Vault Error: a primary vault is open already: %1").arg(exists.toString()));
        platform::setError(error, exists);
        return false;
    }
    const QString wanted = platform::paths::withoutTrailingSeparators(path);
    if (!recordCreation(wanted, error))
        return false;
    const VQVault::Ptr vault = VQVault::createDefaultVaultAtURL(wanted, password, this, error);
    if (!vault) {
        m_moveRecord.forgetCreation(true);
        return false;
    }
    adoptCreatedDefaultVault(vault, password);
    return true;
}

bool VQVaultManager::createDefaultVaultInPlace(const engine::VaultPlace &place, const QString &name,
                                               const QString &password, platform::Error *error)
{
    const QString wanted = platform::paths::join(place.path(), name);
    if (defaultVault() || VQVault::defaultVault()) {
        const platform::Error exists =
            platform::Error::fromErrno(EEXIST, platform::FileAccess::Write, wanted);
        VLOG_ERROR(QStringLiteral("Vault Error: a primary vault is open already: %1").arg(exists.toString()));
        platform::setError(error, exists);
        return false;
    }
    // Judged as it is now, through the folder held open: the vault is made in that very folder.
    if (const engine::VaultPlace::Refusal refusal = place.refusal(vaultPlaceRules());
        refusal != engine::VaultPlace::None) {
        const platform::Error refused = platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                             engine::VaultPlace::refusalText(refusal));
        VLOG_ERROR(QStringLiteral("Vault Error: the primary vault may not be made in %1: %2")
                       .arg(wanted, refused.description()));
        platform::setError(error, refused);
        return false;
    }
    // Recorded where the vault layer makes it: where the judged folder lies now.
    const QString parentNow = place.sharedFolder()->currentPath();
    if (!recordCreation(platform::paths::join(parentNow.isEmpty() ? place.path() : parentNow, name), error))
        return false;
    if (m_services.createStepHook)
        m_services.createStepHook(kCreationStepRecorded);
    const VQVault::Ptr vault = VQVault::createDefaultVaultInFolder(place.sharedFolder(), name, password, this,
                                                                   error, m_services.createStepHook);
    if (!vault) {
        m_moveRecord.forgetCreation(true);
        return false;
    }
    adoptCreatedDefaultVault(vault, password);
    return true;
}

void VQVaultManager::adoptCreatedDefaultVault(const VQVault::Ptr &vault, const QString &password)
{
    {
        std::lock_guard lock(m_mutex);
        m_defaultVault = vault;
    }
    // Where the vault folder really is.
    saveDefaultVaultURLBookmark(vault->vaultPath());
    m_password.set(password);
    addVaultToStorage(vault);
    m_tagsCollector = std::make_unique<VQTagsCollector>();
}

void VQVaultManager::unloadDefaultVault()
{
    const VQVault::Ptr vault = defaultVault();
    if (vault)
        removeVaultFromStorage(vault);
    const VQVault::Ptr shared = VQVault::defaultVault();
    VQVault::unloadDefaultVault();
    if (vault && vault != shared)
        vault->unload();
    if (m_notesVault)
        m_notesVault->unload();
    {
        std::lock_guard lock(m_mutex);
        m_defaultVault.reset();
    }
    m_notesVault.reset();
    m_password.clear();
}

// Tells the user why the vault folder did not move, in words the user can act on.
void VQVaultManager::showVaultMoveFailure(const platform::Error &error, const QString &destination)
{
    using Reason = VQAlertManager::FailureReason;
    namespace code = platform::ErrorCode;
    Reason reason = Reason::Unexpected;
    QString detail = QString::number(error.code());
    if (error.posixErrno() == EXDEV) {
        reason = Reason::OtherDrive;
    } else {
        switch (error.code()) {
        case code::FileWriteFileExists:
            reason = Reason::NameExists;
            detail = platform::paths::lastComponent(destination);
            break;
        case code::FileReadNoPermission:
        case code::FileWriteNoPermission:
            reason = Reason::NoPermission;
            break;
        case code::FileWriteVolumeReadOnly:
            reason = Reason::ReadOnlyVolume;
            break;
        case code::FileNoSuchFile:
        case code::FileReadNoSuchFile:
            reason = Reason::FolderMissing;
            break;
        case code::FileWriteOutOfSpace:
            reason = Reason::OutOfSpace;
            break;
        default:
            break;
        }
    }
    VQAlertManager::showVaultMoveFailedAlert(
        reason, reason == Reason::Unexpected || reason == Reason::NameExists ? detail : QString());
}

void VQVaultManager::moveStep(const char *step) const
{
    if (m_services.moveStepHook)
        m_services.moveStepHook(step);
}

bool VQVaultManager::flushFolder(const platform::ContainedFolder &folder, platform::Error *error) const
{
    return m_services.flushFolder ? m_services.flushFolder(folder, error) : folder.flush(error);
}

engine::VaultPlace::Rules VQVaultManager::vaultPlaceRules() const
{
    engine::VaultPlace::Rules rules;
    rules.vaultPath = m_defaultVaultURL;
    const VQVault::Ptr primary = defaultVault();
    for (const VQVault::Ptr &open : vaults()) {
        if (open != primary)
            rules.otherVaults.append(open->vaultPath());
    }
    rules.onStartupVolume = [this](const QString &path) { return shouldEnableURL(path); };
    return rules;
}

VQVaultManager::UndoOutcome VQVaultManager::undoMove(const platform::ContainedFolder &sourceParent,
                                                     const QByteArray &sourceName,
                                                     const platform::ContainedFolder &destination,
                                                     const QByteArray &name, platform::Error *error)
{
    if (!platform::moveEntryBetweenFolders(destination, name, sourceParent, sourceName, error)) {
        VLOG_ERROR(QStringLiteral("Vault Error: the vault cannot be put back from %1: %2")
                       .arg(destination.pathOf(name), error->toString()));
        return UndoOutcome::NotPutBack;
    }
    if (!flushFolder(sourceParent, error)) {
        VLOG_ERROR(QStringLiteral("Vault Error: the vault put back at %1 may not be on disk: %2")
                       .arg(sourceParent.pathOf(sourceName), error->toString()));
        return UndoOutcome::PutBackNotOnDisk;
    }
    return UndoOutcome::PutBack;
}

// A crash or a power cut at any moment leaves the vault at one of two places that the settings on
// disk name: both are recorded (and flushed) before the folder is renamed, the rename is flushed
// before the new place alone is recorded, and the next start settles a move left under way.
// The destination folder is opened once, without following links: it is judged through that open
// folder, and the folder is renamed into it, so that no folder swapped in meanwhile receives the vault.
bool VQVaultManager::moveDefaultVaultToURL(const QString &destination)
{
    // The databases inside stay open while the folder moves: what the notes still have queued is
    // written first, while the paths beside the databases (their journals) are still right.
    if (m_notesVault)
        m_notesVault->commit();
    const QString source = m_defaultVaultURL;
    const QByteArray name = QFile::encodeName(platform::paths::lastComponent(destination));
    platform::Error error;
    moveStep(kMoveStepStarting);
    const std::optional<engine::VaultPlace> place =
        engine::VaultPlace::open(platform::paths::parent(destination), &error);
    const platform::ContainedFolder::Ptr sourceParent =
        place ? platform::ContainedFolder::open(platform::paths::parent(source), &error) : nullptr;
    if (!place || !sourceParent) {
        VLOG_ERROR(
            QStringLiteral("Vault Error: error moving vault to destination URL %1").arg(error.toString()));
        showVaultMoveFailure(error, destination);
        return false;
    }
    if (const engine::VaultPlace::Refusal refusal = place->refusal(vaultPlaceRules());
        refusal != engine::VaultPlace::None) {
        const QString reason = engine::VaultPlace::refusalText(refusal);
        VLOG_ERROR(
            QStringLiteral("Vault Error: the vault may not move to %1: %2").arg(place->path(), reason));
        VQAlertManager::showVaultMoveRefusedAlert(reason);
        return false;
    }
    // The places as they really are: the one the folder is renamed into is the one recorded.
    QString target = platform::paths::join(place->path(), QFile::decodeName(name));
    if (!m_moveRecord.record({source, target}, &error)) {
        VLOG_ERROR(QStringLiteral("Vault Error: cannot record the vault's move to %1: %2")
                       .arg(target, error.toString()));
        m_moveRecord.forget(true);
        VQAlertManager::showVaultMoveFailedAlert(VQAlertManager::FailureReason::Unexpected,
                                                 QString::number(error.code()));
        return false;
    }
    moveStep(kMoveStepRecorded);
    const QByteArray sourceName = QFile::encodeName(platform::paths::lastComponent(source));
    bool moved = platform::moveEntryBetweenFolders(*sourceParent, sourceName, place->folder(), name, &error);
    // A destination that cannot be flushed may lose the vault at a power cut: the vault goes back.
    bool destinationOnDisk = true;
    UndoOutcome undo = UndoOutcome::PutBack;
    if (moved && !flushFolder(place->folder(), &error)) {
        VLOG_ERROR(QStringLiteral("Vault Error: the vault's new place %1 cannot be flushed: %2")
                       .arg(target, error.toString()));
        destinationOnDisk = false;
        platform::Error undoError;
        undo = undoMove(*sourceParent, sourceName, place->folder(), name, &undoError);
        moved = undo == UndoOutcome::NotPutBack;
        if (moved)
            VLOG_ERROR(QStringLiteral("Vault Error: the vault stays at %1 until the next start").arg(target));
    }
    if (undo == UndoOutcome::PutBackNotOnDisk) {
        // Neither rename is known to be on the disk: a power cut may leave the vault at either
        // place, so the move stays recorded for the next start to settle, the user is told that it
        // did not finish, and the application locks.
        VLOG_ERROR(QStringLiteral("Vault Error: the move of the vault to %1 did not finish").arg(target));
        VQAlertManager::showVaultMoveUnfinishedAlert(source);
        lockIfUnlocked();
        return false;
    }
    if (!moved) {
        VLOG_ERROR(
            QStringLiteral("Vault Error: error moving vault to destination URL %1").arg(error.toString()));
        if (platform::Error forgetError; !m_moveRecord.forget(true, &forgetError))
            VLOG_WARN(QStringLiteral("Vault Manager: the move that did not happen stays recorded: %1")
                          .arg(forgetError.toString()));
        showVaultMoveFailure(error, target);
        return false;
    }
    // Until both folders are flushed the rename may still be undone by a power cut: the move then
    // stays recorded as under way, for the next start to settle.
    platform::Error flushError = error;
    const bool renameOnDisk = destinationOnDisk && flushFolder(*sourceParent, &flushError);
    // Where the vault is now: the folder it was renamed into, wherever that folder lies by now.
    if (const QString folderNow = place->path(); !folderNow.isEmpty())
        target = platform::paths::join(folderNow, QFile::decodeName(name));
    moveStep(kMoveStepRenamed);
    const VQVault::Ptr old = defaultVault();
    const engine::TypedPassword typed(m_password);
    VQVault::unloadDefaultVault();
    // The bookmark follows the vault, so that nothing found later at the old place is taken for it.
    if (renameOnDisk) {
        saveDefaultVaultURLBookmark(target);
    } else {
        VLOG_WARN(QStringLiteral("Vault Manager: the vault's rename may not be on disk yet: %1")
                      .arg(flushError.toString()));
        m_defaultVaultURL = target;
    }
    moveStep(kMoveStepSettled);
    if (const VQVault::Ptr movedVault = VQVault::initDefaultVaultWithURL(target);
        movedVault && !typed.isEmpty())
        movedVault->openWithPassword(typed.text());
    if (old)
        removeVaultFromStorage(old);
    {
        std::lock_guard lock(m_mutex);
        m_defaultVault.reset();
    }
    if (m_notesVault)
        m_notesVault->unload();
    m_notesVault.reset();
    if (!renameOnDisk) {
        // The vault works at its new place, but the move is not on the disk: it did not finish. The
        // user is told, and the application locks as after a move (the vault was unloaded).
        VLOG_ERROR(QStringLiteral("Vault Error: the move of the vault to %1 did not finish").arg(target));
        VQAlertManager::showVaultMoveUnfinishedAlert(target);
        lockIfUnlocked();
        return false;
    }
    return true;
}

// --- presence check ---

void VQVaultManager::lockIfUnlocked()
{
    if (VQLockControl *lock = lockControl(); lock && !lock->isLocked())
        lock->setLocked(true);
}

bool VQVaultManager::checkVault(const VQVault::Ptr &vault, bool silence)
{
    if (!vault)
        return false;
    if (QFileInfo(vault->vaultPath()).isDir())
        return true;
    if (silence)
        return false;
    if (!vault->isDefault() && vault != defaultVault()) {
        const quint64 lockCount = m_lockCount.load();
        VQAlertManager::showExternalVaultLost();
        // Closed by a lock unanswered: told again after the unlock (once, however many went).
        if (lockArrivedSince(lockCount))
            m_lostDriveVaultNewsHeld = true;
        if (m_monitor)
            m_monitor->unmountVault(vault);
        else
            removeVaultFromStorage(vault);
        return false;
    }
    const QString found = getDefaultVaultURL();
    if (!found.isEmpty()) {
        m_defaultVaultURL = found;
        m_services.settings->setValue(kVQDefaultVaultPathKey, found);
        VQAlertManager::showVaultLocationWasChanged();
        lockIfUnlocked();
        unloadDefaultVault();
        return false;
    }
    dealWithLostDefaultVault();
    return false;
}

void VQVaultManager::dealWithLostDefaultVault()
{
    for (;;) {
        const quint64 lockCount = m_lockCount.load();
        const bool createNew = VQAlertManager::showDefaultVaultLost();
        if (lockArrivedSince(lockCount)) {
            // Closed by a lock unanswered: the next unlock finds the vault gone again and asks again.
            VLOG_INFO(QStringLiteral("[Vault Manager]: locked while the lost vault's question stood"));
            return;
        }
        if (createNew) {
            unloadDefaultVault();
            if (VQLockControl *lock = lockControl())
                lock->silentlyLock();
            if (m_services.showCreationVaultWindow)
                m_services.showCreationVaultWindow();
            return;
        }
        const std::optional<QString> chosen =
            choosePrimaryVault(platform::paths::parent(m_defaultVaultURL), QString());
        if (chosen) {
            unloadDefaultVault();
            saveDefaultVaultURLBookmark(*chosen);
            VQAlertManager::showSuccessfullyChangedVaultLocation();
            lockIfUnlocked();
            return;
        }
    }
}
