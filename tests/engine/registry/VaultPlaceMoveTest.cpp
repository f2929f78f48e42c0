// The primary vault moves only into the folder that was judged, and a start after a move left under
// way takes only a place that a move may use. The home lies on the build's disk; the places the
// vault must never reach are a folder in /tmp, a tmpfs, another user's folder and another volume.

#include "FsTestHelpers.h"
#include "VaultManagerTestSupport.h"
#include "engine/registry/VaultMoveRecord.h"
#include "engine/registry/VaultPlace.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/volumes/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <unistd.h>

using namespace registrytest;
using engine::kVaultMoveDestinationKey;
using engine::kVaultMoveSourceKey;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

class VaultPlaceMoveTest : public OnDiskPlaceFixture
{
protected:
    void SetUp() override
    {
        OnDiskPlaceFixture::SetUp();
        if (isSetUp())
            ASSERT_TRUE(QDir().mkpath(hidden()));
    }

    QString hidden() const { return dir.file(QStringLiteral("home/Hidden")); }
    QString destination() const { return hidden() + QStringLiteral("/MyVault.vvault"); }

    // A manager with the primary vault in Documents, loaded, whose move steps and folder flushes
    // go through the test's hooks.
    VQVaultManager &
    loadedWith(std::function<void(const char *)> steps,
               std::function<bool(const platform::ContainedFolder &, platform::Error *)> flush = {})
    {
        withPrimaryVault();
        manager.reset();
        VQVault::unloadDefaultVault();
        VQVaultManager::Services s = services();
        s.moveStepHook = std::move(steps);
        s.flushFolder = std::move(flush);
        manager = std::make_unique<VQVaultManager>(s);
        EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
        EXPECT_TRUE(manager->loadAllVaults());
        return *manager;
    }

    // Puts a link to the folder in /tmp where the destination's folder was; the folder goes aside.
    bool swapHiddenForLinkIntoTmp() const
    {
        return QDir().rename(hidden(), dir.file(QStringLiteral("home/Judged"))) &&
               QFile::link(inTmp.path(), hidden());
    }
};

} // namespace

// Another local user who can write a folder above the destination swaps it for a link into /tmp:
// before the move opens the destination, the move is refused; after it judged the folder, the vault
// lands in the folder that was judged. Never in /tmp.
TEST_F(VaultPlaceMoveTest, TheVaultLandsOnlyInTheFolderThatWasJudged)
{
    const struct
    {
        const char *name;
        const char *swapAt; // the move step at which the folder is swapped; null: before the move
        bool moves;
    } cases[] = {
        {"swapped between the choice and the move", nullptr, false},
        {"swapped after the folder was judged", VQVaultManager::kMoveStepRecorded, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool swapped = false;
        VQVaultManager &m = loadedWith([&](const char *step) {
            if (c.swapAt && qstrcmp(step, c.swapAt) == 0)
                swapped = swapHiddenForLinkIntoTmp();
        });
        const QString source = m.defaultVaultPath();
        if (!c.swapAt)
            ASSERT_TRUE(swapped = swapHiddenForLinkIntoTmp());

        EXPECT_EQ(m.moveDefaultVaultToURL(destination()), c.moves);
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(QDir(inTmp.path()).isEmpty()) << "the vault reached /tmp";
        const QString judged =
            real(dir.file(QStringLiteral("home/Judged"))) + QStringLiteral("/MyVault.vvault");
        const QString expected = c.moves ? judged : source;
        EXPECT_TRUE(engine::VaultMoveRecord::holdsVault(expected));
        EXPECT_EQ(m.defaultVaultPath(), expected);
        if (!c.moves) {
            ASSERT_EQ(presenter.shown.size(), 1);
            EXPECT_EQ(presenter.shown.constFirst().alert.informativeText, kVolatileSentence);
        }
        // The settings name the place the vault is at, and no move under way.
        const platform::Settings onDisk(settings.fileName());
        EXPECT_EQ(onDisk.stringValue(kVQDefaultVaultPathKey), expected);
        EXPECT_FALSE(onDisk.contains(kVaultMoveSourceKey));
        VQVaultManager &again = restart();
        EXPECT_EQ(again.defaultVaultPath(), expected);
        ASSERT_TRUE(again.validateDefaultPassword(kPassword));

        // Clean slate for the next case: the vault back in Documents.
        manager.reset();
        VQVault::unloadDefaultVault();
        presenter.shown.clear();
        if (c.moves)
            ASSERT_TRUE(QDir().rename(expected, documentsVault()));
        QFile::remove(hidden());
        QDir(dir.file(QStringLiteral("home/Judged"))).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(hidden()));
        QDir(documentsVault()).removeRecursively();
    }
}

