#include "engine/hiding/VQHideManager.h"

#include "FileSystemTrace.h"
#include "HidingTestSupport.h"
#include "engine/hiding/VQHideManagerDelegate.h"
#include "platform/MainThread.h"
#include "shared/TKFileSizer.h"

#include <QFileInfo>
#include <QSemaphore>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

// Says yes to every item unless told otherwise, and records what it hears.
struct RecordingDelegate : VQHideManagerDelegate
{
    int refuseAt = -1; // the position (0-based) of the item to refuse
    bool cancelOnRefusal = false;
    int asked = 0;
    QStringList events;
    std::mutex mutex;

    bool allow(VQItem *item, bool *cancel, const QString &what)
    {
        std::lock_guard lock(mutex);
        events.append(what + QLatin1Char(' ') + item->title());
        if (asked++ == refuseAt) {
            *cancel = cancelOnRefusal;
            return false;
        }
        return true;
    }
    void note(const QString &what, VQItem *item)
    {
        std::lock_guard lock(mutex);
        events.append(what + QLatin1Char(' ') + item->title());
    }
    bool allowItemHide(VQHideManager *, VQItem *item, bool *cancel) override
    {
        return allow(item, cancel, QStringLiteral("allowHide"));
    }
    bool allowItemUnhide(VQHideManager *, VQItem *item, bool *cancel) override
    {
        return allow(item, cancel, QStringLiteral("allowUnhide"));
    }
    void didStartHideItem(VQHideManager *, VQItem *item) override { note(QStringLiteral("start"), item); }
    void didRefusedHideItem(VQHideManager *, VQItem *item) override { note(QStringLiteral("refused"), item); }
    void didFailHideItem(VQHideManager *, VQItem *item) override { note(QStringLiteral("failed"), item); }
    void didFinishUnhideItem(VQHideManager *, VQItem *item) override
    {
        note(QStringLiteral("unhidden"), item);
    }
};

// An operation that does no file work: it waits until released, reports `bytes` of progress and
// ends with `result`.
class ScriptedOperation : public VQItemHideOperation
{
public:
    using VQItemHideOperation::VQItemHideOperation;
    uint hide() override { return play(); }
    uint unhide() override { return play(); }
    uint play()
    {
        gate->acquire();
        if (bytes)
            progressHandler()(bytes, total);
        return result;
    }
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(1);
    quint64 bytes = 0;
    quint64 total = 0;
    uint result = Done;
};

// Counts the refusals a switch control hears.
class RefusalListener : public QObject
{
    Q_OBJECT
public:
    int refusals = 0;
    Q_INVOKABLE void processingRefused() { ++refusals; }
};

class VQHideManagerTest : public vaulttest::VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
        manager = std::make_unique<VQHideManager>([this] {
            auto timer = std::make_unique<platform::ManualTimer>();
            timerSeen = timer.get();
            return timer;
        });
        manager->setDelegate(&delegate);
    }
    void TearDown() override { manager.reset(); }

    VQItem::Ptr addItem(const QString &name, quint64 size)
    {
        const QString origin = path(QStringLiteral("Docs/") + name);
        testsupport::writeFile(origin, testsupport::pattern(qint64(size)));
        VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, size, false);
        EXPECT_TRUE(item->setupAndSaveToParentContext(true));
        return item;
    }
    // Makes scripted operations, closed until released, and keeps them by item title.
    void useScriptedOperations(bool closed)
    {
        manager->setOperationFactory([this, closed](const VQItem::Ptr &item, uint direction) {
            auto operation =
                std::make_shared<ScriptedOperation>(item, vault, VQHideOperation::Direction(direction));
            if (closed)
                operation->gate->acquire();
            std::lock_guard lock(scriptedMutex);
            scripted.insert(item->title(), operation);
            return operation;
        });
    }
    bool waitIdle()
    {
        return vaulttest::pumpUntil([&] { return !manager->isProcessing() && batchesDone > 0; });
    }

    RecordingDelegate delegate;
    std::unique_ptr<VQHideManager> manager;
    platform::ManualTimer *timerSeen = nullptr;
    std::mutex scriptedMutex;
    QHash<QString, std::shared_ptr<ScriptedOperation>> scripted;
    std::atomic<int> batchesDone = 0;
    VQVault::Ptr vault;
};

} // namespace

