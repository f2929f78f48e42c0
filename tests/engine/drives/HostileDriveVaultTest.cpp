// Drives prepared by someone else, plugged in while the program is unlocked: a vault folder whose
// key file or index is a special file, a link or a database carrying more than the store, and
// another user's vault folder. Each stick is an ext4 image on a loop device mounted in a child
// process with a mount namespace of its own, watched by the program's drive monitor. The program
// must keep answering, open none of them, and change nothing on the stick or anywhere else.
// A drive vault left idle lets its drive go with a plain unmount, however it came to be open.

#define SQLITE_HAS_CODEC 1

#include "../HidingTestSupport.h"
#include "ChildMountNamespace.h"
#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"
#include "engine/drives/MountTableVolumeSource.h"
#include "engine/drives/VQExternalVaultMonitor.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "platform/timers/Timer.h"

#include <QDirIterator>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <sqlcipher/sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace registrytest;

namespace {

void runChild(const char *name)
{
    testsupport::expectTestPassesInOwnMountNamespace(
        QStringLiteral("HostileDriveChild.DISABLED_") + QString::fromLatin1(name), {}, "loop devices");
}

// Ends the child when the main thread is held up for good (the fault this file looks for), so that
// it fails with a word instead of hanging.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(240), [this] { return m_finished; })) {
                std::fprintf(stderr, "the main thread was held up for minutes\n");
                std::fflush(stderr);
                ::_exit(3);
            }
        })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Every entry below `root` (no link followed): kind, mode, owner, size, modification time, link
// target.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        entries.append(QStringLiteral("%1 %2 %3 %4 %5.%6 %7")
                           .arg(path)
                           .arg(st.st_mode, 0, 8)
                           .arg(st.st_uid)
                           .arg(st.st_size)
                           .arg(st.st_mtim.tv_sec)
                           .arg(st.st_mtim.tv_nsec)
                           .arg(QFile::symLinkTarget(path)));
    }
    entries.sort();
    return entries;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// An ext4 image of its own; empty when it cannot be made here.
QString makeImage(const QString &path)
{
    QFile image(path);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(64 * 1024 * 1024))
        return {};
    image.close();
    return run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), path}) ? path
                                                                                                : QString();
}

bool mountImage(const QString &image, const QString &mountPoint)
{
    return QDir().mkpath(mountPoint) &&
           run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
}

bool execSql(const QString &database, const char *sql)
{
    sqlite3 *db = nullptr;
    const bool opened = sqlite3_open(QFile::encodeName(database).constData(), &db) == SQLITE_OK;
    char *message = nullptr;
    const bool ok = opened && sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (message) {
        std::fprintf(stderr, "%s: %s\n", sql, message);
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return ok;
}

// How the vault folder of a stick is spoiled.
struct Planted
{
    const char *name;
    std::function<bool(const QString &vaultFolder, const QString &outside)> plant;
};

bool replaceKeyFile(const QString &vault, const std::function<bool(const QByteArray &one)> &make)
{
    // Without an index the key file is all there is to read.
    const QByteArray one = QFile::encodeName(vault + QStringLiteral("/one"));
    return QFile::remove(vault + QStringLiteral("/tabula")) &&
           QFile::remove(vault + QStringLiteral("/one")) && make(one);
}

const QList<Planted> &plantedCases()
{
    static const QList<Planted> cases = {
        {"KeyFileIsAFifo",
         [](const QString &vault, const QString &) {
             return replaceKeyFile(
                 vault, [](const QByteArray &one) { return ::mkfifo(one.constData(), 0600) == 0; });
         }},
        {"KeyFileIsALinkToDevZero",
         [](const QString &vault, const QString &) {
             return replaceKeyFile(
                 vault, [](const QByteArray &one) { return ::symlink("/dev/zero", one.constData()) == 0; });
         }},
        {"KeyFileIsADevice",
         [](const QString &vault, const QString &) {
             return replaceKeyFile(vault, [](const QByteArray &one) {
                 return ::mknod(one.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
             });
         }},
        {"KeyFileIsHuge",
         [](const QString &vault, const QString &) {
             return replaceKeyFile(vault, [](const QByteArray &one) {
                 QFile file(QFile::decodeName(one));
                 return file.open(QIODevice::WriteOnly) && file.resize(qint64(3) * 1024 * 1024 * 1024);
             });
         }},
        {"IndexIsALinkOutside",
         [](const QString &vault, const QString &outside) {
             const QString index = vault + QStringLiteral("/tabula");
             return QFile::remove(index) && QFile::link(outside, index);
         }},
        {"IndexHasATrigger",
         [](const QString &vault, const QString &) {
             // The key record goes, so that opening writes one and sets the trigger off: a join
             // that takes for ever.
             return execSql(vault + QStringLiteral("/tabula"),
                            "CREATE TABLE pad(x);"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 2000) "
                            "INSERT INTO pad SELECT x FROM c;"
                            "DELETE FROM VQFileRecord WHERE hiddenSubPath = 'tabula';"
                            "CREATE TRIGGER spin BEFORE INSERT ON VQFileRecord BEGIN "
                            "SELECT count(*) FROM pad a, pad b, pad c, pad d; END;");
         }},
        {"IndexHasAView",
         [](const QString &vault, const QString &) {
             return execSql(vault + QStringLiteral("/tabula"),
                            "CREATE VIEW seen AS SELECT * FROM VQFileRecord;");
         }},
        {"IndexHasAVirtualTable",
         [](const QString &vault, const QString &) {
             const QString index = vault + QStringLiteral("/tabula");
             return execSql(index, "CREATE VIRTUAL TABLE words USING fts4(x);") ||
                    execSql(index, "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1);");
         }},
        {"FolderOfAnotherUser",
         [](const QString &vault, const QString &) {
             return run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("4242:4242"), vault});
         }},
    };
    return cases;
}

