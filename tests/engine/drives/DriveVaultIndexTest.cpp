// The drive-vault index "external.dat": what it records survives a new reading, each volume has one
// entry however its mount point is written and wherever it is mounted, and a damaged or hostile file
// gives an empty index and one error line.

#include "engine/drives/DriveVaultIndex.h"

#include "TestSupport.h"
#include "platform/Paths.h"
#include "platform/archive/TaggedArchive.h"
#include "platform/bookmarks/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/stat.h>

using engine::DriveVaultIndex;

namespace {

class DriveVaultIndexTest : public ::testing::Test
{
protected:
    // Runs before every test so that the volume and both vault folders exist on disk; tests that
    // need a vault folder gone remove it themselves afterwards.
    void SetUp() override
    {
        for (const QString &folder : QStringList{volume(), volume() + QStringLiteral("/Stick.vvault"),
                                                 volume() + QStringLiteral("/backup/Old.vvault")})
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    QString indexPath() const { return dir.file(QStringLiteral("Library/external.dat")); }
    QString volume() const { return dir.file(QStringLiteral("media/Stick")); }

    // Bookmarks as the program makes them, with a file-system UUID for the folders in `uuids`
    // (this machine may know none).
    DriveVaultIndex::MakeBookmark bookmarksWithUuids() const
    {
        // The lambda reads `uuids` when a bookmark is made, not when the factory is built, so
        // refilling the map between two readings changes the UUIDs the next reading sees.
        return [this](const QString &path) {
            std::optional<platform::Bookmark> bookmark = platform::Bookmark::forPath(path);
            // A path missing from `uuids` keeps whatever UUID `Bookmark::forPath` gave it, and a
            // failed bookmark is returned empty as it is.
            if (bookmark && uuids.contains(path))
                bookmark->fileSystemUuid = uuids.value(path);
            return bookmark;
        };
    }

    testsupport::TempDir dir;
    QMap<QString, QString> uuids;
};

// Checks three things: entries come back in the order added, the file is readable by its owner
// only, and writing leaves no second file beside it.
TEST_F(DriveVaultIndexTest, WhatIsAddedIsReadBackInOrderFromAPrivateFile)
{
    {
        DriveVaultIndex index(indexPath());
        EXPECT_TRUE(index.vaultPathsForVolume(volume()).isEmpty());
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/Stick.vvault"), volume()));
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/backup/Old.vvault"), volume()));
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(indexPath()).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so 0600 means read and write for the owner
    // and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // `QDir::Hidden` is included so that a leftover dot-file from the write would also show up and
    // fail the comparison.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("Library"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("external.dat")});

    const DriveVaultIndex again(indexPath());
    EXPECT_EQ(again.vaultPathsForVolume(volume()),
              (QStringList{volume() + QStringLiteral("/Stick.vvault"),
                           volume() + QStringLiteral("/backup/Old.vvault")}));
    // The volume's parent folder gets nothing, so a lookup matches the recorded mount point itself
    // and not a path that merely contains it.
    EXPECT_TRUE(again.vaultPathsForVolume(dir.file(QStringLiteral("media"))).isEmpty());
}

// Old.vvault is recorded first, so its failure is logged while Stick.vvault behind it is still
// returned.
TEST_F(DriveVaultIndexTest, AVaultFolderThatIsGoneIsLoggedSkippedAndKept)
{
    {
        DriveVaultIndex index(indexPath());
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/backup/Old.vvault"), volume()));
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/Stick.vvault"), volume()));
    }
    ASSERT_TRUE(QDir(volume() + QStringLiteral("/backup")).removeRecursively());
    testsupport::LogCapture log;
    DriveVaultIndex index(indexPath());
    EXPECT_EQ(index.vaultPathsForVolume(volume()), QStringList{volume() + QStringLiteral("/Stick.vvault")});
    EXPECT_TRUE(log.contains(QStringLiteral("Error accessing external Vault")));
    // Still there: it comes back when the folder does.
    ASSERT_TRUE(QDir().mkpath(volume() + QStringLiteral("/backup/Old.vvault")));
    // The same instance now returns both folders, so a folder found missing at reading time stays
    // in the entry and is left out of a lookup only while it is gone.
    EXPECT_EQ(index.vaultPathsForVolume(volume()).size(), 2);
}

TEST_F(DriveVaultIndexTest, AVolumeHasOneEntryHoweverItsMountPointIsWritten)
{
    DriveVaultIndex index(indexPath());
    // The trailing slash is the only difference from the next line's volume, and `volumeCount`
    // staying 1 shows both spellings land in one entry.
    ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/Stick.vvault"), volume() + QStringLiteral("/")));
    ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/backup/Old.vvault"), volume()));
    EXPECT_EQ(index.volumeCount(), 1);
    const QStringList both{volume() + QStringLiteral("/Stick.vvault"),
                           volume() + QStringLiteral("/backup/Old.vvault")};
    EXPECT_EQ(index.vaultPathsForVolume(volume()), both);
    // A new reading looked up with a doubled slash still finds both vaults.
    EXPECT_EQ(DriveVaultIndex(indexPath()).vaultPathsForVolume(volume() + QStringLiteral("//")), both);
}

TEST_F(DriveVaultIndexTest, AVolumeMountedAtAnotherPlaceIsKnownByItsFileSystem)
{
    // The UUID is given only to the mount point, so the volume is recognised by its file system
    // and not by the vault folders.
    uuids.insert(volume(), QStringLiteral("5e1f-0a2b"));
    {
        DriveVaultIndex index(indexPath(), bookmarksWithUuids());
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/backup/Old.vvault"), volume()));
    }
    // The same file system, now mounted elsewhere.
    const QString moved = dir.file(QStringLiteral("run/media/user/STICK"));
    ASSERT_TRUE(QDir().mkpath(platform::paths::parent(moved)));
    // Renaming moves the whole tree, Old.vvault included, so only the mount point has changed.
    ASSERT_TRUE(QDir().rename(volume(), moved));
    uuids.clear();
    uuids.insert(moved, QStringLiteral("5e1f-0a2b"));

    DriveVaultIndex index(indexPath(), bookmarksWithUuids());
    // The recorded vault comes back under the new mount point, rebuilt from the same relative
    // place.
    EXPECT_EQ(index.vaultPathsForVolume(moved), QStringList{moved + QStringLiteral("/backup/Old.vvault")});
    ASSERT_TRUE(index.addVault(moved + QStringLiteral("/Stick.vvault"), moved));
    // The vault added under the new mount point joins the existing entry instead of making a
    // second one.
    EXPECT_EQ(index.volumeCount(), 1);
    EXPECT_EQ(DriveVaultIndex(indexPath(), bookmarksWithUuids()).vaultPathsForVolume(moved).size(), 2);

    // Another file system at the old place is another volume.
    ASSERT_TRUE(QDir().mkpath(volume() + QStringLiteral("/backup/Old.vvault")));
    uuids.insert(volume(), QStringLiteral("77aa-0001"));
    // The folder at the old path exists and the path equals the recorded mount point, yet a
    // different UUID there means no match.
    EXPECT_TRUE(DriveVaultIndex(indexPath(), bookmarksWithUuids()).vaultPathsForVolume(volume()).isEmpty());
}

// Little-endian, four bytes: `u32(1)` gives 01 00 00 00, and `u32(0xffffffffu)` gives four 0xff
// bytes.
QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Each case overwrites the index, reads it once, and then checks that the next addition replaces
// the damaged file.
TEST_F(DriveVaultIndexTest, ADamagedOrHostileFileGivesAnEmptyIndexAndOneErrorLine)
{
    {
        DriveVaultIndex index(indexPath());
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/Stick.vvault"), volume()));
    }
    const QByteArray whole = testsupport::readFile(indexPath());
    // With more than 40 bytes, the "cut" case keeps over 20 bytes: a truncated file rather than an
    // empty one.
    ASSERT_GT(whole.size(), 40);
    const QByteArray magic("VTA\x01", 4);
    // The optional from `encode` is dereferenced without a check, so these cases rely on encoding
    // plain strings, maps and lists succeeding.
    const auto archive = [](const QVariant &value) { return *platform::TaggedArchive::encode(value); };
    const QVariantMap goodEntry{
        {QStringLiteral("volume"), platform::Bookmark::forPath(volume())->toData()},
        {QStringLiteral("vaults"), QVariantList{platform::Bookmark::forPath(volume())->toData()}}};
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"cut", whole.left(whole.size() / 2)},
        {"garbage", QByteArray(4096, '\x5a')},
        {"empty", QByteArray()},
        {"huge array count", magic + '\x08' + u32(0xffffffffu)},
        {"huge data length", magic + '\x08' + u32(1) + '\x09' + u32(1) + '\x06' + u32(6) + "volume" + '\x07' +
                                 u32(0xfffffff0u) + QByteArray(16, 'b')},
        {"not an array", archive(QStringLiteral("external"))},
        {"entry without vaults",
         archive(QVariantList{QVariantMap{{QStringLiteral("volume"), QByteArray("x")}}})},
        {"vaults not data", archive(QVariantList{QVariantMap{
                                {QStringLiteral("volume"), goodEntry.value(QStringLiteral("volume"))},
                                {QStringLiteral("vaults"), QVariantList{42}}}})},
        {"bookmark not a bookmark",
         archive(QVariantList{goodEntry, QVariantMap{{QStringLiteral("volume"), QByteArray(300, '\xff')},
                                                     {QStringLiteral("vaults"), QVariantList{}}}})},
    };
    // `SCOPED_TRACE` puts the case name on every failure inside the loop, so a failing case can be
    // told apart.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::writeFile(indexPath(), c.content));
        testsupport::LogCapture log;
        DriveVaultIndex index(indexPath());
        EXPECT_EQ(index.volumeCount(), 0);
        EXPECT_TRUE(index.vaultPathsForVolume(volume()).isEmpty());
        // Only lines starting with "error: " count, so other log lines from the reading cannot
        // change the count of one.
        const QStringList errors = log.lines().filter(QRegularExpression(QStringLiteral("^error: ")));
        EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
        // The next addition writes a sound file again.
        ASSERT_TRUE(index.addVault(volume() + QStringLiteral("/Stick.vvault"), volume()));
        // A fresh reading shows that the rewrite reached the disk and was not only kept in memory.
        EXPECT_EQ(DriveVaultIndex(indexPath()).vaultPathsForVolume(volume()),
                  QStringList{volume() + QStringLiteral("/Stick.vvault")});
    }
}

// A plain file sits where the Library folder belongs, so the index file under it can be neither
// created nor written.
TEST_F(DriveVaultIndexTest, AnIndexThatCannotBeWrittenKeepsTheAdditionInMemory)
{
    // The Library folder's place is taken by a file: nothing can be written there.
    ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("Library")), "not a folder"));
    testsupport::LogCapture log;
    DriveVaultIndex index(indexPath());
    // `addVault` still reports success although the write failed; the failure shows only in the
    // log line checked next.
    EXPECT_TRUE(index.addVault(volume() + QStringLiteral("/Stick.vvault"), volume()));
    EXPECT_TRUE(log.contains(QStringLiteral("Cant write vaults table")));
    EXPECT_EQ(index.vaultPathsForVolume(volume()), QStringList{volume() + QStringLiteral("/Stick.vvault")});
}

} // namespace
