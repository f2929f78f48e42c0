// The source-list model over its top-level nodes: the order of vault, tags and notes nodes as
// vaults and the tags collection mount and unmount, the rows under each node as groups, note groups
// and tags come and go, row kinds, and nodes whose vault is destroyed while listed. Every model runs
// under QAbstractItemModelTester (fatal mode).

#include "mainwindow/sourcelist/SourceListModel.h"

#include "SourceListTestSupport.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/VQOverallCategory.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "notes/VQNotesVault.h"

#include <QAbstractItemModelTester>

using namespace sourcelisttest;
using Tester = QAbstractItemModelTester;

namespace {

// The display titles of the top-level nodes, or of the rows under top-level row `node`.
QStringList titles(const SourceListModel &model, int node = -1)
{
    // A negative `node` lists the top level; otherwise the rows under that node are read. For
    // example, titles(model, 0) on a fresh primary vault gives "All Files" and an empty string for
    // the add-group row, which has no display text.
    const QModelIndex parent = node < 0 ? QModelIndex() : model.index(node, 0);
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out.append(model.index(row, 0, parent).data().toString());
    return out;
}

// The nodes of a manager with the model over them, listening to the manager.
struct Window
{
    // Members are built in declaration order, so `model`, `tester` and `changes` already watch
    // `nodes` when load() runs. Loading must therefore show up as exactly one reset. Registering
    // as a listener only afterwards means the initial contents arrive through load() and not
    // through listener calls.
    explicit Window(VQVaultManager &manager)
        : nodes(&manager)
    {
        nodes.load();
        EXPECT_EQ(changes.takeRows(), QStringList{QStringLiteral("reset")});
        manager.registerListener(&nodes);
    }
    // Undoes the constructor's registration, reaching the manager through the nodes. This keeps
    // the manager from holding a listener that outlives the Window.
    ~Window() { nodes.vaultManager()->unregisterListener(&nodes); }

    // Keep this order: the model reads `nodes`, and both the tester and the change recorder attach
    // to the model.
    SourceListNodes nodes;
    SourceListModel model{&nodes};
    // Fatal mode stops the test at the first breach of the model's consistency rules, including
    // during the insertions and removals each step triggers.
    Tester tester{&model, Tester::FailureReportingMode::Fatal};
    ModelChanges changes{model};
};

// Adds nothing of its own; the tests use the fixture's helpers for drive vaults, volumes, the
// unlocked manager, the monitor and the temporary directory.
class SourceListModelTest : public SourceListFixture
{
};

} // namespace

