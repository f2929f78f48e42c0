// One real vault on the real file system, and what must never happen around it: a tree carried in
// or out through a symbolic link planted below the vault folder, a folder swapped for a link while
// it is walked, a name that already exists being truncated or written through, another volume
// mounted inside an item being stored as an empty folder, and a removal that crosses into another
// file system.
#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/trees/VQResourceDecryptor.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <vector>

using namespace vaulttest;

namespace {

const QByteArray kOutsideMarker = "OUTSIDE-THE-TREE";
const QString kTransfer = QStringLiteral("5C0FFEE0-TRANSFER");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    struct stat st = {};
    return ::lstat(native(path).constData(), &st) == 0;
}

// Every entry below `root`, by relative path; links are not followed.
QStringList entriesBelow(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(root.size() + 1);
    entries.sort();
    return entries;
}

// Whether any regular file below `root` holds `marker`.
bool anyFileHolds(const QString &root, const QByteArray &marker)
{
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isSymLink() && testsupport::readFile(path).contains(marker))
            return true;
    }
    return false;
}

struct Failure
{
    QString path;
    platform::Error error;
};

// What one run of a tree worker reported.
struct TreeRun
{
    std::vector<Failure> failures;
    int completions = 0;
    QString rootSubPath;
    quint64 size = 0;
    QHash<QString, VQFileRecordValues> records;
    bool cancelled = false;

    std::string firstFailure() const
    {
        return failures.empty() ? std::string("none") : failures.front().error.toString().toStdString();
    }
};

class VaultContainmentTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
        ASSERT_TRUE(QDir().mkpath(outside()));
        ASSERT_TRUE(testsupport::writeFile(outside(QStringLiteral("secret")), kOutsideMarker));
    }
    void TearDown() override
    {
        if (vault)
            vault->unload();
    }

    QString outside(const QString &name = {}) const
    {
        return name.isEmpty() ? path(QStringLiteral("outside")) : path(QStringLiteral("outside/") + name);
    }
    QString data(const QString &relative = {}) const
    {
        return relative.isEmpty() ? vault->vaultDataURL()
                                  : vault->vaultDataURL() + QLatin1Char('/') + relative;
    }

    // Hides `source` into the vault's data folder under `protector`, as the hide operation does.
    TreeRun encrypt(const QString &source, const QString &protector = kTransfer,
                    const std::function<void(VQResourceEncryptor &, TreeRun &)> &configure = {},
                    const QString &dataFolder = {})
    {
        TreeRun run;
        std::mutex mutex;
        VQResourceEncryptor encryptor(source, dataFolder.isEmpty() ? data() : dataFolder, vault->key());
        encryptor.setProtector(protector);
        const std::shared_ptr<const VQValueCryptor> values = vault->valueCryptor();
        encryptor.setCompletionHandler([&](const QString &subPath, const VQFileMetaData &meta, bool isRoot) {
            const std::optional<VQFileRecordValues> record = VQFileRecordValues::fromMetaData(meta, *values);
            std::lock_guard lock(mutex);
            ++run.completions;
            if (isRoot)
                run.rootSubPath = subPath;
            if (record)
                run.records.insert(subPath, *record);
        });
        encryptor.setFailureHandler([&](const QString &path, const platform::Error &error) {
            std::lock_guard lock(mutex);
            run.failures.push_back({path, error});
        });
        if (configure)
            configure(encryptor, run);
        encryptor.process();
        run.size = encryptor.size();
        run.cancelled = encryptor.isCancelled();
        return run;
    }

    VQRestoreSource restoreSource(const TreeRun &hidden) const
    {
        return VQRestoreSource{QStringLiteral("Photos"), hidden.rootSubPath, data(),        vault->key(),
                               vault->valueCryptor(),    hidden.size,        hidden.records};
    }

    // Restores what `hidden` stored into `destination` (made when missing).
    TreeRun decrypt(const TreeRun &hidden, const QString &destination,
                    const std::function<void(VQResourceDecryptor &)> &configure = {})
    {
        QDir().mkpath(destination);
        TreeRun run;
        VQResourceDecryptor decryptor(restoreSource(hidden), destination);
        decryptor.setFailureHandler([&](const QString &path, const platform::Error &error) {
            run.failures.push_back({path, error});
        });
        if (configure)
            configure(decryptor);
        decryptor.process();
        run.cancelled = decryptor.isCancelled();
        return run;
    }

    VQVault::Ptr vault;
};

