/*
 * Judges a folder chosen for the primary vault through one descriptor opened without following
 * links. open() resolves the user's path once and opens it from the root; openRecorded() opens an
 * already real path as it is. refusal() then runs its rules in a fixed order and returns the first
 * that fails. renamableByOthers() climbs from that descriptor to the root through ".."
 * descriptors, never through paths. refusalText() turns a refusal into the sentence the user sees.
 */
#include "engine/registry/VaultPlace.h"

#include "platform/Paths.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FolderWriters.h"
#include "platform/volumes/Volumes.h"
#include "shared/Localization.h"

#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// The path as it really is: every link resolved; the path as given when it is not there.
QString realPath(const QString &path)
{
    // canonicalFilePath() is empty for a path that is not there, so the given spelling is kept and
    // the subpath tests still have something to compare.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Whether `folder` is `vault` or lies inside it, by either spelling of the vault.
bool isInside(const QString &folder, const QString &vault)
{
    // An empty vault path (no primary vault yet) contains nothing. Both spellings are tested, so a
    // vault recorded through a link, such as a link whose real folder is elsewhere, is matched by
    // either one.
    return !vault.isEmpty() &&
           (platform::paths::isSubpath(folder, realPath(vault)) || platform::paths::isSubpath(folder, vault));
}

// Whether a user other than the running one may rename the entry `entry` of the folder `folder`
// (open as `folderFd`).
bool othersMayRename(int folderFd, const struct stat &folder, const struct stat &entry)
{
    // A folder no other user may write cannot have its entries renamed by them.
    if (!platform::othersMayWriteFolder(folderFd, folder))
        return false;
    // Without the sticky bit, anyone who may write the folder may rename any entry in it.
    if (!(folder.st_mode & S_ISVTX))
        return true;
    // Sticky: only the owners of the folder and of the entry may rename it.
    return platform::isAnotherAccount(folder.st_uid) || platform::isAnotherAccount(entry.st_uid);
}

} // namespace

bool VaultPlace::renamableByOthers(int folderFd)
{
    // The vault folder made here will be the user's: its parent is the first folder on the way.
    struct stat entry = {};
    entry.st_uid = ::geteuid();
    // The climb works on a duplicate, so replacing `current` never closes the caller's descriptor.
    // A failed dup leaves it invalid: the loop does not run and the answer is true.
    platform::FileDescriptor current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    // The cap of 4096 levels ends a climb that never meets the root, and running out counts as
    // renamable.
    for (int depth = 0; current.isValid() && depth < 4096; ++depth) {
        struct stat folder = {};
        if (::fstat(current.get(), &folder) != 0)
            return true; // not known: not trusted
        if (othersMayRename(current.get(), folder, entry))
            return true;
        // The parent is opened relative to the descriptor with O_PATH, so no path that a link
        // could redirect is read on the way up.
        platform::FileDescriptor parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::optional<platform::FileIdentity> above =
            platform::FileIdentity::ofDescriptor(parent.get());
        if (!above)
            return true;
        // At the root, ".." is the folder itself, so an equal identity means nothing above is left
        // to check.
        if (*above == platform::FileIdentity::of(folder))
            return false; // the root
        // The folder just checked becomes the entry of its parent, so the sticky rule one level up
        // looks at its owner.
        entry = folder;
        current = std::move(parent);
    }
    return true;
}

VaultPlace::VaultPlace(platform::ContainedFolder::Ptr folder)
    : m_folder(std::move(folder))
{}

std::optional<VaultPlace> VaultPlace::open(const QString &folder, platform::Error *error)
{
    // Links are resolved exactly once here. An empty result means the folder is not there,
    // reported as ENOENT against the path as given.
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty()) {
        platform::setError(error, platform::Error::fromErrno(ENOENT, platform::FileAccess::Read, folder));
        return std::nullopt;
    }
    platform::ContainedFolder::Ptr opened = platform::openFolderWithoutLinks(real, error);
    if (!opened)
        return std::nullopt;
    return VaultPlace(std::move(opened));
}

std::optional<VaultPlace> VaultPlace::openRecorded(const QString &realFolder, platform::Error *error)
{
    platform::ContainedFolder::Ptr opened = platform::openFolderWithoutLinks(realFolder, error);
    if (!opened)
        return std::nullopt;
    return VaultPlace(std::move(opened));
}

QString VaultPlace::path() const
{
    // The path follows the open descriptor, so a rename of the folder after open() shows up here.
    return m_folder->currentPath();
}

VaultPlace::Refusal VaultPlace::refusal(const Rules &rules) const
{
    struct stat status = {};
    const QString where = path();
    // An empty current path, a failed fstat or a non-folder all count as missing. This comes first
    // because every later rule needs a live folder.
    if (where.isEmpty() || ::fstat(m_folder->fd(), &status) != 0 || !S_ISDIR(status.st_mode))
        return FolderMissing;
    if (platform::Volumes::isVolatileFolder(*m_folder))
        return VolatilePlace;
    // An empty onStartupVolume skips the volume rule.
    if (rules.onStartupVolume && !rules.onStartupVolume(where))
        return OtherVolume;
    // Ownership is compared with the effective user id, the same id that renamableByOthers()
    // assumes for the vault folder to be made.
    if (status.st_uid != ::geteuid())
        return NotOwned;
    if (renamableByOthers(m_folder->fd()))
        return RenamableByOthers;
    if (isInside(where, rules.vaultPath))
        return InsideVault;
    for (const QString &other : rules.otherVaults) {
        if (isInside(where, other))
            return InsideOtherVault;
    }
    return None;
}

VaultPlace::Refusal VaultPlace::refusalForFolder(const QString &folder, const Rules &rules)
{
    // No error pointer is passed: any failure to open is reported only as FolderMissing.
    const std::optional<VaultPlace> place = open(folder);
    return place ? place->refusal(rules) : FolderMissing;
}

QString VaultPlace::refusalText(Refusal refusal)
{
    switch (refusal) {
    case None:
        return {};
    case OtherVolume:
        return shared::localizedString(
            QT_TRANSLATE_NOOP("Localizable", "Primary vault can only be created on your local disk."));
    case VolatilePlace:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The vault cannot be kept in a folder that is emptied at start-up or held in "
                           "memory. Please choose a folder on your disk."));
    case NotOwned:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The vault can only be kept in a folder that belongs to you. Please choose one "
                           "of your own folders."));
    case InsideVault:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The vault cannot be moved into itself. Please choose a folder outside it."));
    case InsideOtherVault:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable",
            "The vault cannot be moved into another vault. Please choose a folder outside it."));
    case FolderMissing:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "The chosen folder is no longer there. Please choose another one."));
    case RenamableByOthers:
        return shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "Another user of this computer can write into the chosen folder or a folder "
                           "above it, and could move the vault away or put another folder in its place. "
                           "Please choose a folder that only you can change."));
    }
    // Reached only for a value outside the enum, since every named refusal has its own case.
    return {};
}

} // namespace engine
