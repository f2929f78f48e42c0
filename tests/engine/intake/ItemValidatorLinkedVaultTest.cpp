// The refusal of a folder that holds a vault folder, when the vault was opened through a link: the
// folder is judged where it really is, and so is the vault folder.

#include "IntakeTestSupport.h"

using namespace intaketest;

TEST_F(IntakeFixture, AFolderHoldingAVaultOpenedThroughALinkIsRefused)
{
    // The drive's folder is reached through a link, as a volume mounted where a link leads.
    const QString realVolume = dir.file(QStringLiteral("media/StickReal"));
    const QString linkedVolume = dir.file(QStringLiteral("Stick"));
    ASSERT_TRUE(QDir().mkpath(realVolume));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(realVolume).constData(), QFile::encodeName(linkedVolume).constData()), 0);
    {
        const VQVault::Ptr made =
            VQVault::createVaultAtURL(realVolume + QStringLiteral("/Stick.vvault"), kPassword, nullptr);
        ASSERT_TRUE(made && made->unload());
    }
    loadVaults({linkedVolume});
    ignoreList = makeIgnoreList();

    for (const QString &folder : {realVolume, dir.file(QStringLiteral("media"))}) {
        VQItemValidator validator(manager.get(), ignoreList.get());
        VQItemValidator::Refusals refusals;
        const VQItemValidator::Accepted accepted =
            validator.validateItemURLs({folder}, nullptr, false, &refusals);
        EXPECT_TRUE(accepted.isEmpty()) << folder.toStdString();
        EXPECT_EQ(refusals.containsVault, QList<QUrl>{QUrl::fromLocalFile(VQItemValidator::itemPath(folder))})
            << folder.toStdString();
    }
}
