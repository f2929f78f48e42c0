/*
 * Checks writeWholeFileAt and isWholeFileTemporary. writeWholeFileAt replaces a file in a folder
 * given both as an open descriptor and as a path. isWholeFileTemporary recognises the temporaries
 * that such writes leave behind when cut short. The fixture opens the temporary folder before each
 * test and closes it afterwards. entries lists hidden names too, so a leftover temporary would
 * show up.
 */
#include "platform/fs/WholeFileWrite.h"

#include "TestSupport.h"

#include <QDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class WholeFileWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // O_DIRECTORY makes the open fail unless the path is a folder.
        folderFd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    }
    void TearDown() override { ::close(folderFd); }
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    testsupport::TempDir dir;
    int folderFd = -1;
};

} // namespace

TEST_F(WholeFileWriteTest, ReplacesTheFileWholeAndPrivately)
{
    ASSERT_TRUE(
        testsupport::writeFile(dir.file(QStringLiteral("index")), "old contents, longer than the new"));
    // The new contents are shorter than the old ones, so any leftover tail of the old file would
    // show in the read below.
    ASSERT_TRUE(platform::writeWholeFileAt(folderFd, dir.path(), QStringLiteral("index"), "new", 0600));
    EXPECT_EQ(testsupport::readFile(dir.file(QStringLiteral("index"))), QByteArray("new"));
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(dir.file(QStringLiteral("index"))).constData(), &st), 0);
    // Only the permission bits, masked with 07777, must come out exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only index remains, so no temporary is left beside it.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("index")});
}

TEST_F(WholeFileWriteTest, AFailedWriteKeepsWhatWasThereAndLeavesNoTemporary)
{
    // A folder in the file's place cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("index/inside"))));
    platform::Error error;
    EXPECT_FALSE(
        platform::writeWholeFileAt(folderFd, dir.path(), QStringLiteral("index"), "new", 0600, &error));
    EXPECT_FALSE(error.toString().isEmpty());
    // The failed write leaves the folder's single entry and its contents untouched.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("index")});
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("index/inside"))).isDir());
}

TEST(WholeFileTemporaryTest, RecognisesOnlyTheTemporariesOfCutShortWrites)
{
    // The accepted names start with a dot, then the file name, a dash, 32 hex digits and .new; a
    // short token or a missing dot is refused.
    EXPECT_TRUE(platform::isWholeFileTemporary(QStringLiteral(".one-0123456789abcdef0123456789abcdef.new")));
    EXPECT_TRUE(
        platform::isWholeFileTemporary(QStringLiteral(".x.journal-0123456789abcdef0123456789abcdef.new")));
    EXPECT_FALSE(platform::isWholeFileTemporary(QStringLiteral("one")));
    EXPECT_FALSE(platform::isWholeFileTemporary(QStringLiteral("report.new")));
    EXPECT_FALSE(platform::isWholeFileTemporary(QStringLiteral(".one-short.new")));
}