// A destination whose rename cannot be made durable is a failed move: the vault goes back to where it
// was, nothing of the move stays recorded, and the user is told.
TEST_F(VaultPlaceMoveTest, ADestinationThatCannotBeFlushedUndoesTheMove)
{
    QStringList flushed;
    VQVaultManager &m = loadedWith({}, [&](const platform::ContainedFolder &folder, platform::Error *error) {
        flushed.append(folder.currentPath());
        if (folder.currentPath() != real(hidden()))
            return folder.flush(error);
        platform::setError(error,
                           platform::Error::fromErrno(EIO, platform::FileAccess::Write, folder.path()));
        return false;
    });
    const QString source = m.defaultVaultPath();

    EXPECT_FALSE(m.moveDefaultVaultToURL(destination()));
    EXPECT_TRUE(flushed.contains(real(hidden())));
    EXPECT_TRUE(engine::VaultMoveRecord::holdsVault(source));
    EXPECT_FALSE(platform::entryExistsAtPath(destination()));
    EXPECT_EQ(m.defaultVaultPath(), source);
    EXPECT_EQ(presenter.shown.size(), 1);
    const platform::Settings onDisk(settings.fileName());
    EXPECT_EQ(onDisk.stringValue(kVQDefaultVaultPathKey), source);
    EXPECT_FALSE(onDisk.contains(kVaultMoveSourceKey));
    EXPECT_FALSE(onDisk.contains(kVaultMoveDestinationKey));
    // The vault still opens where it is, now and at the next start.
    ASSERT_NE(m.defaultVault(), nullptr);
    VQVaultManager &again = restart();
    EXPECT_EQ(again.defaultVaultPath(), source);
    EXPECT_TRUE(again.validateDefaultPassword(kPassword));
}

// A rename that could not be made durable, whether undone or not, is a move that did not finish while
// neither rename is known to be on the disk: it stays recorded until the next start settles it, the
// user is told and the application locks (the vault was unloaded); the next start finds the vault
// where it is.
TEST_F(VaultPlaceMoveTest, AMoveNotOnTheDiskStaysRecordedAndIsToldAsUnfinished)
{
    const struct
    {
        const char *name;
        bool destinationFails; // the destination's folder cannot be flushed
        bool sourceFails;      // the source's folder cannot be flushed
        bool blockedBack;      // something stands where the vault was: the rename back fails
    } cases[] = {
        {"the destination cannot be flushed and the vault cannot go back", true, false, true},
        {"the source's folder cannot be flushed", false, true, false},
        {"the vault went back but neither folder can be flushed", true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString source;
        const QString destinationFolder = real(hidden());
        const QString sourceFolder = real(dir.file(QStringLiteral("home/Documents")));
        VQVaultManager &m =
            loadedWith({}, [&](const platform::ContainedFolder &folder, platform::Error *error) {
                const QString folderAt = folder.currentPath();
                if (!(c.destinationFails && folderAt == destinationFolder) &&
                    !(c.sourceFails && folderAt == sourceFolder))
                    return folder.flush(error);
                if (c.blockedBack && folderAt == destinationFolder && !QDir().mkdir(source))
                    ADD_FAILURE() << "nothing was put in the vault's way";
                platform::setError(
                    error, platform::Error::fromErrno(EIO, platform::FileAccess::Write, folder.path()));
                return false;
            });
        source = m.defaultVaultPath();
        const QString target = real(hidden()) + QStringLiteral("/MyVault.vvault");
        // Where the vault is once the move returns: back at the source only when it went back.
        const bool wentBack = c.destinationFails && !c.blockedBack;
        const QString at = wentBack ? source : target;
        lock.calls.clear();

        EXPECT_FALSE(m.moveDefaultVaultToURL(destination()));
        EXPECT_TRUE(engine::VaultMoveRecord::holdsVault(at));
        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown.constFirst().alert.messageText,
                  QStringLiteral("The vault could not be moved."));
        EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.startsWith(
            QStringLiteral("The move did not finish: the vault is at \"%1\" now").arg(at)))
            << presenter.shown.constFirst().alert.informativeText.toStdString();
        EXPECT_EQ(lock.calls, QStringList{QStringLiteral("lock")});
        // Both places stay recorded on the disk, for the next start to settle.
        const platform::Settings onDisk(settings.fileName());
        EXPECT_EQ(onDisk.stringValue(kVaultMoveSourceKey), source);
        EXPECT_EQ(onDisk.stringValue(kVaultMoveDestinationKey), target);
        VQVaultManager &again = restart();
        EXPECT_EQ(again.defaultVaultPath(), at);
        EXPECT_TRUE(again.validateDefaultPassword(kPassword));
        EXPECT_FALSE(platform::Settings(settings.fileName()).contains(kVaultMoveSourceKey));

        // Clean slate for the next case: the vault back in Documents.
        manager.reset();
        VQVault::unloadDefaultVault();
        presenter.shown.clear();
        lock.locked = false;
        QDir().rmdir(source);
        QDir(at).removeRecursively();
        for (const QString &key : QStringList{kVQDefaultVaultPathKey, kVQDefaultVaultBookmarkKey})
            settings.remove(key);
        settings.sync();
    }
}

