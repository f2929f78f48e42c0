/*
 * Finds and tracks vaults on volumes other than the start-up volume. startMonitoring scans every
 * current volume on the main thread and offers the vaults found to the delegate. Later mount and
 * unmount signals are queued in m_pendingEvents and handled one at a time by handleVolumeEvents. A
 * mount is scanned on a detached thread, whose result comes back as a queued scanned event. That
 * event is dropped when the volume's generation has changed since the scan began. Accepted vaults
 * are kept in m_loadedVaults by cleaned mount point, with each change bracketed for
 * "mountedVaults". Weak copies of m_alive, taken before callbacks, let each method stop when the
 * monitor was destroyed meanwhile.
 */
#include "engine/drives/VQExternalVaultMonitor.h"

#include "engine/drives/MountTableVolumeSource.h"
#include "engine/registry/VQVaultMonitorDelegate.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/SystemPaths.h"
#include "vault/VaultFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <thread>

namespace {

QString indexPathIn(const QString &library)
{
    // An empty library folder gives an empty index path.
    return library.isEmpty() ? QString() : platform::paths::join(library, engine::DriveVaultIndex::kFileName);
}

QString cleanVolumePath(const QString &path)
{
    // Keys of m_loadedVaults and m_volumeGenerations go through this, so "/media/usb/" and
    // "/media/usb" name the same volume.
    return platform::paths::withoutTrailingSeparators(path);
}

// Whether `path` is a folder of the volume mounted at `volumePath` itself: not a link, and on the
// volume's file system (a link on the way leads off it).
bool isFolderOfVolume(const QString &path, const QString &volumePath)
{
    struct stat entry;
    struct stat volume;
    // lstat does not follow a final link, so a link to a folder fails S_ISDIR. A folder of another
    // file system mounted below the volume fails the st_dev comparison.
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISDIR(entry.st_mode) &&
           ::stat(QFile::encodeName(volumePath).constData(), &volume) == 0 && entry.st_dev == volume.st_dev;
}

} // namespace

// Each missing service gets a default: the mount-table source, the index in the user's Library
// folder, Qt timers, and a 5-second idle check when the interval is zero or less.
VQExternalVaultMonitor::VQExternalVaultMonitor(VQVaultMonitorDelegate *delegate, Services services)
    : m_delegate(delegate)
    , m_volumes(services.volumes ? std::move(services.volumes)
                                 : std::make_shared<engine::MountTableVolumeSource>())
    , m_index(services.indexPath.isEmpty() ? indexPathIn(platform::userLibraryURL()) : services.indexPath)
    , m_idleTimer(services.timers ? services.timers() : platform::qtTimerFactory()())
    , m_idleCheckInterval(services.idleCheckInterval.count() > 0
                              ? services.idleCheckInterval
                              : std::chrono::milliseconds(std::chrono::seconds(5)))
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
    // Only the first call scans. The map is set before the scan, so a call made during the scan's
    // callbacks also returns at once.
    if (m_loadedVaults)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    m_loadedVaults.emplace();
    // Volume changes during the first scan (its prompts) wait until it is over.
    m_handlingEvents = true;
    // Until m_handlingEvents is cleared, these signals only add to m_pendingEvents.
    connect(m_volumes.get(), &engine::VolumeSource::volumeDidMount, this,
            [this](const QString &mountPoint) { queueVolumeEvent(true, mountPoint); });
    connect(m_volumes.get(), &engine::VolumeSource::volumeDidUnmount, this,
            [this](const QString &mountPoint) { queueVolumeEvent(false, mountPoint); });
    QMap<QString, QList<VQVault::Ptr>> found;
    for (const QString &volume : m_volumes->volumes()) {
        // At start-up each volume is scanned on the main thread, and the delegate is told the
        // offer happens on start.
        const QList<VQVault::Ptr> accepted = offer(mountVaultsAtVolume(volume), volume, true);
        if (alive.expired())
            return;
        if (!accepted.isEmpty())
            found.insert(volume, accepted);
    }
    for (const QList<VQVault::Ptr> &vaults : std::as_const(found))
        letGoWhenIdle(vaults);
    willChangeValueForKey("mountedVaults");
    // The whole map is replaced at once, so observers see one change for the entire start-up scan.
    m_loadedVaults = found;
    didChangeValueForKey("mountedVaults");
    m_handlingEvents = false;
    if (m_idleTimer) {
        // The timer's callback reads mountedVaults each time it runs, so it covers vaults added
        // later too.
        m_idleTimer->start(m_idleCheckInterval, true, [this] {
            for (const VQVault::Ptr &vault : mountedVaults())
                vault->closeIndexWhenIdle();
        });
    }
    handleVolumeEvents(); // what came meanwhile
}