// A primary vault in the home's Documents; the program's drive monitor over the mount table.
class HostileDriveChild : public VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop mounts need root";
    }
    void TearDown() override
    {
        manager.reset();
        VaultManagerFixture::TearDown();
    }

    VQVaultManager::Services driveServices()
    {
        VQVaultManager::Services s = services();
        s.makeMonitor = [this](VQVaultMonitorDelegate *delegate) -> std::unique_ptr<VQVaultMonitor> {
            VQExternalVaultMonitor::Services monitorServices;
            monitorServices.volumes = std::make_shared<engine::MountTableVolumeSource>();
            monitorServices.indexPath = dir.file(QStringLiteral("home/Library/external.dat"));
            monitorServices.timers = [this]() -> std::unique_ptr<platform::Timer> {
                auto timer = std::make_unique<platform::ManualTimer>();
                idleTimer = timer.get();
                return timer;
            };
            auto made = std::make_unique<VQExternalVaultMonitor>(delegate, monitorServices);
            driveMonitor = made.get();
            return made;
        };
        return s;
    }

    void startUnlocked()
    {
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(driveServices());
        ASSERT_TRUE(manager->createDefaultVaultAtURL(documentsVault(), kPassword));
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(driveServices());
        ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        ASSERT_NE(driveMonitor, nullptr);
    }

    // How the drive vault of the idle tests came to be open.
    enum class Came { PresentAtUnlock, PluggedInWhileUnlocked, MadeWhileUnlocked };
    void idleDriveUnmounts(Came came);
    QString hideOnDrive(const VQVault::Ptr &vault, const QString &name);

    VQExternalVaultMonitor *driveMonitor = nullptr;
    platform::ManualTimer *idleTimer = nullptr;
};

} // namespace

TEST(HostileDriveTest, PlantedFilesNeitherHoldUpNorReachBeyondTheStick)
{
    runChild("PlantedFiles");
}

// However the drive vault came (found at the unlock, on a drive plugged in while unlocked, or made
// while unlocked), once idle it holds nothing on its drive: the drive unmounts, and the vault is used
// again after it came back.
TEST(HostileDriveTest, AnIdleDriveVaultLetsItsDriveBeUnmounted)
{
    for (const char *how : {"PresentAtUnlock", "PluggedInWhileUnlocked", "MadeWhileUnlocked"}) {
        SCOPED_TRACE(how);
        runChild(QByteArray(QByteArray("IdleDriveUnmounts") + how).constData());
    }
}

