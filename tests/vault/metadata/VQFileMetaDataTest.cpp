// Round trips of file metadata over real trees: capture, store, and re-apply onto a fresh copy.
#include "vault/metadata/VQFileMetaData.h"

#include "FsSnapshot.h"
#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "platform/fs/ExtendedSecurity.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <acl/libacl.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using vault::FileAttributes;

namespace {

// The path in the local 8-bit encoding that the system calls below take.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// What the tests compare is read straight from the kernel (FsSnapshot.h).
using fstest::linkTarget;
using fstest::Snapshot;
using fstest::snapshot;

// --- Building entries. Each step answers an empty text, or why it failed.

QString failure(const char *what, const QString &path)
{
    // errno is saved first, because building the message can change it.
    const int errnum = errno;
    // These errors mean the file system or the running user cannot hold what the case needs; the
    // "unsupported:" prefix makes runRoundTrips skip the case with a note instead of failing it.
    if (errnum == ENOSPC || errnum == E2BIG || errnum == ENOTSUP || errnum == EPERM)
        return QStringLiteral("unsupported: %1 %2: %3")
            .arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(errnum)));
    return QStringLiteral("%1 %2: %3")
        .arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(errnum)));
}

QString makeFile(const QString &path, const QByteArray &contents = "contents")
{
    return testsupport::writeFile(path, contents) ? QString() : failure("write", path);
}

QString setAttribute(const QString &path, const QByteArray &name, const QByteArray &value)
{
    // lsetxattr acts on a final symbolic link itself rather than on its target.
    return ::lsetxattr(native(path).constData(), name.constData(), value.constData(), size_t(value.size()),
                       0) == 0
               ? QString()
               : failure("setxattr", path);
}

QString setMode(const QString &path, mode_t mode)
{
    // chmod follows links; the cases use it only on files and folders.
    return ::chmod(native(path).constData(), mode) == 0 ? QString() : failure("chmod", path);
}

QString setOwner(const QString &path, uid_t owner, gid_t group)
{
    // lchown changes a final symbolic link itself, which the link cases rely on.
    return ::lchown(native(path).constData(), owner, group) == 0 ? QString() : failure("lchown", path);
}

QString setTimes(const QString &path, struct timespec access, struct timespec modification)
{
    const struct timespec times[2] = {access, modification};
    // AT_SYMLINK_NOFOLLOW sets the times of a link rather than of its target.
    return ::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0
               ? QString()
               : failure("utimensat", path);
}

QString setAcl(const QString &path, acl_type_t type, const char *text)
{
    acl_t acl = ::acl_from_text(text);
    // When the text cannot be parsed, the result is -1 and the failure reports the errno left by
    // the parse.
    const int result = acl ? ::acl_set_file(native(path).constData(), type, acl) : -1;
    ::acl_free(acl);
    return result == 0 ? QString() : failure("acl_set_file", path);
}

QString setFlags(const QString &path, int flags)
{
    // O_NOFOLLOW keeps a link from being opened through, and O_NONBLOCK keeps opening a fifo from
    // waiting for a writer.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return failure("open", path);
    int current = 0;
    // The current flags are read and the new ones ORed in, so flags already set stay.
    int result = ::ioctl(fd, FS_IOC_GETFLAGS, &current);
    current |= flags;
    if (result == 0)
        result = ::ioctl(fd, FS_IOC_SETFLAGS, &current);
    // ENOTTY means the file system has no flags ioctl; turning it into ENOTSUP makes failure()
    // report the case as unsupported. The descriptor is closed only after the message is built,
    // since close can change errno.
    const QString why =
        result == 0 ? QString() : (errno = (errno == ENOTTY ? ENOTSUP : errno), failure("chattr", path));
    ::close(fd);
    return why;
}

void clearLockingFlags(const QString &root)
{
    // Walks root and every entry below it, hidden ones included.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths{root};
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths) {
        const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        int flags = 0;
        // Only entries with the immutable or append-only flag are changed; such entries cannot be
        // removed, so the temporary tree could not be deleted with them set.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
}

