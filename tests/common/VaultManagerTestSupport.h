#pragma once

// Fixtures of the tests that work with a vault manager: settings in a temporary folder, scripted
// alerts and vault chooser, a lock state that records what it was told, and a drive monitor over plain
// folders that stand for the volumes of other drives.

#include "../shared/AlertTestSupport.h"
#include "AllowingHideDelegate.h"
#include "PlacedTempDir.h"
#include "TestSupport.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "engine/lock/VQLockControl.h"
#include "engine/registry/VQVaultManager.h"
#include "engine/registry/VQVaultManagerListener.h"
#include "engine/registry/VQVaultMonitor.h"
#include "notes/VQNotesVault.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/volumes/Volumes.h"
#include "shared/VaultChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace registrytest {

// A hide manager delegate that lets every item be hidden and unhidden.
using AllowingDelegate = testsupport::AllowingHideDelegate;

inline const QString kPassword = QStringLiteral("correct horse");

// Whether the vault folder at `path` opens with `password` (in an object of its own).
inline bool opensWith(const QString &path, const QString &password)
{
    VQVault::Ptr vault = VQVault::initWithURL(path);
    const bool opened = vault && vault->openWithPassword(password);
    if (vault)
        vault->unload();
    return opened;
}

// Whether the notes of the vault folder at `vaultPath` open with the typed password.
inline bool notesOpenWith(const QString &vaultPath, const QString &typed)
{
    VQNotesVault notes(vaultPath);
    const bool loaded = notes.loadWithPassword(engine::HeldPassword::notesPassphraseFor(typed));
    notes.unload();
    return loaded;
}

struct RecordingLock : VQLockControl
{
    bool isLocked() const override { return locked; }
    void setLocked(bool value) override
    {
        calls.append(value ? QStringLiteral("lock") : QStringLiteral("unlock"));
        locked = value;
    }
    void silentlyLock() override
    {
        calls.append(QStringLiteral("silentlyLock"));
        locked = true;
    }
    bool locked = false;
    QStringList calls;
};

struct ScriptedVaultChooser : shared::VaultChooser
{
    std::optional<QString> chooseVault(const Request &request) override
    {
        requests.append(request);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<QString>> answers;
    QList<Request> requests;
};

struct RecordingListener : VQVaultManagerListener
{
    void didMountVault(VQVaultManager *, VQVault *vault) override
    {
        calls.append(QStringLiteral("mount ") + platform::paths::lastComponent(vault->vaultPath()));
    }
    void didUnmountVault(VQVaultManager *, VQVault *vault) override
    {
        calls.append(QStringLiteral("unmount ") + platform::paths::lastComponent(vault->vaultPath()));
    }
    void didMountTagsCollector(VQVaultManager *, VQTagsCollector *) override
    {
        calls.append(QStringLiteral("mount tags"));
    }
    void didUnmountTagsCollector(VQVaultManager *, VQTagsCollector *) override
    {
        calls.append(QStringLiteral("unmount tags"));
    }
    QStringList calls;
};

// Drive vaults are the "*.vvault" folders of the given volume folders, found by the first scan.
class FolderMonitor : public VQVaultMonitor
{
public:
    FolderMonitor(VQVaultMonitorDelegate *delegate, QStringList volumes)
        : m_delegate(delegate)
        , m_volumes(std::move(volumes))
    {}

    void startMonitoring() override
    {
        if (onStart)
            onStart();
        for (const QString &volume : std::as_const(m_volumes)) {
            const QStringList names = QDir(volume).entryList({QStringLiteral("*.vvault")}, QDir::Dirs);
            for (const QString &name : names)
                offer(volume, volume + QLatin1Char('/') + name, true);
        }
    }
    std::optional<QList<VQVault::Ptr>> externalVaultsForVolumeURL(const QString &volumePath,
                                                                  bool createIfNeeded,
                                                                  platform::Error * = nullptr) override
    {
        QList<VQVault::Ptr> found;
        for (const VQVault::Ptr &vault : std::as_const(m_mounted)) {
            if (platform::paths::isSubpath(vault->vaultPath(), volumePath))
                found.append(vault);
        }
        if (!found.isEmpty() || !createIfNeeded)
            return found;
        QString password;
        m_delegate->willCreateExternalVaultAtVolume(this, volumePath, false, &password, true);
        if (password.isEmpty())
            return found;
        const VQVault::Ptr vault = VQVault::createVaultAtURL(volumePath + QLatin1Char('/') +
                                                                 platform::paths::lastComponent(volumePath) +
                                                                 QStringLiteral(".vvault"),
                                                             password, nullptr);
        if (!vault)
            return found;
        m_mounted.append(vault);
        ++created;
        m_delegate->didCreateVault(this, vault, volumePath);
        return QList<VQVault::Ptr>{vault};
    }
    bool mountExternalVaultAtURL(const QString &vaultPath) override
    {
        return offer(platform::paths::parent(vaultPath), vaultPath, false);
    }
    void unmountVault(const VQVault::Ptr &vault) override
    {
        if (!m_mounted.removeOne(vault))
            return;
        vault->unload();
        m_delegate->didUnmountVault(this, vault, platform::paths::parent(vault->vaultPath()));
    }
    QList<VQVault::Ptr> mountedVaults() const override { return m_mounted; }

