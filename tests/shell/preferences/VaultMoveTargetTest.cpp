#include "shell/preferences/VaultMoveTarget.h"

#include "TestSupport.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using shell::VaultMoveTarget;

// A home with the primary vault, another open vault, a folder that stands for another volume, and
// links that lead into each of them.
class VaultMoveTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *folder : {"home/Documents/MyVault.vvault/data", "home/Elsewhere",
                                   "home/Other.vvault/inner", "drive/Folder"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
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

    testsupport::TempDir dir;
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
    };
    const VaultMoveTarget target = rules();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(target.refusalForFolder(path(c.folder)), c.refusal);
        EXPECT_EQ(VaultMoveTarget::refusalText(c.refusal).isEmpty(), c.refusal == VaultMoveTarget::None);
    }
}

TEST_F(VaultMoveTargetTest, TheTargetIsTheRealFolderWithTheVaultsName)
{
    EXPECT_EQ(rules().targetInFolder(path("home/ToElsewhere")),
              QFileInfo(path("home/Elsewhere")).canonicalFilePath() + QStringLiteral("/MyVault.vvault"));
    EXPECT_EQ(rules().targetInFolder(path("home/Missing")), QString());
}

} // namespace