// A fresh entry of the same kind and contents as `original`, with nothing else copied.
QString makeFreshCopy(const QString &original, const QString &copy)
{
    // lstat so that a symbolic link is seen as a link, not as its target.
    struct stat st = {};
    if (::lstat(native(original).constData(), &st) != 0)
        return failure("lstat", original);
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // One byte is kept free for the terminator, which readlink does not write.
        const ssize_t n = ::readlink(native(original).constData(), target, sizeof target - 1);
        if (n < 0)
            return failure("readlink", original);
        target[n] = '\0';
        return ::symlink(target, native(copy).constData()) == 0 ? QString() : failure("symlink", copy);
    }
    if (S_ISDIR(st.st_mode))
        return ::mkdir(native(copy).constData(), 0755) == 0 ? QString() : failure("mkdir", copy);
    if (S_ISFIFO(st.st_mode))
        return ::mkfifo(native(copy).constData(), 0644) == 0 ? QString() : failure("mkfifo", copy);
    // Regular file: the data at the end only, so that a sparse original stays sparse.
    const int in = ::open(native(original).constData(), O_RDONLY);
    // O_EXCL makes the copy fail rather than reuse an existing entry.
    const int out = ::open(native(copy).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QString why;
    // ftruncate gives the copy the original's full size as a hole.
    if (in < 0 || out < 0 || ::ftruncate(out, st.st_size) != 0)
        why = failure("copy", copy);
    // At most the last 4096 bytes are copied: "contents" (8 bytes) is copied whole from offset 0,
    // while the 1 GiB sparse file gets only its last 4096 bytes written, at offset 1073737728.
    const off_t tail = std::min<off_t>(st.st_size, 4096);
    QByteArray data(qsizetype(tail), '\0');
    if (why.isEmpty() && tail > 0 &&
        (::pread(in, data.data(), size_t(tail), st.st_size - tail) != tail ||
         ::pwrite(out, data.constData(), size_t(tail), st.st_size - tail) != tail))
        why = failure("copy", copy);
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return why;
}

// --- The table.

struct Case
{
    const char *name;
    // Makes the original at `path`; what it needs besides (link targets) goes to `aside`, and
    // `asideFromPath` is `aside` relative to the folder of `path`.
    std::function<QString(const QString &path, const QString &aside, const QString &asideFromPath)> make;
};

// Every step in the list is evaluated, left to right, before the loop runs, so later steps still
// run after one fails; the text of the first failure is returned, or an empty text when all
// succeed.
QString all(std::initializer_list<QString> steps)
{
    for (const QString &step : steps) {
        if (!step.isEmpty())
            return step;
    }
    return {};
}

// All 256 byte values, NUL included, so that the attribute value cannot be handled as text.
QByteArray binaryValue()
{
    QByteArray value;
    for (int i = 0; i < 256; ++i)
        value.append(char(i));
    return value;
}