void VQExternalVaultMonitor::queueVolumeEvent(bool mounted, const QString &mountPoint)
{
    // An empty mount point queues nothing but still runs the queue.
    if (!mountPoint.isEmpty()) {
        const QString volume = cleanVolumePath(mountPoint);
        // A scan still running for the volume is outdated by any change of it.
        ++m_volumeGenerations[volume];
        m_pendingEvents.append({mounted, volume});
    }
    handleVolumeEvents();
}

void VQExternalVaultMonitor::handleVolumeEvents()
{
    // Events queued during a delegate callback are left to the loop that is already running, so
    // events are handled one at a time in arrival order.
    if (m_handlingEvents)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    m_handlingEvents = true;
    while (!m_pendingEvents.isEmpty()) {
        const VolumeEvent event = m_pendingEvents.takeFirst();
        if (event.scanned)
            volumeWasScanned(event);
        else if (event.mounted)
            volumeDidMount(event.mountPoint);
        else
            volumeDidUnmount(event.mountPoint);
        // Nothing more is touched once the monitor is gone.
        if (alive.expired())
            return;
    }
    m_handlingEvents = false;
}

QList<VQVault::Ptr> VQExternalVaultMonitor::mountVaultsAtVolume(const QString &volumePath) const
{
    // Runs findVaults synchronously on the calling thread.
    return findVaults(volumePath, m_index.vaultPathsForVolume(volumePath));
}

QList<VQVault::Ptr> VQExternalVaultMonitor::findVaults(const QString &volumePath,
                                                       const QStringList &indexedPaths)
{
    QStringList candidates;
    for (const QString &path : indexedPaths) {
        // A recorded vault is kept only when it is a real folder on this volume, so a link in its
        // path that leads to another volume is refused.
        if (isFolderOfVolume(path, volumePath))
            candidates.append(path);
        else
            VLOG_ERROR(QStringLiteral("External vault %1 is not a folder of the volume %2; it is not opened")
                           .arg(path, volumePath));
    }
    // What a creation cut short left at the root goes first: it was never a vault.
    const platform::ContainedFolder::Ptr root = platform::ContainedFolder::open(volumePath);
    // Leftovers are removed before the root is listed, so none of them becomes a candidate.
    if (root)
        VQVault::removeUnfinishedCreations(*root);
    // Folders whose name ends with "vvault" (as written, no dot needed) at the volume's root; links
    // are not followed, so that nothing of another volume is taken for this one's.
    QStringList names =
        QDir(volumePath)
            .entryList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : std::as_const(names)) {
        // The suffix test is case-sensitive, so "Work.vvault" and "Workvvault" both pass and
        // "Work.VVAULT" does not.
        if (!name.endsWith(QStringLiteral("vvault"), Qt::CaseSensitive))
            continue;
        const QString path = platform::paths::join(volumePath, name);
        // Indexed paths come first in index order, then root folders by name, with no path
        // appearing twice.
        if (!candidates.contains(path))
            candidates.append(path);
    }
    QList<VQVault::Ptr> vaults;
    for (const QString &path : std::as_const(candidates)) {
        if (VQVault::Ptr vault = checkedVault(path))
            vaults.append(vault);
    }
    return vaults;
}