TEST_F(SourceListModelTest, TopLevelNodesKeepTheirOrderAsVaultsAndTagsMountAndUnmount)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    ASSERT_TRUE(makeDriveVault(volume(QStringLiteral("Photos")), QStringLiteral("Photos.vvault")));
    ASSERT_TRUE(makeDriveVault(volume(QStringLiteral("Work")), QStringLiteral("Backup.vvault")));
    // Only the stick is monitored, so unlocking lists the primary vault and the stick vault (the
    // two asserted below), while Photos and Work stay unmounted until a step mounts them.
    monitoredVolumes = {stick()};
    VQVaultManager &m = unlocked();
    ASSERT_EQ(m.vaults().size(), 2);
    // Index 1 is the stick vault, since it is listed as the second node; a later step unmounts it
    // through the monitor.
    const VQVault::Ptr stickVault = m.vaults().at(1);
    Window window(m);
    EXPECT_EQ(titles(window.model),
              (QStringList{QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON STICK"),
                           QStringLiteral("SECURE NOTES")}));

    // Kept across steps so that a later step can remove the only tagged item.
    VQItem::Ptr tagged;
    struct Step
    {
        const char *what;
        std::function<void()> act;
        // Recorded row changes: "+root 2" is an insertion at top-level row 2, and "-3 0" is a
        // removal of row 0 under top-level node 3.
        QStringList announced;
        QStringList order; // of the top-level nodes afterwards
    };
    const QList<Step> steps = {
        {"a drive vault mounts: before the notes node",
         [&] {
             // An ASSERT inside a lambda returns only from the lambda. A failed mount still lets
             // the loop check the announcements, which then fail as well.
             ASSERT_TRUE(
                 m.mountVaultAtURL(volume(QStringLiteral("Photos")) + QStringLiteral("/Photos.vvault")));
         },
         {QStringLiteral("+root 2")},
         {QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON STICK"),
          QStringLiteral("VAULT ON PHOTOS"), QStringLiteral("SECURE NOTES")}},
        {"the first tag mounts the tags node just before the notes node",
         [&] {
             // The first tagged item brings the tags node, which is inserted at row 3, between the
             // drive vaults and the notes node.
             tagged = addItem(m.defaultVault(), QStringLiteral("a.txt"));
             tagItem(*tagged, QStringLiteral("Red"));
         },
         {QStringLiteral("+root 3")},
         {QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON STICK"),
          QStringLiteral("VAULT ON PHOTOS"), QStringLiteral("TAGS"), QStringLiteral("SECURE NOTES")}},
        {"a drive vault mounts: before the tags node",
         [&] {
             // The node's title follows the vault file, "VAULT ON BACKUP", not the volume "Work".
             // The new node goes after the last vault node and before TAGS.
             ASSERT_TRUE(
                 m.mountVaultAtURL(volume(QStringLiteral("Work")) + QStringLiteral("/Backup.vvault")));
         },
         {QStringLiteral("+root 3")},
         {QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON STICK"),
          QStringLiteral("VAULT ON PHOTOS"), QStringLiteral("VAULT ON BACKUP"), QStringLiteral("TAGS"),
          QStringLiteral("SECURE NOTES")}},
        {"a drive vault unmounts",
         [&] { monitor->unmountVault(stickVault); },
         {QStringLiteral("-root 1")},
         {QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON PHOTOS"),
          QStringLiteral("VAULT ON BACKUP"), QStringLiteral("TAGS"), QStringLiteral("SECURE NOTES")}},
        {"the last tag goes: the tags node leaves",
         [&] { ASSERT_TRUE(m.defaultVault()->removeItem(tagged)); },
         {QStringLiteral("-3 0"), QStringLiteral("-root 3")}, // its tag row first
         {QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON PHOTOS"),
          QStringLiteral("VAULT ON BACKUP"), QStringLiteral("SECURE NOTES")}},
        {"a drive vault mounts again: before the notes node",
         [&] { ASSERT_TRUE(m.mountVaultAtURL(stick() + QStringLiteral("/Stick.vvault"))); },
         {QStringLiteral("+root 3")},
         {QStringLiteral("PRIMARY VAULT"), QStringLiteral("VAULT ON PHOTOS"),
          QStringLiteral("VAULT ON BACKUP"), QStringLiteral("VAULT ON STICK"),
          QStringLiteral("SECURE NOTES")}},
    };
    // Counts nodesDidChange; the final check expects exactly one per step, even for the step that
    // removes both a tag row and the tags node.
    int expandRequests = 0;
    QObject::connect(&window.nodes, &SourceListNodes::nodesDidChange, &window.nodes,
                     [&] { ++expandRequests; });
    // Steps run in order and share state: each one depends on the mounts and tags that the earlier
    // steps left behind.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(window.changes.takeRows(), step.announced);
        EXPECT_EQ(titles(window.model), step.order);
    }
    EXPECT_EQ(expandRequests, steps.size());
    // After every step, the notes node is still the last top-level node.
    EXPECT_EQ(window.nodes.nodeAt(window.nodes.count() - 1), window.nodes.notesReflector());
}

TEST_F(SourceListModelTest, ListenerCallsOfAnotherManagerChangeNothing)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    VQVaultManager &m = unlocked();
    // This vault is opened apart from `m`, so `m` never lists it.
    const VQVault::Ptr drive = VQVault::initWithURL(stick() + QStringLiteral("/Stick.vvault"));
    ASSERT_TRUE(drive);
    // A second manager over the same services; calls naming it must be ignored.
    VQVaultManager other(services());
    // Never mounted; it is used only as an argument to the listener calls.
    VQTagsCollector collector;
    Window window(m);
    const QStringList before = titles(window.model);

    struct Case
    {
        const char *what;
        std::function<void()> call;
    };
    // The last case names the right manager, but the tags node is absent, so there is nothing to
    // remove.
    const QList<Case> ignored = {
        {"mount of a vault", [&] { window.nodes.didMountVault(&other, drive.get()); }},
        {"unmount of a listed vault", [&] { window.nodes.didUnmountVault(&other, m.defaultVault().get()); }},
        {"mount of the tags", [&] { window.nodes.didMountTagsCollector(&other, &collector); }},
        {"unmount of tags that are not there, own manager",
         [&] { window.nodes.didUnmountTagsCollector(&m, &collector); }},
    };
    // Each ignored call must record no row change and leave the titles unchanged.
    for (const Case &call : ignored) {
        SCOPED_TRACE(call.what);
        call.call();
        EXPECT_TRUE(window.changes.takeRows().isEmpty());
        EXPECT_EQ(titles(window.model), before);
    }

    // With the tags node present, only its own manager takes it away.
    window.nodes.didMountTagsCollector(&m, &collector);
    // With only the primary vault listed, the tags node is inserted at row 1, just before the
    // notes node.
    EXPECT_EQ(window.changes.takeRows(), QStringList{QStringLiteral("+root 1")});
    // The same collector, but under the wrong manager, so the node stays.
    window.nodes.didUnmountTagsCollector(&other, &collector);
    EXPECT_TRUE(window.changes.takeRows().isEmpty());
    window.nodes.didUnmountTagsCollector(&m, &collector);
    EXPECT_EQ(window.changes.takeRows(), QStringList{QStringLiteral("-root 1")});
}

