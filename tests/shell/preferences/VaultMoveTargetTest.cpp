#include "shell/preferences/VaultMoveTarget.h"

#include "FsTestHelpers.h"
#include "PlacedTempDir.h"
#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/volumes/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using shell::VaultMoveTarget;

// A home with the primary vault, another open vault, a folder that stands for another volume, and
// links that lead into each of them.
class VaultMoveTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (platform::Volumes::isVolatilePlace(dir.path()))
            GTEST_SKIP() << "the build lies in a place emptied at start-up: " << dir.path().toStdString();
        for (const char *folder : {"home/Documents/MyVault.vvault/data", "home/Elsewhere",
                                   "home/Other.vvault/inner", "drive/Folder", "home/Memory"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        ASSERT_TRUE(inTmp.isValid());
        ASSERT_TRUE(QFile::link(inTmp.path(), path("home/IntoTmp")));
        ASSERT_TRUE(QFile::link(path("home/Documents/MyVault.vvault/data"), path("home/IntoVault")));
        ASSERT_TRUE(QFile::link(path("home/Other.vvault/inner"), path("home/IntoOther")));
        ASSERT_TRUE(QFile::link(path("home/Elsewhere"), path("home/ToElsewhere")));
    }

    QString path(const char *relative) const { return dir.file(QString::fromLatin1(relative)); }

    VaultMoveTarget rules() const
    {
        const QString drive = path("drive");
        return VaultMoveTarget(path("home/Documents/MyVault.vvault"), {path("home/Other.vvault")},
                               [drive](const QString &p) { return !platform::paths::isSubpath(p, drive); });
    }

    // The home lies on the build's disk: /tmp is refused.
    testsupport::PlacedTempDir dir{testsupport::PlacedTempDir::OnDisk};
    QTemporaryDir inTmp{QStringLiteral("/tmp/velmo-test-XXXXXX")};
};

TEST_F(VaultMoveTargetTest, RefusesEveryFolderTheVaultMustNotGoTo)
{
    const struct
    {
        const char *folder;
        VaultMoveTarget::Refusal refusal;
    } cases[] = {
        {"home/Elsewhere", VaultMoveTarget::None},
        {"home/ToElsewhere", VaultMoveTarget::None},
        {"home/Documents", VaultMoveTarget::None}, // the target exists: the move itself refuses it
        {"drive/Folder", VaultMoveTarget::OtherVolume},
        {"home/Documents/MyVault.vvault", VaultMoveTarget::InsideVault},
        {"home/Documents/MyVault.vvault/data", VaultMoveTarget::InsideVault},
        {"home/IntoVault", VaultMoveTarget::InsideVault},
        {"home/Other.vvault", VaultMoveTarget::InsideOtherVault},
        {"home/Other.vvault/inner", VaultMoveTarget::InsideOtherVault},
        {"home/IntoOther", VaultMoveTarget::InsideOtherVault},
        {"home/Missing", VaultMoveTarget::FolderMissing},
        {"home/IntoTmp", VaultMoveTarget::VolatilePlace},
    };
    const VaultMoveTarget target = rules();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(target.refusalForFolder(path(c.folder)), c.refusal);
        EXPECT_EQ(VaultMoveTarget::refusalText(c.refusal).isEmpty(), c.refusal == VaultMoveTarget::None);
    }
}

// A folder in /tmp, or a memory file system mounted anywhere, is no home for the vault: it is
// emptied when the computer starts.
TEST_F(VaultMoveTargetTest, RefusesPlacesEmptiedAtStartUp)
{
    const VaultMoveTarget target = rules();
    EXPECT_EQ(target.refusalForFolder(inTmp.path()), VaultMoveTarget::VolatilePlace);
    EXPECT_FALSE(VaultMoveTarget::refusalText(VaultMoveTarget::VolatilePlace).isEmpty());
    VaultMoveTarget::Refusal onTmpfs = VaultMoveTarget::None;
    VaultMoveTarget::Refusal onRamfs = VaultMoveTarget::None;
    VaultMoveTarget::Refusal onTmpfsDrive = VaultMoveTarget::None;
    QString mountFailure;
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(path("home/Memory"));
        if (mountFailure.isEmpty())
            mountFailure = fstest::mountTmpfs(path("drive/Folder"));
        if (!mountFailure.isEmpty())
            return;
        onTmpfs = target.refusalForFolder(path("home/Memory"));
        // Both on another volume and in memory: what the user hears is that it is emptied at start-up.
        onTmpfsDrive = target.refusalForFolder(path("drive/Folder"));
        if (::mount("velmo-test", QFile::encodeName(path("home/Elsewhere")).constData(), "ramfs", 0,
                    nullptr) != 0)
            mountFailure = QStringLiteral("mounting a ramfs failed");
        else
            onRamfs = target.refusalForFolder(path("home/Elsewhere"));
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << QString(failure + mountFailure).toStdString();
    EXPECT_EQ(onTmpfs, VaultMoveTarget::VolatilePlace);
    EXPECT_EQ(onRamfs, VaultMoveTarget::VolatilePlace);
    EXPECT_EQ(onTmpfsDrive, VaultMoveTarget::VolatilePlace);
    // Without the mounts the folders are ordinary folders of the disk again.
    EXPECT_EQ(target.refusalForFolder(path("home/Memory")), VaultMoveTarget::None);
}

// A folder of another user, or one reached through a link to it, never holds the vault: its owner
// could take the vault away or swap what is in it.
TEST_F(VaultMoveTargetTest, RefusesAFolderOfAnotherUser)
{
    ASSERT_TRUE(QDir().mkpath(path("home/Foreign")));
    ASSERT_TRUE(QFile::link(path("home/Foreign"), path("home/ToForeign")));
    if (::chown(QFile::encodeName(path("home/Foreign")).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "giving a folder to another user is not allowed here";
    const VaultMoveTarget target = rules();
    EXPECT_EQ(target.refusalForFolder(path("home/Foreign")), VaultMoveTarget::NotOwned);
    EXPECT_EQ(target.refusalForFolder(path("home/ToForeign")), VaultMoveTarget::NotOwned);
    EXPECT_FALSE(VaultMoveTarget::refusalText(VaultMoveTarget::NotOwned).isEmpty());
}

TEST_F(VaultMoveTargetTest, TheTargetIsTheRealFolderWithTheVaultsName)
{
    EXPECT_EQ(rules().targetInFolder(path("home/ToElsewhere")),
              QFileInfo(path("home/Elsewhere")).canonicalFilePath() + QStringLiteral("/MyVault.vvault"));
    EXPECT_EQ(rules().targetInFolder(path("home/Missing")), QString());
}

} // namespace
