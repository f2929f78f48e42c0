// Paths below an open folder are resolved without following a link or leaving the folder, by
// openat2 and by the component walk used where the kernel has none; the descriptor walk reads what
// it checked and never enters another mount.
#include "platform/fs/ContainedFolder.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "platform/fs/FileTreeWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ContainedFolder;
using platform::FileDescriptor;

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// root/dir/file, root/dir/linkfile -> file, root/linkdir -> dir, root/escape -> the outside folder,
// root/absolute -> /, outside/secret.
class ContainedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/dir/file")), "inside"));
        ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("outside/secret")), "outside"));
        ASSERT_EQ(::symlink("file", native(tmp.file(QStringLiteral("root/dir/linkfile"))).constData()), 0);
        ASSERT_EQ(::symlink("dir", native(tmp.file(QStringLiteral("root/linkdir"))).constData()), 0);
        ASSERT_EQ(::symlink(native(tmp.file(QStringLiteral("outside"))).constData(),
                            native(tmp.file(QStringLiteral("root/escape"))).constData()),
                  0);
        ASSERT_EQ(::symlink("/", native(tmp.file(QStringLiteral("root/absolute"))).constData()), 0);
        root = ContainedFolder::open(tmp.file(QStringLiteral("root")));
        ASSERT_TRUE(root);
    }

    testsupport::TempDir tmp;
    ContainedFolder::Ptr root;
};

struct OpenCase
{
    const char *path;
    int flags;
    int expectedErrno; // 0: opens
};

