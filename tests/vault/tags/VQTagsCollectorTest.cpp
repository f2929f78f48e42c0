/*
 * Checks VQTagsCollector, which turns the comma-separated tag names of items into one VQTag per
 * distinct title, and keeps each tag's members and unhidden count up to date. Tags left without
 * members are dropped. Every insertion or removal in its `tags` list is announced, and unless a
 * pass is silent, a delegate is told on the main thread of each tag added or removed. Passes are
 * run on workers, on the main thread, and on both at once. Other tests cover addTag writing the
 * tag into a file's extended attribute, refusing coloured tags and files it cannot reach, and a
 * bound on the time a large pass takes.
 */
#include "vault/tags/VQTagsCollector.h"

#include "TagsTestSupport.h"
#include "platform/MainThread.h"
#include "platform/fs/ExtendedAttributes.h"

#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <sys/xattr.h>

using namespace tagstest;
using namespace vaulttest;
using Kind = platform::ObservableObject::ChangeKind;
using Indexes = platform::ObservableObject::Indexes;

namespace {

// What the delegate was told, by tag title; calls arrive on the main thread.
struct RecordingTagsDelegate : VQTagsCollectorDelegate
{
    // Titles in the order the delegate heard of them.
    QStringList added;
    QStringList removed;
    // Sticky: one call off the main thread keeps it true whatever arrives later.
    bool offMainThread = false;
    void didAddTag(VQTagsCollector *, VQTag *tag) override
    {
        // Uses |= rather than = so a later main-thread call cannot clear an earlier off-thread
        // one.
        offMainThread |= !platform::isMainThread();
        added.append(tag->title());
    }
    void didRemoveTag(VQTagsCollector *, VQTag *tag) override
    {
        offMainThread |= !platform::isMainThread();
        removed.append(tag->title());
    }
};

// The announced changes of the collector's `tags`.
struct TagsChanges
{
    explicit TagsChanges(VQTagsCollector &collector)
    {
        // Only changes to the `tags` key are kept; any other key the collector announces is
        // ignored.
        QObject::connect(&collector, &platform::ObservableObject::valuesDidChange, &collector,
                         [this](Kind kind, const Indexes &indexes, const QByteArray &key) {
                             if (key == "tags")
                                 changes.append({kind, indexes});
                         });
    }
    QList<std::pair<Kind, Indexes>> changes;
};

class VQTagsCollectorTest : public TagsFixture
{
protected:
    // The delegate is attached before each test body, so the first pass of a test is already
    // reported.
    void SetUp() override
    {
        TagsFixture::SetUp();
        collector.setDelegate(&delegate);
    }
    // Titles in the order the collector lists its tags, which the expected lists below depend on.
    QStringList titles() const
    {
        QStringList result;
        for (const VQTag::Ptr &tag : collector.tags())
            result.append(tag->title());
        return result;
    }

    // Declared before the collector, so the collector is destroyed first and never holds a pointer
    // to a delegate that is gone.
    RecordingTagsDelegate delegate;
    VQTagsCollector collector;
};

} // namespace

