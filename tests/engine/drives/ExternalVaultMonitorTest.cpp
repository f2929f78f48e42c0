// The drive monitor over real volumes: tmpfs mounts made and removed while it runs, in a child
// process (this executable, running a disabled test) with a private mount namespace of its own. A
// real vault manager opens and registers what the monitor offers.

#include "../HidingTestSupport.h"
#include "ChildMountNamespace.h"
#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"
#include "engine/drives/DriveVaultIndex.h"
#include "engine/drives/MountTableVolumeSource.h"
#include "engine/drives/VQExternalVaultMonitor.h"
#include "engine/hiding/VQHideOperationProgressDelegate.h"
#include "engine/hiding/VQItemHideOperation.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>
#include <condition_variable>
#include <sys/mount.h>
#include <thread>

using namespace registrytest;
using State = VQHideOperation::ResultState;

namespace {

void runChild(const char *name)
{
    testsupport::expectTestPassesInOwnMountNamespace(
        QStringLiteral("DriveMonitorChild.DISABLED_") + QString::fromLatin1(name), {}, "a tmpfs");
}

QString mountTmpfs(const QString &folder, const char *options = "size=16m")
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make ") + folder;
    if (::mount("velmo-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

bool makeVault(const QString &path, const QString &password = kPassword)
{
    VQVault::Ptr vault = VQVault::createVaultAtURL(path, password, nullptr);
    return vault && vault->unload();
}

QStringList names(const QList<VQVault::Ptr> &vaults)
{
    QStringList found;
    for (const VQVault::Ptr &vault : vaults)
        found.append(platform::paths::lastComponent(vault->vaultPath()));
    return found;
}

// A primary vault in the home's Documents and the drive "Stick", a tmpfs of its own; the manager
// runs the program's drive monitor over the mount table.
class DriveMonitorChild : public VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        if (const QString failure = mountTmpfs(stick(), "size=96m"); !failure.isEmpty())
            GTEST_SKIP() << "mounting a tmpfs failed: " << failure.toStdString();
    }
    void TearDown() override
    {
        manager.reset();
        VaultManagerFixture::TearDown();
    }

    QString indexPath() const { return dir.file(QStringLiteral("home/Library/external.dat")); }

    VQVaultManager::Services driveServices()
    {
        VQVaultManager::Services s = services();
        s.makeMonitor = [this](VQVaultMonitorDelegate *delegate) -> std::unique_ptr<VQVaultMonitor> {
            VQExternalVaultMonitor::Services monitorServices;
            monitorServices.volumes = std::make_shared<engine::MountTableVolumeSource>();
            monitorServices.indexPath = indexPath();
            auto made = std::make_unique<VQExternalVaultMonitor>(delegate, monitorServices);
            driveMonitor = made.get();
            return made;
        };
        return s;
    }

    // A manager with the primary vault, unlocked and loaded as after a start of the program.
    void startUnlocked()
    {
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(driveServices());
        ASSERT_TRUE(manager->createDefaultVaultAtURL(documentsVault(), kPassword));
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(driveServices());
        manager->registerListener(&listener);
        ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        ASSERT_NE(driveMonitor, nullptr);
    }

    QStringList managerVaults() const { return names(manager->vaults()); }

    // Hides a file of a drive vault whose drive is unmounted during the run (and, with `cancel`,
    // cancels the run then).
    void hideWhileTheDriveGoes(bool cancel);

    RecordingListener listener;
    VQExternalVaultMonitor *driveMonitor = nullptr;
};

} // namespace

TEST(DriveMonitorTest, VolumesThatComeAndGoBringAndTakeTheirVaults)
{
    runChild("VolumesComeAndGo");
}

TEST(DriveMonitorTest, RoutingMakesADriveVaultAndIndexesIt)
{
    runChild("Routing");
}

TEST(DriveMonitorTest, AVolumeThatGoesDuringAHideFailsItAndTouchesNothingElse)
{
    runChild("GoneDuringHide");
}

// Cancelled while its drive went: the file is not back either, and the user is told where it is.
TEST(DriveMonitorTest, AHideCancelledWhileItsVolumeWentIsAFailureThatSaysWhereTheFileIs)
{
    runChild("GoneDuringCancelledHide");
}