TEST_F(VQHideManagerTest, HidesAndUnhidesRealItemsAndTellsTheDelegate)
{
    VQItem::Ptr a = addItem(QStringLiteral("a.bin"), 300000);
    VQItem::Ptr b = addItem(QStringLiteral("b.txt"), 10);
    QList<uint> results;
    std::mutex resultsMutex;
    manager->hideItems(
        {a, b},
        [&](VQItem *, uint result) {
            std::lock_guard lock(resultsMutex);
            results.append(result);
        },
        [&] { ++batchesDone; });
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(results, (QList<uint>{State::Done, State::Done}));
    EXPECT_TRUE(a->isHidden());
    EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(a->locked());
    EXPECT_FALSE(QFileInfo::exists(a->originPath()));
    EXPECT_EQ(manager->progress(), 100.0);
    EXPECT_TRUE(delegate.events.contains(QStringLiteral("start a.bin")));

    batchesDone = 0;
    manager->unhideItems({a, b}, {}, [&] { ++batchesDone; });
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(a->isHidden());
    EXPECT_EQ(testsupport::readFile(a->originPath()), testsupport::pattern(300000));
    EXPECT_TRUE(delegate.events.contains(QStringLiteral("unhidden b.txt")));
}

// A hide and an unhide each write the index once: the run's commit holds the item's records (or
// their removal), its hidden state, the moment it finished and, for an unhide, the origin's new
// bookmark; the finish work writes nothing more. What was written is what a new load reads.
TEST_F(VQHideManagerTest, EachHideAndUnhideWritesTheIndexOnce)
{
    constexpr int kItems = 4;
    QList<VQItem::Ptr> items;
    for (int i = 0; i < kItems; ++i)
        items.append(addItem(QStringLiteral("page-%1.txt").arg(i), 2000 + quint64(i)));
    const QString flushVault =
        QStringLiteral("flush %1").arg(QFileInfo(vault->vaultPath()).canonicalFilePath());
    // One item at a time, so that no commit takes along another item's changes.
    const auto oneByOne = [&](bool hide) {
        testsupport::FileSystemTrace trace;
        for (const VQItem::Ptr &item : std::as_const(items)) {
            batchesDone = 0;
            if (hide)
                manager->hideItems({item}, {}, [&] { ++batchesDone; });
            else
                manager->unhideItems({item}, {}, [&] { ++batchesDone; });
            if (!waitIdle())
                return qsizetype(-1);
            EXPECT_EQ(item->isHidden(), hide) << item->title().toStdString();
        }
        return trace.lines().count(flushVault);
    };
    const auto stored = [&](const QString &title) -> VQItem::Ptr {
        for (const VQItem::Ptr &item : vault->items()) {
            if (item->title() == title)
                return item;
        }
        return nullptr;
    };
    const auto storedAsShown = [&](bool hidden) {
        QHash<QString, QDateTime> used;
        QHash<QString, QByteArray> bookmarks;
        for (const VQItem::Ptr &item : std::as_const(items)) {
            EXPECT_TRUE(item->lastUsedDate().isValid()) << item->title().toStdString();
            used.insert(item->title(), item->lastUsedDate());
            bookmarks.insert(item->title(), item->bookmark());
        }
        VQVault::Ptr again = reopen(vault);
        ASSERT_TRUE(again);
        vault = again;
        QList<VQItem::Ptr> loaded;
        for (const VQItem::Ptr &item : std::as_const(items)) {
            const VQItem::Ptr read = stored(item->title());
            ASSERT_TRUE(read) << item->title().toStdString();
            EXPECT_EQ(read->isHidden(), hidden);
            EXPECT_EQ(read->lastUsedDate(), used.value(item->title()));
            EXPECT_EQ(read->bookmark(), bookmarks.value(item->title()));
            EXPECT_EQ(read->bookmark().isEmpty(), hidden) << "an unhidden item has its origin's bookmark";
            loaded.append(read);
        }
        items = loaded;
    };

    EXPECT_EQ(oneByOne(true), kItems);
    storedAsShown(true);
    EXPECT_EQ(oneByOne(false), kItems);
    storedAsShown(false);
    for (const VQItem::Ptr &item : std::as_const(items))
        EXPECT_TRUE(QFileInfo::exists(item->originPath())) << item->title().toStdString();
}

