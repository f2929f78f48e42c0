/*
 * Exercises VQItem against a real vault that VaultFixture creates for each test. It covers
 * quick-hide size limits, how a volume prefix shortens the stored origin path and is applied again
 * at load, hidden-state listeners and signals, first saves and reloads, bookmarks, tags,
 * thumbnails and the file-record runs that a hide collects. Most tests save an item with
 * setupAndSaveToParentContext and then read it back, either through load, which builds a second
 * VQItem from the stored object ID, or straight from the store context inside performAndWait.
 * Record runs follow one order: setRelatedFileRecordWithSubpath for the root,
 * addChildFileRecordWithSubpath for children, commitFilesRecordsToContext to keep them, and
 * clearFilesRecords to end the run. Tests that need a mount namespace or a small tmpfs skip
 * themselves when the helper reports why it could not run.
 */
#include "vault/VQItem.h"

#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "platform/Paths.h"
#include "store/Context.h"
#include "vault/VQCategory.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace vaulttest;

namespace {

// Which of `subPaths` the restore source finds a record for.
QStringList foundRecords(const VQRestoreSource &source, const QStringList &subPaths)
{
    QStringList found;
    for (const QString &subPath : subPaths) {
        std::optional<VQFileRecordValues> values;
        // A sub-path counts only when the source has a record store, find succeeds and find fills
        // in values; the result keeps the order of subPaths, so tests can compare it with a
        // literal list.
        if (source.records && source.records->find(subPath, &values) && values)
            found.append(subPath);
    }
    return found;
}

// Each test gets a freshly created vault; the helpers below read the index through that vault's
// context and its value cryptor.
class VQItemTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        // An ASSERT in SetUp stops the test before its body runs if the vault could not be
        // created.
        ASSERT_TRUE(vault);
    }
    // Builds an item in memory that is not yet in the store. The size defaults to 1 and the prefix
    // defaults to none, the two inputs that the quick-hide and volume-prefix tests vary.
    VQItem::Ptr make(const QString &origin, quint64 size = 1, const QString &prefix = {})
    {
        return VQItem::itemWithOriginPath(origin, size, false, vault->context(), vault.get(), prefix,
                                          vault->valueCryptor());
    }
    // The decrypted stored origin path of `item`.
    QString storedOrigin(const VQItem &item)
    {
        // Reads the encrypted originPath attribute of the item's store object and decrypts it, so
        // a test sees what was written rather than what the item reports; a failed decryption
        // gives an empty string.
        QString stored;
        auto context = vault->context();
        context->performAndWait([&] {
            store::ManagedObject *record = context->existingObjectWithId(item.managedObjectID());
            stored = vault->valueCryptor()
                         ->decryptStringFromData(record->value(QStringLiteral("originPath")).toByteArray())
                         .value_or(QString());
        });
        return stored;
    }
    VQItem::Ptr load(const VQItem &item, const QString &prefix)
    {
        // Builds a fresh item from the stored object ID with the given volume prefix, the way an
        // opened vault would see the record.
        return VQItem::itemWithManagedObjectID(item.managedObjectID(), vault->context(), vault.get(), prefix,
                                               vault->valueCryptor());
    }
    int storedRecords()
    {
        // Stays -1 if the count fails, so a failed count shows up as a mismatch instead of a
        // plausible number.
        int records = -1;
        auto context = vault->context();
        context->performAndWait([&] {
            records = int(context->count(store::FetchRequest(QStringLiteral("VQFileRecord"))).value_or(-1));
        });
        return records;
    }
    VQVault::Ptr vault;
};

// Counts hide and unhide callbacks. When unregisterFrom is set, the listener unregisters itself
// from inside its first didHideItem call, so later hides no longer reach it.
struct CountingListener : VQItemHiddenStateListener
{
    int hides = 0;
    int unhides = 0;
    VQItem *unregisterFrom = nullptr;
    void didHideItem(VQItem *item) override
    {
        ++hides;
        if (unregisterFrom)
            item->unregisterHiddenStateListener(this);
    }
    void didUnhideItem(VQItem *) override { ++unhides; }
};

} // namespace

TEST_F(VQItemTest, QuickHideLimits)
{
    struct Case
    {
        quint64 size;
        bool withPrefix;
        bool quick;
    };
    // Without a prefix the limit lies between 14999999 and 15000000 bytes; with a volume prefix it
    // lies between 999999 and 1000000. Each size sits one byte on either side of a limit.
    const Case cases[] = {
        {14999999, false, true}, {15000000, false, false}, {999999, true, true}, {1000000, true, false}};
    for (const Case &c : cases) {
        VQItem::Ptr item = make(QStringLiteral("/media/Drive/a"), c.size,
                                c.withPrefix ? QStringLiteral("/media/Drive") : QString());
        // A new item never reports quick hide until updateQuickHide has evaluated its size.
        EXPECT_FALSE(item->quickHide());
        item->updateQuickHide();
        EXPECT_EQ(item->quickHide(), c.quick) << c.size;
    }
}

