/*
 * Tests the two walks of a folder tree, using a small tree built in a temporary folder.
 * FTSEnumerateAtURL reports the start and every entry below it, with its kind and size, and does
 * not follow links. FTSEnumerateSubpathsAtURL reports paths relative to the start with their
 * depth, follows links, stops at a maximum depth, and lets the handler skip a folder's contents or
 * end the walk. The fixture's helpers collect each handler call into a vector or map so that the
 * checks run after the walk. The mount-point and unreadable-folder cases need a private mount
 * namespace or another user, and are skipped where these cannot be had.
 */
#include "platform/fs/FileTreeWalk.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <vector>

using platform::FTSEntryKind;

namespace {

// One report of FTSEnumerateAtURL, kept so that the order and fields can be checked after the walk
// ends.
struct Entry
{
    QString path; // relative to the walked root; "" for the root
    bool isRoot;
    FTSEntryKind kind;
    qint64 size;
};

// root/a.txt, root/dir/b.txt, root/dir/sub/c.txt, root/dir/sub/deep/d.txt,
// root/link_to_dir -> dir, root/dangling -> nowhere
class FileTreeWalkTest : public ::testing::Test
{
protected:
    // Both links get relative targets: "link_to_dir" resolves beside itself to root/dir, and
    // "dangling" names nothing. Their target texts are 3 and 7 bytes long, which is the size the
    // plain walk must report for them.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/a.txt")), "0123456789"));
        ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/dir/b.txt")), "b"));
        ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/dir/sub/c.txt")), "c"));
        ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/dir/sub/deep/d.txt")), "d"));
        ASSERT_EQ(
            ::symlink("dir", QFile::encodeName(tmp.file(QStringLiteral("root/link_to_dir"))).constData()), 0);
        ASSERT_EQ(
            ::symlink("nowhere", QFile::encodeName(tmp.file(QStringLiteral("root/dangling"))).constData()),
            0);
        root = tmp.file(QStringLiteral("root"));
    }

    // With the default stopAfter of -1 the count never matches, so the walk runs to its end; with
    // 3, the third report sets the stop flag.
    std::vector<Entry> walk(const QString &start, int stopAfter = -1)
    {
        std::vector<Entry> entries;
        platform::FTSEnumerateAtURL(
            start, [&](const QString &path, bool isRoot, FTSEntryKind kind, qint64 size, bool *stop) {
                entries.push_back({relative(path), isRoot, kind, size});
                if (int(entries.size()) == stopAfter)
                    *stop = true;
            });
        return entries;
    }

    struct SubEntry
    {
        unsigned depth;
        bool isFolder;
    };
    // Keyed by subpath, so a second report of the same path fails the test before it overwrites
    // the first. A handler that sets skipDescendants on the folder named by skip asks the walk not
    // to enter it; stopAt sets the stop flag on the report of that path.
    std::map<QString, SubEntry> walkSubpaths(const QString &start, unsigned maxDepth,
                                             const QString &skip = {}, const QString &stopAt = {})
    {
        std::map<QString, SubEntry> entries;
        platform::FTSEnumerateSubpathsAtURL(
            start, maxDepth,
            [&](const QString &subpath, unsigned depth, bool isFolder, bool *skipDescendants, bool *stop) {
                EXPECT_EQ(entries.count(subpath), 0u) << qPrintable(subpath) << " reported twice";
                entries[subpath] = {depth, isFolder};
                if (subpath == skip)
                    *skipDescendants = true;
                if (subpath == stopAt)
                    *stop = true;
            });
        return entries;
    }

    // For example, with root "/t/root", "/t/root/dir/b.txt" becomes "dir/b.txt" and "/t/root"
    // becomes the empty key; a path outside the root is kept whole.
    QString relative(const QString &path) const
    {
        if (path == root)
            return {};
        return path.startsWith(root + QLatin1Char('/')) ? path.mid(root.size() + 1) : path;
    }

    testsupport::TempDir tmp;
    QString root;
};

