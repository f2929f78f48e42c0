// Trees carried into a vault's data folder and back: contents, names and metadata survive, the data
// folder shows no plain name or byte, and cancels and failures leave no plain file that could pass
// for a real one.
#include "FsSnapshot.h"
#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/trees/VQResourceDecryptor.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QDirIterator>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace {

// 1 MiB, used for file sizes and offsets below.
constexpr qint64 MiB = 1024 * 1024;
// Written throughout every plain file, so finding it in a stored file means plain bytes reached
// the data folder.
const QByteArray kMarker = "VELMO-PLAIN-MARKER;";

QByteArray native(const QString &path)
{
    // The path as bytes in the local encoding, for the POSIX calls.
    return QFile::encodeName(path);
}

// File contents that carry the marker throughout, so that any plain piece of them is recognisable.
QByteArray plainContents(qint64 size, int seed)
{
    // The capacity includes spare room because the last line overshoots `size` before the
    // truncate.
    QByteArray bytes;
    bytes.reserve(size + 64);
    while (bytes.size() < size)
        bytes += kMarker + QByteArray::number(seed) + ':' + QByteArray::number(bytes.size()) + '\n';
    bytes.truncate(size);
    return bytes;
}

void writeRaw(const QByteArray &path, const QByteArray &contents)
{
    // Takes the path as raw bytes, so names that are not valid UTF-8 can be written.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData() << ": " << std::strerror(errno);
    // The whole contents must go out in a single write.
    ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);
}

crypto::SecureBytes randomKey()
{
    // 32 random bytes, filled as eight 32-bit words.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return crypto::SecureBytes(bytes);
}

// Every entry below `root` (the root included, as ""), by relative path; links are not followed.
QStringList entriesBelow(const QString &root)
{
    // The empty string stands for `root` itself.
    QStringList entries{QString()};
    // Hidden and system entries are included so dot files, sockets and FIFOs appear. Without
    // FollowSymlinks, a link to a folder is listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(root.size() + 1);
    // Sorted, so two trees compare equal whatever order the iterator used.
    entries.sort();
    return entries;
}

struct EntryState
{
    fstest::Snapshot snapshot;
    QByteArray linkTarget;
    QByteArray contents;
};

// What is compared of each entry: the snapshot (a folder's own byte size depends on how it was
// filled, a link's times are not restored), a link's target and a file's contents.
QMap<QString, EntryState> treeState(const QString &root)
{
    QMap<QString, EntryState> states;
    for (const QString &relative : entriesBelow(root)) {
        // The root's own path, or the root joined with the relative path.
        const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        EntryState state;
        state.snapshot = fstest::snapshot(path);
        if (S_ISDIR(state.snapshot.mode))
            state.snapshot.size = 0;
        if (S_ISLNK(state.snapshot.mode)) {
            state.linkTarget = fstest::linkTarget(path);
            // A link's times and owner are cleared on both sides, since they are not restored.
            state.snapshot.accessTime = state.snapshot.modificationTime = {};
            state.snapshot.owner = state.snapshot.group = 0;
        }
        if (S_ISREG(state.snapshot.mode))
            state.contents = testsupport::readFile(path);
        states.insert(relative, state);
    }
    return states;
}

// Regular files below `root` whose contents differ from the file of the same relative path below
// `original`: a partial or wrong plain file.
QStringList filesNotMatching(const QString &root, const QString &original)
{
    QStringList wrong;
    for (const QString &relative : entriesBelow(root)) {
        const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        const QString source = relative.isEmpty() ? original : original + QLatin1Char('/') + relative;
        // lstat, so links are not followed and only real regular files are compared.
        struct stat st = {};
        if (::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            testsupport::readFile(path) != testsupport::readFile(source))
            wrong << relative;
    }
    return wrong;
}

// Sets the times of every entry below `root`, deepest first: the access time lies in the future
// so that reading an entry does not move it (relatime), with odd nanoseconds.
void pinTimes(const QString &root)
{
    QStringList entries = entriesBelow(root);
    // In sorted order a folder comes before the entries under it; reversing puts every entry
    // before its folder.
    std::reverse(entries.begin(), entries.end());
    const time_t now = std::time(nullptr);
    int n = 0;
    for (const QString &relative : entries) {
        const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        // Access is 30 days ahead plus n nanoseconds, modification 400 days back minus n seconds.
        // Every entry gets its own pair, so times swapped between entries would show.
        const struct timespec times[2] = {{now + 86400 * 30, 123456789 + n},
                                          {now - 86400 * 400 - n, 987654321}};
        // AT_SYMLINK_NOFOLLOW sets a link's own times, not its target's.
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
            << path.toStdString();
        ++n;
    }
}

// One reported failure; the path is null when the failure concerns no entry of the tree.
struct Failure
{
    QString path;
    platform::Error error;
};

// One vault's data folder with the plumbing of a hide and an unhide around it.
class TreeVault
{
public:
    // The same random key serves as both keys of the value cryptor and for the tree.
    TreeVault()
        : key(randomKey())
        , valueCryptor(std::make_shared<VQValueCryptor>(key, key))
    {
        // The data folder exists before any run, as the encryptor expects.
        QDir().mkpath(dataPath());
    }

    QString dataPath() const { return dir.file(QStringLiteral("Radezuza")); }
    QString path(const QString &relative) const { return dir.file(relative); }

    // Hides `source` under `protector` as the hide operation does: collects each entry's record.
    void encrypt(const QString &source, const QString &protector = QStringLiteral("0B4F-TRANSFER"),
                 const std::function<void(VQResourceEncryptor &)> &configure = {})
    {
        // The protector is a folder under the data folder that the stored tree goes into, unless
        // it is empty.
        VQResourceEncryptor encryptor(source, dataPath(), key);
        encryptor.setProtector(protector);
        // Records each entry's metadata in its stored form, keyed by its path under the data
        // folder. It also counts calls, and keeps the root's path and size separately.
        encryptor.setCompletionHandler(
            [this](const QString &subPath, const VQFileMetaData &meta, bool isRoot) {
                // Converted before the lock is taken; an entry whose values cannot be made is
                // counted but gets no record.
                const std::optional<VQFileRecordValues> values =
                    VQFileRecordValues::fromMetaData(meta, *valueCryptor);
                // The handlers take the mutex because a run can call them from its workers.
                std::lock_guard lock(mutex);
                ++completions;
                if (isRoot) {
                    ++rootCompletions;
                    rootSubPath = subPath;
                    rootCalculatedSize = meta.calculatedSize();
                }
                if (values)
                    records.insert(subPath, *values);
            });
        // Failures accumulate across every encrypt and decrypt of the same vault object.
        encryptor.setFailureHandler([this](const QString &path, const platform::Error &error) {
            std::lock_guard lock(mutex);
            failures.push_back({path, error});
        });
        // Applied after the default handlers, so a test can wrap or replace them.
        if (configure)
            configure(encryptor);
        encryptor.process();
        // Kept for restoreSource, which hands it to the decryptor as the total.
        encryptorSize = encryptor.size();
        cancelled = encryptor.isCancelled();
    }