    std::function<void()> onStart; // runs when the first scan begins
    int created = 0;

private:
    bool offer(const QString &volume, const QString &vaultPath, bool first)
    {
        const VQVault::Ptr vault = VQVault::initWithURL(vaultPath);
        if (!vault || !m_delegate->didMountVault(this, vault, volume, first))
            return false;
        m_mounted.append(vault);
        return true;
    }

    VQVaultMonitorDelegate *m_delegate;
    QStringList m_volumes;
    QList<VQVault::Ptr> m_mounted;
};

class VaultManagerFixture : public ::testing::Test
{
protected:
    // `place`: where the test's home lies (on the build's disk for tests that move the vault).
    explicit VaultManagerFixture(
        testsupport::PlacedTempDir::Place place = testsupport::PlacedTempDir::Temporary)
        : dir(place)
    {}

    void SetUp() override
    {
        VQAlertManager::Services services;
        services.presenter = &presenter;
        services.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        m_previousAlerts = VQAlertManager::setServices(services);
        QDir().mkpath(dir.file(QStringLiteral("home/Documents")));
        QDir().mkpath(dir.file(QStringLiteral("drives/Stick")));
    }
    void TearDown() override
    {
        manager.reset();
        VQVault::unloadDefaultVault();
        VQAlertManager::setServices(m_previousAlerts);
    }

    QString documentsVault() const { return dir.file(QStringLiteral("home/Documents/MyVault.vvault")); }
    QString legacyVault() const { return dir.file(QStringLiteral("home/Library/.depot/default.vvault")); }
    QString drives() const { return dir.file(QStringLiteral("drives")); }
    QString stick() const { return dir.file(QStringLiteral("drives/Stick")); }

    VQVaultManager::Services services()
    {
        VQVaultManager::Services s;
        s.settings = &settings;
        s.lockControl = [this] { return &lock; };
        s.vaultChooser = &chooser;
        s.documentsDefaultVaultURL = documentsVault();
        s.legacyDefaultVaultURL = legacyVault();
        s.showCreationVaultWindow = [this] { ++creationWindows; };
        // Every folder under "drives" is a volume of its own; everything else is the start-up volume.
        const QString driveRoot = drives();
        s.volumePathForPath = [driveRoot](const QString &path) -> std::optional<QString> {
            if (!platform::paths::isSubpath(path, driveRoot) || path == driveRoot)
                return QString();
            const QString relative = QDir(driveRoot).relativeFilePath(path);
            return driveRoot + QLatin1Char('/') + relative.section(QLatin1Char('/'), 0, 0);
        };
        s.makeMonitor = [this](VQVaultMonitorDelegate *delegate) {
            auto made = std::make_unique<FolderMonitor>(delegate, monitoredVolumes);
            made->onStart = onMonitorStart;
            monitor = made.get();
            return made;
        };
        return s;
    }

    // A new manager, as at the start of the program (the primary vault object of the last one let go).
    VQVaultManager &restart()
    {
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(services());
        return *manager;
    }

    // A manager with a new primary vault in Documents, holding the password.
    VQVaultManager &withPrimaryVault()
    {
        restart();
        EXPECT_TRUE(manager->createDefaultVaultAtURL(documentsVault(), kPassword));
        return *manager;
    }

    testsupport::PlacedTempDir dir;
    platform::Settings settings{dir.file(QStringLiteral("settings.ini"))};
    QList<QVariantMap> events;
    testsupport::ScriptedAlertPresenter presenter{events};
    ScriptedVaultChooser chooser;
    RecordingLock lock;
    int creationWindows = 0;
    QStringList monitoredVolumes;
    std::function<void()> onMonitorStart;
    FolderMonitor *monitor = nullptr;
    std::unique_ptr<VQVaultManager> manager;

private:
    VQAlertManager::Services m_previousAlerts;
};

// A manager fixture whose home lies on the build's disk, with a folder in /tmp at hand (a place
// emptied at start-up), for the tests that judge where the vault may be kept. Skips where the build
// itself lies in such a place.
class OnDiskPlaceFixture : public VaultManagerFixture
{
protected:
    OnDiskPlaceFixture()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        if (platform::Volumes::isVolatilePlace(dir.path()))
            GTEST_SKIP() << "the build lies in a place emptied at start-up: " << dir.path().toStdString();
        ASSERT_TRUE(inTmp.isValid());
    }
    // Whether SetUp went on to its end.
    bool isSetUp() const { return !IsSkipped() && !HasFatalFailure(); }

    QString real(const QString &path) const { return QFileInfo(path).canonicalFilePath(); }

    static inline const QString kVolatileSentence =
        QStringLiteral("The vault cannot be kept in a folder that is emptied at start-up or held in memory. "
                       "Please choose a folder on your disk.");

    QTemporaryDir inTmp{QStringLiteral("/tmp/velmo-test-XXXXXX")};
};

} // namespace registrytest