TEST_F(VQItemTest, TheVolumePrefixIsTestedByWholeComponents)
{
    struct Case
    {
        const char *origin;
        const char *prefix;
        const char *keptPrefix;
        const char *stored;
    };
    // The prefix must match whole path components. In "/media/u/Drive 1/a" the characters of
    // "/media/u/Drive" are followed by a space, not a slash, so the path is stored absolute while
    // the item still keeps the prefix. A matched prefix leaves the relative "Work/a.txt".
    const Case cases[] = {
        {"/media/u/Drive/Work/a.txt", "/media/u/Drive", "/media/u/Drive", "Work/a.txt"},
        {"/media/u/Drive 1/a", "/media/u/Drive", "/media/u/Drive", "/media/u/Drive 1/a"},
        {"/media/u/Drive", "/media/u/Drive", "", "/media/u/Drive"}, // prefix not shorter: none
        {"/home/a", "", "", "/home/a"},
    };
    for (const Case &c : cases) {
        VQItem::Ptr item = make(QString::fromUtf8(c.origin), 1, QString::fromUtf8(c.prefix));
        EXPECT_EQ(item->volumePrefix(), QString::fromUtf8(c.keptPrefix)) << c.origin;
        // The save is what writes the originPath attribute that storedOrigin reads back.
        ASSERT_TRUE(item->setupAndSaveToParentContext(false));
        EXPECT_EQ(storedOrigin(*item), QString::fromUtf8(c.stored)) << c.origin;
    }
}

TEST_F(VQItemTest, AnAbsoluteStoredPathUnderThePrefixIsRewrittenRelative)
{
    // Made without a prefix, so the first save stores the absolute path.
    VQItem::Ptr item = make(QStringLiteral("/media/Drive/a"));
    ASSERT_TRUE(item->setupAndSaveToParentContext(false));
    EXPECT_EQ(storedOrigin(*item), QStringLiteral("/media/Drive/a"));

    // Loading with a matching prefix rewrites the stored absolute path to the relative "a", while
    // the loaded item still reports the full path.
    VQItem::Ptr loaded = load(*item, QStringLiteral("/media/Drive"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->originPath(), QStringLiteral("/media/Drive/a"));
    // The rewrite is saved in the item context (pushed into the index context).
    EXPECT_EQ(storedOrigin(*item), QStringLiteral("a"));
    // The relative "a" is now joined with whatever prefix the load gets, here "/media/Drive 1",
    // which is how an item follows its drive.
    VQItem::Ptr moved = load(*item, QStringLiteral("/media/Drive 1"));
    EXPECT_EQ(moved->originPath(), QStringLiteral("/media/Drive 1/a"));
}

TEST_F(VQItemTest, AnOriginMovedOffItsDriveLoadsWhereItIs)
{
    VQItem::Ptr item = make(QStringLiteral("/media/Drive/a"), 1, QStringLiteral("/media/Drive"));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // Unhidden into a folder of another volume: the path is stored whole, and read back whole.
    item->setOriginPath(path(QStringLiteral("a")));
    EXPECT_EQ(storedOrigin(*item), path(QStringLiteral("a")));
    // Loading with the old prefix leaves a path that does not start with it untouched, in memory
    // and in the store.
    VQItem::Ptr loaded = load(*item, QStringLiteral("/media/Drive"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->originPath(), path(QStringLiteral("a")));
    EXPECT_EQ(storedOrigin(*item), path(QStringLiteral("a")));
}

TEST_F(VQItemTest, AnItemFollowsItsDriveToAnotherMountPoint)
{
    const QString first = path(QStringLiteral("Drive"));
    const QString second = path(QStringLiteral("Drive 1"));
    // Both directories exist before the namespace is entered, so the bind mount has a target.
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
    QString volumeBefore, stored, volumeAfter, originAfter;
    QString mountFailure;
    // runInMountNamespace returns a non-empty message when it could not run the lambda; failures
    // inside the lambda are reported separately through mountFailure.
    const QString failure = runInMountNamespace([&] {
        // A fresh tmpfs gives the vault its own volume whose mount point is first.
        mountFailure = fstest::mountTmpfs(first);
        if (!mountFailure.isEmpty())
            return;
        VQVault::Ptr drive =
            VQVault::createVaultAtURL(first + QStringLiteral("/Box.vvault"), QStringLiteral("pw"), nullptr);
        if (!drive)
            return;
        volumeBefore = drive->volumePath();
        VQItem::Ptr item = drive->addItemWithOriginURL(first + QStringLiteral("/a"), nullptr, 1, false);
        item->setupAndSaveToParentContext(true);
        // The prefix stored with the item is expected to equal the mount point of the vault's
        // volume.
        stored = item->volumePrefix();
        // The item and the vault are released and unloaded before the remount, so the vault is
        // reopened from scratch.
        item.reset();
        drive->unload();
        drive.reset();
        // The same file system seen at another mount point.
        ::mount(QFile::encodeName(first).constData(), QFile::encodeName(second).constData(), nullptr, MS_BIND,
                nullptr);
        ::umount2(QFile::encodeName(first).constData(), MNT_DETACH);
        // Reopening from the new mount point should report second as the volume and rebuild the
        // origin from the stored relative part.
        VQVault::Ptr again = VQVault::vaultAtURL(second + QStringLiteral("/Box.vvault"));
        if (!again || !again->openWithPassword(QStringLiteral("pw"), nullptr) || again->items().isEmpty())
            return;
        volumeAfter = again->volumePath();
        originAfter = again->items().at(0)->originPath();
        again->unload();
    });
    // A namespace failure is checked before a mount failure. If the vault itself could not be
    // created, the strings stay empty and the expectations below fail.
    if (!failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    if (!mountFailure.isEmpty())
        GTEST_SKIP() << mountFailure.toStdString();
    EXPECT_EQ(volumeBefore, first);
    EXPECT_EQ(stored, first);
    EXPECT_EQ(volumeAfter, second);
    EXPECT_EQ(originAfter, second + QStringLiteral("/a"));
}

TEST_F(VQItemTest, SettingTheHiddenStateAlwaysAnnouncesTellsAndWrites)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    CountingListener first, second;
    second.unregisterFrom = item.get();
    item->registerHiddenStateListener(&first);
    // A second registration of the same listener is ignored, as the single unhide count below
    // shows.
    item->registerHiddenStateListener(&first); // held once
    item->registerHiddenStateListener(&second);
    int announced = 0;
    QObject::connect(item.get(), &VQItem::isHiddenChanged, item.get(), [&] { ++announced; });

    // Each setIsHidden call emits isHiddenChanged and tells the listeners, even when the value
    // does not change.
    item->setIsHidden(false);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(first.unhides, 1);
    item->setIsHidden(true);
    // Repeating true still counts as a hide: first sees two, while second saw only the first
    // before it unregistered itself.
    item->setIsHidden(true);
    EXPECT_EQ(first.hides, 2);
    EXPECT_EQ(second.hides, 1); // unregistered itself in its first call
    // Three announcements: one unhide and two hides.
    EXPECT_EQ(announced, 3);
    // Emits the signal again without changing the state.
    item->notifyCurrentHiddenState();
    EXPECT_EQ(announced, 4);
    // The last state set is written to the store, not only held in memory.
    EXPECT_TRUE(load(*item, {})->isHidden());
    // first is destroyed before item when the scope ends, so it is unregistered here; second
    // already removed itself in its callback.
    item->unregisterHiddenStateListener(&first);
}

TEST_F(VQItemTest, FirstSaveOnlyForFreshItems)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    EXPECT_TRUE(item->isFresh());
    EXPECT_FALSE(item->isSetted());
    // An item has no object ID until its first save.
    EXPECT_TRUE(item->managedObjectID().isNull());
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    EXPECT_TRUE(item->isSetted());
    EXPECT_FALSE(item->locked());

    VQItem::Ptr loaded = load(*item, {});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isEqual(*item));
    // Equality does not come from the origin path: two unsaved items with the same origin compare
    // unequal, while a loaded item equals the one it came from.
    EXPECT_FALSE(make(path(QStringLiteral("a")))->isEqual(*make(path(QStringLiteral("a")))));
    EXPECT_FALSE(loaded->isFresh());
    EXPECT_TRUE(loaded->isSetted());
    EXPECT_EQ(loaded->creationDate(), item->creationDate());
    // Never written: no date, size 0.
    EXPECT_FALSE(loaded->lastUsedDate().isValid());
    // The size of 1 passed to make is not written by the first save, so the loaded item reports 0.
    EXPECT_EQ(loaded->size(), 0u);
    // Saving an item that was loaded rather than made fresh still succeeds and leaves it unlocked.
    EXPECT_TRUE(loaded->setupAndSaveToParentContext(true));
    EXPECT_FALSE(loaded->locked());
}

