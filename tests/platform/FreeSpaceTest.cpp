/*
 * Tests freeSpaceForPath. On a private 4 MiB tmpfs, the free space must equal the whole size, drop
 * by exactly 1 MiB after a 1 MiB file is written, and be the same for a folder inside the volume.
 * For a missing path there must be no answer, and the error must say no such file. The tmpfs case
 * is skipped where a mount namespace cannot be made.
 */
#include "platform/fs/FreeSpace.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(FreeSpaceTest, ReportsTheRoomLeftOnATmpfsAndFollowsWhatIsWritten)
{
    testsupport::TempDir dir;
    const QString mountPoint = dir.file(QStringLiteral("Drive"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    QString mountFailure;
    std::optional<quint64> empty;
    std::optional<quint64> afterWrite;
    std::optional<quint64> inFolder;
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(mountPoint); // 4 MiB
        if (!mountFailure.isEmpty())
            return;
        empty = platform::freeSpaceForPath(mountPoint);
        testsupport::writeFile(mountPoint + QStringLiteral("/sub/one.bin"),
                               testsupport::pattern(1024 * 1024));
        afterWrite = platform::freeSpaceForPath(mountPoint);
        inFolder = platform::freeSpaceForPath(mountPoint + QStringLiteral("/sub"));
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << "no private tmpfs here: " << qPrintable(failure + mountFailure);
    ASSERT_TRUE(empty);
    // 4 MiB is 4194304 bytes; after the write, the expected value is 3145728.
    EXPECT_EQ(*empty, 4u * 1024 * 1024);
    ASSERT_TRUE(afterWrite);
    EXPECT_EQ(*afterWrite, *empty - 1024 * 1024);
    EXPECT_EQ(inFolder, afterWrite); // any path of the volume
}

TEST(FreeSpaceTest, AMissingPathHasNoAnswerAndSaysWhy)
{
    testsupport::TempDir dir;
    platform::Error error;
    // A path whose parents do not exist gives an empty optional, and the error's code is
    // FileReadNoSuchFile.
    EXPECT_FALSE(platform::freeSpaceForPath(dir.file(QStringLiteral("gone/away")), &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileReadNoSuchFile);
    EXPECT_TRUE(platform::freeSpaceForPath(dir.path()));
}