    // Everything a restore needs. The tree comes back under the name "Photos" whatever the source
    // was called, which is why the tests read <destination>/Photos.
    VQRestoreSource restoreSource() const
    {
        return VQRestoreSource{
            QStringLiteral("Photos"), rootSubPath, dataPath(), key, valueCryptor, encryptorSize, records};
    }

    // withFailureHandler false sets no failure handler, to show a run without one still refuses
    // damaged files.
    void decrypt(const QString &destination, const std::function<void(VQResourceDecryptor &)> &configure = {},
                 bool withFailureHandler = true)
    {
        // The destination folder exists before the run.
        QDir().mkpath(destination);
        VQResourceDecryptor decryptor(restoreSource(), destination);
        if (withFailureHandler)
            decryptor.setFailureHandler([this](const QString &path, const platform::Error &error) {
                std::lock_guard lock(mutex);
                failures.push_back({path, error});
            });
        if (configure)
            configure(decryptor);
        decryptor.process();
        // Overwrites the encryptor's result, so it always reflects the last run.
        cancelled = decryptor.isCancelled();
    }

    testsupport::TempDir dir;
    crypto::SecureBytes key;
    std::shared_ptr<VQValueCryptor> valueCryptor;
    std::mutex mutex;
    // Records by stored path; a test can remove one to restore that entry without its metadata.
    QHash<QString, VQFileRecordValues> records;
    QString rootSubPath;
    quint64 rootCalculatedSize = 0;
    quint64 encryptorSize = 0;
    int completions = 0;
    int rootCompletions = 0;
    std::vector<Failure> failures;
    bool cancelled = false;
};

// Names that scramble to something else, so that their plain form in the data folder is telling.
const QByteArray kLongName = QByteArray("ab").repeated(127) + "c"; // 255 bytes
// The literal is split in two because a hex escape takes every hex digit after it, and "a" would
// be read into the escape. Three bytes repeated 85 times make 255.
const QByteArray kLongUtf8Name = QByteArray("\xc3\xa9"
                                            "a")
                                     .repeated(85); // 255 bytes of "éa"
// A newline inside a file name.
const QByteArray kNewlineName = "line\nbreak";