TEST_F(VQItemTest, DatesAndOriginPersistUntilTheItemIsRemoved)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // A fixed UTC time in whole milliseconds makes the stored and loaded dates compare exactly.
    const QDateTime used = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    item->setLastUsedDate(used);
    item->setOriginPath(path(QStringLiteral("b")));
    // The title follows the file name of the new origin path.
    EXPECT_EQ(item->title(), QStringLiteral("b"));
    VQItem::Ptr loaded = load(*item, {});
    EXPECT_EQ(loaded->lastUsedDate(), used);
    EXPECT_EQ(loaded->originPath(), path(QStringLiteral("b")));

    const store::ObjectId id = item->managedObjectID();
    // After removal the in-memory setters still work, but nothing reaches the store any more.
    item->removeFromContext();
    EXPECT_TRUE(item->removed());
    item->setLastUsedDate(used.addDays(1));
    EXPECT_EQ(item->lastUsedDate(), used.addDays(1));
    // A removed item is never saved again.
    EXPECT_TRUE(item->setupAndSaveToParentContext(true));
    // Removal keeps the object ID, which lets the failed load below use it.
    EXPECT_EQ(item->managedObjectID(), id);
    testsupport::LogCapture log;
    EXPECT_FALSE(
        VQItem::itemWithManagedObjectID(id, vault->context(), vault.get(), {}, vault->valueCryptor()));
    // Loading from the removed ID returns no item and logs the fetch failure.
    EXPECT_TRUE(log.contains(QStringLiteral("Item Error: fetching MO failed")));
}