// A start that finds a move left under way takes its destination only where a move could have put
// the vault; otherwise the move stays recorded and both places are named.
TEST_F(VaultPlaceMoveTest, AStartSettlesOnlyOntoAPlaceTheMoveMayUse)
{
    withPrimaryVault();
    manager.reset();
    VQVault::unloadDefaultVault();
    const QString source = documentsVault();
    const QString aside = dir.file(QStringLiteral("aside/MyVault.vvault"));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("aside"))));
    ASSERT_TRUE(QDir().rename(source, aside));

    enum Kind { InTmp, OnAnotherVolume, OfAnotherUser, BehindALinkAbove, ALinkToTheVault, OwnFolder };
    const struct
    {
        const char *name;
        Kind kind;
        bool taken;
    } cases[] = {
        {"a vault in /tmp", InTmp, false},
        {"a vault on a stick", OnAnotherVolume, false},
        {"another user's vault folder", OfAnotherUser, false},
        {"a folder above swapped for a link", BehindALinkAbove, false},
        {"a link to the vault", ALinkToTheVault, false},
        {"the user's own folder on the disk", OwnFolder, true},
    };
    QStringList skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == OfAnotherUser && ::geteuid() != 0) {
            skipped.append(QString::fromLatin1(c.name));
            continue;
        }
        QString destination;
        switch (c.kind) {
        case InTmp:
            destination = inTmp.path() + QStringLiteral("/MyVault.vvault");
            break;
        case OnAnotherVolume:
            destination = stick() + QStringLiteral("/MyVault.vvault");
            break;
        case OfAnotherUser:
        case OwnFolder:
            destination = real(hidden()) + QStringLiteral("/MyVault.vvault");
            break;
        case BehindALinkAbove:
            ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Real"))));
            ASSERT_TRUE(
                QFile::link(dir.file(QStringLiteral("home/Real")), dir.file(QStringLiteral("home/Linked"))));
            destination = real(dir.file(QStringLiteral("home"))) + QStringLiteral("/Linked/MyVault.vvault");
            break;
        case ALinkToTheVault:
            destination = real(hidden()) + QStringLiteral("/MyVault.vvault");
            break;
        }
        // The vault at the destination (or where its link leads).
        QString holder = destination;
        if (c.kind == BehindALinkAbove)
            holder = dir.file(QStringLiteral("home/Real/MyVault.vvault"));
        if (c.kind == ALinkToTheVault)
            holder = dir.file(QStringLiteral("home/Real2/MyVault.vvault"));
        ASSERT_TRUE(QDir().mkpath(platform::paths::parent(holder)));
        ASSERT_TRUE(QDir().rename(aside, holder));
        if (c.kind == ALinkToTheVault)
            ASSERT_TRUE(QFile::link(holder, destination));
        if (c.kind == OfAnotherUser)
            ASSERT_EQ(::chown(QFile::encodeName(holder).constData(), kOtherUser, kOtherUser), 0);
        settings.setValue(kVaultMoveSourceKey, source);
        settings.setValue(kVaultMoveDestinationKey, destination);
        settings.sync();

        VQVaultManager &started = restart();
        if (c.taken) {
            EXPECT_EQ(started.defaultVaultPath(), destination);
            EXPECT_TRUE(started.missingDefaultVaultPlaces().isEmpty());
        } else {
            EXPECT_TRUE(started.defaultVaultPath().isEmpty());
            EXPECT_EQ(started.missingDefaultVaultPlaces(), (QStringList{source, destination}));
            const platform::Settings onDisk(settings.fileName());
            EXPECT_EQ(onDisk.stringValue(kVaultMoveSourceKey), source);
            EXPECT_EQ(onDisk.stringValue(kVaultMoveDestinationKey), destination);
        }
        EXPECT_TRUE(chooser.requests.isEmpty());

        // Clean slate for the next case: the vault aside again.
        manager.reset();
        VQVault::unloadDefaultVault();
        if (c.kind == OfAnotherUser)
            ASSERT_EQ(::chown(QFile::encodeName(holder).constData(), ::geteuid(), ::getegid()), 0);
        if (c.kind == ALinkToTheVault)
            QFile::remove(destination);
        ASSERT_TRUE(QDir().rename(holder, aside));
        QFile::remove(dir.file(QStringLiteral("home/Linked")));
        for (const QString &key : QStringList{kVaultMoveSourceKey, kVaultMoveDestinationKey,
                                              kVQDefaultVaultPathKey, kVQDefaultVaultBookmarkKey})
            settings.remove(key);
        settings.sync();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not run without the right to give a folder to another user: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
}

