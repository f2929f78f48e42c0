#include "engine/registry/VaultMoveRecord.h"

#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/fs/FileMove.h"
#include "vault/VQVault.h"

#include <QFile>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace engine {

VaultMoveRecord::VaultMoveRecord(platform::Settings &settings)
    : m_settings(settings)
{}

namespace {

// What tells one version of a file from the next: the settings are replaced by a new file (a new
// inode), or written in place (a new modification time).
struct FileVersion
{
    ino_t inode = 0;
    timespec modified = {};
    bool operator==(const FileVersion &other) const
    {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileVersion> versionOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileVersion{info.st_ino, info.st_mtim};
}

} // namespace

bool VaultMoveRecord::record(const Move &move, platform::Error *error)
{
    return writeChecked(
        [&] {
            m_settings.setValue(kVaultMoveSourceKey, move.source);
            m_settings.setValue(kVaultMoveDestinationKey, move.destination);
        },
        error);
}

bool VaultMoveRecord::recordCreation(const QString &path, platform::Error *error)
{
    // Recorded already (a forgetting that did not reach the disk): the file would not change.
    if (pendingCreation() == path)
        return flush(error);
    return writeChecked([&] { m_settings.setValue(kVaultCreationKey, path); }, error);
}

bool VaultMoveRecord::forgetCreation(bool flushNow, platform::Error *error)
{
    if (!m_settings.contains(kVaultCreationKey))
        return true;
    m_settings.remove(kVaultCreationKey);
    return !flushNow || flush(error);
}

std::optional<QString> VaultMoveRecord::pendingCreation() const
{
    const QString path = m_settings.stringValue(kVaultCreationKey);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

bool VaultMoveRecord::writeChecked(const std::function<void()> &write, platform::Error *error)
{
    const QString path = m_settings.fileName();
    const std::optional<FileVersion> before = versionOf(path);
    write();
    if (!flush(error))
        return false;
    // The settings report no failed write: a file that did not change was not written.
    const std::optional<FileVersion> after = versionOf(path);
    if (!after || after == before) {
        platform::setError(error, platform::Error::fromErrno(EIO, platform::FileAccess::Write, path));
        return false;
    }
    return true;
}

bool VaultMoveRecord::flush(platform::Error *error)
{
    return m_settings.syncToDisk(error);
}

bool VaultMoveRecord::forget(bool flushNow, platform::Error *error)
{
    if (!m_settings.contains(kVaultMoveSourceKey) && !m_settings.contains(kVaultMoveDestinationKey))
        return true;
    m_settings.remove(kVaultMoveSourceKey);
    m_settings.remove(kVaultMoveDestinationKey);
    return !flushNow || flush(error);
}

std::optional<VaultMoveRecord::Move> VaultMoveRecord::pending() const
{
    Move move{m_settings.stringValue(kVaultMoveSourceKey), m_settings.stringValue(kVaultMoveDestinationKey)};
    if (move.source.isEmpty() || move.destination.isEmpty())
        return std::nullopt;
    return move;
}

VaultMoveRecord::Outcome VaultMoveRecord::settle(const Move &move)
{
    // A move renames without replacing, so both places cannot hold the vault through it: when they
    // do, the recorded place stays in use and the other folder is left alone.
    if (holdsVault(move.source))
        return Outcome::Source;
    if (holdsVault(move.destination))
        return Outcome::Destination;
    return Outcome::Unknown;
}

bool VaultMoveRecord::holdsVault(const QString &path)
{
    struct stat info = {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return platform::entryExistsAtPath(platform::paths::join(path, VQVault::kKeyFileName)) ||
           platform::entryExistsAtPath(platform::paths::join(path, VQVault::kIndexFileName));
}

} // namespace engine
