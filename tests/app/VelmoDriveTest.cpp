// The velmo program with a stick (an ext4 image on a loop device, mounted in a mount namespace of the
// test's own, which the program started there shares): a drive vault made on it while unlocked, a
// file hidden into it, then left idle. The program then holds nothing on the stick, so that the
// desktop's plain unmount succeeds, and the stick put in again while unlocked takes the next file.

#include "ChildMountNamespace.h"
#include "VelmoProcessTest.h"
#include "vault/VQVault.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace apptest;

namespace {

const QString kPassword = QStringLiteral("velmo-stick-5820");

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Where the link at `path` leads, as the kernel tells it.
QString linkTarget(const QString &path)
{
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

// What process `pid` holds at or below `folder`: open files, mapped files, working folders of its
// threads.
QStringList heldBelow(qint64 pid, const QString &folder)
{
    const auto under = [&](const QString &path) {
        return path == folder || path.startsWith(folder + QLatin1Char('/'));
    };
    QStringList held;
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    const QString fds = process + QStringLiteral("/fd/");
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (const QString target = linkTarget(fds + fd); under(target))
            held.append(QStringLiteral("fd ") + target);
    }
    QFile maps(process + QStringLiteral("/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && under(QString::fromLocal8Bit(line.mid(slash))))
                held.append(QStringLiteral("map ") + QString::fromLocal8Bit(line.mid(slash)));
        }
    }
    for (const QString &task :
         QDir(process + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString cwd =
            QFile::symLinkTarget(process + QStringLiteral("/task/") + task + QStringLiteral("/cwd"));
        if (under(cwd))
            held.append(QStringLiteral("cwd ") + cwd);
    }
    return held;
}

// Runs in the child of the test below, with a mount namespace of its own.
class VelmoDriveChild : public VelmoProcessTest
{
protected:
    void SetUp() override
    {
        VelmoProcessTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareReturningUser(kPassword);
    }

    QString image() const { return m_homeRoot.file(QStringLiteral("stick.img")); }
    QString stick() const { return m_homeRoot.file(QStringLiteral("Stick")); }
    QString driveVault() const { return stick() + QStringLiteral("/Stick.vvault"); }

    bool mountStick() const
    {
        return QDir().mkpath(stick()) &&
               run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image(), stick()});
    }

    // A second start hands `name`, a new file of the stick, over; the running program hides it into
    // the drive vault.
    void hideOnStick(const QString &name, bool asksToMakeTheVault, const QString &mainWindow)
    {
        const QString file = stick() + QLatin1Char('/') + name;
        ASSERT_TRUE(testsupport::writeFile(file, "the stick's own words\n"));
        const int hides = logCount(kHideDone);
        const int received = logCount(kReceivedOnePath);
        QProcess *second = startVelmo({file});
        ASSERT_TRUE(second->waitForFinished(kLimitMs)) << diagnostics();
        ASSERT_TRUE(waitForLog(kReceivedOnePath, received)) << diagnostics();
        if (asksToMakeTheVault) {
            // "A secure vault will be created on drive ...": its default button makes it.
            QString alert;
            ASSERT_TRUE(waitForProgramWindow(&alert, {mainWindow})) << diagnostics();
            ASSERT_TRUE(pressKeys(alert, {QStringLiteral("Return")}));
        }
        const QString data = driveVault() + QLatin1Char('/') + VQVault::kDataFolderName;
        EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(file) && logCount(kHideDone) > hides; }))
            << "not hidden: " << QFileInfo::exists(file)
            << ", files in the drive vault's data folder: " << filesBelow(data) << diagnostics();
    }

    // Waits until the idle program holds nothing on the stick, then unmounts it as a desktop does.
    void ejectIdleStick(qint64 pid)
    {
        QStringList held;
        EXPECT_TRUE(waitFor([&] { return (held = heldBelow(pid, stick())).isEmpty(); }))
            << "still held: " << held.join(QLatin1Char(' ')).toStdString() << diagnostics();
        ASSERT_EQ(::umount(QFile::encodeName(stick()).constData()), 0)
            << std::strerror(errno) << ": " << heldBelow(pid, stick()).join(QLatin1Char(' ')).toStdString();
    }
};

} // namespace

TEST_F(VelmoDriveChild, DISABLED_AnIdleDriveVaultLetsItsStickGo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop mounts need root";
    {
        QFile file(image());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(64 * 1024 * 1024));
    }
    if (!run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image()}) ||
        !mountStick())
        GTEST_SKIP() << "no ext4 image on a loop device here";

    QProcess *velmo = startVelmo({});
    ASSERT_TRUE(velmo->waitForStarted(kLimitMs)) << velmo->errorString().toStdString();
    ASSERT_TRUE(waitForLog(kGateShown, 0)) << diagnostics();
    QString mainWindow;
    ASSERT_NO_FATAL_FAILURE(unlockIntoMainWindow(kPassword, &mainWindow));

    // Made while unlocked for the first file of the stick.
    ASSERT_NO_FATAL_FAILURE(hideOnStick(QStringLiteral("first.txt"), true, mainWindow));
    ASSERT_TRUE(QFileInfo(driveVault()).isDir());
    ASSERT_NO_FATAL_FAILURE(ejectIdleStick(velmo->processId()));

    // Put in again while unlocked: its vault opens with the password of the unlock and takes a file.
    ASSERT_TRUE(mountStick());
    ASSERT_NO_FATAL_FAILURE(hideOnStick(QStringLiteral("second.txt"), false, mainWindow));
    ASSERT_NO_FATAL_FAILURE(ejectIdleStick(velmo->processId()));
    EXPECT_EQ(velmo->state(), QProcess::Running) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(endWith(velmo, SIGTERM));

    // Both files are hidden items of the drive vault.
    ASSERT_TRUE(mountStick());
    const VQVault::Ptr vault = VQVault::initWithURL(driveVault());
    ASSERT_TRUE(vault && vault->openWithPassword(kPassword, nullptr));
    EXPECT_EQ(vault->items().size(), 2);
    for (const VQItem::Ptr &item : vault->items())
        EXPECT_TRUE(item->isHidden()) << item->originPath().toStdString();
    vault->unload();
    EXPECT_EQ(::umount(QFile::encodeName(stick()).constData()), 0) << std::strerror(errno);
}

TEST(VelmoDriveTest, AnIdleDriveVaultLetsItsStickGo)
{
    testsupport::expectTestPassesInOwnMountNamespace(
        QStringLiteral("VelmoDriveChild.DISABLED_AnIdleDriveVaultLetsItsStickGo"), {}, "loop devices");
}
