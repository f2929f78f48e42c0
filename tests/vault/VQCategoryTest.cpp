/*
 * Exercises groups of vault items: persistence of titles and members, the count of unhidden
 * members as items change from several threads, removal of members and of the whole group, and
 * refusal when the disk is full. Each test gets a freshly created vault from the fixture and adds
 * items through add(), which saves each item so it survives a reopen. Tests drop their own
 * pointers before calling reopen so only reloaded objects are checked. Observers are connected
 * directly to the group to count announcements and their thread.
 */
#include "vault/VQCategory.h"

#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace vaulttest;

namespace {

class VQCategoryTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
    }
    // Adds an item made from the file at path(name) to group (which may be null) and saves it;
    // EXPECT is used because this helper returns a value.
    VQItem::Ptr add(const QString &name, VQCategory *group)
    {
        VQItem::Ptr item = vault->addItemWithOriginURL(path(name), group, 1, false);
        EXPECT_TRUE(item->setupAndSaveToParentContext(true));
        return item;
    }
    VQVault::Ptr vault;
};

} // namespace

TEST_F(VQCategoryTest, TitleAndMembersSurviveAReload)
{
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("Work"));
    EXPECT_EQ(group->description(), QStringLiteral("Work"));
    EXPECT_TRUE(group->categories().isEmpty());
    EXPECT_FALSE(group->managedObjectID().isNull());
    VQItem::Ptr a = add(QStringLiteral("a"), group.get());
    VQItem::Ptr b = add(QStringLiteral("b"), group.get());
    b->setIsHidden(true);
    // An empty title reads back as the default "New Group" rather than empty.
    group->setTitle(QString());
    EXPECT_EQ(group->title(), QStringLiteral("New Group"));
    group->setTitle(QStringLiteral("Private"));
    // The test's own pointers are dropped before reopening so the checks below see only what was
    // loaded from disk.
    a.reset();
    b.reset();
    group.reset();

    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->categories().size(), 1);
    VQCategory::Ptr loaded = vault->categories().at(0);
    EXPECT_EQ(loaded->title(), QStringLiteral("Private"));
    EXPECT_EQ(loaded->items().size(), 2);
    // Of the two members only a is visible, so both the group and the vault count one.
    EXPECT_EQ(loaded->unhiddenItemsCount(), 1u);
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
    for (const VQItem::Ptr &item : loaded->items())
        EXPECT_EQ(item->category(), loaded.get());
}

TEST_F(VQCategoryTest, TheCountFollowsMembersHiddenOnWorkerThreads)
{
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    QList<VQItem::Ptr> items;
    for (int i = 0; i < 8; ++i)
        items.append(add(QStringLiteral("i%1").arg(i), group.get()));
    ASSERT_EQ(group->unhiddenItemsCount(), 8u);
    int announcements = 0;
    int announcementsOffMain = 0;
    QObject::connect(
        group.get(), &VQCategory::unhiddenItemsCountChanged, group.get(),
        [&] {
            ++announcements;
            if (!platform::isMainThread())
                ++announcementsOffMain;
        },
        Qt::DirectConnection);
    // Four threads each hide one item and toggle another hidden then shown: 4 items end hidden,
    // leaving 8 − 4 = 4.
    runOnWorker([&] {
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            workers.emplace_back([&, w] {
                items[w * 2]->setIsHidden(true);
                items[w * 2 + 1]->setIsHidden(true);
                items[w * 2 + 1]->setIsHidden(false);
            });
        }
        for (std::thread &worker : workers)
            worker.join();
    });
    EXPECT_EQ(group->unhiddenItemsCount(), 4u);
    EXPECT_EQ(vault->unhiddenItemsCount(), 4u);
    // Every setIsHidden call changes the count once, 3 per thread × 4 threads = 12 announcements.
    EXPECT_EQ(announcements, 12);
    // Even with a direct connection the slot never runs off the main thread, so the group itself
    // moves its announcements there.
    EXPECT_EQ(announcementsOffMain, 0);

    // Members taken out no longer move the count.
    group->removeItems({items[0], items[1]});
    EXPECT_EQ(group->items().size(), 6);
    EXPECT_EQ(group->unhiddenItemsCount(), 3u);
    // items[1] is no longer a member, so hiding it must leave the group's count at 3.
    items[1]->setIsHidden(true);
    EXPECT_EQ(group->unhiddenItemsCount(), 3u);
    EXPECT_EQ(vault->unhiddenItemsCount(), 3u);
}

