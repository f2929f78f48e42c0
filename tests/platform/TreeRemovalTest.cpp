/*
 * Checks removeTree, which deletes a folder tree under TreeRemovalOptions: passes of overwriting
 * through the overwrite callback, a number of workers in width, a stop flag and a group flush.
 * Most tests run twice through TreeRemovalWidthTest, with one thread and with four. They check
 * that removal stays inside the tree and on its volume, overwrites a file only when every name of
 * it lies in the tree, once per pass and before anything is unlinked, flushes after each pass, and
 * stops with UserCancelled when asked.
 */
#include "platform/fs/TreeRemoval.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "platform/fs/FileSystemFlush.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Turns a QString path into the file-system encoding that the POSIX calls below take.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The removals run with the walking thread alone, and with workers that overwrite and unlink.
class TreeRemovalWidthTest : public ::testing::TestWithParam<int>
{
};

} // namespace

// Names the instances Serial for width 1 and Workers for width 4, so a failure shows which mode
// broke.
INSTANTIATE_TEST_SUITE_P(Widths, TreeRemovalWidthTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &param) {
                             return param.param == 1 ? std::string("Serial") : std::string("Workers");
                         });

// Links are removed as links; a file with a second name outside keeps its contents there; entries
// the owner may not change are made removable; the overwrite sees each single-named file.
TEST_P(TreeRemovalWidthTest, RemovesATreeWithoutReachingOutOfIt)
{
    testsupport::TempDir dir;
    const QString outside = dir.file(QStringLiteral("outside.txt"));
    const QString tree = dir.file(QStringLiteral("tree"));
    ASSERT_TRUE(writeFile(outside, "keep me"));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a/file"), "data"));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/locked/inner"), "more"));
    // A link to a file outside the tree; removal must delete the link and leave its target.
    ASSERT_EQ(::symlink(native(outside).constData(), native(tree + QStringLiteral("/link")).constData()), 0);
    // A link to the folder that holds the tree; following it would reach the outside file and the
    // tree's own parent.
    ASSERT_EQ(
        ::symlink(native(dir.path()).constData(), native(tree + QStringLiteral("/a/dirlink")).constData()),
        0);
    // A second name for the outside file: removing it must leave the contents intact.
    ASSERT_EQ(::link(native(outside).constData(), native(tree + QStringLiteral("/hardlink")).constData()), 0);
    // Mode 0500 forbids unlinking inside locked, so removal has to make the folder writable first.
    ASSERT_EQ(::chmod(native(tree + QStringLiteral("/locked")).constData(), 0500), 0);
    ASSERT_EQ(::chmod(native(tree + QStringLiteral("/a/file")).constData(), 0400), 0);

    std::mutex mutex;
    QStringList overwritten;
    platform::TreeRemovalOptions options;
    options.passes = 2;
    options.width = GetParam();
    // Workers may call this at once, hence the mutex. It writes st_size bytes of x at offset 0 and
    // succeeds only if all of them were written.
    options.overwrite = [&](int fd, const struct stat &status, int, platform::Error *) {
        std::lock_guard lock(mutex);
        overwritten.append(QString::number(status.st_size));
        return ::pwrite(fd, QByteArray(int(status.st_size), 'x').constData(), size_t(status.st_size), 0) ==
               status.st_size;
    };
    platform::Error error;
    // A path with a trailing slash names the same tree.
    EXPECT_TRUE(platform::removeTree(tree + QLatin1Char('/'), options, &error))
        << error.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readFile(outside), QByteArray("keep me"));
    // Sorted, since with workers the order of calls varies.
    overwritten.sort();
    // Two passes over the two single-named files.
    EXPECT_EQ(overwritten, (QStringList{QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("4"),
                                        QStringLiteral("4")}));
    EXPECT_TRUE(QFileInfo::exists(dir.path()));
    // Removing a tree that does not exist counts as success.
    EXPECT_TRUE(platform::removeTree(tree)); // already gone
}