// A tree with every kind of entry that a hide must carry. Returns the names used, for the name check.
QList<QByteArray> buildRichTree(const QString &rootPath)
{
    // The tree is built from raw paths, so names outside UTF-8 reach the file system unchanged.
    const QByteArray root = native(rootPath);
    auto at = [&](const char *relative) { return QByteArray(root + '/' + relative); };
    // The empty entry makes the root itself; its parent must already exist.
    for (const char *folder : {"", "/nested", "/nested/deeper", "/nested/deeper/deepest", "/emptyfolder",
                               "/readonly", "/acl-folder"})
        EXPECT_EQ(::mkdir(QByteArray(root + folder).constData(), 0755), 0) << folder;
    writeRaw(at("nested/deeper/deepest/leaf.txt"), plainContents(1000, 1));
    writeRaw(at("emptyfile"), {});
    // Sizes just below, at and just above 1 MiB, plus 2 MiB and a small one, so any boundary at a
    // MiB multiple is met on each side.
    const std::pair<const char *, qint64> sized[] = {
        {"under-1m", MiB - 1}, {"exact-1m", MiB}, {"over-1m", MiB + 1}, {"two-1m", 2 * MiB}, {"small", 17}};
    int seed = 10;
    for (const auto &[name, size] : sized)
        writeRaw(at(name), plainContents(size, seed++));
    // Written before the folder is made read-only below, so a restore must write into it before
    // applying its mode.
    writeRaw(at("readonly/inside"), plainContents(4096, 30));
    writeRaw(at("nested/hardone"), plainContents(5000, 31));
    // A second name for the same file.
    EXPECT_EQ(::link(at("nested/hardone").constData(), at("nested/hardtwo").constData()), 0);
    {
        // Sparse: a hole, some data, a hole.
        const int fd = ::open(at("sparse").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        const QByteArray middle = plainContents(4096, 32);
        // 4096 bytes written at 1.5 MiB, then the file extended to 3 MiB, leave a hole before the
        // data and another after it.
        EXPECT_EQ(::pwrite(fd, middle.constData(), size_t(middle.size()), 3 * MiB / 2), middle.size());
        EXPECT_EQ(::ftruncate(fd, 3 * MiB), 0);
        ::close(fd);
    }
    writeRaw(root + '/' + kLongName, plainContents(300, 33));
    writeRaw(root + '/' + kLongUtf8Name, plainContents(301, 34));
    writeRaw(root + '/' + kNewlineName, plainContents(302, 35));
    EXPECT_EQ(::symlink("nested/deeper/deepest/leaf.txt", at("linktofile").constData()), 0);
    EXPECT_EQ(::symlink("nested", at("linktofolder").constData()), 0);
    EXPECT_EQ(::symlink("does/not/exist", at("dangling").constData()), 0);
    EXPECT_EQ(::symlink("/etc/hostname", at("absolutelink").constData()), 0);
    // The link target is not valid UTF-8 and must be carried as bytes.
    EXPECT_EQ(::symlink("not-utf8-\xff\xfe", at("rawtarget").constData()), 0); // copied byte for byte
    // A relative target that climbs out of its own folder.
    EXPECT_EQ(::symlink("../deeper/deepest/leaf.txt", at("nested/deeper/relative-up").constData()), 0);

    // Metadata: attributes, access lists, owners, modes.
    const QByteArray value = "attribute value \x01\x02";
    EXPECT_EQ(
        ::setxattr(at("small").constData(), "user.velmo.note", value.constData(), size_t(value.size()), 0),
        0);
    EXPECT_EQ(::setxattr(at("nested").constData(), "user.xdg.tags", "Red,Blue", 8, 0), 0);
    EXPECT_EQ(::setxattr(at("exact-1m").constData(), "user.com.apple.FinderInfo",
                         "0123456789abcdef0123456789abcdef", 32, 0),
              0);
    // An owner and group that are not the process's own.
    EXPECT_EQ(::chown(at("over-1m").constData(), 1234, 5678), 0);
    EXPECT_EQ(::chmod(at("under-1m").constData(), 0640), 0);
    // An access list with a named user and a mask, on a file.
    acl_t acl = ::acl_from_text("u::rw-,u:1234:r--,g::r--,m::r--,o::---");
    EXPECT_EQ(::acl_set_file(at("two-1m").constData(), ACL_TYPE_ACCESS, acl), 0);
    ::acl_free(acl);
    // A default access list on a folder, which new entries inside it would inherit.
    acl = ::acl_from_text("u::rwx,u:4321:r-x,g::r-x,m::r-x,o::---");
    EXPECT_EQ(::acl_set_file(at("acl-folder").constData(), ACL_TYPE_DEFAULT, acl), 0);
    ::acl_free(acl);
    // Made read-only only after its content was written.
    EXPECT_EQ(::chmod(at("readonly").constData(), 0555), 0);
    // Last, because every earlier write moves times.
    pinTimes(rootPath);

    // Every plain name the tree uses, the root's included, for the search of the data folder.
    return {"Photos",       "nested",      "deeper",     "deepest",    "leaf.txt",     "emptyfolder",
            "emptyfile",    "readonly",    "inside",     "acl-folder", "under-1m",     "exact-1m",
            "over-1m",      "two-1m",      "small",      "hardone",    "hardtwo",      "sparse",
            kLongName,      kLongUtf8Name, kNewlineName, "linktofile", "linktofolder", "dangling",
            "absolutelink", "rawtarget",   "relative-up"};
}

TEST(VQResourceCryptorRoundTrip, RichTreeComesBackAsItWas)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("transfer/Photos"));
    // Only the parent is made here; buildRichTree makes the root.
    QDir().mkpath(vault.path(QStringLiteral("transfer")));
    const QList<QByteArray> names = buildRichTree(source);
    // The tree is built with EXPECTs, so any of them failing stops the test here.
    ASSERT_FALSE(::testing::Test::HasFailure());
    const QMap<QString, EntryState> before = treeState(source);

    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty()) << vault.failures.front().error.toString().toStdString();
    EXPECT_FALSE(vault.cancelled);
    EXPECT_EQ(vault.rootCompletions, 1);
    // One completion for each entry, the root included.
    EXPECT_EQ(qsizetype(vault.completions), before.size()) << "one callback per entry";
    EXPECT_EQ(vault.records.size(), before.size());
    // The exact stored path of the root: the protector, then the root's stored name.
    EXPECT_EQ(vault.rootSubPath, QStringLiteral("0B4F-TRANSFER/hPtoso"));
    // Without setSize, the root's reported size is the encryptor's own size.
    EXPECT_EQ(vault.rootCalculatedSize, vault.encryptorSize);
    // The four sized files alone total 5 MiB; the others make the total strictly larger.
    EXPECT_GT(vault.encryptorSize, quint64(5 * MiB));
    EXPECT_EQ(treeState(source).keys(), before.keys()) << "the source is left as it was";

    // The data folder: no plain name of the tree, no plain byte of a file.
    const QString hidden = vault.dataPath() + QLatin1Char('/') + vault.rootSubPath;
    QSet<QByteArray> storedNames;
    for (const QString &relative : entriesBelow(vault.dataPath())) {
        const QString path = vault.dataPath() + QLatin1Char('/') + relative;
        // Each path component below the data folder goes into the set, so the names can be checked
        // one by one.
        for (const QString &component : relative.split(QLatin1Char('/')))
            storedNames.insert(component.toUtf8());
        struct stat st = {};
        ASSERT_EQ(::lstat(native(path).constData(), &st), 0);
        if (S_ISREG(st.st_mode)) {
            EXPECT_FALSE(testsupport::readFile(path).contains(kMarker))
                << "plain bytes in " << relative.toStdString();
            // Stored regular files are readable and writable by their owner only.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << relative.toStdString();
        }
    }
    for (const QByteArray &name : names) {
        EXPECT_FALSE(storedNames.contains(name)) << "plain name in the data folder: " << name.constData();
        // Each plain name is missing from the data folder, while its encoded form is there.
        EXPECT_TRUE(storedNames.contains(VQPathCryptor::encodeString(QString::fromUtf8(name)).toUtf8()))
            << name.constData();
    }
    // A link is stored as a link whose target is the plain target.
    EXPECT_EQ(fstest::linkTarget(hidden + QLatin1Char('/') +
                                 VQPathCryptor::encodeString(QStringLiteral("dangling"))),
              QByteArray("does/not/exist"));

    // Back out into a fresh folder.
    const QString restoredRoot = vault.path(QStringLiteral("out"));
    vault.decrypt(restoredRoot);
    ASSERT_TRUE(vault.failures.empty()) << vault.failures.front().error.toString().toStdString();
    EXPECT_FALSE(vault.cancelled);
    const QMap<QString, EntryState> after = treeState(restoredRoot + QStringLiteral("/Photos"));
    ASSERT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // The snapshot comparison covers mode, owner, group and times, as treeState adjusts them.
        EXPECT_EQ(after[it.key()].snapshot, it->snapshot);
        EXPECT_EQ(after[it.key()].linkTarget, it->linkTarget);
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print both arrays of several
        // MiB.
        EXPECT_TRUE(after[it.key()].contents == it->contents);
    }

    // A sparse file comes back no larger on the disk than it was: its runs of zeros are holes again.
    struct stat sparseBefore = {}, sparseAfter = {};
    ASSERT_EQ(::lstat(native(source + QStringLiteral("/sparse")).constData(), &sparseBefore), 0);
    ASSERT_EQ(::lstat(native(restoredRoot + QStringLiteral("/Photos/sparse")).constData(), &sparseAfter), 0);
    EXPECT_EQ(sparseAfter.st_size, sparseBefore.st_size);
    // The same length but no more blocks, so the holes were not written out as zeros.
    EXPECT_LE(sparseAfter.st_blocks, sparseBefore.st_blocks);

    // A hard-link pair comes back as two independent files with the same contents.
    struct stat one = {}, two = {};
    ASSERT_EQ(::lstat(native(restoredRoot + QStringLiteral("/Photos/nested/hardone")).constData(), &one), 0);
    ASSERT_EQ(::lstat(native(restoredRoot + QStringLiteral("/Photos/nested/hardtwo")).constData(), &two), 0);
    // Different inodes, each with a single link.
    EXPECT_NE(one.st_ino, two.st_ino);
    EXPECT_EQ(one.st_nlink, 1u);
    EXPECT_EQ(two.st_nlink, 1u);
}

