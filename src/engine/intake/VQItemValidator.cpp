/*
 * Decides which paths of a request may become items and in which vault. validateItemURLs
 * normalizes each path with itemPath, then refuses it in a fixed order (links, applications, the
 * ignore list, permissions, held vault folders, tree problems), routes it to a vault through the
 * vault manager, and checks it against that vault's items and against paths already accepted in
 * the same request. Accepted paths come back grouped per vault; refusals are gathered by kind and
 * shown as alerts when asked. validateUnhiddenItem repeats similar checks for an existing item,
 * alerting on the first refusal.
 */
#include "engine/intake/VQItemValidator.h"

#include "engine/VQDriveAccessController.h"
#include "engine/intake/ItemTreeCheck.h"
#include "engine/intake/VQIgnoreList.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/NoAtimeOpen.h"
#include "shared/VQAlertManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::paths::isSubpath;

bool samePath(const QString &a, const QString &b)
{
    return isSubpath(a, b) && isSubpath(b, a);
}

// lstat describes a link itself, not its target; any error, such as a missing path, gives no
// value.
std::optional<struct stat> entryStatus(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Whether `path`, once accepted, would conflict with the paths already accepted in this request,
// in the codes of VQVault::validateFilePath.
int conflictWithinRequest(const QString &path, const QStringList &accepted)
{
    // The first accepted path that overlaps decides. Example: with "/a/b" accepted, "/a/b" gives
    // SameOriginPath, "/a" gives ContainsItemOrigin and "/a/b/c" gives InsideItemOrigin.
    for (const QString &other : accepted) {
        if (samePath(other, path))
            return VQVault::SameOriginPath;
        if (isSubpath(other, path))
            return VQVault::ContainsItemOrigin;
        if (isSubpath(path, other))
            return VQVault::InsideItemOrigin;
    }
    return VQVault::NoConflict;
}

// Routes `path`, making a drive vault when needed, except on the drives of `drivesNotTaken` (whose
// vault, offered again after a lock, the user did not take in this request): refused as not taken.
VQVaultManager::Route routeOnce(VQVaultManager &vaults, const QString &path,
                                const VQVault::Ptr &proposedVault, const QStringList &drivesNotTaken)
{
    using Route = VQVaultManager::Route;
    if (drivesNotTaken.isEmpty())
        return vaults.routeItemAtURL(path, proposedVault, true);
    // The user has just been asked about this drive for this request: not again.
    Route route = vaults.routeItemAtURL(path, proposedVault, false);
    // The first routing, with the last argument false, learns the path's volume; any result other
    // than NoVault is returned as it is.
    if (route.refusal != Route::NoVault)
        return route;
    // Only a NoVault result on a declined drive becomes HeldOfferNotTaken; on any other drive the
    // path is routed again with the last argument true.
    if (drivesNotTaken.contains(route.volume)) {
        route.refusal = Route::HeldOfferNotTaken;
        return route;
    }
    return vaults.routeItemAtURL(path, proposedVault, true);
}

} // namespace

// Null arguments fall back to the shared vault manager and the shared ignore list.
VQItemValidator::VQItemValidator(VQVaultManager *vaultManager, const VQIgnoreList *ignoreList)
    : m_vaultManager(vaultManager ? vaultManager : VQVaultManager::sharedInstance())
    , m_ignoreList(ignoreList ? ignoreList : &VQIgnoreList::sharedIgnoreList())
{}

QString VQItemValidator::itemPath(const QString &given)
{
    // A relative path is made absolute against the current folder. Only the parent folder is
    // resolved through links, so a link given as the item stays a link and is refused later; if
    // the parent cannot be resolved, the path is kept as written. Example: "docs/a.txt" in
    // "/home/u" becomes the canonical "/home/u/docs" joined with "a.txt".
    QString path = platform::paths::withoutTrailingSeparators(given);
    if (!path.startsWith(QLatin1Char('/')))
        path = QDir::current().absoluteFilePath(path);
    const QString name = platform::paths::lastComponent(path);
    // A last component of "." or ".." means nothing under its resolved parent, so the whole path
    // is resolved instead.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? path : resolved;
    }
    const QString folder = QFileInfo(platform::paths::parent(path)).canonicalFilePath();
    return folder.isEmpty() ? path : platform::paths::join(folder, name);
}

