// The drive prompts of the vault manager: a stick with many vault folders under another password
// brings one prompt, not one per folder; a folder whose index holds no key brings none; nothing is
// written to a folder before its key unwraps; a lock closes the prompt that is up.

#include "VaultManagerTestSupport.h"
#include "engine/drives/VQVaultPasswordPrompt.h"
#include "engine/registry/VQDrivePasswordPrompt.h"

#include <QApplication>
#include <QDirIterator>
#include <QTimer>

using namespace registrytest;

namespace {

const QString kOther = QStringLiteral("other password");

bool makeDriveVault(const QString &path, const QString &password)
{
    VQVault::Ptr vault = VQVault::createVaultAtURL(path, password, nullptr);
    return vault && vault->unload();
}

QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        entries.append(QStringLiteral("%1 %2 %3")
                           .arg(path)
                           .arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    entries.sort();
    return entries;
}

// Answers every prompt with `answer` (none: cancels), counting them.
struct ScriptedPrompt : VQDrivePasswordPrompt
{
    bool runForVault(const QString &vaultName, const Connect &connect) override
    {
        asked.append(vaultName);
        return answer && connect(*answer, false);
    }
    std::optional<QString> answer;
    QStringList asked;
};

class DrivePromptRoundTest : public VaultManagerFixture
{
protected:
    // The manager unlocked with the main password; the stick's vaults failed the first scan.
    VQVaultManager &unlockedWith(VQDrivePasswordPrompt *prompt)
    {
        withPrimaryVault();
        monitoredVolumes = {stick()};
        manager.reset();
        VQVault::unloadDefaultVault();
        VQVaultManager::Services s = services();
        s.drivePasswordPrompt = prompt;
        manager = std::make_unique<VQVaultManager>(s);
        EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
        EXPECT_TRUE(manager->loadAllVaults());
        return *manager;
    }
    void makeStick()
    {
        for (const char *name : {"A.vvault", "B.vvault", "C.vvault"})
            ASSERT_TRUE(makeDriveVault(stick() + QLatin1Char('/') + QLatin1String(name), kOther));
        // A folder that is no vault anyone made: no index, no key.
        ASSERT_TRUE(QDir().mkpath(stick() + QStringLiteral("/Keyless.vvault/Radezuza")));
    }
};

} // namespace

TEST_F(DrivePromptRoundTest, OnePromptOpensEveryVaultOfTheStick)
{
    makeStick();
    ScriptedPrompt prompt;
    prompt.answer = kOther;
    VQVaultManager &m = unlockedWith(&prompt);
    ASSERT_EQ(m.failedExternalVaultsURLs().size(), 4);
    m.loadFailedVolumes();
    EXPECT_EQ(prompt.asked.size(), 1) << prompt.asked.join(u' ').toStdString();
    EXPECT_EQ(m.vaults().size(), 4); // the primary vault and A, B, C
    EXPECT_FALSE(QFile::exists(stick() + QStringLiteral("/Keyless.vvault/tabula")));
}

TEST_F(DrivePromptRoundTest, ACancelStandsForTheWholeStickAndWritesNothing)
{
    makeStick();
    const QStringList before = tree(stick());
    ScriptedPrompt prompt; // cancels
    VQVaultManager &m = unlockedWith(&prompt);
    m.loadFailedVolumes();
    EXPECT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(m.vaults().size(), 1);
    EXPECT_EQ(tree(stick()), before);
}

TEST_F(DrivePromptRoundTest, ALockClosesTheDrivePrompt)
{
    makeStick();
    VQVaultPasswordPrompt prompt; // the program's own window
    VQVaultManager &m = unlockedWith(&prompt);
    int locksWhilePrompting = 0;
    // A lock arrives while the prompt is up: it closes, and the retry ends without asking again.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() && m.hasPassword()) {
            ++locksWhilePrompting;
            m.forgetPassword();
            lock.setLocked(true);
        }
    });
    poll.start(10);
    // Should the lock not close it, the test does, so that it fails instead of hanging.
    bool closedByTest = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            closedByTest = true;
            modal->close();
        }
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (locksWhilePrompting > 0 && !rescue.isActive() && !closedByTest)
            rescue.start(30000);
    });
    const QStringList before = tree(stick());
    m.loadFailedVolumes();
    poll.stop();
    rescue.stop();
    EXPECT_FALSE(closedByTest);
    EXPECT_EQ(locksWhilePrompting, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(m.vaults().size(), 1);
    EXPECT_EQ(tree(stick()), before);
}
