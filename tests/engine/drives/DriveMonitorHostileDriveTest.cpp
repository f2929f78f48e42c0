// The drive monitor facing a drive that someone else changed: a vault folder the index remembers for
// the volume that is now a link to a folder elsewhere is not taken for one of the volume's vaults.

#include "TestSupport.h"
#include "engine/drives/DriveVaultIndex.h"
#include "engine/drives/VQExternalVaultMonitor.h"
#include "engine/drives/VolumeSource.h"
#include "engine/registry/VQVaultMonitorDelegate.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// One "volume", a plain folder, mounted from the start.
class FixedVolumes : public engine::VolumeSource
{
public:
    explicit FixedVolumes(QString mountPoint)
        : m_mountPoint(std::move(mountPoint))
    {}
    QStringList volumes() const override { return {m_mountPoint}; }
    std::optional<QString> volumeForPath(const QString &path) const override
    {
        return platform::paths::isSubpath(path, m_mountPoint) ? m_mountPoint : QString();
    }

private:
    QString m_mountPoint;
};

// Records the vault folders offered to it and opens none.
struct OfferedFolders : VQVaultMonitorDelegate
{
    bool didMountVault(VQVaultMonitor *, const VQVault::Ptr &vault, const QString &, bool) override
    {
        offered.append(vault->vaultPath());
        return false;
    }
    void didUnmountVault(VQVaultMonitor *, const VQVault::Ptr &, const QString &) override {}
    void willCreateExternalVaultAtVolume(VQVaultMonitor *, const QString &, bool, QString *, bool) override {}
    void didCreateVault(VQVaultMonitor *, const VQVault::Ptr &, const QString &) override {}

    QStringList offered;
};

} // namespace

TEST(DriveMonitorHostileDriveTest, AnIndexedVaultFolderReplacedByALinkIsNotOffered)
{
    testsupport::TempDir dir;
    const QString volume = dir.file(QStringLiteral("media/Stick"));
    const QString indexPath = dir.file(QStringLiteral("Library/external.dat"));
    const QString elsewhere = dir.file(QStringLiteral("home/Documents/Private"));
    // Recorded folders not named like a vault, so that only the index finds them.
    const QString kept = platform::paths::join(volume, QStringLiteral("Kept"));
    const QString linked = platform::paths::join(volume, QStringLiteral("Linked"));
    for (const QString &folder : {kept, linked, elsewhere})
        ASSERT_TRUE(QDir().mkpath(folder));
    {
        engine::DriveVaultIndex index(indexPath);
        ASSERT_TRUE(index.addVault(kept, volume));
        ASSERT_TRUE(index.addVault(linked, volume));
    }
    ASSERT_TRUE(QDir(linked).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(linked).constData()), 0);

    OfferedFolders delegate;
    VQExternalVaultMonitor::Services services;
    services.volumes = std::make_shared<FixedVolumes>(volume);
    services.indexPath = indexPath;
    VQExternalVaultMonitor monitor(&delegate, services);
    monitor.startMonitoring();

    EXPECT_EQ(delegate.offered.join(QLatin1Char('|')).toStdString(), kept.toStdString());
}