// Folders keep access times that lie in the past. Reading a folder moves such a time (relatime),
// so every folder's metadata is captured before anything of the hide reads it.
TEST(VQResourceCryptorRoundTrip, FolderAccessTimesInThePast)
{
    TreeVault vault;
    const time_t now = std::time(nullptr);
    // Access 400 days back and modification 500 days back, each with its own nanoseconds.
    const struct timespec pastTimes[2] = {{now - 86400 * 400, 111111111}, {now - 86400 * 500, 222222222}};
    auto setPast = [&](const QString &path) {
        return ::utimensat(AT_FDCWD, native(path).constData(), pastTimes, AT_SYMLINK_NOFOLLOW) == 0;
    };
    auto accessTime = [](const QString &path) {
        struct stat st = {};
        EXPECT_EQ(::lstat(native(path).constData(), &st), 0) << path.toStdString();
        return std::pair(qint64(st.st_atim.tv_sec), qint64(st.st_atim.tv_nsec));
    };
    const std::pair<qint64, qint64> past(pastTimes[0].tv_sec, pastTimes[0].tv_nsec);

    // Only where reading a folder moves its access time can the fault show.
    const QString probe = vault.path(QStringLiteral("probe"));
    ASSERT_TRUE(QDir().mkpath(probe));
    ASSERT_TRUE(setPast(probe));
    QDir(probe).entryList();
    if (accessTime(probe) == past)
        GTEST_SKIP() << "reading a folder does not change its access time here (noatime)";

    const QString source = vault.path(QStringLiteral("Photos"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/inner/deeper/file"), plainContents(100, 1)));
    // Set after the file is written, so the write does not move the folders' times again.
    for (const char *folder : {"/inner/deeper", "/inner", ""})
        ASSERT_TRUE(setPast(source + QString::fromLatin1(folder))) << folder;

    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty()) << vault.failures.front().error.toString().toStdString();
    const QString out = vault.path(QStringLiteral("out"));
    vault.decrypt(out);
    ASSERT_TRUE(vault.failures.empty()) << vault.failures.front().error.toString().toStdString();
    for (const char *folder : {"", "/inner", "/inner/deeper"}) {
        SCOPED_TRACE(folder);
        // The restored folders carry the recorded access time exactly, so the run's own reads of
        // them came before their times were set.
        EXPECT_EQ(accessTime(out + QStringLiteral("/Photos") + QString::fromLatin1(folder)), past);
    }
}

TEST(VQResourceEncryptor, SingleFileAndTheRootCallbackComesFirst)
{
    // With a protector and with none; without one, the root's stored name is placed straight in
    // the data folder.
    for (const QString &protector : {QStringLiteral("FEED-BEEF"), QString()}) {
        SCOPED_TRACE(protector.toStdString());
        TreeVault vault;
        const QString source = vault.path(QStringLiteral("report.txt"));
        ASSERT_TRUE(testsupport::writeFile(source, plainContents(70000, 1)));
        const QString scrambled = VQPathCryptor::encodeString(QStringLiteral("report.txt"));
        // With the protector "FEED-BEEF", the stored path is that folder followed by the encoded
        // name.
        const QString expectedSubPath =
            protector.isEmpty() ? scrambled : protector + QLatin1Char('/') + scrambled;
        const QString target = vault.dataPath() + QLatin1Char('/') + expectedSubPath;
        bool existedAtRootCallback = true;
        vault.encrypt(source, protector, [&](VQResourceEncryptor &encryptor) {
            // A size set by hand is what the root completion reports.
            encryptor.setSize(4242);
            // Wraps the vault's own handler, captured by value, so the counts and records are
            // still kept.
            auto previous = encryptor.completionHandler();
            encryptor.setCompletionHandler(
                [&, previous](const QString &p, const VQFileMetaData &m, bool isRoot) {
                    // With a single completion this records whether the stored file already
                    // existed at the root's report.
                    existedAtRootCallback = QFile::exists(target);
                    previous(p, m, isRoot);
                });
        });
        EXPECT_TRUE(vault.failures.empty());
        EXPECT_EQ(vault.completions, 1);
        EXPECT_EQ(vault.rootSubPath, expectedSubPath);
        EXPECT_EQ(vault.rootCalculatedSize, 4242u);
        EXPECT_FALSE(existedAtRootCallback) << "the root is reported before it is encrypted";
        EXPECT_TRUE(QFile::exists(target));
    }
}

TEST(VQResourceEncryptor, CancelledBeforeProcessCreatesAndReportsNothing)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("tree"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/a"), "x"));
    // Cancelled before process: no completion, no failure, and the data folder stays empty.
    vault.encrypt(source, QStringLiteral("P"), [](VQResourceEncryptor &encryptor) { encryptor.cancel(); });
    EXPECT_EQ(vault.completions, 0);
    EXPECT_TRUE(vault.failures.empty());
    // Only the data folder itself, listed as the empty string.
    EXPECT_EQ(entriesBelow(vault.dataPath()), QStringList{QString()});
}

TEST(VQResourceEncryptor, ProtectorThatCannotBeMadeIsReportedWithoutCancel)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("tree"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/a"), "x"));
    // A file where the protector folder would go, so the folder cannot be made.
    ASSERT_TRUE(testsupport::writeFile(vault.dataPath() + QStringLiteral("/P"), "a file in the way"));
    vault.encrypt(source, QStringLiteral("P"));
    ASSERT_EQ(vault.failures.size(), 1u);
    // A null path: the failure concerns the protector, not an entry of the tree.
    EXPECT_TRUE(vault.failures[0].path.isNull());
    EXPECT_FALSE(vault.failures[0].error.isNull());
    // Such a failure does not mark the run cancelled.
    EXPECT_FALSE(vault.cancelled);
    EXPECT_EQ(vault.completions, 0);
}

// Special files and names that cannot be carried byte for byte end the run with a clear error at
// once; nothing waits on a FIFO.
TEST(VQResourceEncryptor, EntriesThatCannotBeCarriedFailCleanly)
{
    struct Case
    {
        const char *name;
        // Returns 0 on success or the errno of the failure.
        std::function<int(const QByteArray &)> make; // 0, or errno
        int code;
        const char *text;
    };
    const Case cases[] = {
        {"fifo", [](const QByteArray &p) { return ::mkfifo(p.constData(), 0644) == 0 ? 0 : errno; },
         platform::ErrorCode::FileReadUnknown, "a FIFO"},
        {"socket",
         [](const QByteArray &p) {
             // The socket exists only to be bound to the path, which creates the socket file.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             // A path too long for sun_path cannot be bound; that case is skipped rather than
             // failed.
             if (size_t(p.size()) >= sizeof address.sun_path)
                 return ENAMETOOLONG;
             std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
             // Binding creates the socket entry in the tree.
             const int result = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
             // errno is saved before close can change it.
             const int errnum = errno;
             ::close(fd);
             return result == 0 ? 0 : errnum;
         },
         platform::ErrorCode::FileReadUnknown, "a socket"},
        {"chardev",
         [](const QByteArray &p) {
             // Making a device node needs privileges; EPERM here skips the case.
             return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? 0 : errno;
         },
         platform::ErrorCode::FileReadUnknown, "a character device"},
        {"bad\xff-name", [](const QByteArray &p) { return ::mkdir(p.constData(), 0755) == 0 ? 0 : errno; },
         platform::ErrorCode::FileReadInvalidFileName, "not valid UTF-8"},
        {"bad\xfe-file",
         [](const QByteArray &p) {
             // The errno of creat is saved before close can change it.
             const int fd = ::creat(p.constData(), 0644);
             const int errnum = errno;
             ::close(fd);
             return fd >= 0 ? 0 : errnum;
         },
         platform::ErrorCode::FileReadInvalidFileName, "not valid UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf8(c.name).toStdString());
        TreeVault vault;
        const QString source = vault.path(QStringLiteral("t"));
        // An ordinary file sits in the tree alongside the entry that cannot be carried.
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/before/ok"), plainContents(100, 1)));
        const int made = c.make(native(source) + '/' + c.name);
        // Cases the system will not let the test set up are reported and skipped.
        if (made == EPERM || made == ENAMETOOLONG) {
            std::printf("[ NOTE     ] case %s not run here: %s\n", c.name, std::strerror(made));
            continue;
        }
        ASSERT_EQ(made, 0) << std::strerror(made);
        // Removes the raw entry at the end of the case: unlink first, and rmdir for the folder
        // case.
        struct RemoveRaw // the temporary folder cannot remove a name that is not valid UTF-8
        {
            QByteArray path;
            ~RemoveRaw()
            {
                if (::unlink(path.constData()) != 0)
                    ::rmdir(path.constData());
            }
        } removeRaw{native(source) + '/' + c.name};
        // Each entry is tried once inside the tree and once as the root of the hide itself.
        for (const bool asRoot : {false, true}) {
            TreeVault run;
            run.encrypt(asRoot ? source + QLatin1Char('/') + QFile::decodeName(c.name) : source);
            // Exactly one failure: the run stops at the entry instead of reporting once per
            // attempt.
            ASSERT_EQ(run.failures.size(), 1u) << "as root: " << asRoot;
            EXPECT_EQ(run.failures[0].error.code(), c.code);
            EXPECT_TRUE(run.failures[0].error.description().contains(QString::fromUtf8(c.text)))
                << run.failures[0].error.description().toStdString();
            EXPECT_TRUE(run.cancelled);
            // No name was stored with U+FFFD standing in for the bytes that are not UTF-8.
            for (const QString &relative : entriesBelow(run.dataPath()))
                EXPECT_FALSE(relative.contains(QChar::ReplacementCharacter)) << "a mangled name was stored";
        }
    }
}

// Entries planted in a hidden tree that a restore cannot carry fail the run with one failure that
// names them, without waiting on them and without leaving a file for them.
TEST(VQResourceDecryptor, PlantedEntriesFailWithoutWaiting)
{
    // Each case plants one entry directly in the stored tree, the failure path expected for it,
    // and the text the error must contain.
    const struct
    {
        const char *name;
        // The FIFO is planted under the encoded name the restore maps back to "pipe"; the other
        // name is raw bytes.
        QByteArray storedName;
        int (*plant)(const QByteArray &path);
        // A null failurePath leaves the failure's path unchecked.
        QString failurePath;
        const char *says;
    } cases[] = {
        {"FIFO", VQPathCryptor::encodeString(QStringLiteral("pipe")).toUtf8(),
         [](const QByteArray &path) { return ::mkfifo(path.constData(), 0644); },
         QStringLiteral("Photos/pipe"), "FIFO"},
        {"file whose name is not UTF-8", QByteArray("bad\xff-file"),
         [](const QByteArray &path) {
             const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             // O_EXCL fails if the name exists. The result is -1 on failure, and close's 0 on
             // success.
             return fd < 0 ? -1 : ::close(fd);
         },
         QString(), "not valid UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TreeVault vault;
        const QString source = vault.path(QStringLiteral("Photos"));
        ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/ok"), plainContents(100, 1)));
        vault.encrypt(source);
        ASSERT_TRUE(vault.failures.empty());
        // The entry goes straight into the stored root folder, beside the encrypted "ok".
        const QByteArray planted =
            native(vault.dataPath() + QLatin1Char('/') + vault.rootSubPath) + '/' + c.storedName;
        ASSERT_EQ(c.plant(planted), 0) << std::strerror(errno);
        const QString out = vault.path(QStringLiteral("out"));
        vault.decrypt(out);
        ASSERT_EQ(vault.failures.size(), 1u);
        if (!c.failurePath.isNull())
            EXPECT_EQ(vault.failures[0].path, c.failurePath);
        EXPECT_TRUE(vault.failures[0].error.description().contains(QString::fromLatin1(c.says)))
            << vault.failures[0].error.description().toStdString();
        EXPECT_TRUE(vault.cancelled);
        // Only the destination itself, Photos and Photos/ok may exist.
        for (const QString &relative : entriesBelow(out))
            EXPECT_TRUE(relative.isEmpty() || relative == QStringLiteral("Photos") ||
                        relative == QStringLiteral("Photos/ok"))
                << relative.toStdString();
    }
}

// A cancel from the progress callback stops the run; no file that is not whole is left behind.
TEST(VQResourceCryptorCancel, FromTheProgressCallback)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("Photos"));
    // Eight files of just over 3 MiB each, so a run reports progress many times.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(
            testsupport::writeFile(source + QStringLiteral("/f%1").arg(i), plainContents(3 * MiB + i, i)));
    // A distinct mode on the source root shows later whether a cancelled restore still applies
    // folder metadata.
    ASSERT_EQ(::chmod(native(source).constData(), 0750), 0);

    {
        TreeVault cancelledHide;
        std::atomic<int> calls{0};
        cancelledHide.encrypt(source, QStringLiteral("P"), [&](VQResourceEncryptor &encryptor) {
            // Cancels on the first progress report; later reports change nothing.
            encryptor.setProgressHandler([&](quint64, quint64) {
                if (calls++ == 0)
                    encryptor.cancel();
            });
        });
        EXPECT_TRUE(cancelledHide.cancelled);
        EXPECT_TRUE(cancelledHide.failures.empty());
        // Eight files plus the root make 9 completions; fewer means the run stopped early.
        EXPECT_LT(cancelledHide.completions, 9) << "not every file was stored";
    }

    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty());
    // Sum of the bytes reported; each report must carry the total the encryptor gave.
    quint64 reported = 0;
    std::atomic<int> calls{0};
    const QString out = vault.path(QStringLiteral("out"));
    vault.decrypt(out, [&](VQResourceDecryptor &decryptor) {
        decryptor.setProgressHandler([&](quint64 bytes, quint64 total) {
            reported += bytes;
            EXPECT_EQ(total, vault.encryptorSize);
            if (calls++ == 0)
                decryptor.cancel();
        });
    });
    EXPECT_TRUE(vault.cancelled);
    EXPECT_TRUE(vault.failures.empty()) << "a cancel is not a failure";
    // Every file left in the destination matches its source, so no partial file stayed behind.
    EXPECT_EQ(filesNotMatching(out + QStringLiteral("/Photos"), source), QStringList());
    // The root plus eight files would be 9 entries.
    EXPECT_LT(entriesBelow(out + QStringLiteral("/Photos")).size(), 9);
    struct stat st = {};
    ASSERT_EQ(::lstat(native(out + QStringLiteral("/Photos")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "a cancelled run still applies the metadata of its folders";
}

// The writing stopped at the end of the program, a worker in the middle of a file: from then on the
// run makes and changes nothing in its destination (no entry, no folder's metadata, which a plain
// cancel still applies), and the file being written is written through its descriptor only, so that
// a name the eraser unlinked meanwhile does not come back.
TEST(VQResourceCryptorStop, NothingIsMadeOrChangedOnceTheWritingStops)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("Photos"));
    // Four folders with two files each, each file a little over 3 MiB.
    for (int folder = 0; folder < 4; ++folder)
        for (int file = 0; file < 2; ++file)
            ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/sub-%1/f%2").arg(folder).arg(file),
                                               plainContents(3 * MiB + file, folder * 2 + file)));
    ASSERT_EQ(::chmod(native(source).constData(), 0750), 0);
    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty());

    const QString out = vault.path(QStringLiteral("out"));
    const QString root = out + QStringLiteral("/Photos");
    std::atomic<int> calls{0};
    QStringList atStop;
    mode_t rootModeAtStop = 0;
    vault.decrypt(out, [&](VQResourceDecryptor &decryptor) {
        decryptor.setProgressHandler([&](quint64, quint64) {
            // Only the first progress report acts; the later ones return at once.
            if (calls++ != 0)
                return;
            // On the worker writing the file, between two of its pieces.
            EXPECT_TRUE(decryptor.stopWriting(std::chrono::milliseconds(30000)));
            atStop = entriesBelow(root);
            struct stat st = {};
            EXPECT_EQ(::lstat(native(root).constData(), &st), 0);
            // The root folder's mode at the stop, before the run could apply its recorded mode.
            rootModeAtStop = st.st_mode & 07777;
            // The eraser's way with what it finds: every file truncated and unlinked by its name.
            for (const QString &relative : std::as_const(atStop)) {
                const QByteArray path = native(root + QLatin1Char('/') + relative);
                struct stat entry = {};
                // Regular files only: folders stay, and the root entry itself is skipped.
                if (!relative.isEmpty() && ::lstat(path.constData(), &entry) == 0 && S_ISREG(entry.st_mode)) {
                    EXPECT_EQ(::truncate(path.constData(), 0), 0);
                    EXPECT_EQ(::unlink(path.constData()), 0);
                }
            }
        });
    });
    EXPECT_TRUE(vault.cancelled);
    // The recorded 0750 was not applied yet at the stop, so the check below can show whether it
    // came later.
    EXPECT_NE(rootModeAtStop, 0750u);
    QStringList folders;
    // The folders still present after the files were unlinked, which is everything the destination
    // may hold at the end.
    for (const QString &relative : std::as_const(atStop)) {
        struct stat entry = {};
        if (::lstat(native(root + QLatin1Char('/') + relative).constData(), &entry) == 0 &&
            S_ISDIR(entry.st_mode))
            folders << relative;
    }
    // Exactly those folders remain: no new entry, and no unlinked file back under its name.
    EXPECT_EQ(entriesBelow(root), folders) << "entries made after the stop, or files that came back";
    struct stat st = {};
    ASSERT_EQ(::lstat(native(root).constData(), &st), 0);
    // The root's mode is as it was at the stop.
    EXPECT_EQ(st.st_mode & 07777, rootModeAtStop) << "metadata applied after the stop";
    EXPECT_TRUE(filesNotMatching(root, source).isEmpty());
}

