/*
 * Keeps the drive-vault index. load reads the archive once at construction and rejects the whole
 * file when any part is malformed. addVault appends an entry and rewrites the whole file.
 * vaultPathsForVolume resolves the stored vault bookmarks of one volume, moving them to where that
 * volume is mounted now. Every lookup matches entries by identityOf, so reading and writing agree
 * on which volume is which.
 */
#include "engine/drives/DriveVaultIndex.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/archive/TaggedArchive.h"
#include "platform/fs/WholeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QVariant>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

const QString DriveVaultIndex::kFileName = QStringLiteral("external.dat");

namespace {

const QString kVolumeKey = QStringLiteral("volume");
const QString kVaultsKey = QStringLiteral("vaults");
// Far beyond any real index (a few hundred bytes per vault): a larger file is not read.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// QDir::cleanPath gives an empty string only for empty input, and the input is then returned as it
// is. For example, "/media//usb/" becomes "/media/usb".
QString cleanPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.isEmpty() ? path : clean;
}

platform::Error writeError(int errnum, const QString &path)
{
    return platform::Error::fromErrno(errnum, platform::FileAccess::Write, path);
}

} // namespace

// For example, a bookmark with no UUID at "/media/usb/" gives "path:/media/usb". With a UUID the
// path plays no part, so the volume mounted elsewhere still matches.
QString DriveVaultIndex::identityOf(const platform::Bookmark &volume)
{
    return volume.fileSystemUuid.isEmpty() ? QStringLiteral("path:") + cleanPath(volume.path)
                                           : QStringLiteral("uuid:") + volume.fileSystemUuid;
}

DriveVaultIndex::DriveVaultIndex(const QString &path, MakeBookmark makeBookmark)
    : m_path(path)
    , m_makeBookmark(makeBookmark ? std::move(makeBookmark)
                                  : [](const QString &entry) { return platform::Bookmark::forPath(entry); })
{
    load();
}

void DriveVaultIndex::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    // Clears whatever was already merged, so a file rejected halfway leaves no entries at all
    // rather than a part of them.
    const auto refuse = [this](const QString &why) {
        VLOG_ERROR(QStringLiteral("Drive vault index: %1 is not used (%2); the index starts empty.")
                       .arg(m_path, why));
        m_entries.clear();
    };
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // The read below is capped at kMaxFileSize + 1 bytes, so a file that grows after this check is
    // still never read whole.
    if (file.size() > kMaxFileSize)
        return refuse(QStringLiteral("%1 bytes is too large").arg(file.size()));
    platform::Error error;
    const std::optional<QVariant> root = platform::TaggedArchive::decode(file.read(kMaxFileSize + 1), &error);
    if (!root)
        return refuse(error.toString());
    if (root->typeId() != QMetaType::QVariantList)
        return refuse(QStringLiteral("not a list of volumes"));
    for (const QVariant &value : root->toList()) {
        if (value.typeId() != QMetaType::QVariantMap)
            return refuse(QStringLiteral("a volume entry is not a dictionary"));
        const QVariantMap map = value.toMap();
        const QVariant volumeData = map.value(kVolumeKey);
        const QVariant vaultsData = map.value(kVaultsKey);
        // Exactly the two keys are allowed. An extra key, or a value of the wrong type, rejects
        // the whole file.
        if (map.size() != 2 || volumeData.typeId() != QMetaType::QByteArray ||
            vaultsData.typeId() != QMetaType::QVariantList)
            return refuse(QStringLiteral("a volume entry is malformed"));
        const std::optional<platform::Bookmark> volume =
            platform::Bookmark::fromData(volumeData.toByteArray());
        if (!volume)
            return refuse(QStringLiteral("a volume bookmark is damaged"));
        QList<QByteArray> vaults;
        for (const QVariant &vault : vaultsData.toList()) {
            // Each vault bookmark must decode, but it is kept as its raw bytes, so write stores it
            // again unchanged.
            if (vault.typeId() != QMetaType::QByteArray || !platform::Bookmark::fromData(vault.toByteArray()))
                return refuse(QStringLiteral("a vault bookmark is damaged"));
            vaults.append(vault.toByteArray());
        }
        // One entry per volume, whatever the file holds.
        if (Entry *known = entryWithIdentity(identityOf(*volume)))
            known->vaults.append(vaults);
        else
            m_entries.append(Entry{*volume, vaults});
    }
}

// A linear search that recomputes each entry's identity and returns the first match. The pointer
// stays valid only until m_entries changes.
DriveVaultIndex::Entry *DriveVaultIndex::entryWithIdentity(const QString &identity)
{
    for (Entry &entry : m_entries) {
        if (identityOf(entry.volume) == identity)
            return &entry;
    }
    return nullptr;
}

std::optional<platform::Bookmark> DriveVaultIndex::volumeBookmark(const QString &volumePath) const
{
    const QString clean = cleanPath(volumePath);
    // The path is replaced by the cleaned one, so a path identity made here equals the one load
    // computes from a stored bookmark.
    std::optional<platform::Bookmark> volume = m_makeBookmark(clean);
    if (volume)
        volume->path = clean;
    return volume;
}