TEST_F(VQCategoryTest, RemovingTheGroupKeepsItsItemsInTheVault)
{
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    VQItem::Ptr a = add(QStringLiteral("a"), group.get());
    // Removing the group clears each member's group but keeps the item in the vault.
    vault->removeCategory(group);
    EXPECT_EQ(a->category(), nullptr);
    a.reset();
    group.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->categories().isEmpty());
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().at(0)->category(), nullptr);
}

TEST_F(VQCategoryTest, SeveralMembersLeaveInOneAnnouncedRemoval)
{
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    QList<VQItem::Ptr> items;
    for (int i = 0; i < 8; ++i)
        items.append(add(QStringLiteral("i%1").arg(i), group.get()));
    // One hidden member of eight, so 7 are counted before the removal.
    items[4]->setIsHidden(true);
    QList<platform::ObservableObject::Indexes> removals;
    QObject::connect(group.get(), &platform::ObservableObject::valuesDidChange, group.get(),
                     [&](platform::ObservableObject::ChangeKind kind,
                         const platform::ObservableObject::Indexes &indexes, const QByteArray &key) {
                         if (kind == platform::ObservableObject::ChangeKind::Removal && key == "items")
                             removals.append(indexes);
                     });

    // Given out of order, the three removals arrive as one announcement with sorted indexes.
    group->removeItems({items[7], items[0], items[4]});
    EXPECT_EQ(removals, (QList<platform::ObservableObject::Indexes>{{0, 4, 7}}));
    EXPECT_EQ(group->items().size(), 5);
    // items[7] and items[0] were visible and items[4] hidden, so the count falls from 7 to 5.
    EXPECT_EQ(group->unhiddenItemsCount(), 5u);
    EXPECT_EQ(items[0]->category(), nullptr);

    // Adding a member again lists and counts it once.
    group->addItem(items[1]);
    EXPECT_EQ(group->items().size(), 5);
    EXPECT_EQ(group->unhiddenItemsCount(), 5u);

    // An item that is not a member loses its group and the group's registration; nothing else changes.
    VQItem::Ptr outsider = add(QStringLiteral("outsider"), nullptr);
    // The outsider claims the group without being in its list.
    outsider->setCategory(group.get());
    group->removeItem(outsider);
    EXPECT_EQ(outsider->category(), nullptr);
    // Removing a non-member clears its group but announces no removal.
    EXPECT_EQ(removals.size(), 1);
    EXPECT_EQ(group->unhiddenItemsCount(), 5u);
    outsider->setIsHidden(true);
    items[7]->setIsHidden(true);
    // Neither the outsider nor the removed items[7] move the count when hidden.
    EXPECT_EQ(group->unhiddenItemsCount(), 5u);
}

TEST_F(VQCategoryTest, AGroupThatCannotBeStoredIsNotMadeAndLeavesNothing)
{
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString password = QString::fromLatin1(kPassword);
    bool made = false;
    bool madeWhileFull = true;
    bool renamedWhileFull = true;
    int groupsAfterRestart = -1;
    // Runs on a 4 MB tmpfs; a non-empty return is a reason the run could not be set up, turned
    // into a skip below.
    const QString skip = runWithTmpfs(disk, "size=4m", [&] {
        VQVault::Ptr small = VQVault::createVaultAtURL(disk + QStringLiteral("/V.vvault"), password, nullptr);
        if (!small)
            return;
        VQCategory::Ptr kept = small->addCategoryWithTitle(QStringLiteral("Kept"));
        if (!kept)
            return;
        made = true;
        const QString filler = fillFileSystem(disk);
        // Titles long enough that the index must grow to hold them.
        const QString longTitle = QString::fromLatin1(testsupport::pattern(64 * 1024).toHex());
        madeWhileFull = small->addCategoryWithTitle(longTitle) != nullptr;
        renamedWhileFull = kept->setTitle(longTitle);
        QFile::remove(filler);
        // With the filler removed, this save proves the store still writes after the failures.
        kept->setTitle(QStringLiteral("Kept")); // a later save with space again
        kept.reset();
        const QString folder = small->vaultPath();
        small->unload();
        small.reset();
        VQVault::Ptr again = VQVault::vaultAtURL(folder);
        if (!again || !again->openWithPassword(password, nullptr))
            return;
        groupsAfterRestart = int(again->categories().size());
        again->unload();
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_TRUE(made);
    EXPECT_FALSE(madeWhileFull);
    EXPECT_FALSE(renamedWhileFull);
    // Exactly one group after reopening: the group refused on the full disk left nothing behind.
    EXPECT_EQ(groupsAfterRestart, 1);
}