// Damaged encrypted files: only the first failure is reported, it cancels the run, and no damaged
// file is left as a plain file, whether or not a failure callback is set.
TEST(VQResourceDecryptorFailure, FirstFailureOnlyAndNoPartialFile)
{
    // Run with and without a failure handler; either way no damaged file may remain as a plain
    // file.
    for (const bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler ? "with a failure callback" : "without a failure callback");
        TreeVault vault;
        const QString source = vault.path(QStringLiteral("Photos"));
        // f0 and f4 are just over 20000 bytes; the others are just over 2 MiB.
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/f%1").arg(i),
                                               plainContents(i % 4 == 0 ? 20000 + i : 2 * MiB + i, i)));
        vault.encrypt(source);
        ASSERT_TRUE(vault.failures.empty());
        for (int i = 0; i < 6; i += 2) {
            // The stored entries of f0, f2 and f4, by the names they are stored under.
            QFile damaged(vault.dataPath() + QLatin1Char('/') + vault.rootSubPath +
                          QStringLiteral("/%1f").arg(i));
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            const qint64 at = damaged.size() / 2; // one piece for f0 and f4, several for f2
            damaged.seek(at);
            char byte = 0;
            damaged.getChar(&byte);
            damaged.seek(at);
            // Flips bits of one byte in the middle of each stored file by XOR with 0x5a.
            damaged.putChar(char(byte ^ 0x5a));
        }
        const QString out = vault.path(QStringLiteral("out"));
        vault.decrypt(out, {}, withHandler);
        EXPECT_TRUE(vault.cancelled) << "a failed stream fails the run";
        // With a handler exactly one failure is heard even though three files are damaged; without
        // one, none.
        EXPECT_EQ(vault.failures.size(), withHandler ? 1u : 0u);
        if (withHandler && !vault.failures.empty()) {
            EXPECT_TRUE(vault.failures[0].path.startsWith(QStringLiteral("Photos/f")));
            EXPECT_EQ(vault.failures[0].error.code(), platform::ErrorCode::FileReadCorruptFile);
        }
        EXPECT_EQ(filesNotMatching(out + QStringLiteral("/Photos"), source), QStringList());
        for (int i = 0; i < 6; i += 2)
            EXPECT_FALSE(QFile::exists(out + QStringLiteral("/Photos/f%1").arg(i)));
    }
}