TEST_F(HostileDriveChild, DISABLED_PlantedFiles)
{
    if (IsSkipped())
        return;
    const QString outsideFolder = dir.file(QStringLiteral("home/.config/autostart"));
    ASSERT_TRUE(QDir().mkpath(outsideFolder));
    const QString outside = outsideFolder + QStringLiteral("/planted.desktop");
    const QString staging = dir.file(QStringLiteral("staging"));

    // Every stick is made and spoiled before the program runs, so that it sees each only as it is
    // plugged in.
    struct Stick
    {
        const Planted *planted;
        QString image;
        QStringList content;
    };
    QList<Stick> sticks;
    for (const Planted &planted : plantedCases()) {
        const QString image =
            makeImage(dir.file(QStringLiteral("%1.img").arg(QString::fromLatin1(planted.name))));
        if (image.isEmpty() || !mountImage(image, staging))
            GTEST_SKIP() << "no ext4 image on a loop device here";
        const QString vault = staging + QStringLiteral("/Stick.vvault");
        VQVault::Ptr made = VQVault::createVaultAtURL(vault, kPassword, nullptr);
        ASSERT_TRUE(made && made->unload()) << planted.name;
        made.reset();
        ASSERT_TRUE(planted.plant(vault, outside)) << planted.name;
        ::sync();
        ASSERT_EQ(::umount(QFile::encodeName(staging).constData()), 0)
            << planted.name << std::strerror(errno);
        sticks.append({&planted, image, {}});
    }
    // The content as a snapshot relative to the mount point, to compare once plugged in.
    for (Stick &stick : sticks) {
        ASSERT_TRUE(mountImage(stick.image, staging));
        stick.content = tree(staging).replaceInStrings(staging, QStringLiteral("<stick>"));
        ASSERT_EQ(::umount(QFile::encodeName(staging).constData()), 0);
    }

    startUnlocked();
    Watchdog watchdog;
    const QStringList homeBefore = tree(dir.file(QStringLiteral("home")));
    int index = 0;
    for (const Stick &stick : std::as_const(sticks)) {
        SCOPED_TRACE(stick.planted->name);
        const QString mountPoint = drives() + QStringLiteral("/Hostile%1").arg(++index);
        ASSERT_TRUE(mountImage(stick.image, mountPoint));
        // The main thread answers while the drive is looked at: a lock asked for now happens.
        bool lockRequestHandled = false;
        QTimer::singleShot(0, manager.get(), [&] { lockRequestHandled = true; });
        ASSERT_TRUE(vaulttest::pumpUntil([&] { return lockRequestHandled; }));
        ASSERT_TRUE(vaulttest::pumpUntil([&] { return driveMonitor->scansFinished(); }));
        QCoreApplication::processEvents();

        EXPECT_EQ(manager->vaults().size(), 1) << "the hostile vault was opened";
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_EQ(tree(mountPoint).replaceInStrings(mountPoint, QStringLiteral("<stick>")), stick.content);
        ASSERT_EQ(::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH), 0);
        ASSERT_TRUE(vaulttest::pumpUntil([&] { return driveMonitor->scansFinished(); }));
    }
    EXPECT_EQ(tree(dir.file(QStringLiteral("home"))), homeBefore);

    // And a lock still happens at once.
    manager->forgetPassword();
    lock.setLocked(true);
    EXPECT_FALSE(manager->hasPassword());
}

namespace {

// What this process holds open under `root`: descriptors (of folders too), mappings, the working
// folders of its threads.
QStringList heldUnder(const QString &root)
{
    const QString prefix = root + QLatin1Char('/');
    const auto under = [&](const QString &path) { return path == root || path.startsWith(prefix); };
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (under(target))
            held.append(QStringLiteral("fd %1 %2").arg(fd, target));
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && under(QString::fromLocal8Bit(line.mid(slash))))
                held.append(QStringLiteral("map ") + QString::fromLocal8Bit(line));
        }
    }
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (const QString cwd = QFile::symLinkTarget(tasks.filePath(task) + QStringLiteral("/cwd"));
            under(cwd))
            held.append(QStringLiteral("cwd ") + cwd);
    }
    return held;
}

} // namespace