TEST_P(TreeRemovalWidthTest, NeverCrossesIntoAnotherVolume)
{
    testsupport::TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    const QString mountPoint = tree + QStringLiteral("/mounted");
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/mine"), "mine"));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(writeFile(tree + QStringLiteral("/more/%1").arg(i), "mine too"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    QString mountFailure;
    // The mount is made inside a private mount namespace so that it stays out of the rest of the
    // system.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(mountPoint);
        if (!mountFailure.isEmpty())
            return;
        ASSERT_TRUE(writeFile(mountPoint + QStringLiteral("/theirs"), "on another volume"));
        platform::Error error;
        platform::TreeRemovalOptions options;
        options.width = GetParam();
        // Removal fails, naming the other volume, yet it still deletes what lies on its own: mine
        // and all of more are gone, the mounted file is kept.
        EXPECT_FALSE(platform::removeTree(tree, options, &error));
        EXPECT_TRUE(error.description().contains(QStringLiteral("another volume")));
        EXPECT_EQ(readFile(mountPoint + QStringLiteral("/theirs")), QByteArray("on another volume"));
        EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("/mine")));
        EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("/more")));
        ::umount(native(mountPoint).constData());
    });
    // Without the rights to make a namespace or mount tmpfs, the test is skipped, not failed.
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << qPrintable(failure + mountFailure);
}

TEST_P(TreeRemovalWidthTest, StopLeavesTheRestAndSaysSo)
{
    testsupport::TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a"), "a"));
    // Set before the call, so removal stops before deleting anything and a stays.
    std::atomic<bool> stop = true;
    platform::TreeRemovalOptions options;
    options.stop = &stop;
    options.width = GetParam();
    platform::Error error;
    EXPECT_FALSE(platform::removeTree(tree, options, &error));
    EXPECT_EQ(error.code(), platform::ErrorCode::UserCancelled);
    EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("/a")));
    // A path ending in .. is refused with false.
    EXPECT_FALSE(platform::removeTree(dir.path() + QStringLiteral("/.."), {}, &error));
}

// A file whose names all lie in the tree is overwritten once per pass, when its last name is
// reached; one with a name outside is never overwritten, and keeps its contents there.
TEST(TreeRemovalTest, OverwritesAFileWhoseNamesAllLieInTheTree)
{
    testsupport::TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    const QString outside = dir.file(QStringLiteral("outside.txt"));
    // twice gets two more names, b-twice and a/thrice, all inside the tree, so its one inode must
    // be overwritten once per pass, not once per name.
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/a/twice"), "12345"));
    ASSERT_EQ(::link(native(tree + QStringLiteral("/a/twice")).constData(),
                     native(tree + QStringLiteral("/b-twice")).constData()),
              0);
    ASSERT_EQ(::link(native(tree + QStringLiteral("/a/twice")).constData(),
                     native(tree + QStringLiteral("/a/thrice")).constData()),
              0);
    ASSERT_TRUE(writeFile(outside, "keep"));
    // shared has a name outside, so it is never passed to the overwrite, and outside keeps keep.
    ASSERT_EQ(::link(native(outside).constData(), native(tree + QStringLiteral("/shared")).constData()), 0);

    QStringList overwritten;
    platform::TreeRemovalOptions options;
    options.passes = 2;
    options.overwrite = [&](int fd, const struct stat &status, int pass, platform::Error *) {
        overwritten.append(QStringLiteral("%1:%2").arg(pass).arg(status.st_size));
        return ::pwrite(fd, QByteArray(int(status.st_size), 'x').constData(), size_t(status.st_size), 0) ==
               status.st_size;
    };
    platform::Error error;
    EXPECT_TRUE(platform::removeTree(tree, options, &error)) << error.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree));
    // Passes are numbered from 0: one 5-byte overwrite in pass 0 and one in pass 1, nothing for
    // shared.
    EXPECT_EQ(overwritten, (QStringList{QStringLiteral("0:5"), QStringLiteral("1:5")}));
    EXPECT_EQ(readFile(outside), QByteArray("keep"));
}