// A hidden file cut short is damaged: its restored length must be the size its record holds. A
// stored file of at most 32 bytes is copied rather than decrypted, so a cut to 32 bytes or less
// would otherwise come back as a success with wrong or no contents.
TEST(VQResourceDecryptorFailure, CutFilesAreDamaged)
{
    // Cuts of a stored file that was 2 MiB + 5 bytes in plain, from nothing up to 1 MiB, including
    // cuts at the 32-byte limit and below it.
    for (const qint64 cut : {qint64(0), qint64(16), qint64(32), qint64(500), MiB}) {
        SCOPED_TRACE(cut);
        TreeVault vault;
        const QString source = vault.path(QStringLiteral("Photos"));
        ASSERT_TRUE(
            testsupport::writeFile(source + QStringLiteral("/victim"), plainContents(2 * MiB + 5, 1)));
        vault.encrypt(source);
        ASSERT_TRUE(vault.failures.empty());
        const QString stored = vault.dataPath() + QLatin1Char('/') + vault.rootSubPath + QLatin1Char('/') +
                               VQPathCryptor::encodeString(QStringLiteral("victim"));
        // The stored file is truncated in place; its record still gives the full size.
        ASSERT_EQ(::truncate(native(stored).constData(), cut), 0) << std::strerror(errno);

        const QString out = vault.path(QStringLiteral("out"));
        vault.decrypt(out);
        EXPECT_TRUE(vault.cancelled);
        EXPECT_EQ(vault.failures.size(), 1u);
        if (!vault.failures.empty()) {
            EXPECT_EQ(vault.failures[0].path, QStringLiteral("Photos/victim"));
            EXPECT_EQ(vault.failures[0].error.code(), platform::ErrorCode::FileReadCorruptFile)
                << vault.failures[0].error.toString().toStdString();
        }
        // The cut file does not appear in the destination at all.
        EXPECT_FALSE(QFile::exists(out + QStringLiteral("/Photos/victim"))) << "no partial file is left";
    }
}