TEST_F(DriveMonitorChild, DISABLED_VolumesComeAndGo)
{
    if (IsSkipped())
        return;
    ASSERT_TRUE(makeVault(stick() + QStringLiteral("/Stick.vvault")));
    // What creations killed before their vault was renamed into place left at the root: the one that
    // holds nothing of the user's goes at the scan; one that holds a hidden tree stays as it is.
    const QString unfinished =
        stick() +
        QStringLiteral("/.Stick-2.vvault-%1.unfinished").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString holding =
        stick() +
        QStringLiteral("/.Stick-3.vvault-%1.unfinished").arg(QUuid::createUuid().toString(QUuid::Id128));
    for (const QString &folder : {unfinished, holding}) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Radezuza")));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.vvault_temp")));
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/one"), "wrapped"));
    }
    ASSERT_TRUE(testsupport::writeFile(holding + QStringLiteral("/Radezuza/3F2A"), "tree"));
    startUnlocked();
    EXPECT_EQ(managerVaults(),
              (QStringList{QStringLiteral("MyVault.vvault"), QStringLiteral("Stick.vvault")}));
    EXPECT_EQ(names(driveMonitor->mountedVaults()), QStringList{QStringLiteral("Stick.vvault")});
    EXPECT_TRUE(listener.calls.isEmpty()); // the first scan tells no listener
    EXPECT_FALSE(QFileInfo::exists(unfinished));
    EXPECT_EQ(testsupport::readFile(holding + QStringLiteral("/Radezuza/3F2A")), QByteArray("tree"));

    // A drive mounted later: its root's folders whose names end with "vvault" as written.
    const QString other = drives() + QStringLiteral("/Other");
    ASSERT_EQ(mountTmpfs(other), QString());
    ASSERT_TRUE(makeVault(other + QStringLiteral("/Archivevvault")));
    ASSERT_TRUE(makeVault(other + QStringLiteral("/Shouting.VVAULT")));
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return managerVaults().size() == 3; }))
        << managerVaults().join(u' ').toStdString();
    EXPECT_EQ(managerVaults().last(), QStringLiteral("Archivevvault"));
    EXPECT_EQ(listener.calls, QStringList{QStringLiteral("mount Archivevvault")});
    const VQVault::Ptr archive = manager->vaults().last();
    EXPECT_TRUE(archive->isLoaded());

    // Gone (the open index keeps a plain unmount busy): unloaded and forgotten, the others stay.
    ASSERT_EQ(::umount2(QFile::encodeName(other).constData(), MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return managerVaults().size() == 2; }));
    EXPECT_FALSE(archive->isLoaded());
    EXPECT_EQ(listener.calls.last(), QStringLiteral("unmount Archivevvault"));
    EXPECT_EQ(names(driveMonitor->mountedVaults()), QStringList{QStringLiteral("Stick.vvault")});

    // So is the first scan's drive.
    const VQVault::Ptr stickVault = manager->vaults().last();
    ASSERT_EQ(::umount2(QFile::encodeName(stick()).constData(), MNT_DETACH), 0) << std::strerror(errno);
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return managerVaults().size() == 1; }));
    EXPECT_FALSE(stickVault->isLoaded());
    EXPECT_TRUE(driveMonitor->mountedVaults().isEmpty());
    // Nothing was made, so nothing was indexed.
    EXPECT_FALSE(QFile::exists(indexPath()));
}

TEST_F(DriveMonitorChild, DISABLED_Routing)
{
    if (IsSkipped())
        return;
    startUnlocked();
    const QString file = stick() + QStringLiteral("/report.txt");
    ASSERT_TRUE(testsupport::writeFile(file, "numbers"));
    EXPECT_EQ(manager->vaultForItemAtURL(file, nullptr, false), nullptr);
    EXPECT_TRUE(presenter.shown.isEmpty());

    const VQVault::Ptr made = manager->vaultForItemAtURL(file, nullptr, true);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->vaultPath(), stick() + QStringLiteral("/Stick.vvault"));
    EXPECT_EQ(presenter.shown.size(), 1); // the new-drive alert
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return managerVaults().size() == 2; }));
    EXPECT_EQ(listener.calls, QStringList{QStringLiteral("mount Stick.vvault")});
    EXPECT_EQ(manager->vaultForItemAtURL(file, nullptr, true), made);
    EXPECT_EQ(engine::DriveVaultIndex(indexPath()).vaultPathsForVolume(stick()),
              QStringList{made->vaultPath()});

    // A vault folder opened with the program, deeper on the drive, joins the drive's vaults; the
    // primary vault's folder is not a drive's.
    const QString inner = stick() + QStringLiteral("/old/Inner.vvault");
    ASSERT_TRUE(QDir().mkpath(stick() + QStringLiteral("/old")));
    ASSERT_TRUE(makeVault(inner));
    EXPECT_TRUE(manager->mountVaultAtURL(inner));
    EXPECT_EQ(names(driveMonitor->mountedVaults()),
              (QStringList{QStringLiteral("Stick.vvault"), QStringLiteral("Inner.vvault")}));
    EXPECT_FALSE(driveMonitor->mountExternalVaultAtURL(documentsVault()));
}