// A file given as the start is the only report: it is marked as the root, has kind Other, and has
// size 10 from its ten bytes.
TEST_F(FileTreeWalkTest, SingleFileIsReportedOnceAsRoot)
{
    const auto entries = walk(tmp.file(QStringLiteral("root/a.txt")));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isRoot);
    EXPECT_EQ(entries[0].kind, FTSEntryKind::Other);
    EXPECT_EQ(entries[0].size, 10);
}

// Ten reports are expected, the root included. The order check covers only the root coming first
// and each folder coming before what it holds.
TEST_F(FileTreeWalkTest, ReportsEveryEntryOnceWithItsKindAndNeverFollowsLinks)
{
    const auto entries = walk(root);
    std::map<QString, Entry> byPath;
    std::map<QString, size_t> order;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(byPath.count(entries[i].path), 0u) << qPrintable(entries[i].path) << " reported twice";
        byPath[entries[i].path] = entries[i];
        order[entries[i].path] = i;
    }
    const std::map<QString, FTSEntryKind> expected = {
        {QString(), FTSEntryKind::Folder},
        {QStringLiteral("a.txt"), FTSEntryKind::Other},
        {QStringLiteral("dir"), FTSEntryKind::Folder},
        {QStringLiteral("dir/b.txt"), FTSEntryKind::Other},
        {QStringLiteral("dir/sub"), FTSEntryKind::Folder},
        {QStringLiteral("dir/sub/c.txt"), FTSEntryKind::Other},
        {QStringLiteral("dir/sub/deep"), FTSEntryKind::Folder},
        {QStringLiteral("dir/sub/deep/d.txt"), FTSEntryKind::Other},
        {QStringLiteral("link_to_dir"), FTSEntryKind::SymbolicLink},
        {QStringLiteral("dangling"), FTSEntryKind::SymbolicLink},
    };
    // The exact count catches extra reports, such as anything under link_to_dir, which would
    // appear if the link were followed.
    ASSERT_EQ(byPath.size(), expected.size());
    for (const auto &[path, kind] : expected) {
        ASSERT_EQ(byPath.count(path), 1u) << qPrintable(path);
        EXPECT_EQ(byPath[path].kind, kind) << qPrintable(path);
        EXPECT_EQ(byPath[path].isRoot, path.isEmpty()) << qPrintable(path);
    }
    EXPECT_EQ(order[QString()], 0u);
    EXPECT_LT(order[QStringLiteral("dir")], order[QStringLiteral("dir/sub")]);
    EXPECT_LT(order[QStringLiteral("dir/sub")], order[QStringLiteral("dir/sub/c.txt")]);
    // A link's size is its own: the length of its target text.
    EXPECT_EQ(byPath[QStringLiteral("link_to_dir")].size, 3);
    EXPECT_EQ(byPath[QStringLiteral("dangling")].size, 7);
    EXPECT_EQ(byPath[QStringLiteral("a.txt")].size, 10);
}

// A stop after the first report leaves only the root.
TEST_F(FileTreeWalkTest, StopFlagEndsTheWalk)
{
    EXPECT_EQ(walk(root, 1).size(), 1u);
    EXPECT_EQ(walk(root, 3).size(), 3u);
}

TEST_F(FileTreeWalkTest, TrailingSeparatorsOfTheRootChangeNothing)
{
    // Doubled trailing separators must give the same reports, and the subpath walk must still name
    // "a.txt" without a leading separator.
    EXPECT_EQ(walk(root + QStringLiteral("//")).size(), walk(root).size());
    EXPECT_EQ(walkSubpaths(root + QLatin1Char('/'), 9).size(), walkSubpaths(root, 9).size());
    EXPECT_EQ(walkSubpaths(root + QLatin1Char('/'), 9).count(QStringLiteral("a.txt")), 1u);
}