// Honest small files come back whole, and a stored file of at most 32 bytes (no message) is still
// restored unchanged when it is as long as its record says; a shorter one is damaged.
TEST(VQResourceDecryptor, SmallFilesAndTheCopyRule)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("Photos"));
    // Sizes on both sides of 32 bytes, and empty.
    for (const qint64 size : {0, 1, 20, 32, 33})
        ASSERT_TRUE(
            testsupport::writeFile(source + QStringLiteral("/f%1").arg(size), plainContents(size, 7)));
    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty());
    const QString out = vault.path(QStringLiteral("out"));
    vault.decrypt(out);
    EXPECT_TRUE(vault.failures.empty()) << vault.failures.front().error.toString().toStdString();
    EXPECT_EQ(filesNotMatching(out + QStringLiteral("/Photos"), source), QStringList());
    // The root plus five files.
    EXPECT_EQ(entriesBelow(out + QStringLiteral("/Photos")).size(), 6);

    const QString stored = vault.dataPath() + QLatin1Char('/') + vault.rootSubPath + QLatin1Char('/') +
                           VQPathCryptor::encodeString(QStringLiteral("f20"));
    // The stored f20 is replaced with its 20 plain bytes; the length matches the record, so it is
    // copied back as it is.
    writeRaw(native(stored), plainContents(20, 7));
    const QString copied = vault.path(QStringLiteral("copied"));
    vault.decrypt(copied);
    EXPECT_TRUE(vault.failures.empty()) << vault.failures.front().error.toString().toStdString();
    EXPECT_EQ(filesNotMatching(copied + QStringLiteral("/Photos"), source), QStringList());
    EXPECT_EQ(testsupport::readFile(copied + QStringLiteral("/Photos/f20")), plainContents(20, 7));

    // Ten bytes where the record says 20: shorter than recorded, so damaged.
    writeRaw(native(stored), plainContents(10, 7));
    const QString cut = vault.path(QStringLiteral("cut"));
    vault.decrypt(cut);
    ASSERT_EQ(vault.failures.size(), 1u);
    EXPECT_EQ(vault.failures[0].path, QStringLiteral("Photos/f20"));
    EXPECT_EQ(vault.failures[0].error.code(), platform::ErrorCode::FileReadCorruptFile);
    // The short file is not left in the destination.
    EXPECT_FALSE(QFile::exists(cut + QStringLiteral("/Photos/f20")));
}