// Built once on first use; each case makes its original at p, and only the link cases use a and r.
const QList<Case> &roundTripCases()
{
    static const QList<Case> cases = {
        {"mode 0000",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setMode(p, 0000)});
         }},
        {"mode 0200",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setMode(p, 0200)});
         }},
        {"mode 4755 with another owner",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // The owner is changed before the mode, because changing the owner can clear the
             // set-user-ID bit.
             return all({makeFile(p), setOwner(p, 1234, 5678), setMode(p, 04755)});
         }},
        {"mode 2750 folder with another group",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // Owner 0 with another group, then mode 02750, the set-group-ID bit, set after the
             // ownership for the same reason.
             return all({QDir().mkdir(p) ? QString() : failure("mkdir", p), setOwner(p, 0, 4321),
                         setMode(p, 02750)});
         }},
        {"mode 1777 folder",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({QDir().mkdir(p) ? QString() : failure("mkdir", p), setMode(p, 01777)});
         }},
        {"nanosecond times",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setTimes(p, {1600000000, 123456789}, {1700000000, 987654321})});
         }},
        {"dates before 1980 and before 1970",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // Negative seconds lie before 1970, so the stored form must keep signed seconds.
             return all({makeFile(p), setTimes(p, {157766400, 1}, {-315619200, 999999999})});
         }},
        {"date in the future",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setTimes(p, {4102444800, 5}, {32503680000, 7})});
         }},
        {"empty and binary attribute values",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setAttribute(p, "user.empty", ""),
                         setAttribute(p, "user.binary", binaryValue())});
         }},
        {"attribute of 64 KiB",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setAttribute(p, "user.big", QByteArray(65536, 'b'))});
         }},
        {"many attribute names",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             QString why = makeFile(p);
             // 150 names, stopping at the first that fails.
             for (int i = 0; i < 150 && why.isEmpty(); ++i)
                 why = setAttribute(p, "user.name." + QByteArray::number(i), QByteArray::number(i * 7));
             return why;
         }},
        {"finder information, resource fork and tags",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // Finder information and resource fork are captured apart from the other extended
             // attributes, as CapturesFinderInformationAndResourceForkApart shows, yet must still
             // come back on the copy.
             return all({makeFile(p), setAttribute(p, "user.com.apple.FinderInfo", QByteArray(32, '\x01')),
                         setAttribute(p, "user.com.apple.ResourceFork", QByteArray(3000, 'r')),
                         setAttribute(p, "user.xdg.tags", "Work,Home")});
         }},
        {"access list",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // Named user and group entries need the mask entry "m::" to form a valid list.
             return all({makeFile(p),
                         setAcl(p, ACL_TYPE_ACCESS, "u::rw-,u:1000:r--,g::r--,g:2000:rw-,m::rw-,o::---")});
         }},
        {"access and default lists on a folder",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({QDir().mkdir(p) ? QString() : failure("mkdir", p),
                         setAcl(p, ACL_TYPE_ACCESS, "u::rwx,u:1000:r-x,g::r-x,m::r-x,o::--x"),
                         setAcl(p, ACL_TYPE_DEFAULT, "u::rwx,u:1001:rwx,g::r-x,m::rwx,o::---")});
         }},
        {"access list, read-only and immutable, with attributes and times",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // The immutable flag is set last, since once it is set nothing else about the file
             // can be changed.
             return all({makeFile(p), setAttribute(p, "user.note", "kept"),
                         setAttribute(p, "user.com.apple.ResourceFork", "fork"),
                         setAcl(p, ACL_TYPE_ACCESS, "u::r--,u:1000:r--,g::r--,m::r--,o::r--"),
                         setTimes(p, {1000, 1}, {2000, 2}), setFlags(p, FS_IMMUTABLE_FL)});
         }},
        {"append-only and no-dump",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({makeFile(p), setTimes(p, {5, 5}, {6, 6}), setFlags(p, FS_APPEND_FL | FS_NODUMP_FL)});
         }},
        {"symbolic link to a file, relative",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // The link text is r, the aside relative to the originals' folder; the copy is
             // compared by linkTarget, so the same relative text must be restored. Owner and times
             // are set on the link itself.
             return all({makeFile(a),
                         ::symlink(native(r).constData(), native(p).constData()) == 0 ? QString()
                                                                                      : failure("symlink", p),
                         setOwner(p, 321, 654), setTimes(p, {1111, 11}, {2222, 22})});
         }},
        {"symbolic link to a folder, absolute",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // QFile::link is given the absolute aside path, so this link's text is absolute.
             return all({QDir().mkdir(a) ? QString() : failure("mkdir", a),
                         QFile::link(a, p) ? QString() : failure("symlink", p),
                         setTimes(p, {3333, 33}, {4444, 44})});
         }},
        {"dangling symbolic link",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // The target does not exist, so anything that followed the link would fail.
             return all({::symlink("/nonexistent/target", native(p).constData()) == 0 ? QString()
                                                                                      : failure("symlink", p),
                         setOwner(p, 7, 8), setTimes(p, {1, 2}, {3, 4})});
         }},
        {"sparse file",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // An empty file grown to 1 << 30 bytes (1 GiB) by truncate is a hole from start to
             // end.
             QString why = makeFile(p, "");
             if (why.isEmpty() && ::truncate(native(p).constData(), off_t(1) << 30) != 0)
                 why = failure("truncate", p);
             return all({why, setTimes(p, {10, 10}, {20, 20})});
         }},
        {"fifo",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // A fifo's data cannot be copied; only its kind and metadata are restored.
             return all({::mkfifo(native(p).constData(), 0640) == 0 ? QString() : failure("mkfifo", p),
                         setOwner(p, 55, 66), setTimes(p, {1, 1}, {2, 2})});
         }},
        {"empty folder",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             return all({QDir().mkdir(p) ? QString() : failure("mkdir", p), setTimes(p, {99, 9}, {100, 10})});
         }},
        {"folder that forbids writing, with attributes",
         [](const QString &p, [[maybe_unused]] const QString &a, [[maybe_unused]] const QString &r) {
             // The attributes are written before mode 0555 takes write access away from the
             // folder.
             return all({QDir().mkdir(p) ? QString() : failure("mkdir", p), setAttribute(p, "user.a", "1"),
                         setAttribute(p, "user.com.apple.FinderInfo", QByteArray(32, '\x02')),
                         setMode(p, 0555), setTimes(p, {5000, 5}, {6000, 6})});
         }},
    };
    return cases;
}