TEST_F(VQItemTest, RestoreSourceCarriesTheRecordsOfTheTree)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // Root metadata with finder info "finder" and a calculated size of 42, both checked after the
    // commit.
    VQFileMetaData root(std::nullopt, QByteArray("finder"), {}, {});
    root.setCalculatedSize(42);
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), root);
    item->addChildFileRecordWithSubpath(QStringLiteral("T/a/x"), VQFileMetaData());
    EXPECT_TRUE(item->commitFilesRecordsToContext());
    // After the commit the item's resource key is the root's sub-path.
    EXPECT_EQ(item->vaultResourceKey(), QStringLiteral("T/a"));

    const VQRestoreSource source = item->restoreSource(vault->vaultDataURL(), vault->key());
    EXPECT_EQ(source.vaultResourceKey, QStringLiteral("T/a"));
    EXPECT_EQ(source.vaultDataPath, vault->vaultDataURL());
    // "T/a/y" was never added, so only the root and its one child are found.
    EXPECT_EQ(foundRecords(source, {QStringLiteral("T/a"), QStringLiteral("T/a/x"), QStringLiteral("T/a/y")}),
              (QStringList{QStringLiteral("T/a"), QStringLiteral("T/a/x")}));
    std::optional<VQFileRecordValues> values;
    ASSERT_TRUE(source.records->find(QStringLiteral("T/a"), &values));
    ASSERT_TRUE(values);
    // Stored values decrypt back through the vault's cryptor to the finder info that was given.
    EXPECT_EQ(values->toMetaData(*vault->valueCryptor()).finderInfo(), QByteArray("finder"));
    // The size reaches the item asynchronously, so the test pumps events until it reads 42 and
    // then checks that it was stored.
    EXPECT_TRUE(pumpUntil([&] { return item->size() == 42; }));
    EXPECT_EQ(load(*item, {})->size(), 42u);

    // Removes the stored records and the key, so neither the restore source nor a reload sees
    // them.
    item->clearPersistentFileRecords();
    EXPECT_TRUE(foundRecords(item->restoreSource(vault->vaultDataURL(), vault->key()),
                             {QStringLiteral("T/a"), QStringLiteral("T/a/x")})
                    .isEmpty());
    EXPECT_TRUE(load(*item, {})->vaultResourceKey().isEmpty());
}

TEST_F(VQItemTest, RecordsReloadForAnUnhideAndGoWithTheItem)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
    item->addChildFileRecordWithSubpath(QStringLiteral("T/a/x"), VQFileMetaData());
    ASSERT_TRUE(item->commitFilesRecordsToContext());
    // Clearing after a commit drops only the in-memory list; the committed key stays.
    item->clearFilesRecords();
    EXPECT_TRUE(item->childrenFilesRecordSubpaths().isEmpty());
    EXPECT_EQ(item->vaultResourceKey(), QStringLiteral("T/a")); // committed: kept

    VQItem::Ptr loaded = load(*item, {});
    // A loaded item starts with no records in memory; reloading reads the whole tree from the
    // store.
    loaded->reloadFilesRecordsFromContext();
    QStringList subPaths = loaded->childrenFilesRecordSubpaths();
    subPaths.sort();
    EXPECT_EQ(subPaths, (QStringList{QStringLiteral("T/a"), QStringLiteral("T/a/x")}));

    // Removing the item takes every record of its tree along, pending or not.
    loaded.reset();
    // The records are reloaded into item before removal, so the removal has the whole tree in
    // hand.
    item->reloadFilesRecordsFromContext();
    item->removeFromContext();
    vault->save();
    int records = -1;
    auto context = vault->context();
    context->performAndWait([&] {
        records = int(context->count(store::FetchRequest(QStringLiteral("VQFileRecord"))).value_or(-1));
    });
    // One VQFileRecord always remains, the key record, so 1 means the item left none of its own.
    EXPECT_EQ(records, 1); // the key record only
}

TEST_F(VQItemTest, AStoredTreeKeyThatLeadsOutOfTheDataFolderIsRefused)
{
    // The hidden sub-path is stored in plain: whoever can write the index can change it.
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
    ASSERT_TRUE(item->commitFilesRecordsToContext());
    // A normal key resolves under the vault's data folder.
    EXPECT_EQ(vault->hiddenResourceURLForItem(*load(*item, {})),
              vault->vaultDataURL() + QStringLiteral("/T/a"));

    auto context = vault->context();
    // Parent steps, an absolute path, a "." component and a bare "..". "T/./a" would stay inside
    // the folder and is still refused, so any such component is rejected, not only one that
    // escapes.
    for (const QString &key : {QStringLiteral("../../home"), QStringLiteral("T/../../x"),
                               QStringLiteral("/etc"), QStringLiteral("T/./a"), QStringLiteral("..")}) {
        // Writes the plain hiddenSubPath attribute straight into the item's related record,
        // bypassing the item.
        context->performAndWait([&] {
            context->existingObjectWithId(item->managedObjectID())
                ->object(QStringLiteral("representedFileRecord"))
                ->setValue(QStringLiteral("hiddenSubPath"), key);
        });
        testsupport::LogCapture log;
        VQItem::Ptr loaded = load(*item, {});
        // The item still loads; only its key is dropped, no hidden URL is given and a message is
        // logged.
        ASSERT_TRUE(loaded) << key.toStdString();
        EXPECT_TRUE(loaded->vaultResourceKey().isEmpty()) << key.toStdString();
        EXPECT_TRUE(vault->hiddenResourceURLForItem(*loaded).isEmpty()) << key.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("outside the data folder"))) << key.toStdString();
    }
}

