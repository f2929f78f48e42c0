/*
 * Tests moveItemAtPath and freeSpaceForPath. A move never replaces an existing destination: it
 * fails with FileWriteFileExists and leaves both files intact. A move to a free name succeeds. A
 * missing source, or a missing destination folder, gives FileNoSuchFile. A move onto another file
 * system is checked inside a private mount namespace over tmpfs; it fails with EXDEV and keeps the
 * source. Free space is given for an existing folder and not for a missing path.
 */
#include "platform/fs/FileMove.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

TEST(FileMoveTest, MovesWithoutEverReplacing)
{
    testsupport::TempDir dir;
    const QString a = dir.file(QStringLiteral("a"));
    const QString b = dir.file(QStringLiteral("b"));
    ASSERT_TRUE(writeFile(a, "first"));
    ASSERT_TRUE(writeFile(b, "second"));
    platform::Error error;
    EXPECT_FALSE(platform::moveItemAtPath(a, b, &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileWriteFileExists);
    EXPECT_EQ(readFile(b), QByteArray("second"));
    EXPECT_EQ(readFile(a), QByteArray("first"));

    const QString c = dir.file(QStringLiteral("c"));
    EXPECT_TRUE(platform::moveItemAtPath(a, c));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(readFile(c), QByteArray("first"));

    // A missing source and a missing destination folder give the same code.
    EXPECT_FALSE(platform::moveItemAtPath(a, dir.file(QStringLiteral("d")), &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileNoSuchFile);
    EXPECT_FALSE(platform::moveItemAtPath(c, dir.file(QStringLiteral("gone/c")), &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileNoSuchFile);
}

TEST(FileMoveTest, MoveToAnotherFileSystemIsAnErrorAndKeepsTheSource)
{
    testsupport::TempDir dir;
    const QString a = dir.file(QStringLiteral("a"));
    const QString volume = dir.file(QStringLiteral("volume"));
    ASSERT_TRUE(writeFile(a, "data"));
    ASSERT_TRUE(QDir().mkpath(volume));
    QString mountFailure;
    // A non-empty result means no private mount namespace could be made. A mount failure is kept
    // apart in mountFailure, and either one skips the test after the lambda.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(volume);
        if (!mountFailure.isEmpty())
            return;
        platform::Error error;
        EXPECT_FALSE(platform::moveItemAtPath(a, volume + QStringLiteral("/a"), &error));
        // The move fails with EXDEV and does not copy instead: the source keeps its data and
        // nothing appears on the volume.
        EXPECT_EQ(error.posixErrno(), EXDEV);
        EXPECT_EQ(readFile(a), QByteArray("data"));
        EXPECT_FALSE(QFile::exists(volume + QStringLiteral("/a")));
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << qPrintable(failure + mountFailure);
}

TEST(FileMoveTest, FreeSpaceOfAFolderAndOfNothing)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(platform::freeSpaceForPath(dir.path()).has_value());
    // A path whose folder is missing has no free space value.
    EXPECT_FALSE(platform::freeSpaceForPath(dir.file(QStringLiteral("missing/x"))).has_value());
}