TEST_F(VQTagsCollectorTest, TheSameNameWithAndWithoutColourGivesTwoTags)
{
    VQItem::Ptr first = itemWithTags(QStringLiteral("a"), QStringLiteral("Work\n6"));
    VQItem::Ptr second = itemWithTags(QStringLiteral("b"), QStringLiteral("Work\n6"));
    VQItem::Ptr third = itemWithTags(QStringLiteral("c"), QStringLiteral("Work"));
    TagsChanges announced(collector);
    // Three items but only two distinct strings: "Work\n6" and "Work" differ, so they give two
    // tags with separate members.
    runOnWorker([&] { collector.processItemsInArray({first, second, third}); });

    // Tags are listed in the order their titles were first met.
    ASSERT_EQ(titles(), (QStringList{QStringLiteral("Work\n6"), QStringLiteral("Work")}));
    const VQTag::Ptr red = collector.tagWithTitle(QStringLiteral("Work\n6"));
    const VQTag::Ptr plain = collector.tagWithTitle(QStringLiteral("Work"));
    EXPECT_EQ(red->items(), (QList<VQItem::Ptr>{first, second}));
    EXPECT_EQ(plain->items(), QList<VQItem::Ptr>{third});
    EXPECT_EQ(red->colorIndex(), 6);
    EXPECT_EQ(plain->colorIndex(), 0);
    // The icon comparison runs only where Qt can read SVG; the other checks run either way.
    if (QImageReader::supportedImageFormats().contains("svg")) {
        EXPECT_EQ(red->icon(), QImage(QStringLiteral(":/images/tags/TagRed.svg")));
        EXPECT_EQ(plain->icon(), QImage(QStringLiteral(":/images/tags/TagEmpty.svg")));
    }
    EXPECT_EQ(red->unhiddenItemsCount(), 2u);
    // The delegate heard of the tags in the same order as the list holds them.
    EXPECT_EQ(delegate.added, titles());
    EXPECT_FALSE(delegate.offMainThread);
    // Two tags, so two insertions, at indexes 0 and 1.
    EXPECT_EQ(announced.changes,
              (decltype(announced.changes){{Kind::Insertion, {0}}, {Kind::Insertion, {1}}}));
}