// Original entry names: plain, 255 bytes long, and with a line break.
QString entryName(int caseIndex)
{
    // The three kinds of name repeat with the case index: index 4 gives "4-" padded with 'n' to
    // 255 characters, index 5 gives a name with a line break, index 6 gives "case 6".
    switch (caseIndex % 3) {
    case 1:
        return QStringLiteral("%1-").arg(caseIndex).leftJustified(255, QLatin1Char('n'));
    case 2:
        return QStringLiteral("case %1\nwith a line break").arg(caseIndex);
    default:
        return QStringLiteral("case %1").arg(caseIndex);
    }
}

// The two ways of applying metadata: by path, and through a descriptor the caller holds (the tree
// decryptor's way for the files it has just written; other kinds are only ever applied by path).
struct ApplyWay
{
    const char *name;
    // Answers whether every step of applying succeeded.
    bool (*apply)(const VQFileMetaData &metaData, const QString &path);
};

bool applyThroughDescriptor(const VQFileMetaData &metaData, const QString &path)
{
    // O_NOFOLLOW refuses a final link and O_NONBLOCK keeps a fifo from blocking; the caller passes
    // only regular files and folders here.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << std::strerror(errno);
        return false;
    }
    const bool applied = metaData.applyToOpenEntry(fd, path);
    ::close(fd);
    return applied;
}

const ApplyWay kApplyWays[] = {
    {"by path", [](const VQFileMetaData &m, const QString &path) { return m.applyToFileAtPath(path); }},
    {"through a descriptor", applyThroughDescriptor},
};

// Runs every case below `root`: original, capture, stored form, fresh copy, apply (each way),
// compare.
void runRoundTrips(const QString &root, const char *fileSystem)
{
    // The originals, the link targets they need and one folder of copies for each way of applying
    // all live under root.
    const QString originals = root + QStringLiteral("/originals");
    const QString asides = root + QStringLiteral("/aside");
    ASSERT_TRUE(QDir().mkpath(originals) && QDir().mkpath(asides));
    // Its destructor clears the immutable and append-only flags on every way out of the function,
    // including an ASSERT's early return, so that the tree can be removed.
    struct Unlock
    {
        QString root;
        ~Unlock() { clearLockingFlags(root); }
    } unlock{root};
    int index = 0;
    for (const Case &c : roundTripCases()) {
        // The original's name uses the index before the increment and the aside the one after, so
        // the aside of case 0 is "aside/1".
        const QString original = originals + QLatin1Char('/') + entryName(index);
        const QString name = entryName(index);
        ++index;
        const QString aside = asides + QStringLiteral("/%1").arg(index);
        // For case 0 the relative path is "../aside/1", the text the relative link case stores.
        const QString made = c.make(original, aside, QDir(originals).relativeFilePath(aside));
        if (made.startsWith(QStringLiteral("unsupported:"))) {
            std::printf("[ NOTE     ] %s: case \"%s\" not run here: %s\n", fileSystem, c.name,
                        qPrintable(made));
            continue;
        }
        SCOPED_TRACE(std::string(fileSystem) + ": " + c.name);
        ASSERT_TRUE(made.isEmpty()) << made.toStdString();
        // The kernel's view of the original, taken before capture, to compare both the original
        // and each copy against.
        const Snapshot before = snapshot(original);

        const VQFileMetaData captured(original);
        ASSERT_TRUE(captured.attributes().has_value());
        EXPECT_EQ(snapshot(original), before) << "capture changed the original";
        platform::Error error;
        // The attributes go through their stored bytes, so the restore uses what the index would
        // hold, not the captured value itself.
        const std::optional<FileAttributes> stored =
            FileAttributes::fromData(captured.attributes()->toData(), &error);
        ASSERT_TRUE(stored.has_value()) << error.toString().toStdString();
        EXPECT_EQ(*stored, *captured.attributes());
        // Built from the parsed attributes and the three values captured apart from them, as a
        // restore reads them back.
        const VQFileMetaData restored(stored, captured.finderInfo(), captured.resourceFork(),
                                      captured.extendedSecurityOptions());

        for (const ApplyWay &way : kApplyWays) {
            // Only regular files and folders are applied through a descriptor; for other kinds
            // only the path way runs.
            if (way.apply == applyThroughDescriptor && !S_ISREG(before.mode) && !S_ISDIR(before.mode))
                continue;
            SCOPED_TRACE(way.name);
            // Each way gets its own folder of copies, so the copy it applies to is always fresh.
            const QString copies = root + QStringLiteral("/copies ") + QString::fromLatin1(way.name);
            ASSERT_TRUE(QDir().mkpath(copies));
            const QString copy = copies + QLatin1Char('/') + name;
            const QString fresh = makeFreshCopy(original, copy);
            ASSERT_TRUE(fresh.isEmpty()) << fresh.toStdString();
            testsupport::LogCapture log;
            // On failure the captured log lines are printed to show which step went wrong.
            EXPECT_TRUE(way.apply(restored, copy)) << log.lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(snapshot(copy), before);
            // For links the text must match; for other entries both sides give the same answer.
            EXPECT_EQ(linkTarget(copy), linkTarget(original));

            // Applying again (a retried restore) finds the entry read-only or immutable and still
            // succeeds.
            EXPECT_TRUE(way.apply(restored, copy)) << log.lines().join(QLatin1Char('\n')).toStdString();
            // The second apply finds the copy already read-only or immutable and must still
            // succeed without changing it.
            EXPECT_EQ(snapshot(copy), before);
        }
    }
}

