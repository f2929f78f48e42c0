// A vault loaded in batches from a worker: the main thread is served between batches, every group
// and item arrives once (groups first, told to the reflector, their members joining them batch by
// batch), owned by the main thread, and the vault counts as loaded only once the last batch is in.
// The first batch comes before the rows after it are read. A cancelled load hands nothing more over.

#include "vault/VaultLoad.h"

#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "store/Context.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQVaultIndexModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

namespace {

using namespace vaulttest;

class VaultLoadTest : public VaultFixture
{
protected:
    void TearDown() override { vault::VaultLoad::setBatchSizes(64, 512); }

    // A vault with a group of `grouped` items and `ungrouped` items of its own (the grouped ones
    // first, or every other one with `interleaved`), unloaded and opened again, not loaded.
    VQVault::Ptr openedWith(int grouped, int ungrouped, bool interleaved = false)
    {
        VQVault::Ptr made = create();
        EXPECT_TRUE(made);
        const VQCategory::Ptr group = made->addCategoryWithTitle(QStringLiteral("Group"));
        for (int i = 0, inGroup = 0; i < grouped + ungrouped; ++i) {
            const bool joins = inGroup < grouped && (!interleaved || i % 2 == 1 || i - inGroup >= ungrouped);
            inGroup += joins ? 1 : 0;
            const VQItem::Ptr item = made->addItemWithOriginURL(path(QStringLiteral("f%1").arg(i)),
                                                                joins ? group.get() : nullptr, 1, false);
            EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        }
        const QString folder = made->vaultPath();
        made->unload();
        made.reset();
        VQVault::Ptr opened = VQVault::vaultAtURL(folder);
        EXPECT_TRUE(opened && opened->openWithPassword(QString::fromLatin1(kPassword)));
        EXPECT_FALSE(opened->isLoaded());
        return opened;
    }
};

TEST_F(VaultLoadTest, BatchesBringEveryGroupAndItemToTheMainThreadAndTheVaultIsLoadedAfterTheLast)
{
    struct Case
    {
        const char *name;
        int grouped;
        int ungrouped;
        int first;
        int later;
        bool interleaved = false;
    };
    const std::vector<Case> cases = {
        {"empty vault", 0, 0, 2, 3},
        {"one batch", 2, 3, 64, 512},
        {"small batches", 4, 7, 2, 3},
        {"members spread over the batches", 5, 6, 2, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vault::VaultLoad::setBatchSizes(c.first, c.later);
        VQVault::Ptr opened = openedWith(c.grouped, c.ungrouped, c.interleaved);
        ASSERT_TRUE(opened);
        RecordingReflector reflector;
        opened->setReflector(&reflector);

        QList<int> batches;
        QSet<VQItem *> seen;
        bool loadedBeforeTheEnd = false;
        bool itemsOnOtherThreads = false;
        int finished = 0;
        vault::VaultLoad::Callbacks callbacks;
        callbacks.appended = [&](const QList<VQItem::Ptr> &items) {
            batches.append(int(items.size()));
            loadedBeforeTheEnd = loadedBeforeTheEnd || opened->isLoaded();
            for (const VQItem::Ptr &item : items) {
                seen.insert(item.get());
                itemsOnOtherThreads = itemsOnOtherThreads || item->thread() != QThread::currentThread();
            }
        };
        callbacks.finished = [&] { ++finished; };
        vault::VaultLoad load(opened, &delegate, callbacks);
        ASSERT_TRUE(load.start());
        EXPECT_TRUE(opened->isLoading());
        // Nothing comes inside start(): the main thread is free until it serves the batches.
        EXPECT_TRUE(batches.isEmpty());
        ASSERT_TRUE(pumpUntil([&] { return finished > 0; }));

        const int total = c.grouped + c.ungrouped;
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(load.isFinished());
        EXPECT_TRUE(opened->isLoaded());
        EXPECT_FALSE(opened->isLoading());
        EXPECT_FALSE(loadedBeforeTheEnd);
        EXPECT_FALSE(itemsOnOtherThreads);
        EXPECT_EQ(seen.size(), total);
        EXPECT_EQ(opened->items().size(), total);
        EXPECT_EQ(opened->unhiddenItemsCount(), quint64(total));
        ASSERT_EQ(opened->categories().size(), 1);
        const VQCategory::Ptr group = opened->categories().constFirst();
        EXPECT_EQ(group->items().size(), c.grouped);
        EXPECT_EQ(group->unhiddenItemsCount(), quint64(c.grouped));
        for (const VQItem::Ptr &member : group->items())
            EXPECT_EQ(member->category(), group.get());
        int inAGroup = 0;
        for (const VQItem::Ptr &item : opened->items())
            inAGroup += item->category() ? 1 : 0;
        EXPECT_EQ(inAGroup, c.grouped);
        EXPECT_EQ(reflector.added.size(), 1);
        // A batch holds at most the first size, then the later one.
        if (total > 0) {
            EXPECT_LE(batches.value(0), std::max(c.first, c.grouped));
            for (int i = 1; i < batches.size(); ++i)
                EXPECT_LE(batches.at(i), c.later);
        }
        opened->setReflector(nullptr);
        opened->unload();
    }
}

// The first batch is in the lists before the worker reads the rows after it: a row changed while the
// first batch is taken loads as changed. (The worker cannot have read the last row then: it waits
// for room while two batches of one item wait for the main thread.)
TEST_F(VaultLoadTest, TheFirstBatchComesBeforeTheRowsAfterItAreRead)
{
    vault::VaultLoad::setBatchSizes(1, 1);
    VQVault::Ptr opened = openedWith(3, 17);
    ASSERT_TRUE(opened);
    const std::shared_ptr<store::Context> index = opened->context();
    const std::shared_ptr<const VQValueCryptor> cryptor = opened->valueCryptor();
    store::ObjectId lastId;
    index->performAndWait([&] {
        const QList<store::ObjectId> ids =
            index->fetchObjectIds(store::FetchRequest(VQVaultIndexModel::kItemEntity))
                .value_or(QList<store::ObjectId>());
        for (const store::ObjectId &id : ids) {
            if (lastId.isNull() || id.rowId() > lastId.rowId())
                lastId = id;
        }
    });
    ASSERT_FALSE(lastId.isNull());
    const QString renamed = path(QStringLiteral("renamed while loading"));

    int batches = 0;
    bool changed = false;
    bool finished = false;
    vault::VaultLoad::Callbacks callbacks;
    callbacks.appended = [&](const QList<VQItem::Ptr> &) {
        if (batches++ > 0)
            return;
        index->performAndWait([&] {
            store::ManagedObject *last = index->existingObjectWithId(lastId);
            ASSERT_TRUE(last);
            last->setValue(VQVaultIndexModel::ItemKey::kOriginPath, cryptor->encryptObject(renamed).value());
            changed = index->save();
        });
    };
    callbacks.finished = [&] { finished = true; };
    vault::VaultLoad load(opened, &delegate, callbacks);
    ASSERT_TRUE(load.start());
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    ASSERT_TRUE(changed);
    EXPECT_EQ(batches, 20);
    QStringList origins;
    for (const VQItem::Ptr &item : opened->items())
        origins.append(item->originPath());
    EXPECT_TRUE(origins.contains(renamed)) << qPrintable(origins.join(QLatin1Char('\n')));
    EXPECT_EQ(opened->categories().constFirst()->items().size(), 3);
    opened->unload();
}

TEST_F(VaultLoadTest, ACancelledLoadHandsNothingMoreOverAndLeavesTheVaultUnloaded)
{
    vault::VaultLoad::setBatchSizes(1, 1);
    VQVault::Ptr opened = openedWith(0, 20);
    ASSERT_TRUE(opened);
    int batches = 0;
    bool finished = false;
    auto load = std::make_unique<vault::VaultLoad>(
        opened, &delegate,
        vault::VaultLoad::Callbacks{[&](const QList<VQItem::Ptr> &) { ++batches; },
                                    [&] { finished = true; }});
    vault::VaultLoad *raw = load.get();
    load->start();
    // Cancelled from inside the first hand-over, as a lock that comes while a batch is taken.
    bool cancelledInside = false;
    QObject::connect(opened.get(), &platform::ObservableObject::valuesDidChange, raw,
                     [&](platform::ObservableObject::ChangeKind, const platform::ObservableObject::Indexes &,
                         const QByteArray &key) {
                         if (key == "items" && !cancelledInside) {
                             cancelledInside = true;
                             raw->cancel();
                         }
                     });
    ASSERT_TRUE(pumpUntil([&] { return batches > 0; }));
    load.reset(); // waits for the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(batches, 1);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(opened->isLoaded());
    EXPECT_FALSE(opened->isLoading());
    EXPECT_EQ(opened->items().size(), 1);
    opened->unload();
}

// Item ids are the index file's own numbers, which anyone who can write the file may change: ids far
// apart (up to the largest an id can be) cost the load a read per row, not one per stretch of ids
// between them. The load ends with every item.
TEST_F(VaultLoadTest, ItemIdsFarApartAreReadAsQuicklyAsIdsSideBySide)
{
    VQVault::Ptr made = create();
    ASSERT_TRUE(made);
    for (int i = 0; i < 3; ++i) {
        const VQItem::Ptr item =
            made->addItemWithOriginURL(path(QStringLiteral("f%1").arg(i)), nullptr, 1, false);
        ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    }
    const QString folder = made->vaultPath();
    const QString indexPath = made->vaultIndexURL();
    made->unload();
    made.reset();
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(indexPath).constData(), &db), SQLITE_OK);
        const QByteArray table = VQVaultIndexModel::kItemEntity.toLatin1();
        const QByteArray sql = "UPDATE \"" + table +
                               "\" SET \"id\" = 9223372036854775807 WHERE \"id\" = (SELECT "
                               "max(\"id\") FROM \"" +
                               table + "\"); UPDATE \"" + table +
                               "\" SET \"id\" = 1099511627776 WHERE \"id\" = (SELECT min(\"id\") FROM \"" +
                               table + "\");";
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    VQVault::Ptr opened = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(opened && opened->openWithPassword(QString::fromLatin1(kPassword)));

    bool finished = false;
    auto load = std::make_unique<vault::VaultLoad>(
        opened, &delegate,
        vault::VaultLoad::Callbacks{[](const QList<VQItem::Ptr> &) {}, [&] { finished = true; }});
    ASSERT_TRUE(load->start());
    EXPECT_TRUE(pumpUntil([&] { return finished; }));
    // A load still reading stops here.
    load.reset();
    EXPECT_EQ(opened->items().size(), 3);
    opened->unload();
}

} // namespace