TEST_F(VQItemTest, ARunThatIsNotCommittedLeavesNoRecordsBehind)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")), 7);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // The steps of a hide whose tree fails half-way: records made, never committed.
    item->clearPersistentFileRecords();
    VQFileMetaData root;
    root.setCalculatedSize(42);
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), root);
    // Four threads add children at once, checking that the collection holds concurrent adds.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            item->addChildFileRecordWithSubpath(QStringLiteral("T/a/%1").arg(w), VQFileMetaData());
        });
    for (std::thread &worker : workers)
        worker.join();
    // Five means the root is listed among childrenFilesRecordSubpaths along with the four
    // children.
    EXPECT_EQ(item->childrenFilesRecordSubpaths().size(), 5);
    item->clearFilesRecords();
    EXPECT_TRUE(item->childrenFilesRecordSubpaths().isEmpty());
    EXPECT_TRUE(item->vaultResourceKey().isEmpty());

    // A later save of the item writes none of them.
    item->setLastUsedDate(QDateTime::currentDateTimeUtc());
    vault->save();
    // Lets queued work from the save run before the item is reloaded.
    QCoreApplication::processEvents();
    VQItem::Ptr loaded = load(*item, {});
    EXPECT_TRUE(loaded->vaultResourceKey().isEmpty());
    QStringList run{QStringLiteral("T/a")};
    for (int w = 0; w < 4; ++w)
        run.append(QStringLiteral("T/a/%1").arg(w));
    EXPECT_TRUE(foundRecords(loaded->restoreSource(vault->vaultDataURL(), vault->key()), run).isEmpty());
    // Neither the root's calculated 42 nor the 7 given at creation is stored.
    EXPECT_EQ(loaded->size(), 0u); // the size of a tree never stored is not written either
    int records = -1;
    auto context = vault->context();
    context->performAndWait([&] {
        records = int(context->count(store::FetchRequest(QStringLiteral("VQFileRecord"))).value_or(-1));
    });
    EXPECT_EQ(records, 1); // the key record only
}

// A large run's records reach the index file in batches while it goes, the item still visible; a
// run that is not committed takes every batch back out, a committed one keeps them all.
TEST_F(VQItemTest, RecordsStoredInBatchesGoWithARunThatIsNotCommitted)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "not committed");
        const int before = storedRecords();
        VQItem::Ptr item = make(path(commit ? QStringLiteral("committed") : QStringLiteral("dropped")));
        ASSERT_TRUE(item->setupAndSaveToParentContext(true));
        // A limit of 3 makes every third pending child go to the store as one batch.
        item->setRecordBatchLimit(3);
        item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
        QStringList run{QStringLiteral("T/a")};
        for (int w = 0; w < 4; ++w)
            for (int i = 0; i < 5; ++i)
                run.append(QStringLiteral("T/a/%1/%2").arg(w).arg(i));
        // Counts the add calls that return true, meaning the call wrote a batch.
        std::atomic<int> batches = 0;
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < 5; ++i)
                    if (item->addChildFileRecordWithSubpath(QStringLiteral("T/a/%1/%2").arg(w).arg(i),
                                                            VQFileMetaData()))
                        ++batches;
            });
        for (std::thread &worker : workers)
            worker.join();
        // 20 children in batches of 3 give 6 batches, 18 stored records and 2 still held. The root
        // is not among the batched records.
        EXPECT_EQ(batches.load(), 6); // 20 children, 3 at a time: 2 still held
        EXPECT_EQ(storedRecords(), before + 18);
        // Records written in batches do not make the item hidden before the commit.
        EXPECT_FALSE(load(*item, {})->isHidden());

        if (commit) {
            ASSERT_TRUE(item->commitFilesRecordsToContext());
        }
        EXPECT_TRUE(item->clearFilesRecords());
        // Uncommitted, every batch is taken out again; committed, all 20 children plus the root,
        // 21 records, stay.
        EXPECT_EQ(storedRecords(), before + (commit ? 21 : 0));
        VQItem::Ptr loaded = load(*item, {});
        // Only the committed run leaves the item hidden in the store.
        EXPECT_EQ(loaded->isHidden(), commit);
        EXPECT_EQ(foundRecords(loaded->restoreSource(vault->vaultDataURL(), vault->key()), run),
                  commit ? run : QStringList());
    }
}

TEST_F(VQItemTest, ACommitThatCannotBeSavedIsReported)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
    // The item's record is gone from the index behind the item's back: its records cannot land.
    auto context = vault->context();
    // Deletes the item's store object directly, so the commit has no record to attach to.
    context->performAndWait(
        [&] { context->deleteObject(context->existingObjectWithId(item->managedObjectID())); });
    testsupport::LogCapture log;
    EXPECT_FALSE(item->commitFilesRecordsToContext());
    EXPECT_TRUE(log.contains(QStringLiteral("Error saving children records of")));
    item->clearFilesRecords();
    // After a failed commit, clearing the run leaves the item with no key.
    EXPECT_TRUE(item->vaultResourceKey().isEmpty());
}