TEST(VQFileMetaDataRoundTrip, LocalFileSystem)
{
    testsupport::TempDir dir;
    runRoundTrips(dir.path(), "local file system");
}

TEST(VQFileMetaDataRoundTrip, Tmpfs)
{
    testsupport::TempDir dir;
    // The tmpfs is mounted in a namespace of its own, so it disappears with it; a non-empty answer
    // is the reason the namespace could not be made, and the test is skipped.
    const QString skip = fstest::runInPrivateMountNamespace([&] {
        if (::mount("velmo-test", native(dir.path()).constData(), "tmpfs", 0, "size=64m") != 0) {
            ADD_FAILURE() << "mounting a tmpfs failed: " << std::strerror(errno);
            return;
        }
        runRoundTrips(dir.path(), "tmpfs");
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
}

// --- Re-application order, failures and links.

constexpr uid_t kUnprivileged = 65534;

// As an unprivileged owner, a read-only file and a folder that forbids writing still get their
// extended attributes, Finder information, resource fork and access list: they are written before
// the permissions take the write access away.
TEST(VQFileMetaDataApply, ReadOnlyEntriesGetEverythingAsTheirOwner)
{
    // The unprivileged user must be able to enter the folder to reach the copies.
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(native(dir.path()).constData(), 0755), 0);
    const QString file = dir.file(QStringLiteral("file"));
    const QString folder = dir.file(QStringLiteral("folder"));
    // The originals are given their contents and lists as the current user, then handed to the
    // unprivileged owner with their times set last, since changing the owner would change the
    // change time but the times set here stay.
    ASSERT_EQ(all({makeFile(file), setAttribute(file, "user.a", "1"),
                   setAttribute(file, "user.com.apple.FinderInfo", QByteArray(32, 'f')),
                   setAttribute(file, "user.com.apple.ResourceFork", "fork"),
                   setAcl(file, ACL_TYPE_ACCESS, "u::r--,u:1000:r--,g::r--,m::r--,o::r--"),
                   setOwner(file, kUnprivileged, kUnprivileged), setTimes(file, {10, 1}, {20, 2}),
                   QDir().mkdir(folder) ? QString() : failure("mkdir", folder),
                   setAttribute(folder, "user.b", "2"), setOwner(folder, kUnprivileged, kUnprivileged),
                   setMode(folder, 0555), setTimes(folder, {30, 3}, {40, 4})}),
              QString());
    const Snapshot fileBefore = snapshot(file);
    const Snapshot folderBefore = snapshot(folder);
    const VQFileMetaData fileMetadata(file);
    const VQFileMetaData folderMetadata(folder);

    const QString fileCopy = dir.file(QStringLiteral("file copy"));
    const QString folderCopy = dir.file(QStringLiteral("folder copy"));
    // The copies belong to the unprivileged user, who can then change them as their owner but has
    // no other privilege.
    ASSERT_EQ(all({makeFreshCopy(file, fileCopy), makeFreshCopy(folder, folderCopy),
                   setOwner(fileCopy, kUnprivileged, kUnprivileged),
                   setOwner(folderCopy, kUnprivileged, kUnprivileged)}),
              QString());
    bool fileApplied = false;
    bool folderApplied = false;
    // A non-empty answer means the test could not switch to that user, and it is skipped.
    const QString skip = fstest::runAsUser(kUnprivileged, [&] {
        fileApplied = fileMetadata.applyToFileAtPath(fileCopy);
        folderApplied = folderMetadata.applyToFileAtPath(folderCopy);
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_TRUE(fileApplied);
    EXPECT_TRUE(folderApplied);
    // Equal snapshots show that the attributes and the list reached the read-only file and the
    // folder that forbids writing before their permissions were applied.
    EXPECT_EQ(snapshot(fileCopy), fileBefore);
    EXPECT_EQ(snapshot(folderCopy), folderBefore);
}

// On a read-only file system nothing can be written: every step that fails is logged on its own.
TEST(VQFileMetaDataApply, EachFailedStepIsLogged)
{
    testsupport::TempDir dir;
    const QString original = dir.file(QStringLiteral("original"));
    ASSERT_EQ(all({makeFile(original), setAttribute(original, "user.a", "1"),
                   setAttribute(original, "user.com.apple.ResourceFork", "fork"),
                   setAcl(original, ACL_TYPE_ACCESS, "u::rw-,u:1000:r--,g::r--,m::r--,o::---"),
                   setTimes(original, {10, 1}, {20, 2})}),
              QString());
    const VQFileMetaData metadata(original);
    const QString mountPoint = dir.file(QStringLiteral("mount"));
    ASSERT_TRUE(QDir().mkdir(mountPoint));

    testsupport::LogCapture log;
    bool applied = true;
    Snapshot before;
    Snapshot after;
    const QString skip = fstest::runInPrivateMountNamespace([&] {
        const QString target = mountPoint + QStringLiteral("/file");
        // The file is made while the tmpfs is writable, then the mount is made read-only, so every
        // write applying tries fails.
        if (::mount("velmo-test", native(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0 ||
            !makeFile(target).isEmpty() ||
            ::mount(nullptr, native(mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            ADD_FAILURE() << "cannot prepare a read-only tmpfs: " << std::strerror(errno);
            return;
        }
        before = snapshot(target);
        applied = metadata.applyToFileAtPath(target);
        after = snapshot(target);
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    // Applying fails overall, yet leaves the file as it was, and the loop below checks that each
    // failed step logged its own line instead of stopping at the first.
    EXPECT_FALSE(applied);
    EXPECT_EQ(after, before);
    for (const char *line : {"cannot write the extended attribute \"user.a\"",
                             "cannot write the extended attribute \"user.com.apple.ResourceFork\"",
                             "Error setting extended security options", "cannot restore the permissions",
                             "cannot restore the times"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line)))
            << line << "\n"
            << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Metadata applied to a path that is a symbolic link changes the link alone, never its target.
TEST(VQFileMetaDataApply, FinalSymbolicLinkIsNotFollowed)
{
    testsupport::TempDir dir;
    const QString original = dir.file(QStringLiteral("original"));
    const QString target = dir.file(QStringLiteral("target"));
    const QString link = dir.file(QStringLiteral("link"));
    // The original carries set-user-ID mode, owner 42, group 43 and times; the link's text is
    // "target", a file with other mode and times.
    ASSERT_EQ(
        all({makeFile(original), setAttribute(original, "user.a", "1"), setMode(original, 04751),
             setOwner(original, 42, 43), setTimes(original, {10, 1}, {20, 2}), makeFile(target),
             setMode(target, 0600), setTimes(target, {7, 7}, {8, 8}),
             ::symlink("target", native(link).constData()) == 0 ? QString() : failure("symlink", link)}),
        QString());
    const VQFileMetaData metadata(original);
    const Snapshot targetBefore = snapshot(target);

    testsupport::LogCapture log;
    // User extended attributes cannot be set on a symbolic link, so applying reports failure.
    EXPECT_FALSE(metadata.applyToFileAtPath(link)); // a link takes no extended attributes
    // The target keeps its mode, times and attributes.
    EXPECT_EQ(snapshot(target), targetBefore);
    const Snapshot linkAfter = snapshot(link);
    EXPECT_TRUE(S_ISLNK(linkAfter.mode));
    // Owner, group and times still reach the link itself, though the attributes failed.
    EXPECT_EQ(linkAfter.owner, 42u);
    EXPECT_EQ(linkAfter.group, 43u);
    EXPECT_EQ(linkAfter.accessTime.tv_sec, 10);
    EXPECT_EQ(linkAfter.modificationTime.tv_nsec, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("cannot restore the extended attributes")));
}

TEST(VQFileMetaDataApply, MissingPaths)
{
    testsupport::TempDir dir;
    // Capturing a path that does not exist gives no attributes, null values and size 0.
    const VQFileMetaData nothing(dir.file(QStringLiteral("missing")));
    EXPECT_FALSE(nothing.attributes().has_value());
    EXPECT_TRUE(nothing.finderInfo().isNull() && nothing.resourceFork().isNull() &&
                nothing.extendedSecurityOptions().isNull());
    EXPECT_EQ(nothing.calculatedSize(), 0u);

    const QString file = dir.file(QStringLiteral("file"));
    ASSERT_EQ(all({makeFile(file), setTimes(file, {10, 1}, {20, 2})}), QString());
    const Snapshot before = snapshot(file);
    // Metadata with nothing in it applies without error and leaves the file unchanged.
    EXPECT_TRUE(nothing.applyToFileAtPath(file));
    EXPECT_EQ(snapshot(file), before);

    testsupport::LogCapture log;
    // Applying real metadata to a missing path fails and logs that the metadata cannot be
    // restored.
    EXPECT_FALSE(VQFileMetaData(file).applyToFileAtPath(dir.file(QStringLiteral("gone"))));
    EXPECT_TRUE(log.contains(QStringLiteral("cannot restore the metadata")));
}

// Attributes read back from a damaged index may name attributes outside the user namespace; they
// are never written.
TEST(VQFileMetaDataApply, OnlyUserAttributesAreWritten)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    ASSERT_EQ(makeFile(file), QString());
    FileAttributes attributes;
    // A name in the trusted namespace, which the stored form would refuse but an in-memory value
    // can carry.
    attributes.extendedAttributes.insert("trusted.evil", "x");
    attributes.extendedAttributes.insert("user.good", "y");
    testsupport::LogCapture log;
    EXPECT_FALSE(VQFileMetaData(attributes, {}, {}, {}).applyToFileAtPath(file));
    char value[8];
    EXPECT_LT(::lgetxattr(native(file).constData(), "trusted.evil", value, sizeof value), 0);
    EXPECT_EQ(::lgetxattr(native(file).constData(), "user.good", value, sizeof value), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("outside the user namespace")));
}

TEST(VQFileMetaData, CapturesFinderInformationAndResourceForkApart)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    ASSERT_EQ(all({makeFile(file), setAttribute(file, "user.com.apple.FinderInfo", "info"),
                   setAttribute(file, "user.com.apple.ResourceFork", "fork"),
                   setAttribute(file, "user.other", "o")}),
              QString());
    // Finder information and resource fork are taken out of the extended attributes into their own
    // values, leaving only "user.other" there.
    const VQFileMetaData metadata(file);
    EXPECT_EQ(metadata.finderInfo(), "info");
    EXPECT_EQ(metadata.resourceFork(), "fork");
    ASSERT_TRUE(metadata.attributes());
    EXPECT_EQ(metadata.attributes()->extendedAttributes.keys(), QList<QByteArray>{"user.other"});
    // Owner, group and mode are in the attributes: a file whose list says no more keeps no blob.
    EXPECT_TRUE(metadata.extendedSecurityOptions().isEmpty());
    const QString listed = dir.file(QStringLiteral("listed"));
    ASSERT_EQ(
        all({makeFile(listed), setAcl(listed, ACL_TYPE_ACCESS, "u::rw-,u:1000:r--,g::r--,m::r--,o::---")}),
        QString());
    // A list with named entries gives a security value of the fixed blob size; a file with no more
    // than its mode gives an empty one.
    EXPECT_EQ(VQFileMetaData(listed).extendedSecurityOptions().size(), platform::kExtendedSecurityBlobSize);

    const QString plain = dir.file(QStringLiteral("plain"));
    ASSERT_EQ(makeFile(plain), QString());
    const VQFileMetaData plainMetadata(plain);
    EXPECT_TRUE(plainMetadata.finderInfo().isEmpty() && plainMetadata.resourceFork().isEmpty());
    // A plain file gives empty values rather than null ones, and its type is regular.
    EXPECT_EQ(plainMetadata.attributes()->type, vault::FileType::Regular);
}

TEST(VQFileMetaData, UpdateAttributesKeepsOldOnNone)
{
    FileAttributes first;
    first.permissions = 0644;
    VQFileMetaData metadata(first, {}, {}, {});
    // std::nullopt keeps the attributes already held; a value replaces them.
    metadata.updateAttributes(std::nullopt);
    EXPECT_EQ(metadata.attributes(), first);
    FileAttributes second;
    second.permissions = 0600;
    metadata.updateAttributes(second);
    EXPECT_EQ(metadata.attributes(), second);
}

// --- Tags.

FileAttributes withTags(const QByteArray &value)
{
    // Attributes whose only extended attribute is the tags one, holding value as given.
    FileAttributes attributes;
    attributes.extendedAttributes.insert(FileAttributes::kTagsAttributeName, value);
    return attributes;
}

TEST(VQFileMetaDataTags, ReadFromTheTagsAttribute)
{
    const struct
    {
        const char *name;
        std::optional<FileAttributes> attributes;
        QStringList tags;
    } cases[] = {
        {"no attributes", std::nullopt, {}},
        {"no tags attribute", FileAttributes(), {}},
        {"empty list", withTags(""), {}},
        {"one", withTags("Work"), {QStringLiteral("Work")}},
        {"order kept, blanks and empty names dropped",
         withTags(" Work ,,Home,"),
         {QStringLiteral("Work"), QStringLiteral("Home")}},
        {"each once", withTags("a,b,a"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"unicode", withTags("Caf\xc3\xa9"), {QStringLiteral("Caf\u00e9")}},
        {"not UTF-8", withTags("ok,\xff\xfe"), {}},
        {"embedded NUL", withTags(QByteArray("a\0b", 3)), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Tags are split on commas with blanks trimmed and empty names dropped, each kept once in
        // first order; data that is not UTF-8 or holds a NUL gives no tags at all, not the
        // readable part.
        EXPECT_EQ(VQFileMetaData::tagNamesFromAttributes(c.attributes), c.tags);
    }
    EXPECT_EQ(VQFileMetaData(withTags("x,y"), {}, {}, {}).tagNames(),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

TEST(VQFileMetaDataTags, AddAndRemove)
{
    const QString work = QStringLiteral("Work");
    const QString home = QStringLiteral("Home");

    // Without any extended attributes: exactly the tags attribute, with the one tag.
    FileAttributes plain;
    plain.permissions = 0640;
    // addTag returns new attributes, keeping the other fields such as permissions.
    const FileAttributes added = VQFileMetaData::addTag(work, plain);
    EXPECT_EQ(added.extendedAttributes, (platform::ExtendedAttributeMap{{"user.xdg.tags", "Work"}}));
    EXPECT_EQ(added.permissions, 0640u);
    EXPECT_TRUE(plain.extendedAttributes.isEmpty()); // the given value is not changed

    EXPECT_EQ(VQFileMetaData::addTag(work, std::nullopt).extendedAttributes.value("user.xdg.tags"), "Work");
    // Adding a tag already present returns attributes equal to those given.
    EXPECT_EQ(VQFileMetaData::addTag(work, added), added); // already there
    const FileAttributes both = VQFileMetaData::addTag(home, added);
    EXPECT_EQ(VQFileMetaData::tagNamesFromAttributes(both), (QStringList{work, home}));
    // removeTag drops the first name and appends the second: from Work and Home, removing Work
    // with "Top" leaves Home then Top.
    EXPECT_EQ(
        VQFileMetaData::tagNamesFromAttributes(VQFileMetaData::removeTag(work, QStringLiteral("Top"), both)),
        (QStringList{home, QStringLiteral("Top")}));

    // The last tag removed: the attribute stays, empty.
    const FileAttributes none = VQFileMetaData::removeTag(work, QString(), added);
    ASSERT_TRUE(none.extendedAttributes.contains("user.xdg.tags"));
    EXPECT_EQ(none.extendedAttributes.value("user.xdg.tags"), QByteArray(""));

    // Damaged tag data counts as no tags.
    EXPECT_EQ(VQFileMetaData::addTag(work, withTags("\xff")).extendedAttributes.value("user.xdg.tags"),
              "Work");

    // Tags the list cannot hold are not added.
    for (const QString &bad : {QStringLiteral("a,b"), QStringLiteral(" padded"),
                               QStringLiteral("line\nbreak"), QStringLiteral("")}) {
        SCOPED_TRACE(bad.toStdString());
        testsupport::LogCapture log;
        EXPECT_EQ(VQFileMetaData::tagNamesFromAttributes(VQFileMetaData::addTag(bad, added)),
                  QStringList{work});
        EXPECT_TRUE(log.contains(QStringLiteral("cannot be stored")));
    }
}

TEST(VQFileMetaDataTags, WrittenTagsReachTheFile)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    ASSERT_EQ(all({makeFile(file), setTimes(file, {10, 1}, {20, 2})}), QString());
    const Snapshot before = snapshot(file);
    const FileAttributes tagged = VQFileMetaData::addTag(QStringLiteral("Work"), FileAttributes());
    // Applying attributes that hold only the tags changes only the tags on the file: the mode and
    // modification time stay as they were.
    EXPECT_TRUE(VQFileMetaData(tagged, {}, {}, {}).applyToFileAtPath(file));
    EXPECT_EQ(VQFileMetaData::tagNamesFromAttributes(FileAttributes::fromPath(file)),
              QStringList{QStringLiteral("Work")});
    const Snapshot after = snapshot(file);
    EXPECT_EQ(after.mode, before.mode); // only the tags were given, only the tags change
    EXPECT_EQ(after.modificationTime.tv_sec, before.modificationTime.tv_sec);
}

} // namespace
