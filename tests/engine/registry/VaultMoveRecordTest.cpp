// The move of the primary vault as the settings on disk tell it: both places are there before the
// folder is renamed, the new one alone once it is, and a start after a move left under way finds the
// vault at whichever place holds it, never asking the user and never taking it for lost.

#include "engine/registry/VaultMoveRecord.h"

#include "VaultManagerTestSupport.h"
#include "platform/bookmarks/Bookmark.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

using namespace registrytest;
using engine::kVaultMoveDestinationKey;
using engine::kVaultMoveSourceKey;

namespace {

// What the settings file holds on disk, read as a new start reads it.
struct OnDisk
{
    QString path;       // "DefaultVaultPath"
    QString bookmarked; // where the bookmark leads
    QString moveSource; // the move under way, when one is
    QString moveDestination;
};

class VaultMoveRecordTest : public VaultManagerFixture
{
protected:
    // The home lies on the build's disk: the vault is never moved into /tmp.
    VaultMoveRecordTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    OnDisk onDisk() const
    {
        const platform::Settings fresh(settings.fileName());
        return {fresh.stringValue(kVQDefaultVaultPathKey),
                platform::Bookmark::resolve(fresh.dataValue(kVQDefaultVaultBookmarkKey)).value_or(QString()),
                fresh.stringValue(kVaultMoveSourceKey), fresh.stringValue(kVaultMoveDestinationKey)};
    }
    QString destination() const { return dir.file(QStringLiteral("home/Hidden/MyVault.vvault")); }
};

} // namespace

// A start after a move left under way, by what each place holds.
TEST_F(VaultMoveRecordTest, AStartSettlesAMoveLeftUnderWay)
{
    enum Holds { Nothing, Vault, EmptyFolder };
    enum Expect { AtSource, AtDestination, Lost };
    const struct
    {
        const char *name;
        Holds source;
        Holds destination;
        Expect expect;
    } cases[] = {
        {"killed before the rename", Vault, Nothing, AtSource},
        {"killed after the rename", Nothing, Vault, AtDestination},
        {"a folder made at the destination meanwhile", Vault, EmptyFolder, AtSource},
        {"an empty folder left at the source", EmptyFolder, Vault, AtDestination},
        {"a vault at both places", Vault, Vault, AtSource},
        {"the vault gone from both", Nothing, Nothing, Lost},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The source is the Documents candidate itself, so that nothing else of the search finds it.
        withPrimaryVault();
        manager.reset();
        VQVault::unloadDefaultVault();
        const QString source = documentsVault();
        ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Hidden"))));
        const QString aside = dir.file(QStringLiteral("aside-%1").arg(&c - cases));
        ASSERT_TRUE(QDir().rename(source, aside));
        const auto place = [&](const QString &path, Holds holds, bool takeOriginal) {
            if (holds == EmptyFolder)
                return QDir().mkpath(path);
            if (holds == Nothing)
                return true;
            if (takeOriginal)
                return QDir().rename(aside, path);
            // A second vault: its key file is enough to tell it.
            return testsupport::writeFile(path + QLatin1Char('/') + VQVault::kKeyFileName, "key");
        };
        ASSERT_TRUE(place(destination(), c.destination, c.destination == Vault));
        ASSERT_TRUE(place(source, c.source, c.destination != Vault));
        settings.setValue(kVaultMoveSourceKey, source);
        settings.setValue(kVaultMoveDestinationKey, destination());
        settings.sync();

        VQVaultManager &started = restart();
        const QString expected = c.expect == AtSource        ? source
                                 : c.expect == AtDestination ? destination()
                                                             : QString();
        EXPECT_EQ(started.defaultVaultPath(), expected);
        EXPECT_TRUE(chooser.requests.isEmpty());
        EXPECT_TRUE(presenter.shown.isEmpty());
        EXPECT_EQ(creationWindows, 0);
        const OnDisk record = onDisk();
        if (c.expect == Lost) {
            // Nothing is decided while neither place holds the vault: a later start may still find it.
            EXPECT_EQ(record.moveSource, source);
            EXPECT_EQ(record.moveDestination, destination());
            EXPECT_EQ(started.missingDefaultVaultPath(), source);
        } else {
            EXPECT_EQ(record.path, expected);
            EXPECT_EQ(record.bookmarked, expected);
            EXPECT_TRUE(record.moveSource.isEmpty());
            EXPECT_TRUE(record.moveDestination.isEmpty());
            EXPECT_TRUE(started.missingDefaultVaultPath().isEmpty());
            // The vault made by the test (not a stand-in key file) opens where it was found.
            if (c.expect == AtDestination || c.destination != Vault) {
                ASSERT_TRUE(started.validateDefaultPassword(kPassword));
                ASSERT_TRUE(started.loadAllVaults());
                EXPECT_EQ(started.defaultVault()->vaultPath(), expected);
            }
        }
        // Clean slate for the next case.
        manager.reset();
        VQVault::unloadDefaultVault();
        for (const QString &path : {source, destination(), aside})
            QDir(path).removeRecursively();
        settings.remove(kVaultMoveSourceKey);
        settings.remove(kVaultMoveDestinationKey);
        settings.remove(kVQDefaultVaultPathKey);
        settings.remove(kVQDefaultVaultBookmarkKey);
        settings.sync();
    }
}