TEST_F(VQItemTest, TheOriginBookmark)
{
    const QString origin = path(QStringLiteral("doc.txt"));
    // The origin file must exist for a bookmark to be made.
    ASSERT_TRUE(testsupport::writeFile(origin, "x"));
    VQItem::Ptr item = make(origin);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    {
        testsupport::LogCapture log;
        // With no bookmark, removing one and synchronizing log nothing at all.
        item->removeBookmark(); // none: nothing written
        item->synchronizeOriginLocation();
        EXPECT_TRUE(log.lines().isEmpty());
    }
    item->createOriginBookmark();
    ASSERT_FALSE(item->bookmark().isEmpty());
    // The bookmark is stored and read back unchanged.
    EXPECT_EQ(load(*item, {})->bookmark(), item->bookmark());

    item->synchronizeOriginLocation();
    // The file has not moved, so synchronizing resolves the bookmark to the same path.
    EXPECT_EQ(item->accessOriginURL(), origin);
    EXPECT_EQ(item->originPath(), origin);

    item->removeBookmark();
    EXPECT_TRUE(item->bookmark().isEmpty());
    EXPECT_TRUE(load(*item, {})->bookmark().isEmpty());

    VQItem::Ptr missing = make(path(QStringLiteral("gone")));
    ASSERT_TRUE(missing->setupAndSaveToParentContext(true));
    testsupport::LogCapture log;
    // A missing origin gives no bookmark and logs the error with the path.
    missing->createOriginBookmark();
    EXPECT_TRUE(missing->bookmark().isEmpty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("Error calculating bookmark for path = %1").arg(path(QStringLiteral("gone")))));
}

TEST_F(VQItemTest, TagsComeFromTheAttributes)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    CountingListener listener;
    int updates = 0;
    // Extends CountingListener with a counter of attribute updates kept outside the object.
    struct AttributesListener : CountingListener
    {
        int *updates;
        void didUpdateAttributes(VQItem *) override { ++*updates; }
    } attributesListener;
    attributesListener.updates = &updates;
    item->registerHiddenStateListener(&attributesListener);

    // Without a root record only the memory and the tags change.
    const vault::FileAttributes tagged = VQFileMetaData::addTag(QStringLiteral("Work"), std::nullopt);
    item->updateAttributes(tagged);
    EXPECT_EQ(item->tagNames(), QStringList{QStringLiteral("Work")});
    // The one tag added here gets color index 0.
    EXPECT_EQ(item->tagColorIndexes(), QList<int>{0});
    EXPECT_EQ(updates, 1);
    // Without a root record the tag is not persisted: a reload sees no tags.
    EXPECT_TRUE(load(*item, {})->tagNames().isEmpty());

    // With a root record the attributes are stored and come back at load.
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
    item->commitFilesRecordsToContext();
    // addTag adds "Home" to the existing "Work" attributes, so two tags come back after the
    // reload.
    item->updateAttributes(VQFileMetaData::addTag(QStringLiteral("Home"), tagged));
    EXPECT_EQ(load(*item, {})->tagNames().size(), 2);
    item->unregisterHiddenStateListener(&attributesListener);
}

TEST_F(VQItemTest, OnlyThumbnailsOfNamedFilesAreStored)
{
    // A solid red picture, so the stored thumbnail can be checked by one pixel.
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString image = path(QStringLiteral("pic.png"));
    ASSERT_TRUE(picture.save(image));
    VQItem::Ptr named = make(image);
    // A name without an extension, for which no thumbnail is stored.
    VQItem::Ptr bare = make(path(QStringLiteral("notes")));
    ASSERT_TRUE(named->setupAndSaveToParentContext(true));
    ASSERT_TRUE(bare->setupAndSaveToParentContext(true));
    EXPECT_FALSE(named->icon().isNull());

    VQItem::Ptr namedAgain = load(*named, {});
    const std::optional<QByteArray> stored = VQItem::readStoredThumbnail(namedAgain->storedThumbnailSource());
    ASSERT_TRUE(stored && !stored->isEmpty());
    const QImage storedImage = QImage::fromData(*stored);
    ASSERT_FALSE(storedImage.isNull());
    EXPECT_EQ(storedImage.pixelColor(0, 0), QColor(Qt::red));
    // The named item's record points at a thumbnail record; the bare one's at none.
    QVariant bareThumbnail = QStringLiteral("unset");
    QVariant namedThumbnail;
    auto context = vault->context();
    context->performAndWait([&] {
        bareThumbnail = context->existingObjectWithId(bare->managedObjectID())
                            ->value(VQVaultIndexModel::ItemKey::kThumbnail);
        namedThumbnail = context->existingObjectWithId(named->managedObjectID())
                             ->value(VQVaultIndexModel::ItemKey::kThumbnail);
    });
    EXPECT_FALSE(bareThumbnail.isValid());
    // The named item's attribute holds an object ID that refers to its thumbnail record.
    EXPECT_EQ(namedThumbnail.typeId(), qMetaTypeId<store::ObjectId>());
    // An item without a thumbnail reads as an empty QByteArray, not as no value.
    EXPECT_EQ(VQItem::readStoredThumbnail(load(*bare, {})->storedThumbnailSource()), QByteArray());
    // Before its first save an item has nothing stored to read.
    EXPECT_EQ(VQItem::readStoredThumbnail(make(image)->storedThumbnailSource()), QByteArray());
}