TEST_F(VQHideManagerTest, EmptyBatchDoesNothing)
{
    manager->hideItems({}, {}, [&] { ++batchesDone; });
    manager->unhideItems({}, {}, [&] { ++batchesDone; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager->isProcessing());
    EXPECT_EQ(batchesDone, 0);
}

// Items that cannot go are skipped: each is announced again and the sender hears of it; the batch
// completion still runs.
TEST_F(VQHideManagerTest, SkippedItemsAreAnnouncedAgainAndTheBatchStillCompletes)
{
    VQItem::Ptr a = addItem(QStringLiteral("a"), 5);
    VQItem::Ptr b = addItem(QStringLiteral("b"), 5);
    a->setIsHidden(true);
    b->setIsHidden(true);
    int announcements = 0;
    QObject::connect(a.get(), &VQItem::isHiddenChanged, [&] { ++announcements; });
    RefusalListener sender;
    manager->hideItems(
        {a, b}, {}, [&] { ++batchesDone; }, &sender);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(sender.refusals, 2);
    EXPECT_EQ(announcements, 1);
    EXPECT_TRUE(delegate.events.isEmpty());
}

// The delegate refuses the second of five and cancels: only the first runs, the rest are not
// considered, and the batch completes after the first item's finish work.
TEST_F(VQHideManagerTest, CancelFromTheDelegateStopsTheBatch)
{
    useScriptedOperations(false);
    QList<VQItem::Ptr> items;
    for (int i = 0; i < 5; ++i)
        items.append(addItem(QStringLiteral("item%1").arg(i), 10));
    delegate.refuseAt = 1;
    delegate.cancelOnRefusal = true;
    RefusalListener sender;
    bool firstFinishedBeforeCompletion = false;
    manager->hideItems(
        items, {},
        [&] {
            firstFinishedBeforeCompletion = items[0]->isHidden() && !items[0]->locked();
            ++batchesDone;
        },
        &sender);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(firstFinishedBeforeCompletion);
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_EQ(sender.refusals, 1);
    EXPECT_TRUE(delegate.events.contains(QStringLiteral("refused item1")));
    for (int i = 2; i < 5; ++i) {
        EXPECT_FALSE(items[i]->locked());
        EXPECT_FALSE(items[i]->isHidden());
    }
}

TEST_F(VQHideManagerTest, PushedItemsGoInBatchesOfTen)
{
    useScriptedOperations(false);
    QList<VQItem::Ptr> items;
    for (int i = 0; i < 11; ++i)
        items.append(addItem(QStringLiteral("p%1").arg(i), 1));
    vaulttest::runOnWorker([&] {
        for (int i = 0; i < 10; ++i)
            manager->pushToHideQueue(items[i]);
    });
    EXPECT_EQ(delegate.asked, 10);
    vaulttest::runOnWorker([&] { manager->pushToHideQueue(items[10]); });
    EXPECT_EQ(delegate.asked, 10);
    vaulttest::runOnWorker([&] { manager->forceHidePushedItems(); });
    EXPECT_EQ(delegate.asked, 11);
    manager->forceHidePushedItems(); // nothing pushed: nothing happens
    EXPECT_TRUE(vaulttest::pumpUntil([&] { return !manager->isProcessing(); }));
}

// Each item weighs by its share of the bytes accepted so far; the estimate is the busy time scaled
// by the part still to do; an idle queue reads 100.
TEST_F(VQHideManagerTest, ProgressWeightsItemsBySizeAndEstimatesTheRest)
{
    useScriptedOperations(true);
    VQItem::Ptr small = addItem(QStringLiteral("small"), 100);
    VQItem::Ptr large = addItem(QStringLiteral("large"), 300);
    manager->hideItems({small}, {}, [&] { ++batchesDone; });
    EXPECT_EQ(manager->totalOperationsSize(), 100u);
    EXPECT_EQ(manager->progress(), 0.0);
    manager->hideItems({large}, {}, [&] { ++batchesDone; });
    EXPECT_EQ(manager->totalOperationsSize(), 400u);

    auto first = scripted.value(QStringLiteral("small"));
    vaulttest::runOnWorker([&] { manager->didUpdateProgress(first.get(), 10.0, 100); });
    EXPECT_DOUBLE_EQ(manager->progress(), 2.5);

    ASSERT_TRUE(vaulttest::pumpUntil([&] { return manager->isProcessing() && timerSeen; }));
    vaulttest::runOnWorker([&] { manager->didUpdateProgress(first.get(), 90.0, 100); });
    EXPECT_DOUBLE_EQ(manager->progress(), 25.0);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(timerSeen->fire());
    EXPECT_EQ(manager->remainingTime(), 30u);

    for (const auto &operation : scripted)
        operation->gate->release();
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return !manager->isProcessing(); }));
    EXPECT_EQ(manager->progress(), 100.0);
    EXPECT_EQ(manager->totalOperationsSize(), 0u);
    EXPECT_FALSE(timerSeen->isActive());
}

