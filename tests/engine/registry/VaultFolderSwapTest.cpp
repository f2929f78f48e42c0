// A folder above the unlocked primary vault swapped, after the unlock, for a link to another folder
// that holds an empty vault skeleton (what another local account may do in a folder it can write):
// a hide, a password change and a notes save write nothing into that folder, lose nothing, and the
// user is told that the vault's folder is no longer where it was, once.

#include "../HidingTestSupport.h"
#include "VaultManagerTestSupport.h"
#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"

#include <QDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace registrytest;

namespace {

const QString kNewPassword = QStringLiteral("a new password");

class VaultFolderSwapTest : public VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        withPrimaryVault();
        ASSERT_TRUE(restart().validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        ASSERT_NE(manager->notesVault(), nullptr);
        vault = manager->defaultVault();
        ASSERT_TRUE(vault);
        plan = dir.file(QStringLiteral("home/plan.txt"));
        ASSERT_TRUE(testsupport::writeFile(plan, "the plan"));
        item = vault->addItemWithOriginURL(plan, nullptr, 8, false);
        ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));

        // The swap: the user's folder renamed away, a link to a folder of the other account in its
        // place, holding what an empty vault holds, and a notes journal of its own.
        const QString decoyVault = dir.file(QStringLiteral("other/Documents/MyVault.vvault"));
        const QStringList decoyFolders = {VQVault::kDataFolderName, VQVault::kTempFolderName,
                                          VQNotesVault::kIndexFileName + QStringLiteral("-journal")};
        for (const QString &folder : decoyFolders)
            ASSERT_TRUE(QDir().mkpath(decoyVault + QLatin1Char('/') + folder));
        ASSERT_EQ(::rename(native(dir.file(QStringLiteral("home/Documents"))),
                           native(dir.file(QStringLiteral("home/Documents-moved")))),
                  0);
        ASSERT_EQ(::symlink(native(dir.file(QStringLiteral("other/Documents"))),
                            native(dir.file(QStringLiteral("home/Documents")))),
                  0);
        decoyBefore = hidingtest::readTree(decoy());
    }

    static QByteArray native(const QString &path) { return QFile::encodeName(path); }
    QString decoy() const { return dir.file(QStringLiteral("other")); }

    // The user's folder back in its place.
    void putBack()
    {
        ASSERT_EQ(::unlink(native(dir.file(QStringLiteral("home/Documents")))), 0);
        ASSERT_EQ(::rename(native(dir.file(QStringLiteral("home/Documents-moved"))),
                           native(dir.file(QStringLiteral("home/Documents")))),
                  0);
    }

    qsizetype replacedAlerts() const
    {
        qsizetype count = 0;
        for (const auto &shown : presenter.shown) {
            if (shown.alert.messageText.contains(QStringLiteral("was moved or replaced while it was open")))
                ++count;
        }
        return count;
    }

    // Told once, however many writes met the swap.
    void expectToldOnce()
    {
        EXPECT_TRUE(vaulttest::pumpUntil([this] { return replacedAlerts() > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(replacedAlerts(), 1);
    }

    VQVault::Ptr vault;
    VQItem::Ptr item;
    QString plan;
    QMap<QString, QByteArray> decoyBefore;
};

TEST_F(VaultFolderSwapTest, AHideWritesNothingThereAndKeepsThePlainFile)
{
    auto errors = std::make_shared<hidingtest::RecordingErrorsHandler>();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto operation = std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Hide);
        operation->setErrorsHandler(errors);
        item->setHideOperation(operation);
        vaulttest::runOnWorker([&] { operation->start(); });
        EXPECT_NE(operation->resultState(), VQHideOperation::Done);
    }
    EXPECT_EQ(hidingtest::readTree(decoy()), decoyBefore);
    EXPECT_EQ(testsupport::readFile(plan), QByteArray("the plan"));
    EXPECT_FALSE(item->isHidden());
    // Each refused hide is told as such, with its reason.
    EXPECT_EQ(errors->calls, QStringList({QStringLiteral("tempFolder"), QStringLiteral("tempFolder")}));

    // Back in its place, the vault hides the file as it should.
    putBack();
    auto operation = std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Hide);
    operation->setErrorsHandler(errors);
    item->setHideOperation(operation);
    vaulttest::runOnWorker([&] { operation->start(); });
    EXPECT_EQ(operation->resultState(), VQHideOperation::Done);
    EXPECT_FALSE(QFileInfo::exists(plan));
}

TEST_F(VaultFolderSwapTest, APasswordChangeWritesNothingThereAndIsToldOnce)
{
    EXPECT_FALSE(manager->changePassphraseTo(kNewPassword));
    EXPECT_FALSE(manager->changePassphraseTo(kNewPassword));
    EXPECT_EQ(hidingtest::readTree(decoy()), decoyBefore);
    expectToldOnce();

    putBack();
    manager.reset();
    VQVault::unloadDefaultVault();
    EXPECT_TRUE(opensWith(documentsVault(), kPassword));
    EXPECT_TRUE(notesOpenWith(documentsVault(), kPassword));
}

TEST_F(VaultFolderSwapTest, ANoteSaveGoesOnlyIntoTheVaultsOwnFolder)
{
    VQNotesVault *notes = manager->notesVault();
    ASSERT_TRUE(notes->addNoteWithTitle(QStringLiteral("after the swap")));
    EXPECT_TRUE(notes->commit());
    EXPECT_EQ(hidingtest::readTree(decoy()), decoyBefore);
    expectToldOnce();

    putBack();
    manager.reset();
    VQVault::unloadDefaultVault();
    VQNotesVault again(documentsVault());
    ASSERT_TRUE(again.loadWithPassword(engine::HeldPassword::notesPassphraseFor(kPassword)));
    QStringList titles;
    for (const auto &note : again.items())
        titles.append(note->title());
    EXPECT_TRUE(titles.contains(QStringLiteral("after the swap"))) << titles.join(u',').toStdString();
    again.unload();
}

} // namespace
