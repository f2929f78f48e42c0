// A password change that fails half-way puts back what it changed: afterwards every vault and the
// notes open with the old password, and only with it. The failures are real full volumes, mounted in
// a child process (this executable, running a disabled test) with a private mount namespace, since
// the vaults and the notes store work on many threads.

#include "ChildMountNamespace.h"
#include "VaultManagerTestSupport.h"
#include "VaultTestSupport.h"
#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"
#include "platform/fs/FileMove.h"

#include <QTextDocument>
#include <sys/mount.h>

using namespace registrytest;

namespace {

const QString kNewPassword = QStringLiteral("a new password");

void runChild(const char *name)
{
    testsupport::expectTestPassesInOwnMountNamespace(
        QStringLiteral("PasswordChangeChild.DISABLED_") + QString::fromLatin1(name), {}, "a tmpfs");
}

// The home folder and the drive are small volumes of their own; the primary vault (with notes) is
// in the home's Documents, a drive vault on the drive, both unlocked and loaded.
class PasswordChangeChild : public VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        for (const auto &[folder, options] :
             {std::pair{dir.file(QStringLiteral("home")), "size=32m"}, std::pair{stick(), "size=1m"}}) {
            if (::mount("velmo-test", QFile::encodeName(folder).constData(), "tmpfs", 0, options) != 0)
                GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
        }
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Documents"))));
        withPrimaryVault();
        VQVault::Ptr drive = VQVault::createVaultAtURL(stickVault(), kPassword, nullptr);
        ASSERT_TRUE(drive && drive->unload());
        monitoredVolumes = {stick()};
        ASSERT_TRUE(restart().validateDefaultPassword(kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        ASSERT_EQ(manager->vaults().size(), 2);
        ASSERT_NE(manager->notesVault(), nullptr);
    }

    QString stickVault() const { return stick() + QStringLiteral("/Stick.vvault"); }

    // Nothing changed: the manager still holds the old password, and after a restart every vault
    // and the notes open with the old password and not with the new one.
    void expectOldPasswordEverywhere()
    {
        EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
        EXPECT_FALSE(manager->validateDefaultPassword(kNewPassword));
        restart();
        for (const QString &path : {documentsVault(), stickVault()}) {
            EXPECT_TRUE(opensWith(path, kPassword)) << path.toStdString();
            EXPECT_FALSE(opensWith(path, kNewPassword)) << path.toStdString();
        }
        EXPECT_TRUE(notesOpenWith(documentsVault(), kPassword));
        EXPECT_FALSE(notesOpenWith(documentsVault(), kNewPassword));
    }
};

} // namespace

TEST(PasswordChangeTest, NotesThatCannotBeReKeyedPutEveryVaultBack)
{
    runChild("Notes");
}

TEST(PasswordChangeTest, ASecondVaultThatRefusesPutsThePrimaryVaultBack)
{
    runChild("SecondVault");
}

TEST_F(PasswordChangeChild, DISABLED_Notes)
{
    if (IsSkipped())
        return;
    // Notes large enough that re-keying them needs far more room than the vaults' new key files.
    VQNotesVault *notes = manager->notesVault();
    QString body;
    for (int i = 0; i < 40000; ++i)
        body += QString::number(i * 7919) + QLatin1Char(' ');
    for (int i = 0; i < 6; ++i) {
        const std::shared_ptr<VQNote> note = notes->addNoteWithTitle(QStringLiteral("Note %1").arg(i));
        ASSERT_TRUE(note);
        auto *document = new QTextDocument;
        document->setPlainText(body);
        note->setContent(document);
        note->save();
    }
    ASSERT_TRUE(notes->commit());
    const QString home = dir.file(QStringLiteral("home"));
    QFile filler(home + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray chunk(65536, 'f');
    while (platform::freeSpaceForPath(home).value_or(0) > 512 * 1024 && filler.write(chunk) == chunk.size())
        filler.flush();
    filler.close();

    EXPECT_FALSE(manager->changePassphraseTo(kNewPassword));
    ASSERT_TRUE(filler.remove());
    expectOldPasswordEverywhere();
}

TEST_F(PasswordChangeChild, DISABLED_SecondVault)
{
    if (IsSkipped())
        return;
    vaulttest::fillFileSystem(stick());

    EXPECT_FALSE(manager->changePassphraseTo(kNewPassword));
    ASSERT_TRUE(QFile::remove(stick() + QStringLiteral("/filler")));
    expectOldPasswordEverywhere();
}
