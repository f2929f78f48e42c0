/*
 * Exercises how a vault keeps its items and groups: conflicts between origin paths, the
 * unhidden-items counter and its change signal when items are hidden from worker threads, the
 * change notices for the "items" and "categories" lists, the delegate and reflector callbacks, and
 * what a reopen brings back. Each test starts from a fresh vault made in SetUp and adds items
 * through the add helper, which saves them by default. A reopen replaces the vault object, so
 * later checks read from the reopened vault rather than from items held before it.
 */
#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "platform/MainThread.h"
#include "vault/VQVault.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <numeric>

using namespace vaulttest;

namespace {

class VQVaultContentsTest : public VaultFixture
{
protected:
    // The vault is made anew for every test. A fatal ASSERT here stops the test before its body
    // runs, so no body ever sees a null vault.
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
    }
    // Adds an item at `origin`, optionally into `group` (null leaves it ungrouped), and passes the
    // literal arguments 1 and false as they stand. With `save` set, the item is also set up and
    // saved. A failed save is only recorded through EXPECT, so the item is still returned and the
    // test goes on.
    VQItem::Ptr add(const QString &origin, VQCategory *group = nullptr, bool save = true)
    {
        VQItem::Ptr item = vault->addItemWithOriginURL(origin, group, 1, false);
        if (save) {
            EXPECT_TRUE(item->setupAndSaveToParentContext(true));
        }
        return item;
    }
    // The vault under test. Tests that reopen assign the new object back to this field.
    VQVault::Ptr vault;
};

} // namespace

// validateFilePath is checked against a single stored origin, /a/b. "/a/b/" counts as the same
// origin, so a trailing slash is ignored. "/a/bc" shares the text prefix "/a/b" yet reports
// NoConflict, which shows that containment is judged by whole path components and not by string
// prefixes.
TEST_F(VQVaultContentsTest, PathConflictsOfAPathToHide)
{
    add(QStringLiteral("/a/b"));
    const QList<std::pair<QString, int>> cases = {
        {QStringLiteral("/a/b"), VQVault::SameOriginPath},
        {QStringLiteral("/a/b/c"), VQVault::InsideItemOrigin},
        {QStringLiteral("/a"), VQVault::ContainsItemOrigin},
        {QStringLiteral("/a/bc"), VQVault::NoConflict},
        {QStringLiteral("/a/b/"), VQVault::SameOriginPath},
        {QStringLiteral("/x"), VQVault::NoConflict},
    };
    // The path is streamed into the failure message, so a failing case names itself.
    for (const auto &[path, code] : cases)
        EXPECT_EQ(vault->validateFilePath(path), code) << path.toStdString();
}

// validateUnhiddenItem compares an item's origin with the vault folder and with the origins of the
// vault's other items.
TEST_F(VQVaultContentsTest, PathConflictsOfAnItemToHideAgain)
{
    // The vault lies in <dir>/Vault.vvault: an origin <dir>/Vault is only a prefix of its text.
    const VQItem::Ptr prefixOnly = add(path(QStringLiteral("Vault")));
    // A path that is only a text prefix of the vault's path neither holds the vault nor lies in
    // it.
    EXPECT_EQ(vault->validateUnhiddenItem(*prefixOnly), VQVault::NoConflict);
    // The item is removed so that it plays no part in the later checks.
    vault->removeItem(prefixOnly);
    // dir.path() is the folder that holds Vault.vvault, so this origin contains the vault.
    const VQItem::Ptr holder = add(dir.path());
    EXPECT_EQ(vault->validateUnhiddenItem(*holder), VQVault::OriginContainsVault);
    vault->removeItem(holder);

    const VQItem::Ptr first = add(QStringLiteral("/x/doc"));
    EXPECT_EQ(vault->validateUnhiddenItem(*first), VQVault::NoConflict); // never compared with itself
    // A second item with an identical origin now conflicts with `first`, even though `first` on
    // its own reported nothing.
    const VQItem::Ptr twin = add(QStringLiteral("/x/doc"));
    EXPECT_EQ(vault->validateUnhiddenItem(*twin), VQVault::SameOriginPath);
    const VQItem::Ptr inner = add(QStringLiteral("/x/doc/inner"));
    // /x/doc/inner lies below the origin shared by `first` and `twin`.
    EXPECT_EQ(vault->validateUnhiddenItem(*inner), VQVault::InsideItemOrigin);
    const VQItem::Ptr outer = add(QStringLiteral("/x"));
    // /x contains every origin added before it, and the result is ContainsItemOrigin.
    EXPECT_EQ(vault->validateUnhiddenItem(*outer), VQVault::ContainsItemOrigin);
}