TEST_F(SourceListModelTest, RowsFollowGroupsNoteGroupsAndTags)
{
    VQVaultManager &m = unlocked();
    const VQVault::Ptr vault = m.defaultVault();
    VQNotesVault *notes = m.notesVault();
    ASSERT_NE(notes, nullptr);
    const VQItem::Ptr first = addItem(vault, QStringLiteral("a.txt"));
    const VQItem::Ptr second = addItem(vault, QStringLiteral("b.txt"));
    tagItem(*first, QStringLiteral("Red"));
    Window window(m);
    ASSERT_EQ(titles(window.model), (QStringList{QStringLiteral("PRIMARY VAULT"), QStringLiteral("TAGS"),
                                                 QStringLiteral("SECURE NOTES")}));
    // The vault node holds its overall row and an add-group row with an empty title.
    EXPECT_EQ(titles(window.model, 0), (QStringList{QStringLiteral("All Files"), QString()}));
    // The tags node has no overall row and no add-group row, only one row per tag.
    EXPECT_EQ(titles(window.model, 1), QStringList{QStringLiteral("Red")});
    EXPECT_EQ(titles(window.model, 2), (QStringList{QStringLiteral("All Notes"), QString()}));

    // Held across steps so that later steps can remove what earlier steps added.
    VQCategory::Ptr work;
    VQNoteCategory::Ptr ideas;
    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList announced;
        // The top-level row whose children are checked; here 0 is the vault, 1 the tags node and 2
        // the notes node.
        int node;
        QStringList rows; // under `node` afterwards
    };
    // A new group is always inserted just before the add-group row, so the add-group row stays
    // last: the first group goes at 1, the next at 2.
    const QList<Step> steps = {
        {"a first group goes between the overall row and the add-group row",
         [&] { work = vault->addCategoryWithTitle(QStringLiteral("Work")); },
         {QStringLiteral("+0 1")},
         0,
         {QStringLiteral("All Files"), QStringLiteral("Work"), QString()}},
        {"a later group goes before the add-group row",
         [&] { ASSERT_TRUE(vault->addCategoryWithTitle(QStringLiteral("Home"))); },
         {QStringLiteral("+0 2")},
         0,
         {QStringLiteral("All Files"), QStringLiteral("Work"), QStringLiteral("Home"), QString()}},
        {"a removed group leaves its row",
         [&] { ASSERT_TRUE(vault->removeCategory(work)); },
         {QStringLiteral("-0 1")},
         0,
         {QStringLiteral("All Files"), QStringLiteral("Home"), QString()}},
        {"a group the node never held changes nothing",
         [&] { window.nodes.reflectorOfVault(vault.get())->didRemoveCategory(vault.get(), work.get()); },
         {},
         0,
         {QStringLiteral("All Files"), QStringLiteral("Home"), QString()}},
        {"a note group goes before the add-group row",
         [&] { ideas = notes->addCategoryWithTitle(QStringLiteral("Ideas")); },
         {QStringLiteral("+2 1")},
         2,
         {QStringLiteral("All Notes"), QStringLiteral("Ideas"), QString()}},
        {"a removed note group leaves its row",
         [&] { notes->removeCategory(ideas); },
         {QStringLiteral("-2 1")},
         2,
         {QStringLiteral("All Notes"), QString()}},
        {"a new tag is appended",
         [&] { tagItem(*second, QStringLiteral("Blue")); },
         {QStringLiteral("+1 1")},
         1,
         {QStringLiteral("Red"), QStringLiteral("Blue")}},
        {"a tag that loses its last item leaves its row",
         [&] { ASSERT_TRUE(vault->removeItem(first)); },
         {QStringLiteral("-1 0")},
         1,
         {QStringLiteral("Blue")}},
    };
    // As in the order test, the steps build on each other's groups and tags.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(window.changes.takeRows(), step.announced);
        EXPECT_EQ(titles(window.model, step.node), step.rows);
    }
}