// Both resolvers give the same answer for every path: a link anywhere is ELOOP (EEXIST for a new
// name), a path that is not plainly below the folder is EINVAL.
TEST_F(ContainedFolderTest, LinksAndEscapesAreRefusedByBothResolvers)
{
    const OpenCase cases[] = {
        {"dir/file", O_RDONLY, 0},
        {"dir", O_RDONLY | O_DIRECTORY, 0},
        {"", O_RDONLY | O_DIRECTORY, 0},
        {"linkdir/file", O_RDONLY, ELOOP},
        {"dir/linkfile", O_RDONLY, ELOOP},
        {"linkdir", O_RDONLY | O_DIRECTORY, ELOOP},
        {"escape/secret", O_RDONLY, ELOOP},
        {"absolute/etc/hostname", O_RDONLY, ELOOP},
        {"dir/linkfile", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"dir/file", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"escape/new", O_WRONLY | O_CREAT | O_EXCL, ELOOP},
        {"../outside/secret", O_RDONLY, EINVAL},
        {"dir/../../outside/secret", O_RDONLY, EINVAL},
        {"/etc/hostname", O_RDONLY, EINVAL},
        {"dir/./file", O_RDONLY, EINVAL},
        {"dir//file", O_RDONLY, EINVAL},
        {"dir/missing", O_RDONLY, ENOENT},
    };
    for (const bool byWalk : {false, true}) {
        for (const OpenCase &c : cases) {
            SCOPED_TRACE(std::string(byWalk ? "walk: " : "openat2: ") + c.path);
            errno = 0;
            const FileDescriptor fd =
                byWalk ? platform::detail::openBeneathByWalk(root->fd(), c.path, c.flags, 0600)
                       : platform::openBeneath(root->fd(), c.path, c.flags, 0600);
            EXPECT_EQ(fd.isValid() ? 0 : errno, c.expectedErrno) << std::strerror(errno);
        }
        // A new name is made, once.
        const QByteArray name = byWalk ? "dir/new-by-walk" : "dir/new";
        FileDescriptor made =
            byWalk ? platform::detail::openBeneathByWalk(root->fd(), name, O_WRONLY | O_CREAT | O_EXCL, 0600)
                   : platform::openBeneath(root->fd(), name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_TRUE(made.isValid()) << std::strerror(errno);
        struct stat st = {};
        ASSERT_EQ(::fstat(made.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(testsupport::readFile(tmp.file(QStringLiteral("outside/secret"))), QByteArray("outside"));
    EXPECT_FALSE(QFile::exists(tmp.file(QStringLiteral("outside/new"))));
}

// The folder helpers name what failed and why, and never make anything through a link.
TEST_F(ContainedFolderTest, FoldersAreOpenedAndMadeOnlyBelowTheFolder)
{
    platform::Error error;
    EXPECT_FALSE(root->openFolder(QStringLiteral("escape"), &error));
    EXPECT_EQ(error.posixErrno(), ELOOP);
    EXPECT_TRUE(error.description().contains(tmp.file(QStringLiteral("root/escape"))));
    EXPECT_TRUE(error.description().contains(QStringLiteral("symbolic link")));

    EXPECT_FALSE(root->makeFolder(QStringLiteral("escape/made"), 0700, false, &error));
    EXPECT_EQ(error.posixErrno(), ELOOP);
    EXPECT_FALSE(QFile::exists(tmp.file(QStringLiteral("outside/made"))));
    EXPECT_FALSE(root->makeFolder(QStringLiteral("linkdir"), 0700, false, &error));
    EXPECT_EQ(error.posixErrno(), ELOOP);
    EXPECT_FALSE(root->makeFolder(QStringLiteral("../made"), 0700, false, &error));
    EXPECT_EQ(error.posixErrno(), EINVAL);

    const ContainedFolder::Ptr made = root->makeFolder(QStringLiteral("a/b/c"), 0700, true, &error);
    ASSERT_TRUE(made) << error.toString().toStdString();
    EXPECT_EQ(made->path(), tmp.file(QStringLiteral("root/a/b/c")));
    struct stat st = {};
    ASSERT_EQ(::stat(native(tmp.file(QStringLiteral("root/a/b/c"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(root->makeFolder(QStringLiteral("a/b/c"), 0700, true, &error)) << "must be new";
    EXPECT_EQ(error.posixErrno(), EEXIST);
    EXPECT_TRUE(root->makeFolder(QStringLiteral("a/b/c"), 0700, false, &error))
        << "an existing folder is used";

    // The last component of a path is opened below its parent without following a link.
    EXPECT_FALSE(ContainedFolder::openLastBeneathParent(tmp.file(QStringLiteral("root/escape")), &error));
    EXPECT_EQ(error.posixErrno(), ELOOP);
    EXPECT_TRUE(ContainedFolder::openLastBeneathParent(tmp.file(QStringLiteral("root/dir/")), &error));

    // A descriptor path reaches the entry of the folder that was opened, wherever it went since.
    const ContainedFolder::Ptr dir = root->openFolder(QStringLiteral("dir"));
    ASSERT_TRUE(dir);
    ASSERT_EQ(::rename(native(tmp.file(QStringLiteral("root/dir"))).constData(),
                       native(tmp.file(QStringLiteral("root/moved"))).constData()),
              0);
    EXPECT_EQ(testsupport::readFile(dir->descriptorPathOf("file")), QByteArray("inside"));
}

struct Walked
{
    platform::FTSEntryKind kind;
    QByteArray contents; // what was read through a regular file's descriptor
};

// The walk reports what it opened: a folder swapped for a link once the walk holds it is read from
// the folder itself, and a folder replaced by a link before the walk reaches it is a link.
TEST_F(ContainedFolderTest, TheWalkReadsWhatItChecked)
{
    ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("tree/held/inside")), "held"));
    ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("tree/later/inside")), "later"));
    const ContainedFolder::Ptr top = ContainedFolder::open(tmp.path());
    ASSERT_TRUE(top);
    const auto swapForLink = [&](const QString &relative) {
        const QString path = tmp.file(QStringLiteral("tree/") + relative);
        ASSERT_EQ(::rename(native(path).constData(), native(path + QStringLiteral("-moved")).constData()), 0);
        ASSERT_EQ(
            ::symlink(native(tmp.file(QStringLiteral("outside"))).constData(), native(path).constData()), 0);
    };
    std::map<QByteArray, Walked> walked;
    const std::optional<platform::TreeWalkFailure> failure =
        platform::walkTreeBeneath(top, "tree", [&](platform::TreeWalkEntry &entry) {
            Walked seen{entry.kind, {}};
            if (entry.kind == platform::FTSEntryKind::Other) {
                platform::Error error;
                FileDescriptor fd = entry.folder->openCheckedFile(entry.name, entry.status, &error);
                QFile file;
                EXPECT_TRUE(fd.isValid() && file.open(fd.get(), QIODevice::ReadOnly))
                    << error.toString().toStdString();
                seen.contents = file.readAll();
            }
            walked[entry.relativePath] = seen;
            if (entry.isRoot())
                swapForLink(QStringLiteral("later")); // not listed yet: listed as what it is now
            if (entry.relativePath == "tree/held")
                swapForLink(QStringLiteral("held")); // held open already: walked as it was
            return true;
        });
    EXPECT_FALSE(failure.has_value()) << failure->error.toString().toStdString();
    std::map<QByteArray, Walked> expected = {
        {"tree", {platform::FTSEntryKind::Folder, {}}},
        {"tree/held", {platform::FTSEntryKind::Folder, {}}},
        {"tree/held/inside", {platform::FTSEntryKind::Other, "held"}},
        {"tree/later", {platform::FTSEntryKind::SymbolicLink, {}}},
        {"tree/later-moved", {platform::FTSEntryKind::Folder, {}}},
        {"tree/later-moved/inside", {platform::FTSEntryKind::Other, "later"}},
    };
    ASSERT_EQ(walked.size(), expected.size());
    for (const auto &[path, seen] : expected) {
        SCOPED_TRACE(path.constData());
        ASSERT_TRUE(walked.count(path));
        EXPECT_EQ(walked[path].kind, seen.kind);
        EXPECT_EQ(walked[path].contents, seen.contents);
    }
}

// Another file system or a bind mount inside the tree ends the walk with an error naming it; the
// walk does not enter it. A mount at the root itself is the tree.
TEST_F(ContainedFolderTest, TheWalkNeverEntersAnotherMount)
{
    ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("tree/a")), "a"));
    ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("tree/tmpfs"))));
    ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("tree/bind"))));
    ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("bind-source"))));
    const QString skip = fstest::runInPrivateMountNamespace([&] {
        for (const char *mount : {"tmpfs", "bind"}) {
            SCOPED_TRACE(mount);
            const QString point = tmp.file(QStringLiteral("tree/") + QLatin1String(mount));
            if (QByteArray(mount) == "tmpfs") {
                const QString mounted = fstest::mountTmpfs(point);
                ASSERT_TRUE(mounted.isEmpty()) << mounted.toStdString();
            } else {
                ASSERT_EQ(::mount(native(tmp.file(QStringLiteral("bind-source"))).constData(),
                                  native(point).constData(), nullptr, MS_BIND, nullptr),
                          0)
                    << std::strerror(errno);
            }
            ASSERT_TRUE(testsupport::writeFile(point + QStringLiteral("/on-volume"), "v"));
            const ContainedFolder::Ptr top = ContainedFolder::open(tmp.path());
            ASSERT_TRUE(top);
            QList<QByteArray> seen;
            const std::optional<platform::TreeWalkFailure> failure =
                platform::walkTreeBeneath(top, "tree", [&](platform::TreeWalkEntry &entry) {
                    seen << entry.relativePath;
                    return true;
                });
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->relativePath, QByteArray("tree/") + mount);
            EXPECT_EQ(failure->error.posixErrno(), EXDEV);
            EXPECT_TRUE(
                failure->error.description().contains(point + QStringLiteral(" is where another volume")));
            EXPECT_FALSE(seen.contains(QByteArray("tree/") + mount + "/on-volume"));

            // Walked from the mount point itself, the volume is the tree.
            const ContainedFolder::Ptr tree = ContainedFolder::open(tmp.file(QStringLiteral("tree")));
            EXPECT_FALSE(
                platform::walkTreeBeneath(tree, mount, [](platform::TreeWalkEntry &) { return true; }));
            ASSERT_EQ(::umount2(native(point).constData(), MNT_DETACH), 0);
        }
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
}