// An item keeps no picture of its own, neither made at its first save nor read at its load: its icon is
// the one shared icon of its type, and its stored thumbnail stays in the index until a window reads it.
TEST_F(VQItemTest, ItemsKeepNoPictureOfTheirOwn)
{
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QList<VQItem::Ptr> saved;
    // The name is a copy, so path(name) is built from a local string on each pass.
    for (const QString name : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
        ASSERT_TRUE(picture.save(path(name)));
        saved.append(make(path(name)));
        ASSERT_TRUE(saved.last()->setupAndSaveToParentContext(true));
    }
    QList<VQItem::Ptr> loaded;
    for (const VQItem::Ptr &item : std::as_const(saved))
        loaded.append(load(*item, {}));
    // Checks the items as they were first saved and as they come back from the store.
    for (const QList<VQItem::Ptr> &items : {saved, loaded}) {
        ASSERT_EQ(items.size(), 2);
        const QImage first = items[0]->icon();
        // An equal cacheKey means both items share one QImage, not two equal copies.
        EXPECT_EQ(first.cacheKey(), items[1]->icon().cacheKey()) << "one shared icon of the type";
        // The center pixel is not red, so the icon was not drawn from the file.
        EXPECT_NE(first.pixelColor(first.width() / 2, first.height() / 2), QColor(Qt::red))
            << "not the item's own picture";
    }
}

// A visible item's place is its own path; a hidden one "was in" the folder it came from, written as
// the user reads paths.
TEST_F(VQItemTest, PreviewTexts)
{
    // A size of 2048 bytes gives the description text that is checked next.
    VQItem::Ptr item = make(path(QStringLiteral("a")), 2048);
    EXPECT_TRUE(item->previewDescription().startsWith(QStringLiteral("Size: ")));
    EXPECT_EQ(item->previewLocation(), path(QStringLiteral("a")));
    // Once hidden, the location names the parent folder instead of the item's path.
    item->setIsHidden(true);
    EXPECT_EQ(item->previewLocation(),
              QStringLiteral("Was in %1").arg(platform::paths::parent(path(QStringLiteral("a")))));
    // This item has no content to preview.
    EXPECT_TRUE(item->content().isNull());

    // The home folder is written as "~"; a file directly in home is "Was in ~", and a file at the
    // root is "Was in /".
    const QString home = QDir::homePath();
    const struct
    {
        QString origin;
        QString visible;
        QString hidden;
    } cases[] = {
        {home + QStringLiteral("/Desktop/plans.txt"), QStringLiteral("~/Desktop/plans.txt"),
         QStringLiteral("Was in ~/Desktop")},
        {home + QStringLiteral("/plans"), QStringLiteral("~/plans"), QStringLiteral("Was in ~")},
        {QStringLiteral("/srv/share/plans.txt"), QStringLiteral("/srv/share/plans.txt"),
         QStringLiteral("Was in /srv/share")},
        {QStringLiteral("/plans.txt"), QStringLiteral("/plans.txt"), QStringLiteral("Was in /")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        VQItem::Ptr placed = make(c.origin);
        EXPECT_EQ(placed->previewLocation(), c.visible);
        placed->setIsHidden(true);
        EXPECT_EQ(placed->previewLocation(), c.hidden);
    }
}

TEST_F(VQItemTest, ACommitOnAFullDiskAnswersNoAndNothingOfItShowsAfterARestart)
{
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    // Each result starts as the opposite of what is expected, so an early return from the lambda
    // fails the checks below instead of passing them.
    const QString password = QString::fromLatin1(kPassword);
    bool made = false;
    bool committed = true;
    bool dateStoredWhileFull = true;
    bool reopened = false;
    bool hiddenAfterRestart = true;
    QString keyAfterRestart = QStringLiteral("not read");
    int recordsAfterRestart = -1;
    // runWithTmpfs mounts a 4 MB tmpfs on disk and returns a non-empty message when it cannot.
    const QString skip = runWithTmpfs(disk, "size=4m", [&] {
        VQVault::Ptr small = VQVault::createVaultAtURL(disk + QStringLiteral("/V.vvault"), password, nullptr);
        if (!small)
            return;
        VQItem::Ptr item = small->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false);
        if (!item->setupAndSaveToParentContext(true))
            return;
        made = true;
        // fillFileSystem returns the path of the file that uses up the remaining space.
        const QString filler = fillFileSystem(disk);
        // The steps of a hide whose tree is larger than what is left of the disk.
        item->clearPersistentFileRecords();
        item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
        // 64 children, each with 4096 bytes of finder info, about 256 KiB that no longer fit on
        // the full disk.
        for (int i = 0; i < 64; ++i)
            item->addChildFileRecordWithSubpath(
                QStringLiteral("T/a/%1").arg(i),
                VQFileMetaData(std::nullopt, testsupport::pattern(4096), {}, {}));
        // The commit is expected to fail, and only a successful commit lets the item be hidden.
        committed = item->commitFilesRecordsToContext();
        if (committed)
            item->setIsHidden(true); // only a stored tree makes the item hidden
        item->clearFilesRecords();
        // Writing the date also fails while the disk is full.
        dateStoredWhileFull = item->setLastUsedDate(QDateTime::currentDateTimeUtc());
        // Space again; the hide ends by writing the item's date whatever its result.
        QFile::remove(filler);
        item->setLastUsedDate(QDateTime::currentDateTimeUtc());
        item.reset();
        const QString folder = small->vaultPath();
        small->unload();
        small.reset();
        // Reopens from the vault folder, as after a restart.
        VQVault::Ptr again = VQVault::vaultAtURL(folder);
        if (!again || !again->openWithPassword(password, nullptr) || again->items().size() != 1)
            return;
        reopened = true;
        hiddenAfterRestart = again->items().at(0)->isHidden();
        keyAfterRestart = again->items().at(0)->vaultResourceKey();
        // Counts the records on disk, where only the key record should remain.
        recordsAfterRestart = fileRecordCount(*again);
        again->unload();
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_TRUE(made);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(dateStoredWhileFull);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(hiddenAfterRestart);
    EXPECT_TRUE(keyAfterRestart.isEmpty());
    EXPECT_EQ(recordsAfterRestart, 1); // the key record only
}

namespace {

// Another change of an item saved while a run of it collects its records.
struct SaveDuringARun
{
    const char *name;
    // Makes the other change, given the vault, the item and a group created in the test.
    std::function<void(VQVault &, const VQItem::Ptr &, VQCategory *)> save;
};

// Test names and failure messages show a case by its name.
void PrintTo(const SaveDuringARun &c, std::ostream *os)
{
    *os << c.name;
}

// Each instance runs the same test body with one of the save cases below.
class VQItemRunTest : public VaultFixture, public ::testing::WithParamInterface<SaveDuringARun>
{
};

} // namespace

TEST_P(VQItemRunTest, ASaveDuringARunWritesNoneOfItsRecords)
{
    // The test makes its own vault instead of using a fixture member.
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 7, false);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // A hide whose tree fails half-way, with the other change in the middle of it.
    item->clearPersistentFileRecords();
    VQFileMetaData root;
    root.setCalculatedSize(42);
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), root);
    item->addChildFileRecordWithSubpath(QStringLiteral("T/a/x"), VQFileMetaData());
    // The other change is saved after the root and one child and before the last child, in the
    // middle of the run.
    GetParam().save(*vault, item, group.get());
    item->addChildFileRecordWithSubpath(QStringLiteral("T/a/y"), VQFileMetaData());
    // The run is cleared without a commit, as a hide that failed half-way.
    item->clearFilesRecords();
    vault->save();
    item.reset();
    group.reset();

    // reopen loads the vault again from disk, so only what was stored is checked.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    // No key, no stored size and no records of the run survive, whichever change was saved.
    EXPECT_TRUE(vault->items().at(0)->vaultResourceKey().isEmpty());
    EXPECT_EQ(vault->items().at(0)->size(), 0u);
    EXPECT_EQ(fileRecordCount(*vault), 1); // the key record only
}

