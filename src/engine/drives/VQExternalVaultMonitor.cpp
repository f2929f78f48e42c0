#include "engine/drives/VQExternalVaultMonitor.h"

#include "engine/drives/MountTableVolumeSource.h"
#include "engine/registry/VQVaultMonitorDelegate.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace {

QString indexPathIn(const QString &library)
{
    return library.isEmpty() ? QString() : platform::paths::join(library, engine::DriveVaultIndex::kFileName);
}

QString cleanVolumePath(const QString &path)
{
    return platform::paths::withoutTrailingSeparators(path);
}

// Whether `path` is a folder of the volume mounted at `volumePath` itself: not a link, and on the
// volume's file system (a link on the way leads off it).
bool isFolderOfVolume(const QString &path, const QString &volumePath)
{
    struct stat entry;
    struct stat volume;
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISDIR(entry.st_mode) &&
           ::stat(QFile::encodeName(volumePath).constData(), &volume) == 0 && entry.st_dev == volume.st_dev;
}

} // namespace

VQExternalVaultMonitor::VQExternalVaultMonitor(VQVaultMonitorDelegate *delegate, Services services)
    : m_delegate(delegate)
    , m_volumes(services.volumes ? std::move(services.volumes)
                                 : std::make_shared<engine::MountTableVolumeSource>())
    , m_index(services.indexPath.isEmpty() ? indexPathIn(platform::userLibraryURL()) : services.indexPath)
{}

VQExternalVaultMonitor::~VQExternalVaultMonitor()
{
    *m_alive = false;
    if (m_volumes)
        m_volumes->disconnect(this);
}

QString VQExternalVaultMonitor::description() const
{
    return QStringLiteral("<Class VQExternalVaultMonitor : 0x%1>").arg(quintptr(this), 0, 16);
}

// --- monitoring ---

void VQExternalVaultMonitor::startMonitoring()
{
    if (m_loadedVaults)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    m_loadedVaults.emplace();
    // Volume changes during the first scan (its prompts) wait until it is over.
    m_handlingEvents = true;
    connect(m_volumes.get(), &engine::VolumeSource::volumeDidMount, this,
            [this](const QString &mountPoint) { queueVolumeEvent(true, mountPoint); });
    connect(m_volumes.get(), &engine::VolumeSource::volumeDidUnmount, this,
            [this](const QString &mountPoint) { queueVolumeEvent(false, mountPoint); });
    QMap<QString, QList<VQVault::Ptr>> found;
    for (const QString &volume : m_volumes->volumes()) {
        const QList<VQVault::Ptr> accepted = offer(mountVaultsAtVolume(volume), volume, true);
        if (alive.expired())
            return;
        if (!accepted.isEmpty())
            found.insert(volume, accepted);
    }
    willChangeValueForKey("mountedVaults");
    m_loadedVaults = found;
    didChangeValueForKey("mountedVaults");
    m_handlingEvents = false;
    queueVolumeEvent(false, {}); // what came meanwhile
}

void VQExternalVaultMonitor::queueVolumeEvent(bool mounted, const QString &mountPoint)
{
    if (!mountPoint.isEmpty())
        m_pendingEvents.append({mounted, cleanVolumePath(mountPoint)});
    if (m_handlingEvents)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    m_handlingEvents = true;
    while (!m_pendingEvents.isEmpty()) {
        const VolumeEvent event = m_pendingEvents.takeFirst();
        if (event.mounted)
            volumeDidMount(event.mountPoint);
        else
            volumeDidUnmount(event.mountPoint);
        if (alive.expired())
            return;
    }
    m_handlingEvents = false;
}

QList<VQVault::Ptr> VQExternalVaultMonitor::mountVaultsAtVolume(const QString &volumePath) const
{
    QStringList candidates;
    for (const QString &path : m_index.vaultPathsForVolume(volumePath)) {
        if (isFolderOfVolume(path, volumePath))
            candidates.append(path);
        else
            VLOG_ERROR(QStringLiteral("External vault %1 is not a folder of the volume %2; it is not opened")
                           .arg(path, volumePath));
    }
    // Folders whose name ends with "vvault" (as written, no dot needed) at the volume's root; links
    // are not followed, so that nothing of another volume is taken for this one's.
    QStringList names =
        QDir(volumePath)
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : std::as_const(names)) {
        if (!name.endsWith(QStringLiteral("vvault"), Qt::CaseSensitive))
            continue;
        const QString path = platform::paths::join(volumePath, name);
        if (!candidates.contains(path))
            candidates.append(path);
    }
    QList<VQVault::Ptr> vaults;
    for (const QString &path : std::as_const(candidates)) {
        if (VQVault::Ptr vault = VQVault::initWithURL(path))
            vaults.append(vault);
    }
    return vaults;
}

QList<VQVault::Ptr> VQExternalVaultMonitor::offer(const QList<VQVault::Ptr> &vaults,
                                                  const QString &volumePath, bool onStart)
{
    QList<VQVault::Ptr> accepted;
    const std::weak_ptr<bool> alive = m_alive;
    for (const VQVault::Ptr &vault : vaults) {
        if (!m_delegate)
            break;
        const bool taken = m_delegate->didMountVault(this, vault, volumePath, onStart);
        if (alive.expired())
            return {};
        if (taken)
            accepted.append(vault);
    }
    return accepted;
}