// Items measured at no blocks (files just written, not yet given their blocks on the disk) whose
// hides write a few kilobytes each: the bar fills item by item, a quarter for each of four, rather
// than standing full once the first is done.
TEST_F(VQHideManagerTest, ProgressCountsTheItemsDoneWhateverTheirMeasuredSizes)
{
    useScriptedOperations(true);
    QList<VQItem::Ptr> items;
    for (int i = 0; i < 4; ++i)
        items.append(addItem(QStringLiteral("new%1").arg(i), 0));
    std::atomic<int> done = 0;
    manager->hideItems(
        items, [&](VQItem *, uint) { ++done; }, [&] { ++batchesDone; });
    ASSERT_EQ(scripted.size(), 4);
    for (const auto &operation : std::as_const(scripted)) {
        operation->bytes = 4000;
        operation->total = 4000;
    }
    for (int i = 0; i < 4; ++i) {
        scripted.value(QStringLiteral("new%1").arg(i))->gate->release();
        ASSERT_TRUE(vaulttest::pumpUntil([&] { return done == i + 1; }));
        EXPECT_NEAR(manager->progress(), 25.0 * (i + 1), 0.01) << "after item " << i + 1;
    }
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(manager->progress(), 100.0);
}

// Each item weighs by the bytes its hide writes, not by the blocks it takes on its disk: a folder of
// sparse files (a few blocks when measured, every byte written when hidden) hidden beside a plain
// file of the same length is half of the batch, and the bar reads about half once it is done, while
// the plain file waits.
TEST_F(VQHideManagerTest, ProgressTellsTheShareOfTheBatchDoneWhateverTheBlocksItemsTake)
{
    constexpr qint64 kFileLength = 4 * 1024 * 1024;
    const QString sparse = path(QStringLiteral("Desktop/big"));
    for (int i = 0; i < 4; ++i) {
        const QString file = sparse + QStringLiteral("/part%1").arg(i);
        ASSERT_TRUE(testsupport::writeFile(file, QByteArray()));
        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), kFileLength), 0);
    }
    VQItem::Ptr big = vault->addItemWithOriginURL(sparse, nullptr, TKFileSizer::itemSizeAtPath(sparse), true);
    ASSERT_TRUE(big->setupAndSaveToParentContext(true));
    ASSERT_LT(big->size(), quint64(kFileLength)) << "the files take no blocks";
    VQItem::Ptr plain = addItem(QStringLiteral("plain.bin"), 4 * kFileLength);

    // The plain file's hide waits, before it encrypts anything, for the folder's to be done.
    QSemaphore bigDone;
    manager->setOperationFactory([&](const VQItem::Ptr &item, uint direction) {
        auto operation =
            std::make_shared<VQItemHideOperation>(item, vault, VQHideOperation::Direction(direction));
        if (item == plain) {
            operation->setStepHook([&](const char *step) {
                if (std::strcmp(step, VQItemHideOperation::kStepMovedToTransfer) == 0)
                    bigDone.acquire();
            });
        }
        return operation;
    });
    std::atomic<double> batchAtBigDone = -1.0;
    std::atomic<double> bigOperationProgress = -1.0;
    manager->hideItems(
        {big, plain},
        [&](VQItem *item, uint) {
            if (item != big.get())
                return;
            batchAtBigDone = manager->progress();
            bigOperationProgress = big->hideOperation()->progress();
            bigDone.release();
        },
        [&] { ++batchesDone; });
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(big->isHidden());
    EXPECT_TRUE(plain->isHidden());
    EXPECT_GT(batchAtBigDone.load(), 40.0);
    EXPECT_LT(batchAtBigDone.load(), 60.0);
    EXPECT_NEAR(bigOperationProgress.load(), 100.0, 1.5) << "the folder's own bar ends full, not beyond";
    EXPECT_EQ(manager->progress(), 100.0);
}

// A cancel leaves every item as it was and its file where it was; the handler comes once all is
// done, and the main thread served the operations meanwhile.
TEST_F(VQHideManagerTest, CancelEndsEveryOperationAndThenCallsTheHandler)
{
    useScriptedOperations(true);
    VQItem::Ptr a = addItem(QStringLiteral("a"), 10);
    VQItem::Ptr b = addItem(QStringLiteral("b"), 10);
    QList<uint> results;
    manager->hideItems(
        {a, b}, [&](VQItem *, uint result) { results.append(result); }, [&] { ++batchesDone; });
    bool handled = false;
    manager->cancel([&] { handled = true; });
    for (const auto &operation : scripted)
        operation->gate->release();
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return handled; }));
    EXPECT_EQ(batchesDone, 1);
    EXPECT_EQ(results.size(), 2);
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(a->locked());
    EXPECT_TRUE(delegate.events.contains(QStringLiteral("failed a")));
}

TEST_F(VQHideManagerTest, SecondDelegateIsLogged)
{
    testsupport::LogCapture log;
    RecordingDelegate other;
    manager->setDelegate(&other);
    EXPECT_EQ(manager->delegate(), &other);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Warning! Hide Manager delegate reasinging")).size(), 1);
}

#include "VQHideManagerTest.moc"
