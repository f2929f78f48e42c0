// The source-list nodes on their own: the overall row's copy of a vault's items under every kind of
// report, and the nodes' registration with the vault, notes vault and tags collector they mirror.

#include "SourceListTestSupport.h"
#include "mainwindow/sourcelist/VQOverallCategory.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "notes/VQNotesVault.h"

using namespace sourcelisttest;
using Kind = platform::ObservableObject::ChangeKind;
using Indexes = platform::ObservableObject::Indexes;

namespace {

// The announcements of "items" by an object: "insert 0 1", "remove 2", "set".
struct ItemsChanges
{
    // Both connections use the observed object as their context, so they end when that object is
    // destroyed; announcements for any key other than "items" are dropped.
    explicit ItemsChanges(platform::ObservableObject &object)
    {
        QObject::connect(&object, &platform::ObservableObject::valuesDidChange, &object,
                         [this](Kind kind, const Indexes &indexes, const QByteArray &key) {
                             if (key != "items")
                                 return;
                             // Any kind other than Insertion is written as "remove", so a
                             // Replacement would also read as a removal; an insertion at indexes
                             // {1} is written "insert 1", a removal of {0, 1} "remove 0 1".
                             QString line = kind == Kind::Insertion ? QStringLiteral("insert")
                                                                    : QStringLiteral("remove");
                             for (qsizetype index : indexes)
                                 line += QLatin1Char(' ') + QString::number(index);
                             lines.append(line);
                         });
        // A change of the whole "items" value carries no indexes and is written as the single word
        // "set".
        QObject::connect(&object, &platform::ObservableObject::valueDidChange, &object,
                         [this](const QByteArray &key) {
                             if (key == "items")
                                 lines.append(QStringLiteral("set"));
                         });
    }
    // Hands back what was recorded and starts an empty list, so each check sees only the
    // announcements made since the previous take.
    QStringList take() { return std::exchange(lines, {}); }
    QStringList lines;
};

class SourceListNodesTest : public SourceListFixture
{
};

} // namespace

// One node over the default vault, then a table of steps, each acting on the vault and checking
// both what the overall row announced and what its copy holds afterwards.
TEST_F(SourceListNodesTest, OverallRowKeepsItsOwnCopyOfTheVaultsItems)
{
    VQVaultManager &m = unlocked();
    const VQVault::Ptr vault = m.defaultVault();
    const VQItem::Ptr a = addItem(vault, QStringLiteral("a.txt"));
    const std::unique_ptr<VQVaultReflector> node = VQVaultReflector::vaultReflectorFromVault(vault.get());
    VQOverallCategory &overall = *node->allFilesCategory();
    EXPECT_EQ(overall.title(), QStringLiteral("All Files"));
    EXPECT_FALSE(overall.isNotesVault());
    // The copy is filled when the node is made, before the recorder exists, so that first fill is
    // never recorded.
    EXPECT_EQ(overall.items(), QList<VQItem::Ptr>{a}) << "the copy starts as the vault's list";
    ItemsChanges changes(overall);
    testsupport::LogCapture log;
    VQItem::Ptr b;
    VQItem::Ptr c;

    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList announced;
        // A function rather than a list because b and c are only assigned when a step's act runs,
        // after the table has been built.
        std::function<QList<VQItem::Ptr>()> copy;
    };
    const QList<Step> steps = {
        {"an added item is inserted at its index",
         [&] { b = addItem(vault, QStringLiteral("b.txt")); },
         {QStringLiteral("insert 1")},
         [&] {
             return QList<VQItem::Ptr>{a, b};
         }},
        {"a removed item is removed at its index",
         [&] { ASSERT_TRUE(vault->removeItem(a)); },
         {QStringLiteral("remove 0")},
         [&] { return QList<VQItem::Ptr>{b}; }},
        {"a removal beyond the copy is logged and skipped",
         [&] {
             // With the copy holding only b, index 5 is out of range, so the whole report is
             // dropped: index 0 is not removed either, nothing is announced and one error is
             // logged.
             vault->didChange(Kind::Removal, Indexes{0, 5}, "items");
         },
         {},
         [&] { return QList<VQItem::Ptr>{b}; }},
        {"a report without indexes changes nothing",
         [&] { vault->didChange(Kind::Removal, Indexes{}, "items"); },
         {},
         [&] { return QList<VQItem::Ptr>{b}; }},
        {"a replacement changes nothing",
         [&] { vault->didChange(Kind::Replacement, Indexes{0}, "items"); },
         {},
         [&] { return QList<VQItem::Ptr>{b}; }},
        {"a second item, then a removal of both that the vault did not make",
         [&] {
             // The vault now holds b and c, and the copy follows with "insert 1".
             c = addItem(vault, QStringLiteral("c.txt"));
             // The vault removes nothing here, yet the copy follows the report, empties itself and
             // passes on "remove 0 1"; from now on the copy and the vault differ.
             vault->didChange(Kind::Removal, Indexes{0, 1}, "items");
         },
         {QStringLiteral("insert 1"), QStringLiteral("remove 0 1")},
         [&] { return QList<VQItem::Ptr>{}; }},
        {"an insertion beyond the copy's end is appended as a change of the whole list",
         [&] { vault->didChange(Kind::Insertion, Indexes{1}, "items"); },
         {QStringLiteral("set")},
         [&] { return QList<VQItem::Ptr>{c}; }},
        {"a setting change takes the vault's list again",
         [&] { vault->didChangeValueForKey("items"); },
         {QStringLiteral("set")},
         [&] {
             // The step before, with an empty copy and an insertion at index 1, appended only c,
             // the vault's item at that index; re-reading the whole list restores b and c, which
             // the vault never lost.
             return QList<VQItem::Ptr>{b, c};
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(changes.take(), step.announced);
        EXPECT_EQ(overall.items(), step.copy());
    }
    // Only the out-of-range removal logs this error; the empty report and the replacement are
    // passed over without it, so the count is exactly one.
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("Overall Cat: Error observing items. Removed items indexes out "
                                         "of range."))
                  .size(),
              1);
    // Both b and c were added as visible items and the copy holds both again, so two are counted.
    EXPECT_EQ(overall.unhiddenItemsCount(), 2u);
}

