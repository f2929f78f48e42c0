// The first primary vault is made only in the folder that was chosen and judged, whatever becomes of
// the path to it meanwhile. The home lies on the build's disk; the folder is swapped for a link into
// /tmp, where no vault may be kept.

#include "FsTestHelpers.h"
#include "VaultManagerTestSupport.h"
#include "engine/registry/VaultMoveRecord.h"
#include "engine/registry/VaultPlace.h"
#include "platform/fs/FileMove.h"
#include "platform/volumes/Volumes.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>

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
        {"swapped once the vault was flushed", VQVault::kCreationStepFlushed, false},
        {"swapped once the vault was renamed into place", VQVault::kCreationStepPlaced, false},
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
            EXPECT_TRUE(
                QDir(judged()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
                << "the unfinished vault stayed";
            EXPECT_FALSE(onDisk.contains(engine::kVaultCreationKey));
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

// Another local user who can write the folder above the chosen one swaps the chosen folder with a
// link into /tmp and back, as fast as the kernel lets them (an atomic exchange of the two names), all
// the while the vault is built, until it is renamed into place. Whenever the path is looked at,
// it may lead into /tmp: the key file and the index are written through the folder made, so they
// land in the judged folder every time, and nothing ever reaches /tmp.
TEST_F(VaultPlaceCreationTest, AFolderSwappedToAndFroDuringTheCreationNeverReceivesTheKeyOrTheIndex)
{
    const QString link = dir.file(QStringLiteral("home/Swap"));
    ASSERT_TRUE(QFile::link(inTmp.path(), link));
    // What stands under the vault's name behind the link is the user's, not a vault.
    const QString keep = inTmp.path() + QStringLiteral("/MyVault.vvault/keep");
    ASSERT_TRUE(testsupport::writeFile(keep, "keep"));
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    };
    const QByteArray chosenName = QFile::encodeName(chosen());
    const QByteArray linkName = QFile::encodeName(link);
    constexpr int kTrials = 25;
    int swapsSeen = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        std::atomic<bool> stop = false;
        std::atomic<int> swaps = 0;
        std::thread swapper;
        const auto stopSwapping = [&] {
            stop = true;
            if (swapper.joinable())
                swapper.join();
            // The folder back under its name.
            if (swaps % 2 == 1 && ::renameat2(AT_FDCWD, chosenName.constData(), AT_FDCWD,
                                              linkName.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        };
        VQVaultManager &m = managerWith([&](const char *step) {
            if (qstrcmp(step, VQVault::kCreationStepFolderMade) == 0) {
                swapper = std::thread([&] {
                    while (!stop) {
                        if (::renameat2(AT_FDCWD, chosenName.constData(), AT_FDCWD, linkName.constData(),
                                        RENAME_EXCHANGE) == 0)
                            ++swaps;
                    }
                });
            } else if (qstrcmp(step, VQVault::kCreationStepPlaced) == 0) {
                stopSwapping();
            }
        });
        const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(chosen());
        ASSERT_TRUE(place);
        platform::Error error;
        const bool made =
            m.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"), kPassword, &error);
        stopSwapping();
        swapsSeen += swaps;

        EXPECT_EQ(entries(inTmp.path()), QStringList{QStringLiteral("MyVault.vvault")});
        EXPECT_EQ(entries(platform::paths::parent(keep)), QStringList{QStringLiteral("keep")})
            << "the creation wrote into /tmp";
        const QString vault = real(chosen()) + QStringLiteral("/MyVault.vvault");
        if (made) {
            EXPECT_EQ(m.defaultVaultPath(), vault);
            EXPECT_EQ(entries(chosen()), QStringList{QStringLiteral("MyVault.vvault")});
            EXPECT_TRUE(opensWith(vault, kPassword));
        } else {
            EXPECT_TRUE(entries(chosen()).isEmpty())
                << "a failed creation left " << entries(chosen()).join(QLatin1Char(' ')).toStdString();
        }
        if (HasFailure())
            break;

        // Clean slate for the next trial.
        manager.reset();
        VQVault::unloadDefaultVault();
        QDir(vault).removeRecursively();
        settings.remove(kVQDefaultVaultPathKey);
        settings.remove(kVQDefaultVaultBookmarkKey);
        settings.sync();
    }
    EXPECT_GT(swapsSeen, 0) << "the folder was never swapped";
}

// Once the new vault is placed, its index stays open through the vault folder that was built and
// judged, not through its path: when the chosen folder is swapped for a link into /tmp afterwards,
// a record written to the index (its journal and the commit's flush) still goes into the vault
// folder, and nothing reaches /tmp. A folder named like the index's journal waits in /tmp, where
// a journal reached by the path would have to be made.
TEST_F(VaultPlaceCreationTest, ThePlacedVaultsIndexIsWrittenInTheFolderThatWasJudged)
{
    const QString trap = inTmp.path() + QStringLiteral("/MyVault.vvault/tabula-journal");
    ASSERT_TRUE(QDir().mkpath(trap));
    VQVaultManager &m = managerWith({});
    const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(chosen());
    ASSERT_TRUE(place);
    platform::Error error;
    ASSERT_TRUE(m.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"), kPassword, &error))
        << error.toString().toStdString();
    const VQVault::Ptr vault = m.defaultVault();
    ASSERT_TRUE(vault);

    ASSERT_TRUE(swapChosenForLinkIntoTmp());
    const VQFileMetaData metaData(std::nullopt, QByteArray("finder"), QByteArray("fork"), QByteArray("acl"));
    EXPECT_TRUE(vault->addFileRecordWithHiddenSubpath(QStringLiteral("P/x"), metaData, &error))
        << "the commit went by the path: " << error.toString().toStdString();
    EXPECT_EQ(QDir(platform::paths::parent(trap))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("tabula-journal")})
        << "the index was written into /tmp";
    EXPECT_TRUE(QDir(trap).isEmpty());

    // The record is in the vault that was made, which opens where it lies.
    manager.reset();
    VQVault::unloadDefaultVault();
    const QString made = real(judged()) + QStringLiteral("/MyVault.vvault");
    const VQVault::Ptr reopened = VQVault::initWithURL(made);
    ASSERT_TRUE(reopened && reopened->openWithPassword(kPassword));
    EXPECT_TRUE(reopened->fileRecordWithHiddenSubpath(QStringLiteral("P/x")));
    reopened->unload();
}

// The creation recorded for the next start names the folder the vault is placed under: the primary
// vault replaces what stands under its name (never a vault) and never goes on to another name, so a
// vault that takes the name while the new one is built fails the creation; nothing is placed as
// "MyVault-2.vvault", and no record stays.
TEST_F(VaultPlaceCreationTest, ThePrimaryVaultIsPlacedOnlyUnderTheNameRecorded)
{
    const QString wanted = real(chosen()) + QStringLiteral("/MyVault.vvault");
    VQVaultManager &m = managerWith([&](const char *step) {
        if (qstrcmp(step, VQVault::kCreationStepFlushed) == 0) {
            EXPECT_EQ(platform::Settings(settings.fileName()).stringValue(engine::kVaultCreationKey), wanted);
            EXPECT_TRUE(QDir().mkpath(wanted + QStringLiteral("/Radezuza")));
        }
    });
    const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(chosen());
    ASSERT_TRUE(place);
    platform::Error error;
    EXPECT_FALSE(m.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"), kPassword, &error));
    EXPECT_EQ(QDir(chosen()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("MyVault.vvault")});
    EXPECT_EQ(QDir(wanted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Radezuza")});
    EXPECT_FALSE(platform::Settings(settings.fileName()).contains(engine::kVaultCreationKey));
    EXPECT_FALSE(m.defaultVaultExists());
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

// A vault folder that an earlier version began and never finished (killed between the folder and
// its key): no "one", no key record, nothing hidden. A start takes it for no vault: it goes, the
// first-run window comes again instead of a gate no password opens, and the same name can be chosen.
// A folder without a key that holds more than a new vault does (a hidden tree, the notes) is kept as
// it is and not opened either.
TEST_F(VaultPlaceCreationTest, AVaultFolderLeftWithoutAKeyBringsTheFirstRunBack)
{
    const QString elsewhere = dir.file(QStringLiteral("home/Elsewhere/MyVault.vvault"));
    const struct
    {
        const char *name;
        QStringList folders; // made in the vault folder
        QStringList files;   // made empty in the vault folder
        bool recorded;       // the settings name the folder (else it lies in Documents)
        bool removed;
    } cases[] = {
        {"the folders alone", {QStringLiteral("Radezuza"), QStringLiteral(".vvault_temp")}, {}, false, true},
        {"the folders and an empty index",
         {QStringLiteral("Radezuza"), QStringLiteral(".vvault_temp")},
         {QStringLiteral("tabula")},
         false,
         true},
        {"an empty folder named by the settings", {}, {}, true, true},
        {"a hidden tree in the data folder",
         {QStringLiteral("Radezuza/3F2A/Bk"), QStringLiteral(".vvault_temp")},
         {QStringLiteral("tabula")},
         false,
         false},
        {"the notes", {QStringLiteral("Radezuza")}, {QStringLiteral("litera")}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = c.recorded ? elsewhere : documentsVault();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString &made : c.folders)
            ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + made));
        for (const QString &file : c.files)
            ASSERT_TRUE(testsupport::writeFile(folder + QLatin1Char('/') + file, QByteArray()));
        if (c.recorded) {
            settings.setValue(kVQDefaultVaultPathKey, folder);
            settings.sync();
        }

        presenter.shown.clear();
        VQVaultManager &m = restart();
        EXPECT_FALSE(m.defaultVaultExists()) << "the gate would ask for a password nothing opens";
        EXPECT_NE(QFileInfo(folder).isDir(), c.removed);
        // A folder kept for what it holds is told of, once, and never by another name.
        m.getDefaultVaultURL();
        const auto toldOfTheLostKey = [&] {
            return std::count_if(presenter.shown.cbegin(), presenter.shown.cend(), [&](const auto &shown) {
                return shown.alert.messageText ==
                       QStringLiteral("The vault at \"%1\" has lost its key file and cannot be opened.")
                           .arg(folder);
            });
        };
        EXPECT_EQ(toldOfTheLostKey(), c.removed ? 0 : 1);
        if (c.removed) {
            // The first run makes the vault under the same name.
            const std::optional<engine::VaultPlace> place =
                engine::VaultPlace::open(platform::paths::parent(folder));
            ASSERT_TRUE(place);
            platform::Error error;
            EXPECT_TRUE(
                m.createDefaultVaultInPlace(*place, QStringLiteral("MyVault.vvault"), kPassword, &error))
                << error.toString().toStdString();
            EXPECT_TRUE(opensWith(folder, kPassword));
        }

        // Clean slate for the next case.
        manager.reset();
        VQVault::unloadDefaultVault();
        QDir(folder).removeRecursively();
        settings.remove(kVQDefaultVaultPathKey);
        settings.remove(kVQDefaultVaultBookmarkKey);
        settings.sync();
    }
}
