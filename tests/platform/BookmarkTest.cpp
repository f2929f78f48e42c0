/*
 * Checks that Bookmark records a path with its inode, survives toData/fromData, and that resolve
 * returns the path, marks the result stale when the inode there changed, and fails when nothing is
 * there.
 */
#include "platform/bookmarks/Bookmark.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using platform::Bookmark;

TEST(BookmarkTest, RecordsAndResolvesAnEntry)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("a.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "x"));
    platform::Error error;
    const auto bookmark = Bookmark::forPath(file, &error);
    ASSERT_TRUE(bookmark) << error.toString().toStdString();
    EXPECT_EQ(bookmark->path, file);
    EXPECT_NE(bookmark->inode, 0u);
    EXPECT_EQ(Bookmark::fromData(bookmark->toData()), bookmark);

    bool stale = true;
    EXPECT_EQ(Bookmark::resolve(bookmark->toData(), &stale), file);
    EXPECT_FALSE(stale);

    // Another entry at the same path: resolved, and reported stale.
    ASSERT_TRUE(QFile::remove(file));
    // Another file takes an inode first, so the re-created file is less likely to reuse the old
    // one. Stale is still compared with the real inode because reuse can happen.
    ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("keep")), "keep the inode busy"));
    ASSERT_TRUE(testsupport::writeFile(file, "y"));
    EXPECT_EQ(Bookmark::resolve(bookmark->toData(), &stale), file);
    const auto now = Bookmark::forPath(file);
    EXPECT_EQ(stale, now->inode != bookmark->inode);

    // Nothing there any more.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(Bookmark::resolve(bookmark->toData(), nullptr, &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileReadNoSuchFile);
}

TEST(BookmarkTest, RefusesWhatIsNotABookmark)
{
    platform::Error error;
    // Empty data, random bytes and a default Bookmark are all refused by fromData and resolve.
    for (const QByteArray &data : {QByteArray(), QByteArray("garbage"), Bookmark{}.toData()}) {
        EXPECT_FALSE(Bookmark::fromData(data, &error));
        EXPECT_FALSE(Bookmark::resolve(data, nullptr, &error));
    }
    EXPECT_FALSE(Bookmark::forPath(QStringLiteral("/nonexistent/path"), &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::FileReadNoSuchFile);
}