// An empty start gives no report at all.
TEST_F(FileTreeWalkTest, EmptyOrMissingRoot)
{
    EXPECT_TRUE(walk(QString()).empty());
    // A root that cannot be read is reported once, without status.
    const auto missing = walk(tmp.file(QStringLiteral("missing")));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].kind, FTSEntryKind::Other);
    EXPECT_EQ(missing[0].size, 0);
    EXPECT_TRUE(walkSubpaths(tmp.file(QStringLiteral("missing")), 3).empty());
    EXPECT_TRUE(walkSubpaths(QString(), 3).empty());
}

// Each of the two functions is given a null handler and must write the line once, hence the count
// of 2.
TEST_F(FileTreeWalkTest, MissingHandlerWritesAConsoleLineAndWalks)
{
    fstest::ConsoleCapture console;
    platform::FTSEnumerateAtURL(root, nullptr);
    platform::FTSEnumerateSubpathsAtURL(root, 2, nullptr);
    EXPECT_EQ(console.text().count("Nil handler make no sense.\n"), 2);
}

// Here link_to_dir is followed: it is a folder with contents of its own. The dangling link has
// nothing to follow and is reported as a non-folder. With a maximum depth of 2, dir/sub is
// reported but not what it holds.
TEST_F(FileTreeWalkTest, SubpathWalkStopsAtTheMaximumDepthAndFollowsLinks)
{
    const auto entries = walkSubpaths(root, 2);
    struct Expected
    {
        const char *path;
        unsigned depth;
        bool isFolder;
    };
    const Expected expected[] = {
        {"a.txt", 1, false},          {"dir", 1, true},         {"dir/b.txt", 2, false},
        {"dir/sub", 2, true},         {"link_to_dir", 1, true}, {"link_to_dir/b.txt", 2, false},
        {"link_to_dir/sub", 2, true}, {"dangling", 1, false},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (const Expected &e : expected) {
        const auto found = entries.find(QString::fromUtf8(e.path));
        ASSERT_NE(found, entries.end()) << e.path;
        EXPECT_EQ(found->second.depth, e.depth) << e.path;
        EXPECT_EQ(found->second.isFolder, e.isFolder) << e.path;
    }
}

TEST_F(FileTreeWalkTest, SubpathWalkDepthTable)
{
    // The counts follow from the tree: depth 1 has a.txt, dir, link_to_dir and dangling (4); depth
    // 2 adds b.txt and sub under both dir and link_to_dir (8); depth 3 adds c.txt and deep twice
    // (12); depth 4 adds d.txt twice (14), and nothing lies deeper. A maximum of 0 reports
    // nothing.
    const std::pair<unsigned, size_t> cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 14}, {9, 14}};
    for (const auto &[maxDepth, count] : cases)
        EXPECT_EQ(walkSubpaths(root, maxDepth).size(), count) << "max depth " << maxDepth;
}

TEST_F(FileTreeWalkTest, SubpathWalkSkipAndStop)
{
    // Skipping dir does not skip link_to_dir, even though both lead to the same folder, because
    // the link is reached by a path of its own.
    const auto skipped = walkSubpaths(root, 9, QStringLiteral("dir"));
    EXPECT_EQ(skipped.count(QStringLiteral("dir")), 1u);
    EXPECT_EQ(skipped.count(QStringLiteral("dir/b.txt")), 0u);
    EXPECT_EQ(skipped.count(QStringLiteral("link_to_dir/b.txt")), 1u);
    // The walk goes on at the right depth after the skipped folder.
    EXPECT_EQ(skipped.at(QStringLiteral("link_to_dir/sub/c.txt")).depth, 3u);

    // Stopping on dir keeps dir itself, and nothing from inside it follows.
    const auto stopped = walkSubpaths(root, 9, {}, QStringLiteral("dir"));
    EXPECT_EQ(stopped.count(QStringLiteral("dir/b.txt")), 0u);
    EXPECT_EQ(stopped.count(QStringLiteral("dir")), 1u);
}