// --- another volume inside an item, and removals ---

enum class VolumeKind { Tmpfs, BindMount };

const char *volumeName(VolumeKind kind)
{
    return kind == VolumeKind::Tmpfs ? "a tmpfs" : "a bind mount of a folder on the same file system";
}

// Mounts a volume of `kind` at `mountPoint` holding the file "on-volume"; an error text or empty.
QString mountVolume(VolumeKind kind, const QString &mountPoint, const QString &bindSource)
{
    if (kind == VolumeKind::Tmpfs) {
        const QString failure = fstest::mountTmpfs(mountPoint);
        if (!failure.isEmpty())
            return failure;
    } else {
        if (!testsupport::writeFile(bindSource + QStringLiteral("/on-volume"), "on the volume"))
            return QStringLiteral("cannot write the bind source");
        if (::mount(native(bindSource).constData(), native(mountPoint).constData(), nullptr, MS_BIND,
                    nullptr) != 0)
            return QStringLiteral("bind mount failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return testsupport::writeFile(mountPoint + QStringLiteral("/on-volume"), "on the volume")
               ? QString()
               : QStringLiteral("cannot write on the volume");
}

// An item with another volume mounted inside fails with an error that names the mount point, before
// anything is written into the vault or reported as stored.
TEST_F(VaultContainmentTest, ItemWithAnotherVolumeInsideFailsBeforeAnythingIsWritten)
{
    for (const VolumeKind kind : {VolumeKind::Tmpfs, VolumeKind::BindMount}) {
        SCOPED_TRACE(volumeName(kind));
        const QString item = path(QStringLiteral("Photos"));
        QDir(item).removeRecursively();
        ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/a.txt"), "a"));
        ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/zz/b.txt"), "b"));
        ASSERT_TRUE(QDir().mkpath(item + QStringLiteral("/mnt")));
        TreeRun run;
        const QString skip = runInMountNamespace([&] {
            const QString mounted =
                mountVolume(kind, item + QStringLiteral("/mnt"), path(QStringLiteral("bind-source")));
            ASSERT_TRUE(mounted.isEmpty()) << mounted.toStdString();
            run = encrypt(item);
            ::umount2(native(item + QStringLiteral("/mnt")).constData(), MNT_DETACH);
        });
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        ASSERT_EQ(run.failures.size(), 1u) << "the run must fail";
        EXPECT_TRUE(run.failures[0].error.description().contains(QStringLiteral("another volume")))
            << run.firstFailure();
        EXPECT_TRUE(run.failures[0].error.description().contains(item + QStringLiteral("/mnt")))
            << run.firstFailure();
        EXPECT_TRUE(run.cancelled);
        EXPECT_EQ(run.completions, 0) << "nothing was reported as stored";
        EXPECT_EQ(entriesBelow(data()), QStringList()) << "nothing was written into the vault";
    }
}

// Neither the plain eraser nor the clean-up of a transfer folder removes anything of a volume
// mounted inside what they remove; they say so.
TEST_F(VaultContainmentTest, RemovalNeverCrossesIntoAnotherVolume)
{
    for (const VolumeKind kind : {VolumeKind::Tmpfs, VolumeKind::BindMount}) {
        for (const bool throughTheVault : {false, true}) {
            SCOPED_TRACE(volumeName(kind));
            SCOPED_TRACE(throughTheVault ? "transfer-folder clean-up" : "plain eraser");
            const QString file = vault->generateTempURLForFileName(QStringLiteral("Photos"));
            ASSERT_FALSE(file.isEmpty());
            const QString bindSource = path(QStringLiteral("bind-source"));
            QDir(bindSource).removeRecursively();
            ASSERT_TRUE(testsupport::writeFile(file + QStringLiteral("/a.txt"), "a"));
            ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/mnt")));
            bool removed = true;
            platform::Error error;
            testsupport::LogCapture log;
            const QString skip = runInMountNamespace([&] {
                // The vault keeps the folder judged at its opening: opened again here, as a program
                // running in this namespace opens it (a folder opened in another namespace sees
                // that namespace's mounts only).
                if (throughTheVault) {
                    vault = reopen(vault);
                    ASSERT_TRUE(vault);
                }
                const QString mounted = mountVolume(kind, file + QStringLiteral("/mnt"), bindSource);
                ASSERT_TRUE(mounted.isEmpty()) << mounted.toStdString();
                if (throughTheVault)
                    vault->cleanTempPathForFile(file);
                else
                    removed = VQPlainEraser::removeTree(QFileInfo(file).path(), &error);
                EXPECT_TRUE(exists(file + QStringLiteral("/mnt/on-volume")))
                    << "a file of the volume was removed";
                ::umount2(native(file + QStringLiteral("/mnt")).constData(), MNT_DETACH);
            });
            if (!skip.isEmpty())
                GTEST_SKIP() << skip.toStdString();
            if (kind == VolumeKind::BindMount) {
                EXPECT_TRUE(exists(bindSource + QStringLiteral("/on-volume")));
            }
            EXPECT_FALSE(exists(file + QStringLiteral("/a.txt"))) << "the rest is removed";
            if (throughTheVault) {
                EXPECT_TRUE(log.contains(QStringLiteral("another volume")))
                    << log.lines().join(QLatin1Char('\n')).toStdString();
            } else {
                EXPECT_FALSE(removed);
                EXPECT_TRUE(error.description().contains(QStringLiteral("another volume")))
                    << error.toString().toStdString();
            }
        }
    }
}

// --- links below the vault folder ---

// A data folder, a protector folder or a hidden tree reached through a symbolic link is refused: no
// tree is written to, or restored from, the place the link leads to.
TEST_F(VaultContainmentTest, LinksBelowTheVaultFolderAreNeverFollowed)
{
    const QString item = path(QStringLiteral("Photos"));
    ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/a.txt"), "a"));

    {
        SCOPED_TRACE("the data folder is a link");
        const QString linkedVault = path(QStringLiteral("Linked.vvault"));
        ASSERT_TRUE(QDir().mkpath(linkedVault));
        ASSERT_EQ(::symlink(native(outside()).constData(),
                            native(linkedVault + QStringLiteral("/Radezuza")).constData()),
                  0);
        const TreeRun run = encrypt(item, kTransfer, {}, linkedVault + QStringLiteral("/Radezuza"));
        EXPECT_EQ(run.failures.size(), 1u);
        EXPECT_EQ(entriesBelow(outside()), QStringList{QStringLiteral("secret")});
    }
    {
        SCOPED_TRACE("the hidden tree's protector folder is a link");
        const TreeRun hidden = encrypt(item);
        ASSERT_TRUE(hidden.failures.empty()) << hidden.firstFailure();
        // The stored tree moves outside and a link takes the protector's place: a restore must not
        // read it there.
        const QString moved = outside(QStringLiteral("moved"));
        ASSERT_EQ(::rename(native(data(kTransfer)).constData(), native(moved).constData()), 0);
        ASSERT_EQ(::symlink(native(moved).constData(), native(data(kTransfer)).constData()), 0);
        const QString out = path(QStringLiteral("out"));
        const TreeRun restored = decrypt(hidden, out);
        EXPECT_EQ(restored.failures.size(), 1u);
        EXPECT_FALSE(exists(out + QStringLiteral("/Photos/a.txt"))) << "restored through the link";
        // A new hide under that protector does not write through the link either.
        const QStringList before = entriesBelow(moved);
        const TreeRun again = encrypt(item);
        EXPECT_EQ(again.failures.size(), 1u);
        EXPECT_EQ(entriesBelow(moved), before);
        ASSERT_EQ(::unlink(native(data(kTransfer)).constData()), 0);
    }
    {
        SCOPED_TRACE("the transfer folder is a link");
        const QString temp = vault->tempStorageURL();
        QDir(temp).removeRecursively();
        ASSERT_EQ(::symlink(native(outside()).constData(), native(temp).constData()), 0);
        testsupport::LogCapture log;
        EXPECT_TRUE(vault->generateTempURLForFileName(QStringLiteral("a.txt")).isEmpty());
        EXPECT_EQ(entriesBelow(outside()).filter(QStringLiteral("-")), QStringList())
            << "no transfer folder was made outside";
        ASSERT_TRUE(testsupport::writeFile(outside(QStringLiteral("0A1B-X/kept")), kOutsideMarker));
        vault->cleanTempPathForFile(temp + QStringLiteral("/0A1B-X/kept"));
        EXPECT_TRUE(exists(outside(QStringLiteral("0A1B-X/kept")))) << "removed through the link";
        EXPECT_TRUE(exists(outside(QStringLiteral("secret"))));
        EXPECT_GE(log.lines().size(), 2);
        ASSERT_EQ(::unlink(native(temp).constData()), 0);
    }
}

// A folder of the item swapped for a link to an outside folder while the item is walked: what is
// stored comes from the folder that was checked, never from the link's target.
TEST_F(VaultContainmentTest, FolderSwappedForALinkDuringTheWalkIsNotFollowed)
{
    const QString item = path(QStringLiteral("Photos"));
    ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/sub/inside.txt"), "inside"));
    ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/top.txt"), "top"));
    ASSERT_EQ(::setxattr(native(outside(QStringLiteral("secret"))).constData(), "user.velmo.note",
                         kOutsideMarker.constData(), size_t(kOutsideMarker.size()), 0),
              0);
    const QString subSubPath =
        kTransfer + QLatin1Char('/') + VQPathCryptor::encodePath(QStringLiteral("Photos/sub"));
    bool swapped = false;
    const TreeRun hidden = encrypt(item, kTransfer, [&](VQResourceEncryptor &encryptor, TreeRun &run) {
        const auto record = encryptor.completionHandler();
        encryptor.setCompletionHandler(
            [&, record](const QString &subPath, const VQFileMetaData &meta, bool isRoot) {
                record(subPath, meta, isRoot);
                if (subPath == subSubPath && !swapped) {
                    // The walk has just taken "sub": it becomes a link to the outside folder.
                    swapped = ::rename(native(item + QStringLiteral("/sub")).constData(),
                                       native(item + QStringLiteral("/sub-moved")).constData()) == 0 &&
                              ::symlink(native(outside()).constData(),
                                        native(item + QStringLiteral("/sub")).constData()) == 0;
                }
            });
        (void)run;
    });
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(hidden.failures.empty()) << hidden.firstFailure();
    for (const VQFileRecordValues &record : hidden.records) {
        const VQFileMetaData meta = record.toMetaData(*vault->valueCryptor());
        ASSERT_TRUE(meta.attributes().has_value());
        for (const QByteArray &value : meta.attributes()->extendedAttributes)
            EXPECT_FALSE(value.contains(kOutsideMarker)) << "an attribute of an outside file was stored";
    }
    const QString out = path(QStringLiteral("out"));
    const TreeRun restored = decrypt(hidden, out);
    ASSERT_TRUE(restored.failures.empty()) << restored.firstFailure();
    EXPECT_FALSE(anyFileHolds(out, kOutsideMarker)) << "a file from outside the tree was stored";
    EXPECT_FALSE(exists(out + QStringLiteral("/Photos/sub/secret")));
    EXPECT_EQ(testsupport::readFile(out + QStringLiteral("/Photos/sub/inside.txt")), QByteArray("inside"));
}

// --- names that exist ---

// A name that already exists where a tree worker creates an entry is an error; it is never
// truncated or written through (a hard link to a file outside stays as it was).
TEST_F(VaultContainmentTest, ExistingNamesAreNeverTruncatedOrWrittenThrough)
{
    const QString victim = outside(QStringLiteral("secret"));
    {
        SCOPED_TRACE("hiding a file whose stored name exists in the vault");
        const QString item = path(QStringLiteral("notes.txt"));
        ASSERT_TRUE(testsupport::writeFile(item, "plain notes"));
        ASSERT_TRUE(QDir().mkpath(data(kTransfer)));
        const QString stored =
            data(kTransfer + QLatin1Char('/') + VQPathCryptor::encodeString(QStringLiteral("notes.txt")));
        ASSERT_EQ(::link(native(victim).constData(), native(stored).constData()), 0);
        const TreeRun run = encrypt(item);
        ASSERT_EQ(run.failures.size(), 1u);
        EXPECT_EQ(run.failures[0].error.code(), platform::ErrorCode::FileWriteFileExists)
            << run.firstFailure();
        EXPECT_EQ(testsupport::readFile(victim), kOutsideMarker);
        QDir(data(kTransfer)).removeRecursively();
    }
    {
        SCOPED_TRACE("restoring a tree onto a name that exists");
        const QString item = path(QStringLiteral("Photos"));
        ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/a.txt"), "plain a"));
        const TreeRun hidden = encrypt(item);
        ASSERT_TRUE(hidden.failures.empty()) << hidden.firstFailure();
        const QString out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/Photos")));
        ASSERT_EQ(
            ::link(native(victim).constData(), native(out + QStringLiteral("/Photos/a.txt")).constData()), 0);
        const TreeRun restored = decrypt(hidden, out);
        ASSERT_EQ(restored.failures.size(), 1u);
        EXPECT_EQ(restored.failures[0].error.code(), platform::ErrorCode::FileWriteFileExists)
            << restored.firstFailure();
        EXPECT_EQ(testsupport::readFile(victim), kOutsideMarker);
    }
}

// --- durability ---

// Both tree workers flush what they wrote before a run may end well: the flush comes once, after
// every entry is written, on the file system written to; a flush that fails fails the run.
TEST_F(VaultContainmentTest, RunsEndWellOnlyAfterTheirWritesAreFlushed)
{
    const QString item = path(QStringLiteral("Photos"));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/d%1/f%1").arg(i),
                                           testsupport::pattern(40000 + i)));
    const platform::Error diskFailure =
        platform::Error::fromErrno(EIO, platform::FileAccess::Write, QStringLiteral("the disk"));

    struct Flushes
    {
        QStringList folders;
        int entriesWritten = -1;
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the flush fails" : "the flush succeeds");
        const QString protector = fails ? QStringLiteral("FAILS") : QStringLiteral("WORKS");
        Flushes hideFlushes;
        const TreeRun hidden = encrypt(item, protector, [&](VQResourceEncryptor &encryptor, TreeRun &run) {
            encryptor.setFlushHandler(
                [&, fails](const platform::ContainedFolder &folder, platform::Error *error) {
                    hideFlushes.folders << folder.path();
                    hideFlushes.entriesWritten = run.completions;
                    if (fails)
                        *error = diskFailure;
                    return !fails;
                });
        });
        EXPECT_EQ(hideFlushes.folders, QStringList{data(protector)});
        EXPECT_EQ(hideFlushes.entriesWritten, 13) << "the flush comes after every entry is stored";
        EXPECT_EQ(hidden.cancelled, fails);
        if (fails) {
            ASSERT_EQ(hidden.failures.size(), 1u);
            EXPECT_EQ(hidden.failures[0].error, diskFailure);
            EXPECT_EQ(hidden.failures[0].path, protector + QStringLiteral("/hPtoso"));
            continue;
        }
        ASSERT_TRUE(hidden.failures.empty()) << hidden.firstFailure();

        for (const bool restoreFails : {false, true}) {
            const QString out = path(restoreFails ? QStringLiteral("out-fails") : QStringLiteral("out"));
            Flushes restoreFlushes;
            bool wholeAtFlush = false;
            const TreeRun restored = decrypt(hidden, out, [&](VQResourceDecryptor &decryptor) {
                decryptor.setFlushHandler(
                    [&](const platform::ContainedFolder &folder, platform::Error *error) {
                        restoreFlushes.folders << folder.path();
                        wholeAtFlush = true;
                        for (int i = 0; i < 6; ++i)
                            wholeAtFlush &=
                                testsupport::readFile(out + QStringLiteral("/Photos/d%1/f%1").arg(i)) ==
                                testsupport::pattern(40000 + i);
                        if (restoreFails)
                            *error = diskFailure;
                        return !restoreFails;
                    });
            });
            EXPECT_EQ(restoreFlushes.folders, QStringList{out});
            EXPECT_TRUE(wholeAtFlush) << "the flush comes after every file is restored";
            EXPECT_EQ(restored.cancelled, restoreFails);
            if (restoreFails) {
                ASSERT_EQ(restored.failures.size(), 1u);
                EXPECT_EQ(restored.failures[0].error, diskFailure);
                EXPECT_EQ(restored.failures[0].path, QStringLiteral("Photos"));
            } else {
                EXPECT_TRUE(restored.failures.empty()) << restored.firstFailure();
            }
        }
    }
}