TEST_F(SourceListModelTest, RowKindsHeightsAndSelectability)
{
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = unlocked();
    ASSERT_TRUE(m.defaultVault()->addCategoryWithTitle(QStringLiteral("Work")));
    ASSERT_TRUE(m.notesVault()->addCategoryWithTitle(QStringLiteral("Ideas")));
    const VQItem::Ptr item = addItem(m.defaultVault(), QStringLiteral("a.txt"));
    // The table below expects this tag's row to display as "Red".
    tagItem(*item, QStringLiteral("Red\n6"));
    Window window(m);
    const SourceListModel &model = window.model;

    struct Row
    {
        int node;
        // Row -1 checks the node's own index instead of a child row.
        int row; // -1: the node itself
        QString title;
        QString cell;
        int height;
        bool selectable;
        QString icon;
    };
    // Node headers are 28 high (the notes header 40) and are not selectable. Data rows are 24
    // high, and the add-group rows are 24 high but not selectable; only node rows carry an icon
    // name.
    const QList<Row> table = {
        {0, -1, QStringLiteral("PRIMARY VAULT"), QStringLiteral("HeaderCell"), 28, false,
         QStringLiteral("LocalVaultIcon")},
        {0, 0, QStringLiteral("All Files"), QStringLiteral("DataCell"), 24, true, {}},
        {0, 1, QStringLiteral("Work"), QStringLiteral("DataCell"), 24, true, {}},
        {0, 2, QString(), QStringLiteral("NewGroupCell"), 24, false, {}},
        {1, -1, QStringLiteral("VAULT ON STICK"), QStringLiteral("HeaderCell"), 28, false,
         QStringLiteral("ExternalVaultIcon")},
        {1, 0, QStringLiteral("All Files"), QStringLiteral("DataCell"), 24, true, {}},
        {1, 1, QString(), QStringLiteral("NewGroupCell"), 24, false, {}},
        {2, -1, QStringLiteral("TAGS"), QStringLiteral("TagsHeaderCell"), 28, false,
         QStringLiteral("TagsVaultIcon")},
        {2, 0, QStringLiteral("Red"), QStringLiteral("TagDataCell"), 24, true, {}},
        {3, -1, QStringLiteral("SECURE NOTES"), QStringLiteral("NotesCell"), 40, false,
         QStringLiteral("SecureNotesIcon")},
        {3, 0, QStringLiteral("All Notes"), QStringLiteral("NoteDataCell"), 24, true, {}},
        {3, 1, QStringLiteral("Ideas"), QStringLiteral("NoteDataCell"), 24, true, {}},
        {3, 2, QString(), QStringLiteral("NewGroupCell"), 24, false, {}},
    };
    // 4 nodes plus their 3, 2, 1 and 3 rows gives 13 indexes, which must match the 13 table
    // entries. This way no row goes unchecked.
    ASSERT_EQ(model.rowCount(), 4);
    int rows = 0;
    for (int node = 0; node < model.rowCount(); ++node)
        rows += 1 + model.rowCount(model.index(node, 0));
    EXPECT_EQ(rows, table.size()) << "the table covers every row";
    for (const Row &expected : table) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(expected.node).arg(expected.row).toStdString());
        const QModelIndex node = model.index(expected.node, 0);
        // For a child row, the index is built under its node's index.
        const QModelIndex index = expected.row < 0 ? node : model.index(expected.row, 0, node);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.data().toString(), expected.title);
        EXPECT_EQ(index.data(SourceListModel::CellIdentifierRole).toString(), expected.cell);
        EXPECT_EQ(index.data(SourceListModel::RowHeightRole).toInt(), expected.height);
        EXPECT_EQ(model.flags(index).testFlag(Qt::ItemIsSelectable), expected.selectable);
        EXPECT_EQ(index.data(SourceListModel::IconNameRole).toString(), expected.icon);
        // Every node and row, including the add-group rows, carries a represented object.
        EXPECT_NE(index.data(SourceListModel::RepresentedObjectRole).value<QObject *>(), nullptr);

        // The saved selection of a row leads back to it; a node has none.
        const std::optional<SourceListModel::SelectionPath> path = model.selectionPathForIndex(index);
        // Node indexes have no selection path; only child rows round-trip through
        // indexForSelectionPath.
        if (expected.row < 0) {
            EXPECT_FALSE(path);
            continue;
        }
        ASSERT_TRUE(path);
        // The path is the pair (node, row), so the entry 2/0 maps to {2, 0}.
        EXPECT_EQ(*path, (SourceListModel::SelectionPath{expected.node, expected.row}));
        EXPECT_EQ(model.indexForSelectionPath(*path), index);
    }
    // Out of range paths give an invalid index: node 4 is past the four nodes, row 3 is past node
    // 0's rows 0 to 2, and a negative node is rejected.
    EXPECT_FALSE(model.indexForSelectionPath({4, 0}).isValid()) << "a vault that is no longer listed";
    EXPECT_FALSE(model.indexForSelectionPath({0, 3}).isValid());
    EXPECT_FALSE(model.indexForSelectionPath({-1, 0}).isValid());

    // The "All Files" row of each node, and the objects the window reaches.
    EXPECT_EQ(model.allFilesIndexOfVault(m.vaults().at(1).get()), model.index(0, 0, model.index(1, 0)));
    EXPECT_EQ(model.allFilesIndexOfNode(window.nodes.tagsReflector()), model.index(0, 0, model.index(2, 0)));
    EXPECT_EQ(model.allFilesIndexOfNode(window.nodes.notesReflector()), model.index(0, 0, model.index(3, 0)));
    // The first row under the primary vault is backed by that vault reflector's overall category.
    EXPECT_EQ(model.rowForIndex(model.index(0, 0, model.index(0, 0)))->overallCategory(),
              window.nodes.reflectorOfVault(m.defaultVault().get())->allFilesCategory());
    EXPECT_EQ(model.nodeForIndex(model.index(1, 0, model.index(3, 0))), window.nodes.notesReflector());
    EXPECT_TRUE(model.index(0, 0, model.index(3, 0)).data(SourceListModel::IsNotesVaultRole).toBool());
    EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).data(SourceListModel::IsNotesVaultRole).toBool());
}

