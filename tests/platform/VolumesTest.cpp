/*
 * Checks the Volumes class against a fixed mount table and against the live system. A table in the
 * kernel's mountinfo line layout is parsed into mounts. A Volumes built from it and a home folder
 * is then asked which volume holds a path, with an empty answer for the start-up volume, system
 * and pseudo mounts, and relative paths. Other tests mount a tmpfs inside a private mount
 * namespace to show that live answers follow the real mounts. They also show that places emptied
 * at start-up or kept in memory are told by path, through links and by file system type, including
 * folders held open and later renamed.
 */
#include "platform/volumes/Volumes.h"

#include "FsTestHelpers.h"
#include "PlacedTempDir.h"
#include "TestSupport.h"
#include "platform/fs/ContainedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::ContainedFolder;
using platform::Volumes;

namespace {

// Eleven lines in mountinfo layout: the fifth field is the mount point, and after the lone "-"
// come the file system type and the source. The "\\040" in one mount point is an octal escape for
// a space, and the last two lines stack two mounts on /mnt/data.
const QByteArray kTable = "21 1 0:20 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "22 21 0:21 / /proc rw shared:2 - proc proc rw\n"
                          "23 21 0:22 / /home rw shared:3 - ext4 /dev/sda2 rw\n"
                          "24 21 0:23 / /media/u/Drive rw shared:4 - vfat /dev/sdb1 rw\n"
                          "25 21 0:24 / /media/u/Drive\\0401 rw shared:5 - exfat /dev/sdc1 rw\n"
                          "26 21 0:25 / /run/user/0 rw - tmpfs tmpfs rw\n"
                          "27 21 0:26 / /run/media/u/Stick rw - vfat /dev/sdd1 rw\n"
                          "28 21 0:27 / /tmp rw - tmpfs tmpfs rw\n"
                          "29 21 0:28 / /boot/efi rw - vfat /dev/sda3 rw\n"
                          "30 21 0:29 / /mnt/data rw - ext4 /dev/sde1 rw\n"
                          "31 30 0:30 / /mnt/data rw - xfs /dev/sdf1 rw\n";

} // namespace