VQVault::Ptr VQExternalVaultMonitor::checkedVault(const QString &path)
{
    // Another user's folder is theirs to open: holding its index open would lock them out of it.
    if (!vault::VaultFolder(path).isOwnedByUser()) {
        VLOG_INFO(QStringLiteral("External vault %1 belongs to another user; it is not opened").arg(path));
        return nullptr;
    }
    VQVault::Ptr vault = VQVault::initWithURL(path);
    if (!vault)
        return nullptr;
    // A vault whose probe fails is dropped like one that could not be opened.
    if (!vault->probe()) {
        VLOG_ERROR(QStringLiteral("External vault %1 has an index that cannot be trusted; it is not opened")
                       .arg(path));
        return nullptr;
    }
    // Made on whatever thread scans; used on the main thread.
    if (QCoreApplication *app = QCoreApplication::instance(); app && vault->thread() != app->thread())
        vault->moveToThread(app->thread());
    return vault;
}

QList<VQVault::Ptr> VQExternalVaultMonitor::offer(const QList<VQVault::Ptr> &vaults,
                                                  const QString &volumePath, bool onStart)
{
    QList<VQVault::Ptr> accepted;
    const std::weak_ptr<bool> alive = m_alive;
    for (const VQVault::Ptr &vault : vaults) {
        // Without a delegate nothing is accepted.
        if (!m_delegate)
            break;
        const bool taken = m_delegate->didMountVault(this, vault, volumePath, onStart);
        if (alive.expired())
            return {};
        if (taken)
            accepted.append(vault);
    }
    // Sent once per volume that had candidates, even when the delegate took none of them.
    if (m_delegate && !vaults.isEmpty())
        m_delegate->didFinishOfferingVolume(this, volumePath);
    if (alive.expired())
        return {};
    return accepted;
}

void VQExternalVaultMonitor::volumeDidMount(const QString &volumePath)
{
    if (!m_loadedVaults)
        return;
    // The drive is read on a thread of its own: whatever it holds (a folder that does not answer,
    // a hostile index) never holds the main thread up, so that a lock always happens at once. A
    // scan that never ends costs its thread only.
    const QStringList indexed = m_index.vaultPathsForVolume(volumePath);
    // The generation current at the start of the scan; volumeWasScanned compares it with the value
    // current when the result arrives.
    const int generation = m_volumeGenerations.value(volumePath);
    const std::weak_ptr<bool> alive = m_alive;
    // Decremented in the queued callback, which runs only while the monitor exists.
    ++m_runningScans;
    std::thread([this, alive, volumePath, indexed, generation] {
        const QList<VQVault::Ptr> found = findVaults(volumePath, indexed);
        QCoreApplication *app = QCoreApplication::instance();
        // Without an application there is no main thread to hand the result to, so it is dropped.
        if (!app)
            return;
        // Handed to the main thread through the application, which outlives the monitor; the
        // monitor is looked for only there.
        QMetaObject::invokeMethod(
            app,
            [this, alive, volumePath, found, generation] {
                if (alive.expired())
                    return;
                --m_runningScans;
                VolumeEvent event;
                event.scanned = true;
                event.mountPoint = volumePath;
                event.generation = generation;
                event.vaults = found;
                m_pendingEvents.append(event);
                handleVolumeEvents();
                // Sent after each scan result is handled, so observers can check m_runningScans
                // again.
                Q_EMIT scansFinishedChanged();
            },
            Qt::QueuedConnection);
    }).detach();
}