TEST_F(SourceListModelTest, CountsOfARowFollowItsItems)
{
    VQVaultManager &m = unlocked();
    const VQVault::Ptr vault = m.defaultVault();
    const VQCategory::Ptr work = vault->addCategoryWithTitle(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    Window window(m);
    // With no drive vault and no tags, node 1 is the notes node, and the Work group is row 1 under
    // the primary vault.
    const QModelIndex allFiles = window.model.index(0, 0, window.model.index(0, 0));
    const QModelIndex group = window.model.index(1, 0, window.model.index(0, 0));
    const QModelIndex allNotes = window.model.index(0, 0, window.model.index(1, 0));
    // The pair is (visible count, total count), read from two roles with different integer types.
    auto counts = [](const QModelIndex &index) {
        return std::pair{index.data(SourceListModel::VisibleCountRole).toULongLong(),
                         index.data(SourceListModel::TotalCountRole).toLongLong()};
    };
    EXPECT_EQ(counts(allFiles), (std::pair<quint64, qint64>{0, 0}));

    const VQItem::Ptr first = addItem(vault, QStringLiteral("a.txt"));
    const VQItem::Ptr second = addItem(vault, QStringLiteral("b.txt"));
    EXPECT_EQ(counts(allFiles), (std::pair<quint64, qint64>{2, 2}));
    ASSERT_TRUE(work->addItem(second));
    EXPECT_EQ(counts(group), (std::pair<quint64, qint64>{1, 1}));
    // Hiding lowers the visible count only: 2 items with one hidden gives (1, 2), and the group's
    // single item gives (0, 1).
    vaulttest::runOnWorker([&] { second->setIsHidden(true); });
    EXPECT_EQ(counts(allFiles), (std::pair<quint64, qint64>{1, 2}));
    EXPECT_EQ(counts(group), (std::pair<quint64, qint64>{0, 1}));
    ASSERT_TRUE(work->setTitle(QStringLiteral("Office")));
    EXPECT_EQ(group.data().toString(), QStringLiteral("Office"));

    // Each change reached the view as a change of that row and role.
    auto announced = [&](const QModelIndex &index, int role) {
        const QString where = QStringLiteral("%1/%2").arg(index.parent().row()).arg(index.row());
        return std::count_if(
            window.changes.data.cbegin(), window.changes.data.cend(),
            [&](const auto &change) { return change.first == where && change.second.contains(role); });
    };
    // Lower bounds: the visible count of the overall row changed at least three times (two adds,
    // one hide) and its total at least twice. The group's visible count changed at least twice
    // (add, hide). The rename must announce the display role exactly once.
    EXPECT_GE(announced(allFiles, SourceListModel::TotalCountRole), 2);
    EXPECT_GE(announced(allFiles, SourceListModel::VisibleCountRole), 3);
    EXPECT_GE(announced(group, SourceListModel::VisibleCountRole), 2);
    EXPECT_EQ(announced(group, Qt::DisplayRole), 1);
    // Count and title changes must never be reported as row insertions or removals.
    EXPECT_TRUE(window.changes.rows.isEmpty());

    // The notes' overall row counts notes and never shows visible ones.
    ASSERT_TRUE(m.notesVault()->addNoteWithTitle(QStringLiteral("n")));
    // A new note raises the total to 1 while the visible count stays 0.
    EXPECT_EQ(counts(allNotes), (std::pair<quint64, qint64>{0, 1}));
    EXPECT_EQ(announced(allNotes, SourceListModel::TotalCountRole), 1);
}

TEST_F(SourceListModelTest, ANodeWhoseVaultIsDestroyedLeavesTheList)
{
    VQVaultManager &m = unlocked();
    Window window(m);
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Loose.vvault")));
    VQVault::Ptr loose = VQVault::initWithURL(stick() + QStringLiteral("/Loose.vvault"));
    // Opened outside the manager, so only the direct didMountVault call below lists it.
    ASSERT_TRUE(loose && loose->openWithPassword(kPassword));
    window.nodes.didMountVault(&m, loose.get());
    EXPECT_EQ(window.changes.takeRows(), QStringList{QStringLiteral("+root 1")});
    // QPointer turns null once the object is deleted, which the test checks after the vault goes.
    QPointer<VQVaultReflector> node = window.nodes.reflectorOfVault(loose.get());
    ASSERT_TRUE(node);
    // The vault's reflector is the very node the list shows.
    EXPECT_EQ(loose->reflector(), node.data());
    QPointer<VQOverallCategory> allFiles = node->allFilesCategory();

    // The vault goes without an unmount (the manager never knew it).
    loose->unload();
    loose.reset();
    EXPECT_EQ(window.changes.takeRows(), QStringList{QStringLiteral("-root 1")});
    EXPECT_EQ(titles(window.model),
              (QStringList{QStringLiteral("PRIMARY VAULT"), QStringLiteral("SECURE NOTES")}));
    // The node and its overall category are checked for deletion only after deferred deletions
    // run, so they go through deleteLater rather than at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(node.isNull());
    EXPECT_TRUE(allFiles.isNull());

    // A node kept by someone else after its vault went reaches nothing and goes quietly.
    VQVault::Ptr other = VQVault::initWithURL(stick() + QStringLiteral("/Loose.vvault"));
    ASSERT_TRUE(other && other->openWithPassword(kPassword));
    const QString origin = dir.file(QStringLiteral("home/kept.txt"));
    ASSERT_TRUE(testsupport::writeFile(origin, "text"));
    const VQItem::Ptr item = other->addItemWithOriginURL(origin, nullptr, 4, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    // Owned by the test, not by the nodes, so it outlives its vault below.
    std::unique_ptr<VQVaultReflector> kept = VQVaultReflector::vaultReflectorFromVault(other.get());
    ASSERT_EQ(kept->allFilesCategory()->items().size(), 1);
    other->unload();
    other.reset();
    // Once the vault is gone, the kept reflector and its overall category point to no vault. The
    // category drops its items and counts no unhidden ones, but the reflector still holds two
    // categories.
    EXPECT_EQ(kept->vault(), nullptr);
    EXPECT_EQ(kept->allFilesCategory()->vault(), nullptr);
    EXPECT_TRUE(kept->allFilesCategory()->items().isEmpty()) << "its items named the vault that went";
    EXPECT_EQ(kept->allFilesCategory()->unhiddenItemsCount(), 0u);
    EXPECT_EQ(kept->categories().size(), 2);
    kept.reset();

    // The same for the tags node when its collector goes.
    auto collector = std::make_unique<VQTagsCollector>();
    window.nodes.didMountTagsCollector(&m, collector.get());
    EXPECT_EQ(window.changes.takeRows(), QStringList{QStringLiteral("+root 1")});
    collector.reset();
    EXPECT_EQ(window.changes.takeRows(), QStringList{QStringLiteral("-root 1")});
    EXPECT_FALSE(window.nodes.isTagsReflectorMounted());
}