TEST_F(SourceListNodesTest, NotesOverallRowMirrorsTheNotesAndCountsNothingVisible)
{
    VQVaultManager &m = unlocked();
    VQNotesVault *notes = m.notesVault();
    ASSERT_NE(notes, nullptr);
    const VQNote::Ptr first = notes->addNoteWithTitle(QStringLiteral("first"));
    // A node made from the notes vault: its row is titled for notes, and its overall row mirrors
    // the notes, starting with the one added before the node was made.
    const std::unique_ptr<VQVaultReflector> node = VQVaultReflector::vaultReflectorWithNoteVault(notes);
    EXPECT_EQ(node->title(), QStringLiteral("SECURE NOTES"));
    EXPECT_TRUE(node->isNotesVault());
    VQOverallCategory &overall = *node->allFilesCategory();
    EXPECT_EQ(overall.title(), QStringLiteral("All Notes"));
    EXPECT_TRUE(overall.isNotesVault());
    EXPECT_EQ(overall.notes(), QList<VQNote::Ptr>{first});
    ItemsChanges changes(overall);

    const VQNote::Ptr second = notes->addNoteWithTitle(QStringLiteral("second"));
    EXPECT_EQ(changes.take(), QStringList{QStringLiteral("insert 1")});
    notes->removeNotes({first});
    EXPECT_EQ(changes.take(), QStringList{QStringLiteral("remove 0")});
    EXPECT_EQ(overall.notes(), QList<VQNote::Ptr>{second});
    // Notes sit in notes(), not items(): they count towards itemsCount but give no visible count
    // and an empty item list.
    EXPECT_EQ(overall.itemsCount(), 1);
    EXPECT_EQ(overall.unhiddenItemsCount(), 0u);
    EXPECT_TRUE(overall.items().isEmpty());
}

TEST_F(SourceListNodesTest, NodesAnswerOnlyTheirOwnModelAndLetGoOfItWhenTheyGo)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    // Set before the unlock so the manager loads the drive vault too; the test then takes it as
    // the vault after the primary, at index 1.
    monitoredVolumes = {stick()};
    VQVaultManager &m = unlocked();
    const VQVault::Ptr primary = m.defaultVault();
    const VQVault::Ptr drive = m.vaults().at(1);
    const VQCategory::Ptr driveGroup = drive->addCategoryWithTitle(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(driveGroup);
    VQTagsCollector otherCollector;
    // A collector that no node watches, and a tag that belongs to none of the collectors the nodes
    // are registered with.
    const auto strayTag = std::make_shared<VQTag>(QStringLiteral("Stray"));

    auto vaultNode = VQVaultReflector::vaultReflectorFromVault(primary.get());
    auto notesNode = VQVaultReflector::vaultReflectorWithNoteVault(m.notesVault());
    auto tagsNode = VQTagsReflector::tagsReflectorWithCollector(m.tagsCollector());
    // Making a node registers it with its model: as the vault's or notes vault's reflector, or as
    // the collector's delegate.
    EXPECT_EQ(primary->reflector(), vaultNode.get());
    EXPECT_EQ(m.notesVault()->reflector(), notesNode.get());
    EXPECT_EQ(m.tagsCollector()->delegate(), tagsNode.get());

    int announced = 0;
    for (SourceListNode *node :
         {static_cast<SourceListNode *>(vaultNode.get()), static_cast<SourceListNode *>(notesNode.get()),
          static_cast<SourceListNode *>(tagsNode.get())})
        QObject::connect(node, &platform::ObservableObject::valuesDidChange, node, [&] { ++announced; });
    // Reports about another vault's group, from another collector, or removing a tag the node does
    // not hold are ignored, so none of the three nodes announces anything and the primary node's
    // categories keep their count of two.
    vaultNode->didAddCategory(drive.get(), driveGroup.get());
    vaultNode->didRemoveCategory(drive.get(), driveGroup.get());
    notesNode->didAddCategory(drive.get(), driveGroup.get());
    tagsNode->didAddTag(&otherCollector, strayTag.get());
    tagsNode->didRemoveTag(m.tagsCollector(), strayTag.get());
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(vaultNode->categories().size(), 2);

    // A second node of the same vault takes over; the first going does not undo that.
    auto again = VQVaultReflector::vaultReflectorFromVault(primary.get());
    vaultNode.reset();
    EXPECT_EQ(primary->reflector(), again.get());
    again.reset();
    notesNode.reset();
    tagsNode.reset();
    // Each node's destruction clears the registration it holds, leaving the vault, the notes vault
    // and the collector with no reflector or delegate.
    EXPECT_EQ(primary->reflector(), nullptr);
    EXPECT_EQ(m.notesVault()->reflector(), nullptr);
    EXPECT_EQ(m.tagsCollector()->delegate(), nullptr);
    // Nothing is told any longer.
    EXPECT_TRUE(primary->addCategoryWithTitle(QStringLiteral("Later")));
}