// A checked file is opened only while it is the entry that was checked: one replaced by another
// file, by a link or by a FIFO since is an error, and a FIFO is never waited on.
TEST_F(ContainedFolderTest, ACheckedFileIsOpenedOnlyAsChecked)
{
    const QString file = tmp.file(QStringLiteral("root/dir/file"));
    const QString other = tmp.file(QStringLiteral("root/dir/other"));
    const ContainedFolder::Ptr dir = root->openFolder(QStringLiteral("dir"));
    ASSERT_TRUE(dir);
    const std::optional<platform::EntryStatus> checked = platform::statusBeneath(dir->fd(), "file");
    ASSERT_TRUE(checked.has_value());
    platform::Error error;
    EXPECT_TRUE(dir->openCheckedFile("file", *checked, &error).isValid()) << error.toString().toStdString();

    // Each replacement is made while the checked file still exists, so that it cannot get its inode.
    const auto replaceWith = [&](const std::function<void(const QByteArray &)> &make) {
        const QByteArray made = native(other);
        ::unlink(made.constData());
        make(made);
        ASSERT_EQ(::rename(made.constData(), native(file).constData()), 0);
    };
    const std::pair<const char *, std::function<void()>> replacements[] = {
        {"another file",
         [&] {
             replaceWith([](const QByteArray &p) { ASSERT_EQ(::close(::creat(p.constData(), 0600)), 0); });
         }},
        {"a link",
         [&] {
             replaceWith(
                 [](const QByteArray &p) { ASSERT_EQ(::symlink("../escape/secret", p.constData()), 0); });
         }},
        {"a FIFO",
         [&] { replaceWith([](const QByteArray &p) { ASSERT_EQ(::mkfifo(p.constData(), 0600), 0); }); }},
    };
    for (const auto &[what, replace] : replacements) {
        SCOPED_TRACE(what);
        ::unlink(native(file).constData());
        ASSERT_TRUE(testsupport::writeFile(file, "inside"));
        const std::optional<platform::EntryStatus> current = platform::statusBeneath(dir->fd(), "file");
        ASSERT_TRUE(current.has_value());
        replace();
        error = {};
        EXPECT_FALSE(dir->openCheckedFile("file", *current, &error).isValid());
        EXPECT_TRUE(error.description().contains(QStringLiteral("was replaced")))
            << error.toString().toStdString();
    }
}

