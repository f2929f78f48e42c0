// A tree of a few thousand entries hidden and unhidden through the hide manager, its files carried
// by several workers at once: after a restart in between (the vault unloaded and opened again), every
// entry comes back with its bytes and its metadata (mode, owner, times, extended attributes, lists).

#include "AllowingHideDelegate.h"
#include "FsSnapshot.h"
#include "HidingTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "vault/trees/TreeWorkers.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/acl.h>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

constexpr int kFolders = 30;
constexpr int kFilesPerFolder = 100;

using AllowAll = testsupport::AllowingHideDelegate;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// What is compared of a folder: not its own size, which depends on how it was filled, nor its
// access time, which this test's own reading of it moves (its change time is later).
QString folderDescription(fstest::Snapshot snapshot)
{
    snapshot.size = 0;
    snapshot.accessTime = {};
    return snapshot.describe();
}

// Every entry below `root` (the root included, as "") with what is compared of it: the snapshot
// (see above for folders; a link's times are not restored, its target is compared). Taken before
// anything reads the files, which could move their access times.
QMap<QString, QString> metadataOf(const QString &root)
{
    QMap<QString, QString> entries;
    entries.insert(QString(), folderDescription(fstest::snapshot(root)));
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : paths) {
        fstest::Snapshot snapshot = fstest::snapshot(path);
        QString described;
        if (S_ISLNK(snapshot.mode))
            described = QStringLiteral("link to ") + QString::fromUtf8(fstest::linkTarget(path));
        else
            described = S_ISDIR(snapshot.mode) ? folderDescription(snapshot) : snapshot.describe();
        entries.insert(QDir(root).relativeFilePath(path), described);
    }
    return entries;
}

// Folders of files of 0 to 8 KiB with a few of several MiB, modes, owners, attributes, a list,
// links and an empty folder; every time pinned.
void buildTree(const QString &root)
{
    QRandomGenerator random(3254);
    const bool rootUser = ::geteuid() == 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString folderPath = root + QStringLiteral("/folder-%1/inner").arg(folder);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const QString path = folderPath + QStringLiteral("/file-%1").arg(file);
            const qint64 size = (file == 7 && folder % 10 == 0) ? 3 * 1048576 + file : random.bounded(8193);
            ASSERT_TRUE(testsupport::writeFile(path, testsupport::pattern(size)));
            const QByteArray name = native(path);
            ASSERT_EQ(::chmod(name.constData(), file % 3 == 0 ? 0600 : (file % 3 == 1 ? 0644 : 0755)), 0);
            if (file % 10 == 0) {
                const QByteArray value = "value " + QByteArray::number(file);
                ASSERT_EQ(::setxattr(name.constData(), "user.velmo.test", value.constData(),
                                     size_t(value.size()), 0),
                          0);
            }
            if (rootUser && file % 25 == 0) {
                ASSERT_EQ(::chown(name.constData(), 1000 + uid_t(folder), 2000 + gid_t(file)), 0);
            }
        }
    }
    acl_t acl = ::acl_from_text("u::rw-,u:1234:r--,g::r--,m::r--,o::---");
    ASSERT_EQ(::acl_set_file(native(root + QStringLiteral("/folder-0/inner/file-1")).constData(),
                             ACL_TYPE_ACCESS, acl),
              0);
    ::acl_free(acl);
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/empty")));
    for (int link = 0; link < 10; ++link)
        ASSERT_EQ(::symlink(QStringLiteral("folder-%1/inner/file-%1").arg(link).toUtf8().constData(),
                            native(root + QStringLiteral("/link-%1").arg(link)).constData()),
                  0);

    const time_t now = std::time(nullptr);
    const struct timespec times[2] = {{now - 3600, 123456789}, {now - 7200, 987654321}};
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : paths)
        ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class ParallelTreeHideTest : public vaulttest::VaultFixture
{
protected:
    // Runs one batch through a manager of its own and waits for it; the item's result.
    uint runBatch(const VQItem::Ptr &item, bool hide)
    {
        VQHideManager manager;
        AllowAll allow;
        manager.setDelegate(&allow);
        std::atomic<bool> done = false;
        std::atomic<uint> result = State::Failed;
        const auto itemDone = [&](VQItem *, uint state) { result = state; };
        if (hide)
            manager.hideItems({item}, itemDone, [&] { done = true; });
        else
            manager.unhideItems({item}, itemDone, [&] { done = true; });
        QDeadlineTimer deadline(std::chrono::minutes(10));
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(done) << "the batch did not end";
        return result;
    }
};

} // namespace

TEST_F(ParallelTreeHideTest, ATreeComesBackWithItsMetadataAfterARestart)
{
    ASSERT_GE(vault::treeWorkerCount(), 2) << "the files of a tree are carried by several workers";
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString origin = path(QStringLiteral("Documents/Library"));
    buildTree(origin);
    ASSERT_FALSE(HasFatalFailure());
    // Read first: a file whose change time is later than its access time gets a new access time
    // when it is first read, and keeps it after.
    const QMap<QString, QByteArray> contents = readTree(origin);
    const QMap<QString, QString> metadata = metadataOf(origin);
    ASSERT_EQ(contents.size(), kFolders * (kFilesPerFolder + 2) + 11);

    VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 0, true);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    ASSERT_EQ(runBatch(item, true), State::Done);
    EXPECT_FALSE(QFileInfo::exists(origin));
    // Every entry has its record (the root's and the key record besides).
    EXPECT_EQ(vaulttest::fileRecordCount(*vault), contents.size() + 2);

    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    item = vault->items().first();
    ASSERT_TRUE(item->isHidden());
    ASSERT_EQ(runBatch(item, false), State::Done);

    const QMap<QString, QString> metadataBack = metadataOf(origin);
    ASSERT_EQ(metadataBack.keys(), metadata.keys());
    int differing = 0;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (metadataBack.value(it.key()) != it.value() && ++differing <= 5)
            ADD_FAILURE() << it.key().toStdString() << ": " << metadataBack.value(it.key()).toStdString()
                          << " instead of " << it.value().toStdString();
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(readTree(origin) == contents);
    EXPECT_EQ(vaulttest::fileRecordCount(*vault), 1) << "only the key record is left";
}
