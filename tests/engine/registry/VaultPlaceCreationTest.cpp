// The first primary vault is made only in the folder that was chosen and judged, whatever becomes of
// the path to it meanwhile. The home lies on the build's disk; the folder is swapped for a link into
// /tmp, where no vault may be kept.

#include "FsTestHelpers.h"
#include "VaultManagerTestSupport.h"
#include "engine/registry/VaultPlace.h"
#include "platform/fs/FileMove.h"
#include "platform/volumes/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace registrytest;

namespace {

const QString kSwappedSentence = QStringLiteral("The chosen folder was moved or replaced while the vault was "
                                                "being made. Please choose the folder again.");

class VaultPlaceCreationTest : public OnDiskPlaceFixture
{
protected:
    void SetUp() override
    {
        OnDiskPlaceFixture::SetUp();
        if (isSetUp())
            ASSERT_TRUE(QDir().mkpath(chosen()));
    }

    QString chosen() const { return dir.file(QStringLiteral("home/Chosen")); }
    QString judged() const { return dir.file(QStringLiteral("home/Judged")); }

    // A manager without a primary vault whose creation steps go to `steps`.
    VQVaultManager &managerWith(std::function<void(const char *)> steps)
    {
        manager.reset();
        VQVault::unloadDefaultVault();
        VQVaultManager::Services s = services();
        s.createStepHook = std::move(steps);
        manager = std::make_unique<VQVaultManager>(s);
        return *manager;
    }

    // Puts a link into /tmp where the chosen folder was; the folder goes aside.
    bool swapChosenForLinkIntoTmp() const
    {
        return QDir().rename(chosen(), judged()) && QFile::link(inTmp.path(), chosen());
    }
};

} // namespace

// Another local user who can write a folder above the chosen one swaps it for a link into /tmp after
// it was judged: the vault is made in the folder that was judged and recorded where that folder now
// lies; once the vault folder is made, a path that no longer leads to it fails the creation with a
// reason, and what was made goes. Nothing in /tmp is made, replaced or removed.
TEST_F(VaultPlaceCreationTest, TheVaultIsMadeOnlyInTheFolderThatWasJudged)
{
    const struct
    {
        const char *name;
        const char *swapAt; // the creation step at which the folder is swapped; null: before it
        bool made;
    } cases[] = {
        {"swapped between the judgement and the creation", nullptr, true},
        {"swapped once the vault folder was made", VQVault::kCreationStepFolderMade, false},
        {"swapped once the key and the index were written", VQVault::kCreationStepOpened, false},
    };
    // What stands under the vault's name behind the link is the user's, not a vault: it stays as it is.
    const QString keep = inTmp.path() + QStringLiteral("/MyVault.vvault/keep");
    const auto onlyKeepIsInTmp = [&] {
        return QDir(inTmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                   QStringList{QStringLiteral("MyVault.vvault")} &&
               QDir(platform::paths::parent(keep))
                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                   QStringList{QStringLiteral("keep")} &&
               testsupport::readFile(keep) == QByteArray("keep");
    };
    ASSERT_TRUE(testsupport::writeFile(keep, "keep"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool swapped = false;
        VQVaultManager &m = managerWith([&](const char *step) {
            if (c.swapAt && qstrcmp(step, c.swapAt) == 0)
                swapped = swapChosenForLinkIntoTmp();
        });
        const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(chosen());
        ASSERT_TRUE(place);
        ASSERT_EQ(place->refusal(m.vaultPlaceRules()), engine::VaultPlace::None);
        if (!c.swapAt)
            ASSERT_TRUE(swapped = swapChosenForLinkIntoTmp());

        platform::Error error;
        EXPECT_EQ(m.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"), kPassword, &error),
                  c.made);
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(onlyKeepIsInTmp()) << "the creation reached /tmp";
        const QString made = real(judged()) + QStringLiteral("/MyVault.vvault");
        const platform::Settings onDisk(settings.fileName());
        if (c.made) {
            EXPECT_EQ(m.defaultVaultPath(), made);
            EXPECT_EQ(onDisk.stringValue(kVQDefaultVaultPathKey), made);
            EXPECT_TRUE(opensWith(made, kPassword));
        } else {
            EXPECT_EQ(error.description(), kSwappedSentence);
            EXPECT_FALSE(m.defaultVaultExists());
            EXPECT_FALSE(VQVault::defaultVault());
            EXPECT_FALSE(onDisk.contains(kVQDefaultVaultPathKey));
            EXPECT_TRUE(QDir(judged()).isEmpty()) << "the unfinished vault stayed";
        }

        // Clean slate for the next case.
        manager.reset();
        VQVault::unloadDefaultVault();
        QFile::remove(chosen());
        QDir(judged()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(chosen()));
        settings.remove(kVQDefaultVaultPathKey);
        settings.remove(kVQDefaultVaultBookmarkKey);
        settings.sync();
    }
}

// A place the rules refuse gets no vault and the refusal's own sentence; an ordinary folder of the
// user's gets the vault under the name asked for.
TEST_F(VaultPlaceCreationTest, ThePlaceIsJudgedBeforeTheVaultIsMade)
{
    const struct
    {
        const char *name;
        QString folder;
        QString sentence; // empty: made
    } cases[] = {
        {"a folder in /tmp", inTmp.path(), kVolatileSentence},
        {"a folder of the user's on the disk", chosen(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VQVaultManager &m = managerWith({});
        const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(c.folder);
        ASSERT_TRUE(place);
        platform::Error error;
        EXPECT_EQ(m.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"), kPassword, &error),
                  c.sentence.isEmpty());
        EXPECT_EQ(error.description(), c.sentence);
        const QString wanted = real(c.folder) + QStringLiteral("/MyVault.vvault");
        EXPECT_EQ(platform::entryExistsAtPath(wanted), c.sentence.isEmpty());
        EXPECT_EQ(m.defaultVaultPath(), c.sentence.isEmpty() ? wanted : QString());
    }
}