bool VQItemValidator::isDeletableFileAtPath(const QString &path)
{
    const std::optional<struct stat> entry = entryStatus(path);
    if (!entry)
        return true; // nothing there to keep: the worker skips what does not exist
    const QString parent = platform::paths::parent(path);
    // The rights of the caller's effective ids; a read-only mount refuses even root (EROFS).
    if (::faccessat(AT_FDCWD, QFile::encodeName(parent).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    const std::optional<struct stat> folder = entryStatus(parent);
    if (!folder)
        return false;
    const uid_t user = ::geteuid();
    // In a sticky folder only root, the entry's owner or the folder's owner may remove or rename
    // an entry.
    if ((folder->st_mode & S_ISVTX) && user != 0 && user != entry->st_uid && user != folder->st_uid)
        return false;
    // Moving a folder to another parent rewrites its "..".
    if (S_ISDIR(entry->st_mode) && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK,
                                               AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return true;
}

bool VQItemValidator::isApplicationAtPath(const QString &path)
{
    // A ".desktop" launcher counts as an application by its extension alone.
    if (platform::paths::extension(path) == QLatin1String("desktop"))
        return true;
    const std::optional<struct stat> entry = entryStatus(path);
    // Otherwise only an executable regular file counts, and only if it starts with an ELF header
    // or a "#!" line.
    if (!entry || !S_ISREG(entry->st_mode) || !(entry->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return false;
    // A look at the first bytes leaves the access time that a hide keeps, where the process may.
    const int fd = platform::openatWithoutAccessTime(AT_FDCWD, QFile::encodeName(path).constData(),
                                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[4] = {};
    const ssize_t read = ::read(fd, head, sizeof head);
    ::close(fd);
    // A failed or short read compares only the bytes actually read, so a file shorter than the
    // signature never matches.
    const QByteArray start(head, read < 0 ? 0 : qsizetype(read));
    return start.startsWith("\x7f"
                            "ELF") ||
           start.startsWith("#!");
}

bool VQItemValidator::isNotPermitted(const QString &path) const
{
    // Refused as not permitted only when the entry cannot be moved and the drive access controller
    // reports access to its parent.
    return !isDeletableFileAtPath(path) &&
           VQDriveAccessController::sharedInstance().hasAccessToURL(platform::paths::parent(path), false);
}

bool VQItemValidator::holdsVaultFolder(const QString &path) const
{
    // `path` is judged where it really is; so is each vault folder, which may have been opened
    // through a link.
    const auto holds = [&path](const QString &vaultPath) {
        const QString resolved = QFileInfo(vaultPath).canonicalFilePath();
        // A vault counts when its given or canonical path equals `path` or lies inside it; an
        // empty canonical path, as for a missing folder, is skipped.
        return isSubpath(vaultPath, path) || (!resolved.isEmpty() && isSubpath(resolved, path));
    };
    for (const VQVault::Ptr &vault : m_vaultManager->vaults()) {
        if (holds(vault->vaultPath()))
            return true;
    }
    return m_vaultManager->defaultVaultExists() && holds(m_vaultManager->defaultVaultPath());
}

VQItemValidator::Accepted VQItemValidator::validateItemURLs(const QStringList &givenPaths,
                                                            const VQVault::Ptr &proposedVault, bool showAlert,
                                                            Refusals *refusalsOut)
{
    Accepted accepted;
    Refusals refusals;
    QStringList acceptedPaths;  // of every vault, to judge the later paths of the request
    QStringList drivesNotTaken; // drives whose vault, offered again after a lock, was not made
    for (const QString &given : givenPaths) {
        // Every later check and comparison uses the normalized path, and each refusal reports it
        // as a file URL.
        const QString path = itemPath(given);
        const QUrl url = QUrl::fromLocalFile(path);
        const std::optional<struct stat> entry = entryStatus(path);
        // A symbolic link is refused as ignored and never followed; a missing path has no status
        // and goes on to the later checks.
        if (entry && S_ISLNK(entry->st_mode)) {
            refusals.ignored.append(url);
            continue;
        }
        if (isApplicationAtPath(path)) {
            refusals.applications.append(url);
            continue;
        }
        if (m_ignoreList->isSystemFileAtPath(path)) {
            refusals.ignored.append(url);
            continue;
        }
        if (isNotPermitted(path)) {
            refusals.notPermitted.append(url);
            continue;
        }
        if (holdsVaultFolder(path)) {
            refusals.containsVault.append(url);
            continue;
        }
        // Judged before routing, which may make a drive vault.
        if (const std::optional<engine::TreeProblem> problem =
                m_treeCheck ? m_treeCheck(path) : engine::findTreeProblem(path)) {
            refusals.cannotHide.append({url, problem->reason, problem->entry});
            continue;
        }
        const VQVaultManager::Route route = routeOnce(*m_vaultManager, path, proposedVault, drivesNotTaken);
        if (route.refusal == VQVaultManager::Route::OtherFileSystem) {
            refusals.cannotHide.append({url, VQAlertManager::FailureReason::OtherFileSystem, {}});
            continue;
        }
        if (route.refusal == VQVaultManager::Route::OfferClosedByLock) {
            VLOG_INFO(QStringLiteral("Hide Info: a lock came while an item's drive was asked about a vault; "
                                     "the item waits for the unlock"));
            // Held paths are kept as plain paths, not URLs, for the caller to pass on.
            refusals.heldUntilUnlock.append(path);
            continue;
        }
        // The user was asked again after a lock and no vault came: the file stays in plain view.
        if (route.refusal == VQVaultManager::Route::HeldOfferNotTaken) {
            // The volume is remembered so later paths on the same drive in this request are
            // refused by routeOnce without asking again.
            if (!drivesNotTaken.contains(route.volume))
                drivesNotTaken.append(route.volume);
            refusals.cannotHide.append({url, VQAlertManager::FailureReason::NoDriveVault, {}});
            continue;
        }
        const VQVault::Ptr vault = route.vault;
        // A route with neither a refusal nor a vault is skipped with a log line and lands in no
        // refusal list, so it gets no alert.
        if (!vault) {
            VLOG_ERROR(QStringLiteral("Cant get vault for item %1 skipping...").arg(path));
            continue;
        }
        // The vault's own check goes first; earlier paths of the request are checked only when it
        // finds no conflict.
        int conflict = vault->validateFilePath(path);
        if (conflict == VQVault::NoConflict)
            conflict = conflictWithinRequest(path, acceptedPaths);
        switch (conflict) {
        case VQVault::NoConflict: {
            // Paths are grouped per vault in the order each vault was first met; acceptedPaths
            // spans every vault, so overlaps across vaults are caught too.
            auto it = std::find_if(accepted.begin(), accepted.end(),
                                   [&](const VaultPaths &candidate) { return candidate.vault == vault; });
            if (it == accepted.end())
                it = accepted.insert(accepted.end(), VaultPaths{vault, {}});
            it->paths.append(path);
            acceptedPaths.append(path);
            break;
        }
        case VQVault::SameOriginPath:
            refusals.alreadyExist.append(url);
            break;
        case VQVault::InsideItemOrigin:
            refusals.superpathHidden.append(url);
            break;
        // ContainsItemOrigin and any other code end up in subpathHidden.
        default:
            refusals.subpathHidden.append(url);
            break;
        }
    }
    // Alerts are shown once, after every path has been judged, so each kind of refusal is grouped.
    if (showAlert)
        showAlerts(refusals);
    if (refusalsOut)
        *refusalsOut = refusals;
    return accepted;
}

bool VQItemValidator::validateUnhiddenItem(VQItem &item)
{
    // The origin is synchronized first so every check judges where the item is now.
    item.synchronizeOriginLocation();
    const QString path = item.originPath();
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_ignoreList->isSystemFileAtPath(path)) {
        VQAlertManager::showIgnoredFilesAlert({url});
        return false;
    }
    if (isNotPermitted(path)) {
        VQAlertManager::showNotPermittedFilesAlert({url});
        return false;
    }
    VQVault *vault = item.parentVault();
    const QString name = platform::paths::lastComponent(path);
    if (const std::optional<engine::TreeProblem> problem = engine::findTreeProblem(path)) {
        VQAlertManager::showCantHideItemAlert(name, problem->reason, problem->entry);
        return false;
    }
    // The item may have been moved onto another file system since it was added.
    if (vault && !VQVaultManager::canMoveInto(path, *vault)) {
        VQAlertManager::showCantHideItemAlert(name, VQAlertManager::FailureReason::OtherFileSystem);
        return false;
    }
    // An item with no parent vault is treated as having no conflict; an unlisted code shows the
    // contains-vault alert.
    switch (vault ? vault->validateUnhiddenItem(item) : VQVault::NoConflict) {
    case VQVault::NoConflict:
        return true;
    case VQVault::SameOriginPath:
        VQAlertManager::showAlreadyExistAlert({url});
        return false;
    case VQVault::InsideItemOrigin:
        VQAlertManager::showSuperpathHiddenAlert({url});
        return false;
    case VQVault::ContainsItemOrigin:
        VQAlertManager::showSubpathHiddenAlert({url});
        return false;
    default:
        VQAlertManager::showContainsVaultAlert(url);
        return false;
    }
}

// List-based kinds get one alert each; every vault-holding path and every tree or routing problem
// gets its own alert.
void VQItemValidator::showAlerts(const Refusals &refusals)
{
    // The applications alert carries no paths, only the fact that one was refused.
    if (!refusals.applications.isEmpty())
        VQAlertManager::showApplicationsAlert();
    if (!refusals.ignored.isEmpty())
        VQAlertManager::showIgnoredFilesAlert(refusals.ignored);
    if (!refusals.notPermitted.isEmpty())
        VQAlertManager::showNotPermittedFilesAlert(refusals.notPermitted);
    if (!refusals.alreadyExist.isEmpty())
        VQAlertManager::showAlreadyExistAlert(refusals.alreadyExist);
    if (!refusals.superpathHidden.isEmpty())
        VQAlertManager::showSuperpathHiddenAlert(refusals.superpathHidden);
    if (!refusals.subpathHidden.isEmpty())
        VQAlertManager::showSubpathHiddenAlert(refusals.subpathHidden);
    for (const QUrl &url : refusals.containsVault)
        VQAlertManager::showContainsVaultAlert(url);
    for (const Refusals::Problem &problem : refusals.cannotHide)
        VQAlertManager::showCantHideItemAlert(platform::paths::lastComponent(problem.url.toLocalFile()),
                                              problem.reason, problem.entry);
}