TEST_F(FileTreeWalkTest, SubpathWalkSurvivesALinkCycle)
{
    // dir/up leads back to root, so following it would walk the same tree again and again. The
    // walk must report it as a non-folder, leave it unentered, and keep the depths of the other
    // entries.
    ASSERT_EQ(::symlink("..", QFile::encodeName(tmp.file(QStringLiteral("root/dir/up"))).constData()), 0);
    const auto entries = walkSubpaths(root, 50);
    ASSERT_EQ(entries.count(QStringLiteral("dir/up")), 1u);
    EXPECT_FALSE(entries.at(QStringLiteral("dir/up")).isFolder);
    EXPECT_EQ(entries.at(QStringLiteral("dir/sub/deep/d.txt")).depth, 4u);
}

TEST_F(FileTreeWalkTest, MountPointInsideTheTreeIsReportedButNotEntered)
{
    const QString mountPoint = tmp.file(QStringLiteral("root/dir/mnt"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    QString mountFailure;
    std::vector<Entry> entries;
    std::map<QString, SubEntry> subpaths;
    // The tmpfs exists only inside the private namespace, so both walks run in there and hand
    // their results out through the captured variables.
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(mountPoint);
        if (!mountFailure.isEmpty())
            return;
        testsupport::writeFile(mountPoint + QStringLiteral("/inside/file.txt"), "x");
        entries = walk(root);
        subpaths = walkSubpaths(root, 9);
    });
    // Without the privilege to make a namespace or mount, the case cannot be set up and is
    // skipped, not failed.
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << qPrintable(failure + mountFailure);

    bool sawMountPoint = false;
    // The mount point itself must be reported as a folder, and nothing below it may appear.
    for (const Entry &e : entries) {
        EXPECT_FALSE(e.path.startsWith(QStringLiteral("dir/mnt/"))) << qPrintable(e.path);
        if (e.path == QStringLiteral("dir/mnt")) {
            sawMountPoint = true;
            EXPECT_EQ(e.kind, FTSEntryKind::Folder);
        }
    }
    EXPECT_TRUE(sawMountPoint);
    ASSERT_EQ(subpaths.count(QStringLiteral("dir/mnt")), 1u);
    EXPECT_EQ(subpaths.count(QStringLiteral("dir/mnt/inside")), 0u);
    // Depths after the mount point stay right.
    EXPECT_EQ(subpaths.at(QStringLiteral("dir/sub/deep/d.txt")).depth, 4u);
}

TEST_F(FileTreeWalkTest, UnreadableFolder)
{
    // The tree must be reachable for the unprivileged walker; only "locked" is closed to it.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/locked/secret.txt")), "s"));
    // The folder belongs to the user running the test, so the user 65534 cannot list or enter it
    // at mode 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.file(QStringLiteral("root/locked"))).constData(), 0700), 0);
    std::vector<Entry> entries;
    std::map<QString, SubEntry> subpaths;
    // The walks run as the user 65534; a failure to switch users skips the case.
    const QString failure = fstest::runAsUser(65534, [&] {
        entries = walk(root);
        subpaths = walkSubpaths(root, 9);
    });
    if (!failure.isEmpty())
        GTEST_SKIP() << qPrintable(failure);

    // Reported as a folder, then once more without a folder kind, so that a copy of the tree fails
    // on it rather than leave its contents out unnoticed.
    std::vector<FTSEntryKind> lockedKinds;
    // The secret file must stay out of the reports, and locked is expected to be reported twice.
    for (const Entry &e : entries) {
        EXPECT_NE(e.path, QStringLiteral("locked/secret.txt"));
        if (e.path == QStringLiteral("locked"))
            lockedKinds.push_back(e.kind);
    }
    EXPECT_EQ(lockedKinds, (std::vector<FTSEntryKind>{FTSEntryKind::Folder, FTSEntryKind::Other}));
    // The depth count is not thrown off by the folder that could not be entered.
    ASSERT_EQ(subpaths.count(QStringLiteral("locked")), 1u);
    EXPECT_EQ(subpaths.at(QStringLiteral("a.txt")).depth, 1u);
    EXPECT_EQ(subpaths.at(QStringLiteral("dir")).depth, 1u);
    EXPECT_EQ(subpaths.at(QStringLiteral("dir/sub/deep/d.txt")).depth, 4u);
}

} // namespace