// Runs of one batch that finish together share the flush of the file system they wrote to: those
// asking while a flush runs are answered by the next flush, one for all of them, never by the one
// running (it may have started before their last write). When that shared flush fails, every run it
// covered fails with its error; the run answered by the flush before it ends well.
TEST_F(VaultContainmentTest, RunsFinishingTogetherShareOneFlush)
{
    constexpr int kRuns = 6;
    for (int i = 0; i < kRuns; ++i)
        ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("item-%1/photo").arg(i)),
                                           testsupport::pattern(30000 + i)));
    for (const bool sharedFails : {false, true}) {
        SCOPED_TRACE(sharedFails ? "the shared flush fails" : "the shared flush succeeds");
        std::atomic<int> flushes = 0;
        // The first flush lasts until every other run waits for one (at most a minute).
        platform::FileSystemFlush group([&](int) {
            const int number = ++flushes;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (number == 1 && group.waitingWriters() < kRuns - 1 &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
            return number == 2 && sharedFails ? EIO : 0;
        });
        std::vector<TreeRun> runs(kRuns);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRuns; ++i) {
            threads.emplace_back([&, i] {
                const QString protector =
                    QStringLiteral("RUN%1%2").arg(i).arg(sharedFails ? QLatin1Char('F') : QLatin1Char('S'));
                runs[i] = encrypt(
                    path(QStringLiteral("item-%1").arg(i)), protector,
                    [&](VQResourceEncryptor &encryptor, TreeRun &) { encryptor.setFileSystemFlush(&group); });
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_EQ(flushes, 2) << "one flush for the first run, one for the " << kRuns - 1 << " others";
        int endedWell = 0;
        for (const TreeRun &run : runs) {
            if (run.failures.empty() && !run.cancelled) {
                ++endedWell;
                continue;
            }
            ASSERT_EQ(run.failures.size(), 1u);
            EXPECT_EQ(run.failures[0].error.posixErrno(), EIO) << run.firstFailure();
            EXPECT_TRUE(run.cancelled);
        }
        EXPECT_EQ(endedWell, sharedFails ? 1 : kRuns);
    }
}

// A disk that takes every write into its cache and fails when the cache is written back: an ext4
// file system on a loop device whose backing file lies on a tmpfs too small for what is written.
// Made inside a private mount namespace; the loop device goes away when the file system is
// unmounted.
class FailingDisk
{
public:
    // Mounts the disk at `mountPoint`, using `work` for its backing; an error text, or empty.
    QString mount(const QString &work, const QString &mountPoint)
    {
        const QString backing = work + QStringLiteral("/backing");
        if (!QDir().mkpath(backing) || !QDir().mkpath(mountPoint))
            return QStringLiteral("cannot make the folders of the failing disk");
        if (::mount("velmo-test", native(backing).constData(), "tmpfs", 0, "size=6m") != 0)
            return QStringLiteral("mounting a tmpfs failed: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_backingMount = backing;
        const QString image = backing + QStringLiteral("/disk.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024))
            return QStringLiteral("cannot make the disk image");
        file.close();
        QProcess mkfs;
        mkfs.start(QStringLiteral("mkfs.ext4"),
                   {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-O"),
                    QStringLiteral("^has_journal"), QStringLiteral("-E"),
                    QStringLiteral("lazy_itable_init=1"), image});
        if (!mkfs.waitForFinished(30000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0)
            return QStringLiteral("mkfs.ext4 is not available or failed: %1")
                .arg(QString::fromLocal8Bit(mkfs.readAllStandardError()) + mkfs.errorString());
        const QString device = attachLoopDevice(image);
        if (device.isEmpty())
            return m_failure;
        if (::mount(native(device).constData(), native(mountPoint).constData(), "ext4", 0, nullptr) != 0)
            return QStringLiteral("mounting the loop device failed: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_mountPoint = mountPoint;
        return {};
    }

    ~FailingDisk()
    {
        if (!m_mountPoint.isEmpty())
            ::umount2(native(m_mountPoint).constData(), MNT_DETACH);
        if (m_loopFd >= 0)
            ::close(m_loopFd);
        if (!m_backingMount.isEmpty())
            ::umount2(native(m_backingMount).constData(), MNT_DETACH);
    }

private:
    // A free loop device reading `image`, cleared when its last user lets go; empty on failure.
    QString attachLoopDevice(const QString &image)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = ::open(native(image).constData(), O_RDWR | O_CLOEXEC);
        QString device;
        for (int attempt = 0; attempt < 10 && control >= 0 && backing >= 0 && device.isEmpty(); ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const QString candidate = QStringLiteral("/dev/loop%1").arg(number);
            const int fd = ::open(native(candidate).constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            loop_config config = {};
            config.fd = quint32(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                m_loopFd = fd;
                device = candidate;
            } else {
                ::close(fd); // taken by someone else meanwhile: try another
            }
        }
        if (device.isEmpty())
            m_failure = QStringLiteral("no loop device could be had: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (control >= 0)
            ::close(control);
        if (backing >= 0)
            ::close(backing);
        return device;
    }

    QString m_backingMount;
    QString m_mountPoint;
    QString m_failure;
    int m_loopFd = -1;
};

// On a disk that fails when its cache is written back, every write of a run succeeds and only the
// flush finds out: the hide and the restore fail instead of ending well.
TEST_F(VaultContainmentTest, AFailingDiskFailsTheRun)
{
    const QString item = path(QStringLiteral("Photos"));
    QRandomGenerator random(7);
    for (int i = 0; i < 12; ++i) {
        QByteArray bytes(1024 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        ASSERT_TRUE(testsupport::writeFile(item + QStringLiteral("/f%1").arg(i), bytes));
    }
    const TreeRun hiddenHere = encrypt(item);
    ASSERT_TRUE(hiddenHere.failures.empty()) << hiddenHere.firstFailure();

    TreeRun hidden;
    TreeRun restored;
    const QString skip = runInMountNamespace([&] {
        FailingDisk disk;
        const QString mounted = disk.mount(path(QStringLiteral("disk-work")), path(QStringLiteral("disk")));
        if (!mounted.isEmpty()) {
            hidden.failures.push_back({QStringLiteral("skip"), platform::Error::app(0, mounted)});
            return;
        }
        const QString otherData = path(QStringLiteral("disk/Vault.vvault/Radezuza"));
        ASSERT_TRUE(QDir().mkpath(otherData));
        hidden = encrypt(item, kTransfer, {}, otherData);
        const QString out = path(QStringLiteral("disk/out"));
        ASSERT_TRUE(QDir().mkpath(out));
        restored = decrypt(hiddenHere, out);
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    if (hidden.failures.size() == 1 && hidden.failures[0].path == QStringLiteral("skip"))
        GTEST_SKIP() << hidden.failures[0].error.description().toStdString();
    // Usually the flush of the whole run finds the failure and names the tree's root; on a busy machine
    // the kernel may start writing back early, and a file's own write-back hint finds it first.
    const auto inTree = [](const QString &failed, const QString &root) {
        return failed == root || failed.startsWith(root + QLatin1Char('/'));
    };
    ASSERT_EQ(hidden.failures.size(), 1u) << "the hide must fail";
    EXPECT_TRUE(inTree(hidden.failures[0].path, kTransfer + QStringLiteral("/hPtoso")))
        << hidden.firstFailure();
    EXPECT_TRUE(hidden.cancelled);
    ASSERT_EQ(restored.failures.size(), 1u) << "the restore must fail";
    EXPECT_TRUE(inTree(restored.failures[0].path, QStringLiteral("Photos"))) << restored.firstFailure();
    EXPECT_TRUE(restored.cancelled);
}

} // namespace