// Four threads hide 16 items and unhide every even-indexed one again. That leaves 8 hidden, so the
// count falls from 16 to 8. Announcements are 16 hides plus 8 unhides, 24 in all. The signal is
// received through a direct connection, so the slot runs on the emitting thread. A zero off-main
// count therefore shows that every announcement is emitted on the main thread, and the checks
// right after runOnWorker show that all of them have arrived by the time it returns.
TEST_F(VQVaultContentsTest, TheCounterFollowsItemsChangedOnWorkerThreads)
{
    QList<VQItem::Ptr> items;
    for (int i = 0; i < 16; ++i)
        items.append(add(path(QStringLiteral("item%1").arg(i))));
    ASSERT_EQ(vault->unhiddenItemsCount(), 16u);

    int announcementsOffMain = 0;
    int announcements = 0;
    QObject::connect(
        vault.get(), &VQVault::unhiddenItemsCountChanged, vault.get(),
        [&] {
            ++announcements;
            if (!platform::isMainThread())
                ++announcementsOffMain;
        },
        Qt::DirectConnection);

    std::atomic<int> next = 0;
    runOnWorker([&] {
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&] {
                // The shared atomic hands out each index exactly once across the workers. A worker
                // stops at the first claimed index that is 16 or more.
                for (int i = next++; i < items.size(); i = next++) {
                    items[i]->setIsHidden(true);
                    // The even indexes 0, 2, …, 14 (8 items) are unhidden again, and the odd ones
                    // stay hidden.
                    if (i % 2 == 0)
                        items[i]->setIsHidden(false);
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
    });
    EXPECT_EQ(vault->unhiddenItemsCount(), 8u);
    EXPECT_EQ(announcements, 24);
    EXPECT_EQ(announcementsOffMain, 0);

    // Stored too: the hidden states come back after a reload.
    items.clear();
    // The item pointers are dropped first, then the count is read from the reopened vault to show
    // that the hidden states were stored.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->unhiddenItemsCount(), 8u);
}

// The counter is forced to 0 while one item is still unhidden, so hiding that item would take it
// below zero. The vault keeps it at 0 and logs the error instead.
TEST_F(VQVaultContentsTest, HidingAtACountOfZeroIsLoggedAndStaysAtZero)
{
    VQItem::Ptr item = add(path(QStringLiteral("a")));
    vault->setUnhiddenItemsCount(0);
    testsupport::LogCapture log;
    item->setIsHidden(true);
    EXPECT_EQ(vault->unhiddenItemsCount(), 0u);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Error in unhidden items count, unhidden items count less than zero!")));
}

// The reflector hears about groups and the fixture's delegate hears about items. The slot records
// only the key and the indexes of each valuesDidChange, not the ChangeKind.
TEST_F(VQVaultContentsTest, ListsAnnounceTheirChangesAndTellTheDelegateAndReflector)
{
    RecordingReflector reflector;
    vault->setReflector(&reflector);
    QList<std::pair<QByteArray, platform::ObservableObject::Indexes>> changes;
    QObject::connect(vault.get(), &platform::ObservableObject::valuesDidChange, vault.get(),
                     [&](platform::ObservableObject::ChangeKind,
                         const platform::ObservableObject::Indexes &indexes, const QByteArray &key) {
                         changes.append({key, indexes});
                     });

    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    VQItem::Ptr a = add(path(QStringLiteral("a")));
    // Adding into a group puts the item both in the vault's list and in the group's list, and
    // raises the group's unhidden counter.
    VQItem::Ptr b = add(path(QStringLiteral("b")), group.get());
    EXPECT_EQ(reflector.added, QList<VQCategory *>{group.get()});
    EXPECT_EQ(delegate.added, (QList<VQItem *>{a.get(), b.get()}));
    EXPECT_EQ(group->items(), QList<VQItem::Ptr>{b});
    EXPECT_EQ(group->unhiddenItemsCount(), 1u);

    // Removing b takes it out of its group, lowers both counters, tells the delegate and marks the
    // item removed.
    vault->removeItem(b);
    EXPECT_TRUE(group->items().isEmpty());
    EXPECT_EQ(group->unhiddenItemsCount(), 0u);
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
    EXPECT_EQ(delegate.removed, QList<VQItem *>{b.get()});
    EXPECT_TRUE(b->removed());

    vault->removeCategory(group);
    EXPECT_TRUE(vault->categories().isEmpty());
    EXPECT_EQ(reflector.removed, QList<VQCategory *>{group.get()});

    // One group added at 0, items a and b at 0 and 1, b removed at 1, the group removed at 0.
    // Because the kind is not recorded, the insertion and removal at index 1 look alike here.
    const QList<std::pair<QByteArray, platform::ObservableObject::Indexes>> expected = {
        {"categories", {0}}, {"items", {0}}, {"items", {1}}, {"items", {1}}, {"categories", {0}}};
    EXPECT_EQ(changes, expected);

    // After the reopen only `a` is left and there are no groups, so the removals were stored.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().at(0)->originPath(), path(QStringLiteral("a")));
    EXPECT_TRUE(vault->categories().isEmpty());
}

// A group belonging to another vault is never taken: adding into it leaves the item ungrouped,
// moving into it is ignored, and removing it changes nothing.
TEST_F(VQVaultContentsTest, GroupsOfAnotherVaultAreIgnored)
{
    VQVault::Ptr other = create(QStringLiteral("Other.vvault"));
    ASSERT_TRUE(other);
    VQCategory::Ptr foreign = other->addCategoryWithTitle(QStringLiteral("Foreign"));
    VQCategory::Ptr own = vault->addCategoryWithTitle(QStringLiteral("Own"));

    // The item lands in this vault's list, but with no group, and the foreign group stays empty.
    VQItem::Ptr item = add(path(QStringLiteral("a")), foreign.get());
    EXPECT_EQ(vault->items(), QList<VQItem::Ptr>{item});
    EXPECT_EQ(item->category(), nullptr);
    EXPECT_TRUE(foreign->items().isEmpty());

    vault->moveItem(item, own.get());
    EXPECT_EQ(item->category(), own.get());
    // The move into the foreign group is ignored, and the item keeps its own group.
    vault->moveItem(item, foreign.get());
    EXPECT_EQ(item->category(), own.get());
    EXPECT_TRUE(foreign->items().isEmpty());
    vault->moveItem(item, nullptr);
    EXPECT_EQ(item->category(), nullptr);
    EXPECT_TRUE(own->items().isEmpty());

    // Removing a group of another vault removes nothing and tells no one; another vault's item is
    // moved into none of this vault's groups.
    RecordingReflector reflector;
    vault->setReflector(&reflector);
    // `member` belongs to the other vault and to that vault's group.
    VQItem::Ptr member = other->addItemWithOriginURL(path(QStringLiteral("m")), foreign.get(), 1, false);
    ASSERT_TRUE(member->setupAndSaveToParentContext(true));
    // Moving another vault's item into this vault's group does nothing.
    vault->moveItem(member, own.get());
    EXPECT_TRUE(own->items().isEmpty());
    // This vault does not touch or announce another vault's group, and `member` keeps its group.
    vault->removeCategory(foreign);
    EXPECT_TRUE(reflector.removed.isEmpty());
    EXPECT_EQ(member->category(), foreign.get());
    // The pointers are dropped before the other vault is reopened, so that only what was stored is
    // read back.
    member.reset();
    foreign.reset();
    other = reopen(other);
    ASSERT_TRUE(other);
    // The foreign group and its one item are still in the other vault's index.
    ASSERT_EQ(other->categories().size(), 1);
    EXPECT_EQ(other->categories().at(0)->items().size(), 1);
}

// `a` and `c` are in g1, `b` is in g2, `d` has no group, and `c` is hidden. Removing all four at
// once raises one change per group, even though g1 loses two items, and gives the delegate one
// array call and no single removals.
TEST_F(VQVaultContentsTest, RemovingSeveralItemsTellsEachGroupAndTheDelegateOnce)
{
    VQCategory::Ptr g1 = vault->addCategoryWithTitle(QStringLiteral("One"));
    VQCategory::Ptr g2 = vault->addCategoryWithTitle(QStringLiteral("Two"));
    const QList<VQItem::Ptr> items = {
        add(path(QStringLiteral("a")), g1.get()), add(path(QStringLiteral("b")), g2.get()),
        add(path(QStringLiteral("c")), g1.get()), add(path(QStringLiteral("d")))};
    // Because `c` is hidden, the vault's count is 3 and g1's is 1 before the removal. Both reach 0
    // without going below, since a hidden item is not counted out again.
    items[2]->setIsHidden(true);
    int g1Removals = 0;
    int g2Removals = 0;
    QObject::connect(g1.get(), &platform::ObservableObject::valuesDidChange, g1.get(), [&] { ++g1Removals; });
    QObject::connect(g2.get(), &platform::ObservableObject::valuesDidChange, g2.get(), [&] { ++g2Removals; });

    vault->removeItemsInArraySilent(items);
    EXPECT_EQ(g1Removals, 1);
    EXPECT_EQ(g2Removals, 1);
    EXPECT_EQ(delegate.removedArrays.size(), 1);
    EXPECT_TRUE(delegate.removed.isEmpty());
    EXPECT_TRUE(vault->items().isEmpty());
    EXPECT_EQ(vault->unhiddenItemsCount(), 0u);
    EXPECT_EQ(g1->unhiddenItemsCount(), 0u);
    // The vault is saved explicitly before the reopen, which then shows that the removal was
    // stored.
    vault->save();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->items().isEmpty());
}