// A destination that runs out of space: the first failing stream is the one failure reported, and
// the plain file it was writing is gone.
TEST(VQResourceCryptorFailure, FullDestinationOnTmpfs)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("Photos"));
    // Four files of 3 MiB each.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            testsupport::writeFile(source + QStringLiteral("/f%1").arg(i), plainContents(3 * MiB, i)));
    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty());

    const QString out = vault.path(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(out));
    // Runs in a private mount namespace; the returned string is a reason to skip, or empty.
    const QString skip = fstest::runInPrivateMountNamespace([&] {
        // Mounts a tmpfs on the destination; an empty result means the mount succeeded.
        const QString mounted = fstest::mountTmpfs(out);
        ASSERT_TRUE(mounted.isEmpty()) << mounted.toStdString();
        vault.decrypt(out);
        EXPECT_TRUE(vault.cancelled);
        // The first failing stream is the only failure reported.
        ASSERT_EQ(vault.failures.size(), 1u);
        EXPECT_EQ(vault.failures[0].error.code(), platform::ErrorCode::FileWriteOutOfSpace)
            << vault.failures[0].error.toString().toStdString();
        EXPECT_EQ(filesNotMatching(out + QStringLiteral("/Photos"), source), QStringList());

        // Hiding into the full volume fails the same way (a data folder on the volume: one that is
        // the root of another mount than its vault folder's is refused before anything is written).
        TreeVault hide;
        // The data folder is made inside the mounted volume, not at its root.
        ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/Radezuza")));
        VQResourceEncryptor encryptor(source, out + QStringLiteral("/Radezuza"), hide.key);
        int failures = 0;
        // Counts failures only; the hide must report exactly one.
        encryptor.setFailureHandler([&](const QString &, const platform::Error &) { ++failures; });
        encryptor.process();
        EXPECT_EQ(failures, 1);
        EXPECT_TRUE(encryptor.isCancelled());
        ::umount(native(out).constData());
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
}

// No hidden tree, or a stored key that would lead out of the data folder: refused before any walk.
TEST(VQResourceDecryptor, ItemWithoutAUsableHiddenTree)
{
    // An empty key, a climb to the parent, an absolute path, and a protector followed by climbs
    // upward.
    for (const char *badKey : {"", "../outside", "/etc", "PROTECTOR/../../x"}) {
        TreeVault vault;
        VQRestoreSource source = vault.restoreSource();
        // Only the stored key is replaced; everything else comes from a working vault.
        source.vaultResourceKey = QString::fromUtf8(badKey);
        VQResourceDecryptor decryptor(source, vault.path(QStringLiteral("out")));
        std::vector<Failure> failures;
        decryptor.setFailureHandler([&](const QString &path, const platform::Error &error) {
            failures.push_back({path, error});
        });
        decryptor.process();
        ASSERT_EQ(failures.size(), 1u) << badKey;
        EXPECT_EQ(failures[0].path, QStringLiteral("Photos"));
        // The refusal carries code -1 in the program's own domain.
        EXPECT_EQ(failures[0].error.code(), -1);
        EXPECT_EQ(failures[0].error.domain(), QString::fromLatin1(platform::kBundleIdentifier));
        EXPECT_FALSE(decryptor.isCancelled());
        // Refused before any walk, so the destination was not even created.
        EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("out")))) << badKey;
    }
}

// Entries without a record: "._" and "_." leftovers are skipped (a folder with all in it), others
// come back without metadata; a recorded "._" entry comes back like any other. Links never get
// their recorded metadata.
TEST(VQResourceDecryptor, EntriesWithoutRecords)
{
    TreeVault vault;
    const QString source = vault.path(QStringLiteral("Photos"));
    // A "._" name that is hidden with a record, and so must come back.
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/._recorded"), "r"));
    ASSERT_TRUE(testsupport::writeFile(source + QStringLiteral("/kept"), "k"));
    // A distinct mode for `kept`, so losing its record shows in its restored mode.
    ASSERT_EQ(::chmod(native(source + QStringLiteral("/kept")).constData(), 0604), 0);
    vault.encrypt(source);
    ASSERT_TRUE(vault.failures.empty());
    const QString hidden = vault.dataPath() + QLatin1Char('/') + vault.rootSubPath;
    // Written straight into the stored tree under encoded names, so they have no records.
    for (const char *plain : {"._orphan", "_.orphan", "orphan", "._folder/inside"})
        ASSERT_TRUE(testsupport::writeFile(
            hidden + QLatin1Char('/') + VQPathCryptor::encodePath(QString::fromLatin1(plain)), "o"));
    // Drops the record of `kept`, so it comes back without metadata.
    vault.records.remove(vault.rootSubPath + QLatin1Char('/') +
                         VQPathCryptor::encodeString(QStringLiteral("kept")));

    const QString out = vault.path(QStringLiteral("out"));
    vault.decrypt(out);
    EXPECT_TRUE(vault.failures.empty());
    // The "._" and "_." leftovers, and the "._folder" with what is in it, are skipped; the
    // unrecorded "orphan" comes back.
    EXPECT_EQ(entriesBelow(out + QStringLiteral("/Photos")),
              (QStringList{QString(), QStringLiteral("._recorded"), QStringLiteral("kept"),
                           QStringLiteral("orphan")}));
    struct stat st = {};
    ASSERT_EQ(::lstat(native(out + QStringLiteral("/Photos/kept")).constData(), &st), 0);
    // 0600 instead of the source's 0604, since no recorded mode was applied.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "restored without its metadata";
}

TEST(VQFileRecordValues, RoundTripAndDamage)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("f"));
    ASSERT_TRUE(testsupport::writeFile(path, "x"));
    ASSERT_EQ(::setxattr(native(path).constData(), "user.com.apple.FinderInfo", "fi", 2, 0), 0);
    const VQFileMetaData captured(path);
    // Two separate random keys.
    const VQValueCryptor cryptor(randomKey(), randomKey());

    const std::optional<VQFileRecordValues> values = VQFileRecordValues::fromMetaData(captured, cryptor);
    ASSERT_TRUE(values.has_value());
    EXPECT_FALSE(values->binaryAttributes.isEmpty());
    // The stored attribute bytes differ from the plain ones, so they are not kept in plain.
    EXPECT_FALSE(values->binaryAttributes.contains(captured.attributes()->toData()));
    EXPECT_TRUE(values->resourceFork.isEmpty()) << "a missing value stays missing";
    platform::Error error;
    // Turned back into metadata with the same cryptor; the error stays null on success.
    const VQFileMetaData back = values->toMetaData(cryptor, &error);
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(back.attributes(), captured.attributes());
    EXPECT_EQ(back.finderInfo(), QByteArray("fi"));
    EXPECT_EQ(back.extendedSecurityOptions(), captured.extendedSecurityOptions());

    VQFileRecordValues damaged = *values;
    // Flips the lowest bit of the last byte of the stored Finder information.
    damaged.finderInfo[damaged.finderInfo.size() - 1] = char(damaged.finderInfo.back() ^ 1);
    testsupport::LogCapture log;
    const VQFileMetaData partial = damaged.toMetaData(cryptor, &error);
    EXPECT_FALSE(error.isNull());
    // The damaged value is dropped and reported as an error, while the readable values are still
    // returned.
    EXPECT_TRUE(partial.finderInfo().isEmpty());
    EXPECT_EQ(partial.attributes(), captured.attributes()) << "the readable values are kept";
    EXPECT_TRUE(log.contains(QStringLiteral("Finder information")));
}

} // namespace