// A folder that may be searched but not read still leads to what is below it; a folder that may not
// be read is not walked, and the walk says so.
TEST_F(ContainedFolderTest, SearchableFoldersLeadBelowAndUnreadableOnesFailTheWalk)
{
    ASSERT_EQ(::chmod(native(tmp.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(native(tmp.file(QStringLiteral("root"))).constData(), 0755), 0);
    ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/searchable/item/file")), "f"));
    ASSERT_TRUE(testsupport::writeFile(tmp.file(QStringLiteral("root/searchable/item/locked/secret")), "s"));
    ASSERT_EQ(::chmod(native(tmp.file(QStringLiteral("root/searchable/item"))).constData(), 0755), 0);
    ASSERT_EQ(::chmod(native(tmp.file(QStringLiteral("root/searchable/item/locked"))).constData(), 0700), 0);
    ASSERT_EQ(::chmod(native(tmp.file(QStringLiteral("root/searchable"))).constData(), 0711), 0);
    ContainedFolder::Ptr parent;
    ContainedFolder::Ptr item;
    std::optional<platform::TreeWalkFailure> failure;
    platform::Error error;
    const QString skip = fstest::runAsUser(65534, [&] {
        parent = ContainedFolder::open(tmp.file(QStringLiteral("root/searchable")), &error);
        item = parent ? parent->openFolder(QStringLiteral("item"), &error) : nullptr;
        if (parent)
            failure =
                platform::walkTreeBeneath(parent, "item", [](platform::TreeWalkEntry &) { return true; });
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_TRUE(parent) << error.toString().toStdString();
    EXPECT_TRUE(item) << error.toString().toStdString();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->relativePath, QByteArray("item/locked"));
    EXPECT_EQ(failure->error.posixErrno(), EACCES);
}

} // namespace

namespace {

// A folder's own folder is a real folder on its mount: whatever else stands in its place is an error
// that names what it is, and no descriptor of anything else is handed out.
TEST_F(ContainedFolderTest, OwnFoldersAreRealFoldersOnTheSameMount)
{
    ASSERT_EQ(::mkfifo(native(tmp.file(QStringLiteral("root/fifo"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("root/tmpfs"))));
    ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("root/bind"))));
    struct Case
    {
        const char *name;
        bool create;
        int expectedErrno; // 0: opens
    };
    const Case cases[] = {
        {"dir", false, 0},         {"linkdir", false, ELOOP},   {"escape", false, ELOOP},
        {"absolute", true, ELOOP}, {"dir/file", false, EINVAL}, {"..", false, EINVAL},
        {"fifo", false, ENOTDIR},  {"missing", false, ENOENT},  {"made", true, 0},
        {"tmpfs", false, EXDEV},   {"bind", false, EXDEV},
    };
    const QString skip = fstest::runInPrivateMountNamespace([&] {
        ASSERT_TRUE(fstest::mountTmpfs(tmp.file(QStringLiteral("root/tmpfs"))).isEmpty());
        ASSERT_EQ(::mount(native(tmp.file(QStringLiteral("outside"))).constData(),
                          native(tmp.file(QStringLiteral("root/bind"))).constData(), nullptr, MS_BIND,
                          nullptr),
                  0)
            << std::strerror(errno);
        // Opened in the namespace that holds the mounts.
        const ContainedFolder::Ptr inNamespace = ContainedFolder::open(tmp.file(QStringLiteral("root")));
        ASSERT_TRUE(inNamespace);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            platform::Error error;
            const ContainedFolder::Ptr folder =
                inNamespace->openOwnFolder(QByteArray(c.name), c.create, 0700, &error);
            if (c.expectedErrno == 0) {
                ASSERT_TRUE(folder) << error.toString().toStdString();
                struct stat st = {};
                ASSERT_EQ(::fstat(folder->fd(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(st.st_dev, inNamespace->device());
                if (c.create) {
                    EXPECT_EQ(st.st_mode & 0777, 0700u);
                }
                continue;
            }
            EXPECT_FALSE(folder);
            EXPECT_EQ(error.posixErrno(), c.expectedErrno) << error.toString().toStdString();
            EXPECT_EQ(ContainedFolder::isForeignEntryError(error),
                      c.expectedErrno == ELOOP || c.expectedErrno == ENOTDIR || c.expectedErrno == EXDEV);
        }
        EXPECT_EQ(testsupport::readFile(tmp.file(QStringLiteral("outside/secret"))), QByteArray("outside"));
        ::umount2(native(tmp.file(QStringLiteral("root/bind"))).constData(), MNT_DETACH);
        ::umount2(native(tmp.file(QStringLiteral("root/tmpfs"))).constData(), MNT_DETACH);
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
}

} // namespace

// A folder's current path is told by the descriptor: a removed folder lies nowhere, and a folder that
// is there keeps its path whatever its name, also one that ends as the kernel marks a removed folder.
TEST(ContainedFolderPathTest, ARemovedFolderIsToldByItsLinkCountNotByItsName)
{
    struct Case
    {
        const char *name;
        bool removed;
    };
    const Case cases[] = {
        {"Backup", false},
        {"Backup (deleted)", false},
        {"Backup", true},
        {"Backup (deleted)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.removed ? ", removed" : ", there"));
        testsupport::TempDir tmp;
        const QString path = tmp.file(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(path));
        const ContainedFolder::Ptr folder = ContainedFolder::open(path);
        ASSERT_TRUE(folder);
        const QString real = QFileInfo(path).canonicalFilePath();
        if (c.removed)
            ASSERT_TRUE(QDir().rmdir(path));
        EXPECT_EQ(folder->currentPath(), c.removed ? QString() : real);
    }
}