// The same item is removed twice and an item of another vault is removed once. The count drops by
// only one, the delegate hears of the item once, and the foreign item is neither removed nor
// marked.
TEST_F(VQVaultContentsTest, AnItemIsCountedOutOnceAndOnlyByItsOwnVault)
{
    VQVault::Ptr other = create(QStringLiteral("Other.vvault"));
    ASSERT_TRUE(other);
    VQItem::Ptr foreign = other->addItemWithOriginURL(path(QStringLiteral("f")), nullptr, 1, false);
    ASSERT_TRUE(foreign->setupAndSaveToParentContext(true));
    const QList<VQItem::Ptr> items = {add(path(QStringLiteral("a"))), add(path(QStringLiteral("b"))),
                                      add(path(QStringLiteral("c")))};
    ASSERT_EQ(vault->unhiddenItemsCount(), 3u);

    testsupport::LogCapture log;
    vault->removeItem(items[0]);
    vault->removeItem(items[0]);
    vault->removeItemSilent(foreign);
    EXPECT_EQ(vault->unhiddenItemsCount(), 2u);
    EXPECT_EQ(delegate.removed, QList<VQItem *>{items[0].get()});
    EXPECT_FALSE(foreign->removed());

    // The duplicate and the foreign entry in the array are skipped: the count goes from 2 to 1,
    // and the delegate's single array holds items[1] once.
    vault->removeItemsInArraySilent({items[1], items[1], foreign});
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
    ASSERT_EQ(delegate.removedArrays.size(), 1);
    EXPECT_EQ(delegate.removedArrays.at(0), QList<VQItem::Ptr>{items[1]});
    EXPECT_EQ(vault->items(), QList<VQItem::Ptr>{items[2]});
    // No removal here drove the counter below zero.
    EXPECT_FALSE(log.contains(QStringLiteral("unhidden items count less than zero")));
    // The other vault still holds its item.
    EXPECT_EQ(other->items(), QList<VQItem::Ptr>{foreign});
}