// Hides a new file of the drive into `vault`: empty when it is hidden, else what went wrong.
QString HostileDriveChild::hideOnDrive(const VQVault::Ptr &vault, const QString &name)
{
    const QString origin = platform::paths::join(platform::paths::parent(vault->vaultPath()), name);
    if (!testsupport::writeFile(origin, "the drive's own words"))
        return QStringLiteral("no file");
    VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 21, false);
    if (!item || !item->setupAndSaveToParentContext(true))
        return QStringLiteral("no item");
    auto operation = VQItemHideOperation::initForHideWithItem(item, vault);
    const auto errors = std::make_shared<hidingtest::RecordingErrorsHandler>();
    operation->setErrorsHandler(errors);
    item->setHideOperation(operation);
    vaulttest::runOnWorker([&] { operation->start(); });
    if (operation->resultState() == uint(VQHideOperation::ResultState::Done) && !QFileInfo::exists(origin))
        return {};
    return QStringLiteral("result %1: %2").arg(operation->resultState()).arg(errors->calls.join(u' '));
}

void HostileDriveChild::idleDriveUnmounts(Came came)
{
    const QString image = makeImage(dir.file(QStringLiteral("stick.img")));
    const QString mountPoint = drives() + QStringLiteral("/Loop");
    if (image.isEmpty() || !mountImage(image, mountPoint))
        GTEST_SKIP() << "no ext4 image on a loop device here";
    if (came != Came::MadeWhileUnlocked) {
        VQVault::Ptr made =
            VQVault::createVaultAtURL(mountPoint + QStringLiteral("/Loop.vvault"), kPassword, nullptr);
        ASSERT_TRUE(made && made->unload());
    }
    if (came == Came::PluggedInWhileUnlocked) {
        ASSERT_EQ(::umount(QFile::encodeName(mountPoint).constData()), 0) << std::strerror(errno);
    }

    startUnlocked();
    ASSERT_NE(idleTimer, nullptr);
    if (came == Came::PluggedInWhileUnlocked) {
        ASSERT_TRUE(mountImage(image, mountPoint));
    }
    if (came == Came::MadeWhileUnlocked) {
        const VQVault::Ptr made =
            manager->vaultForItemAtURL(mountPoint + QStringLiteral("/first.txt"), nullptr, true);
        ASSERT_TRUE(made);
    }
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return manager->vaults().size() == 2; }));
    VQVault::Ptr driveVault = manager->vaults().last();
    ASSERT_TRUE(driveVault->isLoaded());
    ASSERT_EQ(hideOnDrive(driveVault, QStringLiteral("first.txt")), QString());

    // Once its work is over, nothing stays open on the drive: the idle timer does not have to look.
    const auto letGo = [&] {
        QStringList held;
        EXPECT_TRUE(vaulttest::pumpUntil([&] { return (held = heldUnder(mountPoint)).isEmpty(); }))
            << held.join(u' ').toStdString();
    };
    letGo();
    // Used again (its folder and index taken again), then idle again.
    ASSERT_EQ(hideOnDrive(driveVault, QStringLiteral("second.txt")), QString());
    EXPECT_EQ(driveVault->items().size(), 2);
    letGo();
    ASSERT_EQ(::umount(QFile::encodeName(mountPoint).constData()), 0)
        << std::strerror(errno) << " " << heldUnder(mountPoint).join(u' ').toStdString();
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return manager->vaults().size() == 1; }));
    EXPECT_FALSE(driveVault->isLoaded());

    // Back again: its items are there and it takes a new one.
    ASSERT_TRUE(mountImage(image, mountPoint));
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return manager->vaults().size() == 2; }));
    driveVault = manager->vaults().last();
    EXPECT_EQ(driveVault->items().size(), 2);
    EXPECT_EQ(hideOnDrive(driveVault, QStringLiteral("third.txt")), QString());
    letGo();
    EXPECT_EQ(::umount(QFile::encodeName(mountPoint).constData()), 0) << std::strerror(errno);
}

TEST_F(HostileDriveChild, DISABLED_IdleDriveUnmountsPresentAtUnlock)
{
    if (!IsSkipped())
        idleDriveUnmounts(Came::PresentAtUnlock);
}

TEST_F(HostileDriveChild, DISABLED_IdleDriveUnmountsPluggedInWhileUnlocked)
{
    if (!IsSkipped())
        idleDriveUnmounts(Came::PluggedInWhileUnlocked);
}

TEST_F(HostileDriveChild, DISABLED_IdleDriveUnmountsMadeWhileUnlocked)
{
    if (!IsSkipped())
        idleDriveUnmounts(Came::MadeWhileUnlocked);
}