// With several workers a pass still overwrites every file once (a file of several names once, at
// its last), all of it before the next pass and before anything is unlinked.
TEST(TreeRemovalTest, SeveralWorkersOverwriteEachFileOncePerPass)
{
    testsupport::TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    // 8 folders of 40 files give 320 inodes; f7/linked is only another name of f0/0, so with two
    // passes 640 (pass, inode) keys are expected, each counted once.
    constexpr int kFolders = 8;
    constexpr int kFiles = 40;
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFiles; ++file)
            ASSERT_TRUE(writeFile(tree + QStringLiteral("/f%1/%2").arg(folder).arg(file), "contents"));
    ASSERT_EQ(::link(native(tree + QStringLiteral("/f0/0")).constData(),
                     native(tree + QStringLiteral("/f7/linked")).constData()),
              0);

    std::mutex mutex;
    QHash<QPair<int, ino_t>, int> overwrites; // (pass, inode) -> times
    std::atomic<bool> unlinkedEarly = false;
    platform::TreeRemovalOptions options;
    options.passes = 2;
    options.width = 4;
    options.overwrite = [&](int fd, const struct stat &status, int pass, platform::Error *) {
        // f7 is the last folder; if it is gone while any overwrite still runs, unlinking began
        // before overwriting was over.
        if (!QFileInfo::exists(tree + QStringLiteral("/f%1").arg(kFolders - 1)))
            unlinkedEarly = true;
        std::lock_guard lock(mutex);
        ++overwrites[qMakePair(pass, status.st_ino)];
        return ::pwrite(fd, "xxxxxxxx", 8, 0) == 8;
    };
    platform::Error error;
    EXPECT_TRUE(platform::removeTree(tree, options, &error)) << error.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_FALSE(unlinkedEarly);
    EXPECT_EQ(overwrites.size(), 2 * kFolders * kFiles);
    for (auto it = overwrites.cbegin(); it != overwrites.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "pass " << it.key().first;
}

// Each pass reaches the disk through the group flush the removal is given, after all of the pass's
// overwrites and before the next pass; a flush that fails is logged and the files go all the same.
TEST_P(TreeRemovalWidthTest, EachPassIsFlushedThroughTheGroupFlushGiven)
{
    // Run once with a flush that succeeds and once with one that returns EIO.
    for (const int failure : {0, EIO}) {
        SCOPED_TRACE(failure ? "the flush fails" : "the flush succeeds");
        testsupport::TempDir dir;
        const QString tree = dir.file(QStringLiteral("tree"));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(writeFile(tree + QStringLiteral("/d%1/f").arg(i), "contents"));
        std::atomic<int> overwritten = 0;
        std::vector<int> overwrittenAtFlush;
        // The callback records how many overwrites had run at each flush and returns the error to
        // report, 0 for success.
        platform::FileSystemFlush group([&](int) {
            overwrittenAtFlush.push_back(overwritten);
            return failure;
        });
        platform::TreeRemovalOptions options;
        options.passes = 2;
        options.width = GetParam();
        options.flush = &group;
        options.overwrite = [&](int fd, const struct stat &, int, platform::Error *) {
            ++overwritten;
            return ::pwrite(fd, "xxxxxxxx", 8, 0) == 8;
        };
        testsupport::LogCapture log;
        platform::Error error;
        EXPECT_TRUE(platform::removeTree(tree, options, &error)) << error.toString().toStdString();
        EXPECT_FALSE(QFileInfo::exists(tree));
        // Five files per pass: the first flush comes after the 5 overwrites of pass 0, the second
        // after all 10, so each pass is flushed whole and before the next.
        EXPECT_EQ(overwrittenAtFlush, (std::vector<int>{5, 10}));
        // The failed flush is only logged; removal still returns true and the tree is gone.
        EXPECT_EQ(log.contains(QStringLiteral("Eraser: flushing the overwrite of")), failure != 0);
    }
}