TEST_F(VQVaultContentsTest, LookupsAndLostItems)
{
    VQItem::Ptr item = add(path(QStringLiteral("a")));
    // Items are looked up by the string form of their managed object id. An id string that names
    // no object gives null.
    EXPECT_EQ(vault->itemWithObjectID(item->managedObjectID().toString()), item);
    EXPECT_FALSE(vault->itemWithObjectID(QStringLiteral("x-velmo-store://none/VQItemManagedObject/p99")));
    EXPECT_TRUE(vault->hiddenResourceURLForItem(*item).isEmpty());
    EXPECT_TRUE(vault->hasUnhiddenItems());

    // A broken hidden item is made hidden and set up, and it does not raise the unhidden count,
    // which stays at 1.
    VQItem::Ptr lost = vault->addBrokenHiddenItemWithTitle(QStringLiteral("Lost"), true);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(lost->isHidden());
    EXPECT_TRUE(lost->isSetted());
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
    // With the only visible item hidden, no unhidden items remain.
    item->setIsHidden(true);
    EXPECT_FALSE(vault->hasUnhiddenItems());

    // After the reopen the broken item is second, its origin path is the title it was given, and
    // it is a folder.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 2);
    EXPECT_EQ(vault->items().at(1)->originPath(), QStringLiteral("Lost"));
    EXPECT_TRUE(vault->items().at(1)->isFolder());
}