// What the settings on disk say at each step of a move, and after one that failed.
TEST_F(VaultMoveRecordTest, BothPlacesAreOnDiskBeforeTheFolderMoves)
{
    withPrimaryVault();
    ASSERT_TRUE(manager->loadAllVaults());
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Hidden"))));
    const QString source = documentsVault();
    QStringList steps;
    bool checking = true; // the first move's steps are looked at
    const auto seen = [&](const char *step) {
        steps.append(QString::fromLatin1(step));
        if (!checking)
            return;
        const OnDisk record = onDisk();
        const bool atSource = engine::VaultMoveRecord::holdsVault(source);
        const bool atDestination = engine::VaultMoveRecord::holdsVault(destination());
        const QString step_ = QString::fromLatin1(step);
        if (step_ == QLatin1String(VQVaultManager::kMoveStepStarting)) {
            EXPECT_TRUE(atSource && !atDestination);
            EXPECT_EQ(record.path, source);
            EXPECT_TRUE(record.moveDestination.isEmpty());
        } else if (step_ == QLatin1String(VQVaultManager::kMoveStepRecorded)) {
            EXPECT_TRUE(atSource && !atDestination);
            EXPECT_EQ(record.moveSource, source);
            EXPECT_EQ(record.moveDestination, destination());
        } else if (step_ == QLatin1String(VQVaultManager::kMoveStepRenamed)) {
            EXPECT_TRUE(!atSource && atDestination);
            EXPECT_EQ(record.moveSource, source);
            EXPECT_EQ(record.moveDestination, destination());
        } else if (step_ == QLatin1String(VQVaultManager::kMoveStepSettled)) {
            EXPECT_TRUE(!atSource && atDestination);
            EXPECT_EQ(record.path, destination());
            EXPECT_EQ(record.bookmarked, destination());
            EXPECT_TRUE(record.moveSource.isEmpty() && record.moveDestination.isEmpty());
        }
    };
    VQVaultManager::Services s = services();
    s.moveStepHook = seen;
    manager.reset();
    VQVault::unloadDefaultVault();
    manager = std::make_unique<VQVaultManager>(s);
    ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
    ASSERT_TRUE(manager->loadAllVaults());

    ASSERT_TRUE(manager->moveDefaultVaultToURL(destination()));
    EXPECT_EQ(steps, (QStringList{QLatin1String(VQVaultManager::kMoveStepStarting),
                                  QLatin1String(VQVaultManager::kMoveStepRecorded),
                                  QLatin1String(VQVaultManager::kMoveStepRenamed),
                                  QLatin1String(VQVaultManager::kMoveStepSettled)}));

    // A move that fails leaves no move under way on disk, and the place as it was.
    steps.clear();
    checking = false;
    const QString taken = dir.file(QStringLiteral("home/Taken.vvault"));
    ASSERT_TRUE(QDir().mkpath(taken));
    EXPECT_FALSE(manager->moveDefaultVaultToURL(taken));
    EXPECT_FALSE(steps.contains(QLatin1String(VQVaultManager::kMoveStepRenamed)));
    const OnDisk record = onDisk();
    EXPECT_EQ(record.path, destination());
    EXPECT_TRUE(record.moveSource.isEmpty() && record.moveDestination.isEmpty());
    EXPECT_EQ(manager->defaultVaultPath(), destination());
}