// Dotfile managers make the settings file, or its folder, a link: the move is recorded and flushed
// in the file and folder the link leads to.
TEST_F(VaultPlaceMoveTest, SettingsBehindALinkRecordTheMove)
{
    const struct
    {
        const char *name;
        const char *linkPath;   // the link the program is given
        const char *linkTarget; // what it leads to
        const char *settingsAt; // the settings file the program is given
        const char *realFile;   // the file it really writes
    } cases[] = {
        {"the settings file is a link", "config/velmo.ini", "dotfiles/velmo.ini", "config/velmo.ini",
         "dotfiles/velmo.ini"},
        {"the settings folder is a link", "config2", "dotfiles2", "config2/velmo.ini", "dotfiles2/velmo.ini"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = [this](const char *relative) { return dir.file(QString::fromLatin1(relative)); };
        ASSERT_TRUE(QDir().mkpath(platform::paths::parent(at(c.linkPath))));
        ASSERT_TRUE(QDir().mkpath(platform::paths::parent(at(c.realFile))));
        if (QString::fromLatin1(c.linkTarget).endsWith(QStringLiteral(".ini")))
            ASSERT_TRUE(testsupport::writeFile(at(c.linkTarget), "[General]\n"));
        ASSERT_TRUE(QFile::link(at(c.linkTarget), at(c.linkPath)));

        platform::Settings linked(at(c.settingsAt));
        engine::VaultMoveRecord record(linked);
        platform::Error error;
        ASSERT_TRUE(record.record(
            {QStringLiteral("/from/MyVault.vvault"), QStringLiteral("/to/MyVault.vvault")}, &error))
            << error.toString().toStdString();
        EXPECT_TRUE(QFileInfo(at(c.linkPath)).isSymLink()) << "the link was replaced";
        const platform::Settings real(at(c.realFile));
        EXPECT_EQ(real.stringValue(kVaultMoveDestinationKey), QStringLiteral("/to/MyVault.vvault"));
        EXPECT_TRUE(record.forget(true, &error)) << error.toString().toStdString();
    }
}