void VQExternalVaultMonitor::volumeDidMount(const QString &volumePath)
{
    if (!m_loadedVaults)
        return;
    const QList<VQVault::Ptr> found = mountVaultsAtVolume(volumePath);
    if (found.isEmpty())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    const QList<VQVault::Ptr> accepted = offer(found, volumePath, false);
    if (alive.expired() || accepted.isEmpty())
        return;
    setVaultsOfVolume(volumePath, accepted);
}

void VQExternalVaultMonitor::volumeDidUnmount(const QString &volumePath)
{
    if (!m_loadedVaults)
        return;
    const QList<VQVault::Ptr> vaults = vaultsOfVolume(volumePath);
    if (vaults.isEmpty())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    willChangeValueForKey("mountedVaults");
    for (const VQVault::Ptr &vault : vaults) {
        unmountVault(vault);
        if (alive.expired())
            return;
    }
    m_loadedVaults->remove(volumePath);
    didChangeValueForKey("mountedVaults");
}

// --- the recorded vaults ---

QList<VQVault::Ptr> VQExternalVaultMonitor::vaultsOfVolume(const QString &volumePath) const
{
    if (!m_loadedVaults)
        return {};
    return m_loadedVaults->value(cleanVolumePath(volumePath));
}

void VQExternalVaultMonitor::setVaultsOfVolume(const QString &volumePath, const QList<VQVault::Ptr> &vaults)
{
    if (!m_loadedVaults)
        return;
    willChangeValueForKey("mountedVaults");
    if (vaults.isEmpty())
        m_loadedVaults->remove(cleanVolumePath(volumePath));
    else
        m_loadedVaults->insert(cleanVolumePath(volumePath), vaults);
    didChangeValueForKey("mountedVaults");
}

QList<VQVault::Ptr> VQExternalVaultMonitor::mountedVaults() const
{
    QList<VQVault::Ptr> all;
    if (m_loadedVaults) {
        for (const QList<VQVault::Ptr> &vaults : *m_loadedVaults)
            all.append(vaults);
    }
    return all;
}

void VQExternalVaultMonitor::unmountVault(const VQVault::Ptr &vault)
{
    if (!vault)
        return;
    // The volume it was recorded under (the vault's own answer once it is recorded nowhere).
    QString volumePath = cleanVolumePath(vault->volumePath());
    if (m_loadedVaults) {
        for (auto entry = m_loadedVaults->begin(); entry != m_loadedVaults->end(); ++entry) {
            if (entry->removeOne(vault)) {
                volumePath = entry.key();
                break;
            }
        }
    }
    if (vault->isLoaded())
        vault->unload();
    if (m_delegate)
        m_delegate->didUnmountVault(this, vault, volumePath);
}

// --- single folders and routing ---

bool VQExternalVaultMonitor::mountExternalVaultAtURL(const QString &vaultPath)
{
    if (!m_loadedVaults || !m_delegate)
        return false;
    const QString path = platform::paths::withoutTrailingSeparators(vaultPath);
    const std::optional<QString> volume = m_volumes->volumeForPath(path);
    // The start-up volume has the primary vault.
    if (!volume || volume->isEmpty())
        return false;
    const VQVault::Ptr vault = VQVault::initWithURL(path);
    if (!vault)
        return false;
    const std::weak_ptr<bool> alive = m_alive;
    const bool accepted = m_delegate->didMountVault(this, vault, *volume, false);
    if (alive.expired() || !accepted)
        return false;
    setVaultsOfVolume(*volume, vaultsOfVolume(*volume) << vault);
    return true;
}

std::optional<QList<VQVault::Ptr>>
VQExternalVaultMonitor::externalVaultsForVolumeURL(const QString &volumePath, bool createIfNeeded,
                                                   platform::Error *error)
{
    if (!m_loadedVaults)
        return std::nullopt;
    const QString volume = cleanVolumePath(volumePath);
    if (volume.isEmpty() || volume == QStringLiteral("/"))
        return QList<VQVault::Ptr>{};
    const QList<VQVault::Ptr> recorded = vaultsOfVolume(volume);
    if (!recorded.isEmpty() || !createIfNeeded)
        return recorded;
    if (!m_delegate)
        return QList<VQVault::Ptr>{};

    QString password;
    const std::weak_ptr<bool> alive = m_alive;
    m_delegate->willCreateExternalVaultAtVolume(this, volume, false, &password, true);
    if (alive.expired())
        return QList<VQVault::Ptr>{};
    if (password.isEmpty()) {
        platform::setError(error, platform::Error::app(0, QStringLiteral("No drive vault was made")));
        return QList<VQVault::Ptr>{};
    }
    const QString path = platform::paths::join(volume, platform::paths::lastComponent(volume) +
                                                           QLatin1Char('.') + VQVault::kVaultExtension);
    const VQVault::Ptr vault = VQVault::createVaultAtURL(path, password, nullptr);
    password.fill(QChar(0));
    if (!vault)
        return QList<VQVault::Ptr>{};
    m_index.addVault(vault->vaultPath(), volume);
    setVaultsOfVolume(volume, {vault});
    m_delegate->didCreateVault(this, vault, volume);
    return QList<VQVault::Ptr>{vault};
}