TEST_F(VQTagsCollectorTest, AnItemFollowsItsChangedTagsAndAnUnusedTagIsDropped)
{
    // "A,B" gives two tags, one for each comma-separated name.
    VQItem::Ptr item = itemWithTags(QStringLiteral("a"), QStringLiteral("A,B"));
    VQItem::Ptr other = itemWithTags(QStringLiteral("b"), QStringLiteral("B"));
    collector.processItemsInArray({item, other});
    const VQTag::Ptr b = collector.tagWithTitle(QStringLiteral("B"));

    // The item now drops A and gains C. The recorder is attached after this and after the first
    // pass, so only the reprocessing is counted.
    setTags(item, QStringLiteral("B,C"));
    TagsChanges announced(collector);
    runOnWorker([&] { collector.processItem(item); });

    EXPECT_EQ(titles(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    // B is kept as the very same object, not rebuilt.
    EXPECT_EQ(collector.tagWithTitle(QStringLiteral("B")), b);
    // The item stays ahead of `other` in B because it joined B first, in the earlier pass.
    EXPECT_EQ(b->items(), (QList<VQItem::Ptr>{item, other}));
    EXPECT_EQ(collector.tagWithTitle(QStringLiteral("C"))->items(), QList<VQItem::Ptr>{item});
    EXPECT_FALSE(collector.tagWithTitle(QStringLiteral("A")));
    EXPECT_EQ(delegate.added, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(delegate.removed, QStringList{QStringLiteral("A")});
    // C is appended at index 2 after A and B before A is dropped at index 0: new tags are added
    // before emptied ones go.
    EXPECT_EQ(announced.changes, (decltype(announced.changes){{Kind::Insertion, {2}}, {Kind::Removal, {0}}}));
}

TEST_F(VQTagsCollectorTest, ATagEmptiedEarlyInAPassStaysWhenALaterItemCarriesIt)
{
    // Before the pass, `leaving` holds A and `joining` holds B; the pass then moves A from the
    // first item to the second.
    VQItem::Ptr leaving = itemWithTags(QStringLiteral("a"), QStringLiteral("A"));
    VQItem::Ptr joining = itemWithTags(QStringLiteral("b"), QStringLiteral("B"));
    collector.processItemsInArray({leaving, joining});
    const VQTag::Ptr a = collector.tagWithTitle(QStringLiteral("A"));
    delegate.added.clear();

    setTags(leaving, QString());
    setTags(joining, QStringLiteral("A"));
    TagsChanges announced(collector);
    // `leaving` is processed first and empties A; A must survive because `joining` carries it
    // later in the same pass.
    collector.processItemsInArray({leaving, joining});

    EXPECT_EQ(titles(), QStringList{QStringLiteral("A")});
    // The same A object is kept, so the delegate is told of no new tag.
    EXPECT_EQ(collector.tagWithTitle(QStringLiteral("A")), a);
    EXPECT_EQ(a->items(), QList<VQItem::Ptr>{joining});
    EXPECT_EQ(a->unhiddenItemsCount(), 1u);
    EXPECT_TRUE(delegate.added.isEmpty());
    EXPECT_EQ(delegate.removed, QStringList{QStringLiteral("B")});
    // Only B goes; it was second in the list [A, B], hence index 1.
    EXPECT_EQ(announced.changes, (decltype(announced.changes){{Kind::Removal, {1}}}));
}

TEST_F(VQTagsCollectorTest, UnchangedTagsAndRemovedItemsChangeNothing)
{
    VQItem::Ptr item = itemWithTags(QStringLiteral("a"), QStringLiteral("A,B"));
    collector.processItem(item);
    delegate.added.clear();
    TagsChanges announced(collector);

    // The same item with unchanged tags changes nothing.
    collector.processItem(item);

    VQItem::Ptr removed = itemWithTags(QStringLiteral("b"), QStringLiteral("C"));
    // Saved and then removed from the context, so removed() is true and the collector must ignore
    // its tag C.
    ASSERT_TRUE(removed->setupAndSaveToParentContext(true));
    ASSERT_TRUE(removed->removeFromContext());
    ASSERT_TRUE(removed->removed());
    collector.processItem(removed);

    // Removing an item that no tag holds.
    collector.removeItem(itemWithTags(QStringLiteral("c"), QStringLiteral("D")).get());

    EXPECT_EQ(titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(delegate.added.isEmpty());
    EXPECT_TRUE(delegate.removed.isEmpty());
    // None of the three calls adds, drops or announces anything.
    EXPECT_TRUE(announced.changes.isEmpty());
}

TEST_F(VQTagsCollectorTest, ASilentPassAnnouncesTheListButTellsNoDelegate)
{
    VQItem::Ptr item = itemWithTags(QStringLiteral("a"), QStringLiteral("A"));
    TagsChanges announced(collector);
    // Passing true makes the pass silent: the list changes are still announced but the delegate is
    // not called.
    runOnWorker([&] { collector.processItemsInArray({item}, true); });
    setTags(item, QStringLiteral("B"));
    collector.processItemsInArray({item}, true);

    EXPECT_EQ(titles(), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(delegate.added.isEmpty());
    EXPECT_TRUE(delegate.removed.isEmpty());
    // A is inserted at 0, B is appended at 1 while A is still there, then A is removed at 0.
    EXPECT_EQ(announced.changes, (decltype(announced.changes){
                                     {Kind::Insertion, {0}}, {Kind::Insertion, {1}}, {Kind::Removal, {0}}}));
}

TEST_F(VQTagsCollectorTest, RemovedItemsLeaveTheirTagsAndEmptyTagsGo)
{
    VQItem::Ptr first = itemWithTags(QStringLiteral("a"), QStringLiteral("A,B"));
    VQItem::Ptr second = itemWithTags(QStringLiteral("b"), QStringLiteral("B,C"));
    // Set up silently, so the delegate lists start empty; the removals below are not silent and
    // must be reported.
    collector.processItemsInArray({first, second}, true);
    TagsChanges announced(collector);

    // A held only `first`, so it goes; B keeps `second`.
    runOnWorker([&] { collector.removeItemsInArray({first}); });
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(collector.tagWithTitle(QStringLiteral("B"))->items(), QList<VQItem::Ptr>{second});
    EXPECT_EQ(delegate.removed, QStringList{QStringLiteral("A")});

    // Removing `second` empties B and C; each is then first in the list, so both removals are at
    // index 0.
    collector.removeItem(second.get());
    EXPECT_FALSE(collector.hasTags());
    EXPECT_EQ(delegate.removed, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(announced.changes, (decltype(announced.changes){
                                     {Kind::Removal, {0}}, {Kind::Removal, {0}}, {Kind::Removal, {0}}}));
    // The worker's removal still reached the delegate on the main thread.
    EXPECT_FALSE(delegate.offMainThread);
}

TEST_F(VQTagsCollectorTest, HidingAndUnhidingChangeTheCountsOfEveryTagOfTheItem)
{
    VQItem::Ptr item = itemWithTags(QStringLiteral("a"), QStringLiteral("A,B"));
    VQItem::Ptr other = itemWithTags(QStringLiteral("b"), QStringLiteral("B"));
    collector.processItemsInArray({item, other});
    const VQTag::Ptr a = collector.tagWithTitle(QStringLiteral("A"));
    const VQTag::Ptr b = collector.tagWithTitle(QStringLiteral("B"));

    // The item is in A and B, so both counts drop; `other` keeps B at 1.
    runOnWorker([&] { item->setIsHidden(true); });
    EXPECT_EQ(a->unhiddenItemsCount(), 0u);
    EXPECT_EQ(b->unhiddenItemsCount(), 1u);
    runOnWorker([&] { item->setIsHidden(false); });
    EXPECT_EQ(a->unhiddenItemsCount(), 1u);
    EXPECT_EQ(b->unhiddenItemsCount(), 2u);
}

// A pass on a worker needs the main thread at every step; the main thread calls the collector
// while that pass holds the queue. Both finish, and the work of each is done.
TEST_F(VQTagsCollectorTest, TheMainThreadAndAWorkerCallAtOnce)
{
    // Twenty items, each with its own tag W<i> and all sharing Shared, so the worker's pass takes
    // many steps.
    QList<VQItem::Ptr> workerItems;
    for (int i = 0; i < 20; ++i)
        workerItems.append(itemWithTags(QStringLiteral("w%1").arg(i), QStringLiteral("W%1,Shared").arg(i)));
    // The main thread's item shares Shared with the worker's items and adds Main.
    VQItem::Ptr mainItem = itemWithTags(QStringLiteral("m"), QStringLiteral("Main,Shared"));

    // Ends the test program if the calls wait for each other for ever, so that it fails instead of
    // hanging.
    std::mutex mutex;
    // The watchdog waits on this with the timeout; done is set under the mutex so the wake-up
    // cannot be missed.
    std::condition_variable finished;
    bool done = false;
    // Aborts the whole program after 90 seconds without `done`, turning a deadlock into a failure.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(90), [&] { return done; })) {
            std::fprintf(stderr, "The main thread and the worker wait for each other\n");
            std::abort();
        }
    });

    // The worker's pass is under way, and needs the main thread again, once its first item has
    // announced its tags: the main thread's calls, queued then, run before its next step.
    std::atomic<bool> workerDone = false;
    bool mainDone = false;
    bool workerInsideWhenMainCalled = false;
    bool queued = false;
    // The lambda's context is mainItem, so it runs on the main thread when the first worker item
    // announces its tags; std::exchange makes only the first such call queue anything.
    QObject::connect(workerItems.first().get(), &VQItem::tagNamesChanged, mainItem.get(), [&] {
        if (std::exchange(queued, true))
            return;
        // Queued on the main event loop, so it runs from within pumpUntil while the worker's pass
        // is still under way.
        QMetaObject::invokeMethod(
            mainItem.get(),
            [&] {
                // Records that the worker had not finished when the main thread's calls began;
                // otherwise the two never overlapped.
                workerInsideWhenMainCalled = !workerDone;
                collector.processItem(mainItem);
                collector.removeItem(mainItem.get());
                // Process, remove, process: the item must end as a member of Main and Shared.
                collector.processItem(mainItem);
                mainDone = true;
            },
            Qt::QueuedConnection);
    });
    // A plain std::thread runs the whole pass without an event loop of its own.
    std::thread worker([&] {
        collector.processItemsInArray(workerItems);
        workerDone = true;
    });
    // Pumps the main event loop, which serves the worker's requests and the queued call, until
    // both sides finish.
    EXPECT_TRUE(pumpUntil([&] { return mainDone && workerDone; }));
    EXPECT_TRUE(workerInsideWhenMainCalled);
    // The worker is joined before `done` is set, so the watchdog is still running if the join
    // itself hangs.
    worker.join();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    // 20 W tags, plus Shared and Main, makes 22.
    EXPECT_EQ(collector.tags().size(), workerItems.size() + 2);
    // All 20 worker items and the main item make 21 members of Shared.
    EXPECT_EQ(collector.tagWithTitle(QStringLiteral("Shared"))->items().size(), workerItems.size() + 1);
    EXPECT_TRUE(collector.tagWithTitle(QStringLiteral("Main"))->containsItem(mainItem.get()));
}

namespace {

// The tags attribute of a file as it is on disk.
QByteArray tagsOnFile(const QString &path)
{
    // Read straight from the file system, independent of the item's own tag names.
    return platform::externalAttributeValue(path, vault::FileAttributes::kTagsAttributeName);
}

// Why a test of file tags cannot run in `folder`, or an empty string.
QString userAttributesUnsupported(const QString &folder)
{
    // A scratch file in the folder being tested, removed again below.
    const QString probe = folder + QStringLiteral("/xattr-probe");
    if (!testsupport::writeFile(probe, "x"))
        return QStringLiteral("cannot write in the temporary folder");
    // lsetxattr sets a user-namespace attribute on the probe itself, without following links.
    const int result = ::lsetxattr(QFile::encodeName(probe).constData(), "user.velmo.probe", "1", 1, 0);
    // errno is saved before QFile::remove, which can overwrite it.
    const int errnum = errno;
    QFile::remove(probe);
    if (result != 0)
        return QStringLiteral("the temporary folder's file system takes no user attributes: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errnum)));
    // An empty reason means user attributes work here.
    return {};
}

} // namespace

TEST_F(VQTagsCollectorTest, AddingATagWritesTheFileOfAVisibleItemOnly)
{
    // The test needs user extended attributes on the temporary folder's file system, and is
    // skipped otherwise.
    if (const QString reason = userAttributesUnsupported(dir.path()); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const QString visiblePath = path(QStringLiteral("visible.txt"));
    const QString hiddenPath = path(QStringLiteral("hidden.txt"));
    ASSERT_TRUE(testsupport::writeFile(visiblePath, "v"));
    ASSERT_TRUE(testsupport::writeFile(hiddenPath, "h"));
    // The file already carries "Old", so the new name must be appended rather than replace it.
    ASSERT_TRUE(
        platform::setExternalAttributeValue(visiblePath, vault::FileAttributes::kTagsAttributeName, "Old"));
    const VQTag::Ptr tag = std::make_shared<VQTag>(QStringLiteral("Work"));

    VQItem::Ptr visible = makeItem(visiblePath);
    bool added = false;
    // Called on a worker; the result is carried out of the lambda.
    runOnWorker([&] { added = collector.addTag(tag, visible); });
    EXPECT_TRUE(added);
    // The new name follows the existing one after a comma.
    EXPECT_EQ(tagsOnFile(visiblePath), "Old,Work");
    EXPECT_TRUE(visible->tagNames().contains(QStringLiteral("Work")));
    EXPECT_TRUE(tag->containsItem(visible.get()));

    // A hidden item with a stored root entry: only its stored attributes take the tag.
    VQItem::Ptr hidden = makeItem(hiddenPath);
    // The hidden item is saved with a file record under a root entry, and then hidden.
    ASSERT_TRUE(hidden->setupAndSaveToParentContext(true));
    hidden->setRelatedFileRecordWithSubpath(QStringLiteral("T/hidden.txt"), VQFileMetaData(hiddenPath));
    ASSERT_TRUE(hidden->commitFilesRecordsToContext());
    ASSERT_TRUE(hidden->setIsHidden(true));
    EXPECT_TRUE(collector.addTag(tag, hidden));
    // The file on disk is not touched for a hidden item.
    EXPECT_TRUE(tagsOnFile(hiddenPath).isEmpty());
    EXPECT_EQ(tag->items(), (QList<VQItem::Ptr>{visible, hidden}));
    EXPECT_EQ(tag->unhiddenItemsCount(), 1u);
    // Loads the item afresh from the store by its object ID, so the tag must have been saved, not
    // only set in memory.
    const VQItem::Ptr reloaded = VQItem::itemWithManagedObjectID(hidden->managedObjectID(), vault->context(),
                                                                 vault.get(), {}, vault->valueCryptor());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->tagNames(), QStringList{QStringLiteral("Work")});
}

TEST_F(VQTagsCollectorTest, ATagThatCannotReachTheFileIsAnsweredFalse)
{
    if (const QString reason = userAttributesUnsupported(dir.path()); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const QString target = path(QStringLiteral("target.txt"));
    ASSERT_TRUE(testsupport::writeFile(target, "t"));
    const QString link = path(QStringLiteral("link"));
    // A symbolic link to a real file: the tag must not reach the target through it.
    ASSERT_TRUE(QFile::link(target, link));
    const VQTag::Ptr tag = std::make_shared<VQTag>(QStringLiteral("Work"));

    // The file is gone, or the item's path is a link (never followed): the item keeps the tag.
    for (const QString &origin : {path(QStringLiteral("missing.txt")), link}) {
        testsupport::LogCapture log;
        VQItem::Ptr item = makeItem(origin);
        // addTag reports false, yet the item and the tag still take the membership.
        EXPECT_FALSE(collector.addTag(tag, item)) << origin.toStdString();
        EXPECT_TRUE(item->tagNames().contains(QStringLiteral("Work")));
        EXPECT_TRUE(tag->containsItem(item.get()));
        EXPECT_TRUE(log.contains(QStringLiteral("cannot write the extended attribute")));
    }
    // Neither the missing path nor the link changed the link's target.
    EXPECT_TRUE(tagsOnFile(target).isEmpty());

    // A coloured tag has no place in the file's tags: nothing changes.
    const VQTag::Ptr coloured = std::make_shared<VQTag>(QStringLiteral("Work\n6"));
    VQItem::Ptr item = makeItem(target);
    EXPECT_FALSE(collector.addTag(coloured, item));
    EXPECT_TRUE(item->tagNames().isEmpty());
    EXPECT_FALSE(coloured->containsItem(item.get()));
    EXPECT_TRUE(tagsOnFile(target).isEmpty());
}

// Collecting the tags of many items takes time in proportion to the items: asking whether a tag
// holds an item, and adding it, cost the same whatever the tag holds. Compared with a pass over a
// sixteenth of the items in the same run (proportional: 16 times; checking the members one by one:
// some 250 times; the bound leaves room for a busy machine).
namespace {
// CPU time of the calling thread alone, so time the machine spends on other threads or processes
// is not counted.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds folded into one count of nanoseconds.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

TEST_F(VQTagsCollectorTest, CollectingManyItemsTakesTimeInProportion)
{
    // Builds `count` items all tagged Work and returns the fastest of three passes, each over a
    // fresh collector.
    const auto bestTime = [&](int count) {
        QList<VQItem::Ptr> items;
        items.reserve(count);
        for (int i = 0; i < count; ++i)
            items.append(itemWithTags(QStringLiteral("item-%1").arg(i), QStringLiteral("Work")));
        qint64 best = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 3; ++round) {
            VQTagsCollector collector;
            // The thread's own time: other processes of a busy machine do not count.
            const qint64 start = threadCpuNanoseconds();
            // A silent pass keeps delegate calls out of the measured time.
            collector.processItemsInArray(items, true);
            best = std::min(best, threadCpuNanoseconds() - start);
            EXPECT_EQ(collector.tagWithTitle(QStringLiteral("Work"))->items().size(), count);
        }
        return best;
    };
    // 32000 is 16 times 2000, so time in proportion gives about 16 times small. The bound is 80
    // times: 10 ms at 2000 items allows up to 800 ms at 32000.
    const qint64 small = bestTime(2000);
    const qint64 large = bestTime(32000);
    EXPECT_LT(large, 80 * small) << "2000 items: " << small / 1000 << " µs, 32000 items: " << large / 1000
                                 << " µs";
}