INSTANTIATE_TEST_SUITE_P(
    Saves, VQItemRunTest,
    ::testing::Values(SaveDuringARun{"MovedToAGroup", [](VQVault &vault, const VQItem::Ptr &item,
                                                         VQCategory *group) { vault.moveItem(item, group); }},
                      SaveDuringARun{"TagsPass",
                                     [](VQVault &, const VQItem::Ptr &item, VQCategory *) {
                                         // Adding a tag saves the item's attributes.
                                         item->updateAttributes(
                                             VQFileMetaData::addTag(QStringLiteral("Work"), std::nullopt));
                                     }},
                      SaveDuringARun{"LastUsedDate",
                                     [](VQVault &, const VQItem::Ptr &item, VQCategory *) {
                                         // Writing the last-used date saves the item.
                                         item->setLastUsedDate(QDateTime::currentDateTimeUtc());
                                     }},
                      SaveDuringARun{"OriginPath",
                                     [](VQVault &vault, const VQItem::Ptr &item, VQCategory *) {
                                         // The new origin is "b" in the folder that holds the
                                         // vault folder.
                                         item->setOriginPath(QFileInfo(vault.vaultPath()).path() +
                                                             QStringLiteral("/b"));
                                     }}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(VQItemTest, AnItemOutlivingItsVaultObjectHasNoVault)
{
    VQItem::Ptr item = make(QStringLiteral("/tmp/outliving"));
    // The item's parent is the fixture's vault while the vault lives.
    ASSERT_EQ(item->parentVault(), vault.get());
    // Once the fixture drops its vault, parentVault reports nullptr instead of the destroyed
    // object.
    vault.reset();
    EXPECT_EQ(item->parentVault(), nullptr);
}

// An item loaded before its record went (another holder of it removed it): a write that cannot reach
// the record is a failure, not a value waiting for the first save.
TEST_F(VQItemTest, AWriteToARecordThatCannotBeReadIsAFailure)
{
    VQItem::Ptr item = make(path(QStringLiteral("a")));
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // This second item was loaded before the record was removed through the first one.
    const VQItem::Ptr loaded = load(*item, {});
    ASSERT_TRUE(loaded);
    const VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    ASSERT_TRUE(group);
    // Removal through item leaves loaded with an object ID whose record no longer exists.
    ASSERT_TRUE(item->removeFromContext());

    // Each write reports success as a bool; even committing an empty run must fail when the record
    // cannot be reached.
    const std::pair<const char *, std::function<bool()>> writes[] = {
        {"the group", [&] { return loaded->setCategory(group.get()); }},
        {"no group", [&] { return loaded->setCategory(nullptr); }},
        {"the attributes", [&] { return loaded->updateAttributes(vault::FileAttributes()); }},
        {"the last use", [&] { return loaded->setLastUsedDate(QDateTime::currentDateTimeUtc()); }},
        {"an empty run of records", [&] { return loaded->commitFilesRecordsToContext(); }},
    };
    // Every write must report failure rather than wait for a first save.
    for (const auto &[name, write] : writes)
        EXPECT_FALSE(write()) << name;
}
