// The vault registry under cases that users and drives bring about: a vault folder offered again
// while it is open, the primary vault kept on a drive, a password change while the notes are not
// open, and vaults that were unloaded before they left the list.

#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"
#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"
#include "platform/fs/FileMove.h"
#include "vault/metadata/VQFileMetaData.h"

using namespace registrytest;

namespace {

// Makes a drive vault folder at `path` with `password`.
bool makeVault(const QString &path, const QString &password = kPassword)
{
    VQVault::Ptr vault = VQVault::createVaultAtURL(path, password, nullptr);
    return vault && vault->unload();
}

// How many open vaults of the manager have their folder at `path`.
qsizetype openCount(const VQVaultManager &manager, const QString &path)
{
    qsizetype count = 0;
    for (const VQVault::Ptr &vault : manager.vaults())
        count += vault->vaultPath() == path ? 1 : 0;
    return count;
}

} // namespace

// The home lies on the build's disk: the vault is never moved into /tmp.
class VaultManagerReviewTest : public VaultManagerFixture
{
protected:
    VaultManagerReviewTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}
};

TEST_F(VaultManagerReviewTest, AVaultFolderThatIsOpenIsNotOpenedASecondTime)
{
    withPrimaryVault();
    VQVaultManager &m = restart();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_NE(monitor, nullptr);
    const QString stickVault = stick() + QStringLiteral("/Stick.vvault");
    ASSERT_TRUE(makeVault(stickVault));

    // While locked the drive is offered twice (it came, went and came again, or it was also opened
    // with the program); both wait for the retry after the unlock.
    m.forgetPassword();
    EXPECT_FALSE(monitor->mountExternalVaultAtURL(stickVault));
    EXPECT_FALSE(monitor->mountExternalVaultAtURL(stickVault));
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    m.loadFailedVolumes();
    EXPECT_EQ(openCount(m, stickVault), 1);
    EXPECT_EQ(monitor->mountedVaults().size(), 1);

    // Opened again with the program under another spelling of its path.
    EXPECT_FALSE(m.mountVaultAtURL(stick() + QStringLiteral("//Stick.vvault/")));
    EXPECT_FALSE(monitor->mountExternalVaultAtURL(stick() + QStringLiteral("/./Stick.vvault")));
    EXPECT_EQ(m.vaults().size(), 2);
}

TEST_F(VaultManagerReviewTest, APrimaryVaultOnADriveIsNotAlsoMountedAsADriveVault)
{
    const QString primary = stick() + QStringLiteral("/Primary.vvault");
    restart();
    ASSERT_TRUE(manager->createDefaultVaultAtURL(primary, kPassword));
    monitoredVolumes = {stick()};

    VQVaultManager &m = restart();
    ASSERT_EQ(m.defaultVaultPath(), primary);
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    EXPECT_EQ(openCount(m, primary), 1);
    EXPECT_EQ(m.vaults().size(), 1);
    EXPECT_TRUE(monitor->mountedVaults().isEmpty());
    EXPECT_TRUE(m.failedExternalVaultsURLs().isEmpty());
}

TEST_F(VaultManagerReviewTest, NotesThatDidNotOpenAtTheUnlockFollowAPasswordChange)
{
    VQVaultManager &first = withPrimaryVault();
    ASSERT_TRUE(first.loadAllVaults());
    ASSERT_NE(first.notesVault(), nullptr);
    ASSERT_NE(first.notesVault()->addNoteWithTitle(QStringLiteral("Kept")), nullptr);

    // At the next unlock the notes database cannot be opened for a while (something stands in its
    // place), so the unlock goes on without notes.
    VQVaultManager &m = restart();
    const QString notesFile = documentsVault() + QLatin1Char('/') + VQNotesVault::kIndexFileName;
    const QString aside = dir.file(QStringLiteral("litera.aside"));
    ASSERT_TRUE(platform::moveItemAtPath(notesFile, aside));
    ASSERT_TRUE(QDir().mkpath(notesFile));
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_EQ(m.notesVault(), nullptr);
    ASSERT_TRUE(QDir().rmdir(notesFile));
    ASSERT_TRUE(platform::moveItemAtPath(aside, notesFile));

    const QString newPassword = QStringLiteral("a new password");
    ASSERT_TRUE(m.changePassphraseTo(newPassword));

    // The notes open with the new password at the next unlock, and hold what they held.
    VQVaultManager &again = restart();
    ASSERT_TRUE(again.validateDefaultPassword(newPassword));
    ASSERT_TRUE(again.loadAllVaults());
    ASSERT_NE(again.notesVault(), nullptr);
    ASSERT_EQ(again.notesVault()->items().size(), 1);
    EXPECT_EQ(again.notesVault()->items().constFirst()->title(), QStringLiteral("Kept"));
}

TEST_F(VaultManagerReviewTest, AVaultUnloadedBeforeItLeavesTheListTakesItsItemsAlong)
{
    // A drive vault with one visible item that carries a tag.
    withPrimaryVault();
    const QString stickVault = stick() + QStringLiteral("/Stick.vvault");
    ASSERT_TRUE(makeVault(stickVault));
    monitoredVolumes = {stick()};
    VQVaultManager &m = restart();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_EQ(m.vaults().size(), 2);
    const VQVault::Ptr drive = m.vaults().at(1);
    const QString origin = stick() + QStringLiteral("/file.txt");
    ASSERT_TRUE(testsupport::writeFile(origin, "text"));
    const VQItem::Ptr item = drive->addItemWithOriginURL(origin, nullptr, 4, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    RecordingListener listener;
    m.registerListener(&listener);
    item->updateAttributes(VQFileMetaData::addTag(QStringLiteral("Work"), std::nullopt));
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return m.hasTags(); }));
    ASSERT_EQ(m.unhiddenItemsCount(), 1u);

    // The monitor unloads a vault before it tells that the vault went.
    monitor->unmountVault(drive);
    EXPECT_EQ(m.unhiddenItemsCount(), 0u);
    EXPECT_FALSE(m.hasTags());
    EXPECT_EQ(listener.calls,
              (QStringList{QStringLiteral("mount tags"), QStringLiteral("unmount Stick.vvault"),
                           QStringLiteral("unmount tags")}));
    // The manager no longer follows the item.
    vaulttest::runOnWorker([&] { item->setIsHidden(true); });
    EXPECT_EQ(m.unhiddenItemsCount(), 0u);
    m.unregisterListener(&listener);
}

TEST_F(VaultManagerReviewTest, AMovedPrimaryVaultIsCountedOnceAfterTheNextUnlock)
{
    VQVaultManager &m = withPrimaryVault();
    ASSERT_TRUE(m.loadAllVaults());
    const QString origin = dir.file(QStringLiteral("home/file.txt"));
    ASSERT_TRUE(testsupport::writeFile(origin, "text"));
    const VQItem::Ptr item = m.defaultVault()->addItemWithOriginURL(origin, nullptr, 4, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    ASSERT_EQ(m.unhiddenItemsCount(), 1u);

    ASSERT_TRUE(m.moveDefaultVaultToURL(dir.file(QStringLiteral("home/Moved.vvault"))));
    EXPECT_EQ(m.unhiddenItemsCount(), 0u);
    m.forgetPassword();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    EXPECT_EQ(m.items().size(), 1);
    EXPECT_EQ(m.unhiddenItemsCount(), 1u);
}