// isBusy follows whether any item is locked.
TEST_F(VQVaultContentsTest, BusyWhileAnItemIsLocked)
{
    VQItem::Ptr item = add(path(QStringLiteral("a")));
    EXPECT_FALSE(vault->isBusy());
    item->setLocked(true);
    EXPECT_TRUE(vault->isBusy());
}

// Twenty items are added from four threads, five each. The vault announces "items" at indexes 0 to
// 19 in order, so each add is announced at the index its item took. Each worker puts items 1 and 3
// into the group, 8 in all, announced at 0 to 7. The items are never saved, yet they are counted.
TEST_F(VQVaultContentsTest, ItemsAddedFromSeveralThreadsAreAnnouncedAtTheirOwnIndexes)
{
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    QList<qsizetype> vaultIndexes;
    QList<qsizetype> groupIndexes;
    QObject::connect(vault.get(), &platform::ObservableObject::valuesDidChange, vault.get(),
                     [&](platform::ObservableObject::ChangeKind,
                         const platform::ObservableObject::Indexes &indexes, const QByteArray &key) {
                         if (key == "items")
                             vaultIndexes.append(indexes);
                     });
    QObject::connect(group.get(), &platform::ObservableObject::valuesDidChange, group.get(),
                     [&](platform::ObservableObject::ChangeKind,
                         const platform::ObservableObject::Indexes &indexes,
                         const QByteArray &) { groupIndexes.append(indexes); });
    runOnWorker([&] {
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&, w] {
                for (int i = 0; i < 5; ++i)
                    vault->addItemWithOriginURL(path(QStringLiteral("w%1-%2").arg(w).arg(i)),
                                                i % 2 ? group.get() : nullptr, 1, false);
            });
        }
        for (std::thread &worker : workers)
            worker.join();
    });
    // iota fills 0 to 19 for the vault, and resize(8) keeps 0 to 7 for the group.
    QList<qsizetype> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(vaultIndexes, expected);
    expected.resize(8);
    EXPECT_EQ(groupIndexes, expected);
    EXPECT_EQ(vault->items().size(), 20);
    EXPECT_EQ(vault->unhiddenItemsCount(), 20u);
    EXPECT_EQ(group->unhiddenItemsCount(), 8u);
}