QString DriveVaultIndex::volumeIdentity(const QString &volumePath) const
{
    const std::optional<platform::Bookmark> volume = volumeBookmark(volumePath);
    if (volume)
        return identityOf(*volume);
    // When no bookmark can be made, the cleaned path alone still gives an identity, so a volume
    // recorded by path is found.
    platform::Bookmark byPath;
    byPath.path = cleanPath(volumePath);
    return identityOf(byPath);
}

QStringList DriveVaultIndex::vaultPathsForVolume(const QString &volumePath) const
{
    QStringList found;
    // entryWithIdentity is non-const; here the entry is only read.
    const Entry *entry = const_cast<DriveVaultIndex *>(this)->entryWithIdentity(volumeIdentity(volumePath));
    if (!entry)
        return found;
    const QString mountPoint = cleanPath(volumePath);
    const QString recordedMountPoint = cleanPath(entry->volume.path);
    for (const QByteArray &data : entry->vaults) {
        std::optional<platform::Bookmark> vault = platform::Bookmark::fromData(data);
        if (!vault)
            continue;
        // The volume may be mounted elsewhere now: its folders are where it is.
        const QString recorded = cleanPath(vault->path);
        // Vault paths are rebased only when the mount point changed. For example, a volume
        // recorded at "/media/a" with the vault "/media/a/x.vvault", now mounted at "/media/b",
        // gives the relative path "x.vvault" and the new path "/media/b/x.vvault". A vault not
        // under the recorded mount point keeps its path.
        if (mountPoint != recordedMountPoint && platform::paths::isSubpath(recorded, recordedMountPoint))
            vault->path =
                platform::paths::join(mountPoint, QDir(recordedMountPoint).relativeFilePath(recorded));
        platform::Error error;
        // Resolution uses the possibly moved bookmark. A failure is logged and skipped, and the
        // stored bookmark stays in the index.
        const std::optional<QString> resolved = platform::Bookmark::resolve(vault->toData(), nullptr, &error);
        if (!resolved) {
            VLOG_ERROR(QStringLiteral("Error accessing external Vault %1").arg(error.toString()));
            continue;
        }
        found.append(*resolved);
    }
    return found;
}

bool DriveVaultIndex::addVault(const QString &vaultPath, const QString &volumePath, platform::Error *error)
{
    const std::optional<platform::Bookmark> vault = m_makeBookmark(cleanPath(vaultPath));
    const std::optional<platform::Bookmark> volume = volumeBookmark(volumePath);
    if (!vault || !volume) {
        // Names the path whose bookmark could not be made: the volume's when the vault's bookmark
        // exists, and otherwise the vault's.
        const QString missing = vault ? volumePath : vaultPath;
        // Reported as ENOENT whatever made the bookmark fail.
        platform::setError(error, platform::Error::fromErrno(ENOENT, platform::FileAccess::Read, missing));
        VLOG_ERROR(QStringLiteral("Drive vault index: no bookmark of %1; %2 is not indexed")
                       .arg(missing, vaultPath));
        return false;
    }
    Entry *entry = entryWithIdentity(identityOf(*volume));
    if (!entry) {
        // A new volume gets its entry here. The pointer to the last element is used before
        // m_entries changes again.
        m_entries.append(Entry{*volume, {}});
        entry = &m_entries.last();
    }
    // There is no duplicate check, so recording the same folder twice stores two bookmarks.
    entry->vaults.append(vault->toData());
    platform::Error writeFailure;
    // A failed write is only logged. The entry stays in memory and goes out with the next
    // successful write, and the call still returns true.
    if (!write(&writeFailure))
        VLOG_ERROR(QStringLiteral("Cant write vaults table %1").arg(writeFailure.toString()));
    return true;
}

bool DriveVaultIndex::write(platform::Error *error) const
{
    QVariantList root;
    for (const Entry &entry : m_entries) {
        QVariantList vaults;
        for (const QByteArray &vault : entry.vaults)
            vaults.append(vault);
        // Mirrors the layout that load accepts: one two-key map per entry, with the vault bytes as
        // they were read or made.
        root.append(QVariantMap{{kVolumeKey, entry.volume.toData()}, {kVaultsKey, vaults}});
    }
    const std::optional<QByteArray> data = platform::TaggedArchive::encode(root, error);
    if (!data)
        return false;
    const QString folder = platform::paths::parent(m_path);
    // A missing folder is created, and it gets owner-only permissions only when made here. ENOTDIR
    // is reported when a non-folder is in the way, and EACCES otherwise.
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            platform::setError(error, writeError(QFileInfo::exists(folder) ? ENOTDIR : EACCES, folder));
            return false;
        }
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A new private file beside the index, flushed, then renamed over it: the index is whole.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        platform::setError(error, writeError(errno, folder));
        return false;
    }
    // The file is written relative to the open folder descriptor with mode 0600. The descriptor is
    // closed whatever the result.
    const bool written = platform::writeWholeFileAt(folderFd, folder, platform::paths::lastComponent(m_path),
                                                    *data, 0600, error);
    ::close(folderFd);
    return written;
}

} // namespace engine