TEST(VolumesTest, ParsesTheTableWithItsEscapes)
{
    // The unparsable line appended at the end is dropped, so the count stays at the table's eleven
    // lines.
    const QList<Volumes::Mount> mounts = Volumes::parseMountInfo(kTable + "garbage line\n");
    ASSERT_EQ(mounts.size(), 11);
    // Mount is compared whole: the mount point, type and source of the first table line.
    EXPECT_EQ(mounts[0],
              (Volumes::Mount{QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda1")}));
    // Index 4 is the fifth table line, the exfat one; its escaped mount point comes back with a
    // real space.
    EXPECT_EQ(mounts[4].mountPoint, QStringLiteral("/media/u/Drive 1"));
    EXPECT_EQ(mounts[4].fsType, QStringLiteral("exfat"));
}

TEST(VolumesTest, TellsTheVolumeOfAPath)
{
    // The home folder /home/u lies on the /home mount, which makes that mount the start-up volume;
    // paths on it answer empty, as system mounts do.
    const Volumes volumes(Volumes::parseMountInfo(kTable), QStringLiteral("/home/u"));
    struct Case
    {
        const char *path;
        const char *volume;
    };
    // An empty volume means the path has no separate volume of its own: it is on the start-up
    // volume, on a system or pseudo mount, or not absolute.
    const Case cases[] = {
        {"/home/u/Documents/V.vvault", ""}, // the start-up volume: the home's
        {"/opt/V.vvault", ""},              // the root mount is a system mount
        {"/media/u/Drive/Stuff/Box.vvault", "/media/u/Drive"},
        {"/media/u/Drive 1/a", "/media/u/Drive 1"}, // whole components: not under "Drive"
        {"/media/u/Drive", "/media/u/Drive"},
        {"/run/user/0/x", ""},                          // under /run
        {"/run/media/u/Stick/x", "/run/media/u/Stick"}, // except /run/media
        {"/tmp/x", ""},                                 // a system mount point
        {"/boot/efi/x", ""},
        {"/proc/self", ""},           // a pseudo file system
        {"/mnt/data/x", "/mnt/data"}, // the later of two stacked mounts
        {"relative/path", ""},
    };
    // Streaming the path names the failing case in the report.
    for (const Case &c : cases)
        EXPECT_EQ(volumes.volumePathForPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.volume))
            << c.path;
    // mountForPath hands back the mount itself, and for the stacked pair it is the later xfs line,
    // not the ext4 one.
    EXPECT_EQ(volumes.mountForPath(QStringLiteral("/mnt/data/x"))->fsType, QStringLiteral("xfs"));
    // Any path under the /home mount counts, not only paths under the home folder itself.
    EXPECT_TRUE(volumes.isOnStartupVolume(QStringLiteral("/home/x")));
    EXPECT_FALSE(volumes.isOnStartupVolume(QStringLiteral("/media/u/Drive/x")));
}

// Runs against the live mounts: a tmpfs mounted on a fresh folder inside a private mount namespace
// must turn that folder into its own volume, visible only there.
TEST(VolumesTest, ATmpfsMountedInAPrivateNamespaceIsAnotherVolume)
{
    testsupport::TempDir dir;
    const QString mountPoint = dir.file(QStringLiteral("Drive 1"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    QString seen;
    QString before;
    QString mountFailure;
    // The lambda writes into locals captured by reference, which are read only after the call
    // returns; a failure to enter the namespace or to mount skips the test rather than failing it.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        // Taken before mounting as the baseline, when the folder is still part of whatever volume
        // holds the temporary folder.
        before = Volumes().volumePathForPath(mountPoint + QStringLiteral("/Box.vvault"));
        mountFailure = fstest::mountTmpfs(mountPoint);
        if (mountFailure.isEmpty())
            seen = Volumes().volumePathForPath(mountPoint + QStringLiteral("/Stuff/Box.vvault"));
    });
    if (!failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    if (!mountFailure.isEmpty())
        GTEST_SKIP() << mountFailure.toStdString();
    EXPECT_NE(before, mountPoint);
    EXPECT_EQ(seen, mountPoint);
    // Outside the namespace the folder is an ordinary folder again.
    EXPECT_NE(Volumes().volumePathForPath(mountPoint + QStringLiteral("/Box.vvault")), mountPoint);
}

// The places emptied at start-up or kept in memory: by path, as given or through a link, and by the
// file system of any folder.
TEST(VolumesTest, TellsPlacesEmptiedAtStartUpOrKeptInMemory)
{
    // The disk-backed folder must not itself count as volatile, or its cases below that expect
    // false could not hold.
    testsupport::PlacedTempDir disk(testsupport::PlacedTempDir::OnDisk);
    if (Volumes::isVolatilePlace(disk.path()))
        GTEST_SKIP() << "the build lies in a place emptied at start-up: " << disk.path().toStdString();
    const QTemporaryDir inTmp(QStringLiteral("/tmp/velmo-test-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    // A link on disk into /tmp: the path is judged by where it leads, so both the link and a child
    // not yet created through it count as volatile.
    ASSERT_TRUE(QFile::link(inTmp.path(), disk.file(QStringLiteral("IntoTmp"))));
    ASSERT_TRUE(QDir().mkpath(disk.file(QStringLiteral("Memory"))));
    // The false cases /tmpfolder and /var/tmpfiles show that a volatile prefix matches only whole
    // path components.
    const struct
    {
        QString path;
        bool isVolatile;
    } cases[] = {
        {QStringLiteral("/tmp"), true},
        {QStringLiteral("/tmp/gone/Vault.vvault"), true},
        {QStringLiteral("/var/tmp/x"), true},
        {QStringLiteral("/dev/shm/x"), true},
        {QStringLiteral("/run/user/1000/x"), true},
        {disk.file(QStringLiteral("IntoTmp")), true},
        {disk.file(QStringLiteral("IntoTmp/not yet there")), true},
        {QStringLiteral("/tmpfolder/x"), false},
        {QStringLiteral("/var/tmpfiles"), false},
        {disk.file(QStringLiteral("Memory")), false},
        {disk.file(QStringLiteral("not yet there/Vault.vvault")), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Volumes::isVolatilePlace(c.path), c.isVolatile) << c.path.toStdString();

    bool onTmpfs = false;
    QString mountFailure;
    // Mounting tmpfs over the disk folder Memory makes a file under it volatile by file system
    // type alone, though its path lies in no volatile place.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(disk.file(QStringLiteral("Memory")));
        if (mountFailure.isEmpty())
            onTmpfs = Volumes::isVolatilePlace(disk.file(QStringLiteral("Memory/Vault.vvault")));
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << QString(failure + mountFailure).toStdString();
    EXPECT_TRUE(onTmpfs);
}

// A folder held open is judged where it is now and by the file system it is really on, whatever
// became of the path it was opened by: renamed out of /tmp it is kept, renamed into it it is not,
// and a memory file system is one however it is reached.
TEST(VolumesTest, TellsAnOpenFolderEmptiedAtStartUpWhereverItWent)
{
    // An open ContainedFolder is judged by where it is now, as reported by currentPath, not by the
    // path it was opened with.
    testsupport::PlacedTempDir disk(testsupport::PlacedTempDir::OnDisk);
    if (Volumes::isVolatilePlace(disk.path()))
        GTEST_SKIP() << "the build lies in a place emptied at start-up: " << disk.path().toStdString();
    const QTemporaryDir inTmp(QStringLiteral("/tmp/velmo-test-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    ASSERT_TRUE(QDir().mkpath(disk.file(QStringLiteral("Kept"))));
    ASSERT_TRUE(QDir().mkpath(inTmp.path() + QStringLiteral("/Scratch")));
    const ContainedFolder::Ptr kept = ContainedFolder::open(disk.file(QStringLiteral("Kept")));
    const ContainedFolder::Ptr scratch = ContainedFolder::open(inTmp.path() + QStringLiteral("/Scratch"));
    ASSERT_TRUE(kept && scratch);
    EXPECT_FALSE(Volumes::isVolatileFolder(*kept));
    EXPECT_TRUE(Volumes::isVolatileFolder(*scratch));
    // canonicalFilePath resolves any links in the /tmp path, so currentPath is expected to report
    // the resolved location.
    EXPECT_EQ(scratch->currentPath(),
              QFileInfo(inTmp.path()).canonicalFilePath() + QStringLiteral("/Scratch"));

    // Swapped: each folder renamed to where the other was (when /tmp shares the build's file system).
    if (!QDir().rename(disk.file(QStringLiteral("Kept")), inTmp.path() + QStringLiteral("/Kept")))
        GTEST_SKIP() << "/tmp lies on another file system than the build: nothing can be renamed into it";
    ASSERT_TRUE(
        QDir().rename(inTmp.path() + QStringLiteral("/Scratch"), disk.file(QStringLiteral("Scratch"))));
    // The same open objects now give the opposite answers, having swapped places.
    EXPECT_TRUE(Volumes::isVolatileFolder(*kept));
    EXPECT_FALSE(Volumes::isVolatileFolder(*scratch));
    EXPECT_EQ(scratch->currentPath(), QFileInfo(disk.file(QStringLiteral("Scratch"))).canonicalFilePath());

    bool onTmpfs = false;
    QString mountFailure;
    // tmpfs goes onto the moved Scratch folder, which is then opened through a fresh link: its
    // file system makes it volatile though its path is on disk.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(disk.file(QStringLiteral("Scratch")));
        if (!mountFailure.isEmpty())
            return;
        // Reached through a link, as a user's choice may be: the file system still tells.
        QFile::link(disk.file(QStringLiteral("Scratch")), disk.file(QStringLiteral("ToScratch")));
        const ContainedFolder::Ptr memory = ContainedFolder::open(disk.file(QStringLiteral("ToScratch")));
        onTmpfs = memory && Volumes::isVolatileFolder(*memory);
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << QString(failure + mountFailure).toStdString();
    EXPECT_TRUE(onTmpfs);
}