namespace {

// At the first progress of the run: the drive is unmounted lazily (the run's open files still
// work), and the run waits until the vault was unloaded; then, when asked, the run is cancelled.
struct UnmountOnProgress : VQHideOperationProgressDelegate
{
    void didUpdateProgress(VQItemHideOperation *operation, double, quint64) override
    {
        if (std::exchange(done, true))
            return;
        unmounted = ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH) == 0;
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (unmounted && vault->isLoaded() && !deadline.hasExpired())
            QThread::msleep(2);
        if (cancel)
            operation->cancel();
    }
    QString mountPoint;
    VQVault::Ptr vault;
    bool cancel = false;
    bool done = false;
    std::atomic<bool> unmounted = false;
};

} // namespace

void DriveMonitorChild::hideWhileTheDriveGoes(bool cancel)
{
    ASSERT_TRUE(makeVault(stick() + QStringLiteral("/Stick.vvault")));
    startUnlocked();
    ASSERT_EQ(managerVaults().size(), 2);
    const VQVault::Ptr primary = manager->defaultVault();
    const VQVault::Ptr drive = manager->vaults().last();
    const QString origin = stick() + QStringLiteral("/big.bin");
    const qint64 size = 24 * 1048576 + 5;
    ASSERT_TRUE(testsupport::writeFile(origin, testsupport::pattern(size)));
    VQItem::Ptr item = drive->addItemWithOriginURL(origin, nullptr, quint64(size), false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    const auto primaryBefore = hidingtest::readTree(documentsVault());
    const qsizetype primaryItems = primary->items().size();

    auto operation = VQItemHideOperation::initForHideWithItem(item, drive);
    auto errors = std::make_shared<hidingtest::RecordingErrorsHandler>();
    UnmountOnProgress progress;
    progress.mountPoint = stick();
    progress.vault = drive;
    progress.cancel = cancel;
    operation->setErrorsHandler(errors);
    operation->setProgressDelegate(&progress);
    item->setHideOperation(operation);
    item.reset();
    // The run announces on the main thread until its very end: it is waited for with events running.
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        operation->start();
        returned = true;
    });
    const bool finished = vaulttest::pumpUntil([&] { return returned.load(); });
    if (!finished)
        worker.detach();
    else
        worker.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(progress.unmounted) << "the drive could not be unmounted";

    // Not back, whatever ended the run: the user is told where the file waits (on the drive, whose
    // journal puts it back when the vault loads again).
    EXPECT_EQ(operation->resultState(), uint(State::NotPutBack));
    EXPECT_TRUE(errors->calls.contains(QStringLiteral("leftInTemp")))
        << errors->calls.join(u' ').toStdString();
    // The vault went with its volume; the primary vault is as it was, nothing was made where the
    // drive was, and nobody was asked where to put a file that cannot be reached.
    EXPECT_FALSE(drive->isLoaded());
    EXPECT_EQ(managerVaults(), QStringList{QStringLiteral("MyVault.vvault")});
    EXPECT_TRUE(primary->isLoaded());
    EXPECT_EQ(primary->items().size(), primaryItems);
    EXPECT_EQ(hidingtest::readTree(documentsVault()), primaryBefore);
    EXPECT_TRUE(hidingtest::isEmptyOrMissing(stick()));
    EXPECT_FALSE(errors->calls.contains(QStringLiteral("moveBack")))
        << errors->calls.join(u' ').toStdString();
}

TEST_F(DriveMonitorChild, DISABLED_GoneDuringHide)
{
    if (IsSkipped())
        return;
    hideWhileTheDriveGoes(false);
}

TEST_F(DriveMonitorChild, DISABLED_GoneDuringCancelledHide)
{
    if (IsSkipped())
        return;
    hideWhileTheDriveGoes(true);
}