void VQExternalVaultMonitor::volumeWasScanned(const VolumeEvent &event)
{
    // The volume went (or came again) since the scan began: what it found is no more.
    if (!m_loadedVaults || event.generation != m_volumeGenerations.value(event.mountPoint) ||
        event.vaults.isEmpty())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    const QList<VQVault::Ptr> accepted = offer(event.vaults, event.mountPoint, false);
    if (alive.expired() || accepted.isEmpty())
        return;
    // The accepted vaults replace the volume's recorded list.
    setVaultsOfVolume(event.mountPoint, accepted);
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
        // unmountVault removes each vault from its list in the map, then the key is removed so the
        // map keeps no empty list.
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
    // Vaults are marked before they are recorded, so each one starts able to be let go when idle.
    letGoWhenIdle(vaults);
    willChangeValueForKey("mountedVaults");
    // An empty list removes the key rather than storing it.
    if (vaults.isEmpty())
        m_loadedVaults->remove(cleanVolumePath(volumePath));
    else
        m_loadedVaults->insert(cleanVolumePath(volumePath), vaults);
    didChangeValueForKey("mountedVaults");
}

void VQExternalVaultMonitor::letGoWhenIdle(const QList<VQVault::Ptr> &vaults)
{
    for (const VQVault::Ptr &vault : vaults) {
        vault->setLetGoWhenIdle(true);
        // Opened or made just now, and idle unless work was handed to it meanwhile.
        vault->letGoIfIdle();
    }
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
            // Each vault sits under one key; the first list that held it gives the volume passed
            // to the delegate.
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
    // Nothing is mounted this way before startMonitoring or without a delegate.
    if (!m_loadedVaults || !m_delegate)
        return false;
    const QString path = platform::paths::withoutTrailingSeparators(vaultPath);
    const std::optional<QString> volume = m_volumes->volumeForPath(path);
    // The start-up volume has the primary vault.
    if (!volume || volume->isEmpty()) {
        VLOG_INFO(QStringLiteral("External vault %1 is not on a drive; only a drive's vaults are opened "
                                 "this way")
                      .arg(path));
        return false;
    }
    const VQVault::Ptr vault = checkedVault(path);
    if (!vault) {
        VLOG_INFO(QStringLiteral("External vault %1 is not opened").arg(path));
        return false;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const bool accepted = m_delegate->didMountVault(this, vault, *volume, false);
    if (alive.expired() || !accepted)
        return false;
    // The vault is added to the volume's current list. setVaultsOfVolume marks the whole list for
    // letting go when idle again.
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
    // The root folder and an empty path get an empty list, not nullopt, and nothing is made there.
    if (volume.isEmpty() || volume == QStringLiteral("/"))
        return QList<VQVault::Ptr>{};
    const QList<VQVault::Ptr> recorded = vaultsOfVolume(volume);
    // With recorded vaults, or when creation is not asked for, the recorded list is returned as it
    // is, possibly empty.
    if (!recorded.isEmpty() || !createIfNeeded)
        return recorded;
    if (!m_delegate)
        return QList<VQVault::Ptr>{};

    QString password;
    const std::weak_ptr<bool> alive = m_alive;
    m_delegate->willCreateExternalVaultAtVolume(this, volume, false, &password, true);
    if (alive.expired())
        return QList<VQVault::Ptr>{};
    // The delegate leaves the password empty to decline, and no vault is made.
    if (password.isEmpty()) {
        platform::setError(error, platform::Error::app(0, QStringLiteral("No drive vault was made")));
        return QList<VQVault::Ptr>{};
    }
    // For example, the volume "/media/usb" gives "/media/usb/usb." followed by
    // VQVault::kVaultExtension.
    const QString path = platform::paths::join(volume, platform::paths::lastComponent(volume) +
                                                           QLatin1Char('.') + VQVault::kVaultExtension);
    const VQVault::Ptr vault = VQVault::createVaultAtURL(path, password, nullptr);
    // Overwrites the password's characters in place once creation has used them.
    password.fill(QChar(0));
    if (!vault)
        return QList<VQVault::Ptr>{};
    // The result of addVault is not checked, so a vault that cannot be indexed is still recorded
    // in memory and returned.
    m_index.addVault(vault->vaultPath(), volume);
    setVaultsOfVolume(volume, {vault});
    // The delegate hears of the new vault only after it has been recorded for its volume.
    m_delegate->didCreateVault(this, vault, volume);
    return QList<VQVault::Ptr>{vault};
}
