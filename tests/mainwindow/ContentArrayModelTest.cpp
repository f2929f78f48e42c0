/*
 * Checks that ContentArrayModel keeps a filtered, sorted view of an item source's objects in step
 * with that source. FakeNode holds a plain list and announces insertions and removals by index, or
 * a whole replacement, around each change; the model turns these into row signals, which ChangeLog
 * records as short strings while QAbstractItemModelTester checks their consistency. Two tables pin
 * the order each sort key gives and the sign SortDescriptor::compare returns, and a last test
 * feeds the model notes from a real notes vault through ObservedItemSource.
 */
#include "mainwindow/lists/ContentArrayModel.h"

#include "TestSupport.h"
#include "mainwindow/lists/ObservedItemSource.h"
#include "notes/VQNotesVault.h"
#include "vault/VQVault.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>

using mainwindow::ContentArrayModel;
using mainwindow::ListObject;
using mainwindow::SortDescriptor;
using Kind = platform::ObservableObject::ChangeKind;

namespace {

// Builds a QStringList from UTF-8 literals, to keep the expectations short.
QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// A source-list node as the window sees it: its own list of objects, announced as the nodes do.
class FakeNode : public platform::ObservableObject, public mainwindow::ItemSource
{
public:
    QList<ListObject> listObjects() const override { return objects; }
    // The node announces its own changes; the const_cast is needed to hand out a non-const
    // announcer from a const method.
    platform::ObservableObject *itemsAnnouncer() const override { return const_cast<FakeNode *>(this); }

    // `added[i]` lands at `indexes[i]` of the new list (ascending).
    void insert(const Indexes &indexes, const QList<ListObject> &added)
    {
        // willChange goes out before the list changes and didChange after, both with the same
        // indexes; inserting in ascending order puts each object at its final index, so {a, b, c}
        // with insert({1}, {d}) becomes {a, d, b, c}.
        willChange(Kind::Insertion, indexes, "items");
        for (qsizetype i = 0; i < indexes.size(); ++i)
            objects.insert(indexes[i], added[i]);
        didChange(Kind::Insertion, indexes, "items");
    }
    void remove(const Indexes &indexes)
    {
        willChange(Kind::Removal, indexes, "items");
        // The indexes refer to the old list, so they are removed from the highest down to keep the
        // lower ones valid; {e, a, d, b, c, f} with remove({1, 3}) drops b, then a, leaving {e, d,
        // c, f}.
        for (qsizetype i = indexes.size() - 1; i >= 0; --i)
            objects.removeAt(indexes[i]);
        didChange(Kind::Removal, indexes, "items");
    }
    void replaceAll(const QList<ListObject> &all)
    {
        // Announced as a change of the whole value with no indexes, so the model must work out
        // itself which objects left and which came.
        willChangeValueForKey("items");
        objects = all;
        didChangeValueForKey("items");
    }

    QList<ListObject> objects;
};

// The row changes a model reports, as "+first-last" and "-first-last", layouts as "layout", resets as
// "reset".
class ChangeLog
{
public:
    explicit ChangeLog(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &, int first, int last) { add(u'+', first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &, int first, int last) { add(u'-', first, last); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model,
                         [this] { changes.append(QStringLiteral("layout")); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                         [this] { changes.append(QStringLiteral("reset")); });
    }
    // Returns what was logged since the last take and starts an empty log.
    QStringList take() { return std::exchange(changes, {}); }

private:
    void add(QChar sign, int first, int last)
    {
        // A sign of '+' with rows 0 and 1 gives "+0-1"; removing row 1 alone gives "-1-1".
        changes.append(QStringLiteral("%1%2-%3").arg(sign).arg(first).arg(last));
    }
    QStringList changes;
};

class ContentArrayModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vault = VQVault::createVaultAtURL(dir.file(QStringLiteral("Items.vvault")),
                                          QStringLiteral("correct horse"), nullptr);
        ASSERT_TRUE(vault);
    }
    void TearDown() override
    {
        if (vault)
            vault->unload();
    }

    // Every item belongs to the fixture's vault; the size defaults to 1 where a case does not care
    // about it.
    ListObject item(const QString &originPath, quint64 size = 1)
    {
        return ListObject(VQItem::itemWithOriginPath(originPath, size, false, vault->context(), vault.get(),
                                                     {}, vault->valueCryptor()));
    }
    // The origin paths of the shown objects, row by row.
    static QStringList shownPaths(const ContentArrayModel &model)
    {
        QStringList paths;
        for (const ListObject &object : model.arrangedObjects())
            paths.append(object.item()->originPath());
        return paths;
    }

    testsupport::TempDir dir;
    VQVault::Ptr vault;
};

} // namespace

// While items come and go with a search and a sort active, the model stays valid, rows follow the
// arranged objects, and every change is a row insertion, removal or move, never a reset.
TEST_F(ContentArrayModelTest, ItemsComeAndGoUnderAFilterAndASort)
{
    ContentArrayModel model;
    // Fatal mode stops at the first inconsistency the tester finds in the model's signals or data.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ChangeLog log(model);
    // Sorted by size, largest first since ascending is false, and filtered by "REPORT", which the
    // expectations show matching in any case.
    model.setSortDescriptor(SortDescriptor{QStringLiteral("size"), false, false});
    model.setFilterMatcher(shared::SearchMatcher(QStringLiteral("REPORT")));

    const ListObject a = item(QStringLiteral("/d/report-a.txt"), 30);
    const ListObject b = item(QStringLiteral("/d/photo.jpg"), 50);
    const ListObject c = item(QStringLiteral("/d/Report-c.txt"), 10);
    const ListObject d = item(QStringLiteral("/d/report-d.txt"), 30);
    const ListObject e = item(QStringLiteral("/d/notes.txt"), 20);
    const ListObject f = item(QStringLiteral("/d/REPORT-f.txt"), 40);
    const ListObject g = item(QStringLiteral("/d/report-g.txt"), 5);

    auto node = std::make_unique<FakeNode>();
    node->objects = {a, b, c};
    model.setItemSource(node.get());
    // b has no "report" in its path, so of {a, b, c} only a (30) and c (10) show, inserted
    // together as rows 0 and 1.
    EXPECT_EQ(shownPaths(model), strings({"/d/report-a.txt", "/d/Report-c.txt"}));
    EXPECT_EQ(log.take(), strings({"+0-1"}));

    node->insert({1}, {d}); // ties with a, which comes first in the node
    EXPECT_EQ(shownPaths(model), strings({"/d/report-a.txt", "/d/report-d.txt", "/d/Report-c.txt"}));
    EXPECT_EQ(log.take(), strings({"+1-1"}));

    node->insert({0, 5}, {e, f}); // e is not found by the search
    EXPECT_EQ(shownPaths(model),
              strings({"/d/REPORT-f.txt", "/d/report-a.txt", "/d/report-d.txt", "/d/Report-c.txt"}));
    // f, at 40 the largest, enters at row 0; e never becomes a row, so a single insertion is
    // reported.
    EXPECT_EQ(log.take(), strings({"+0-0"}));

    // Row 0 is f here; this index has to follow f through the later removal and re-sort.
    const QPersistentModelIndex selectedF = model.index(0);
    node->remove({1, 3}); // a and b
    EXPECT_EQ(shownPaths(model), strings({"/d/REPORT-f.txt", "/d/report-d.txt", "/d/Report-c.txt"}));
    // b was never shown, so only a's row 1 is removed.
    EXPECT_EQ(log.take(), strings({"-1-1"}));

    node->replaceAll({c, g, f, e}); // d left, g came
    EXPECT_EQ(shownPaths(model), strings({"/d/REPORT-f.txt", "/d/Report-c.txt", "/d/report-g.txt"}));
    // Compared rather than reset: d leaves row 1, then g, smallest at 5, is added at the bottom as
    // row 2, while f keeps row 0.
    EXPECT_EQ(log.take(), strings({"-1-1", "+2-2"}));

    // Turning to ascending only reorders the same three rows, so it arrives as one layout change:
    // g 5, c 10, f 40.
    model.setSortDescriptor(SortDescriptor{QStringLiteral("size"), true, false});
    EXPECT_EQ(shownPaths(model), strings({"/d/report-g.txt", "/d/Report-c.txt", "/d/REPORT-f.txt"}));
    EXPECT_EQ(log.take(), strings({"layout"}));
    EXPECT_EQ(selectedF.row(), 2); // a selection moves with its object

    // Without the filter notes.txt (20) shows again, between c (10) and f (40).
    model.setFilterMatcher(std::nullopt);
    EXPECT_EQ(shownPaths(model),
              strings({"/d/report-g.txt", "/d/Report-c.txt", "/d/notes.txt", "/d/REPORT-f.txt"}));
    EXPECT_EQ(log.take(), strings({"+2-2"}));

    // An announcement that does not fit the list the model holds reloads what differs.
    {
        testsupport::LogCapture capture;
        // b is appended with no willChange, and the announcement names index 0, where c already
        // was; the model logs the mismatch and compares the lists instead of trusting the index.
        node->objects.append(b);
        node->didChange(Kind::Insertion, FakeNode::Indexes{0}, "items");
        EXPECT_TRUE(capture.contains(QStringLiteral("did not fit")));
    }
    EXPECT_EQ(shownPaths(model), strings({"/d/report-g.txt", "/d/Report-c.txt", "/d/notes.txt",
                                          "/d/REPORT-f.txt", "/d/photo.jpg"}));
    // b, at 50 the largest, ends up in row 4.
    EXPECT_EQ(log.take(), strings({"+4-4"}));

    // Destroying the node removes all five rows in one signal and invalidates the persistent index
    // on f.
    node.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(log.take(), strings({"-0-4"}));
    EXPECT_FALSE(selectedF.isValid());
}

// Each item sort key in both directions: case-insensitive names and paths, ties in the node's
// order whatever the direction, a missing last-used date before every date when ascending.
TEST_F(ContentArrayModelTest, SortTableOverItems)
{
    // i0 and i2 tie on title and size, i1 has no last-used date, and i1 and i2 are the hidden
    // ones.
    const ListObject i0 = item(QStringLiteral("/b/alpha"), 10);
    const ListObject i1 = item(QStringLiteral("/a/Beta"), 30);
    const ListObject i2 = item(QStringLiteral("/c/ALPHA"), 10);
    const ListObject i3 = item(QStringLiteral("/A/gamma"), 20);
    ASSERT_TRUE(i1.item()->setIsHidden(true));
    ASSERT_TRUE(i2.item()->setIsHidden(true));
    ASSERT_TRUE(i0.item()->setLastUsedDate(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)));
    ASSERT_TRUE(i2.item()->setLastUsedDate(QDateTime(QDate(2022, 1, 1), QTime(0, 0), Qt::UTC)));
    ASSERT_TRUE(i3.item()->setLastUsedDate(QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC)));
    FakeNode node;
    node.objects = {i0, i1, i2, i3};
    ContentArrayModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItemSource(&node);

    struct Case
    {
        SortDescriptor descriptor;
        QList<ListObject> ascending;
        QList<ListObject> descending;
    };
    // The third descriptor value turns on case-insensitive text comparison. Ties keep the node's
    // order in both directions, so i0 stays before i2 for title up or down; originPath ascending
    // compares /a/Beta, /A/gamma, /b/alpha, /c/ALPHA ignoring case, giving i1, i3, i0, i2; an
    // empty key leaves the node's order.
    const Case cases[] = {
        {{QStringLiteral("title"), true, true}, {i0, i2, i1, i3}, {i3, i1, i0, i2}},
        {{QStringLiteral("originPath"), true, true}, {i1, i3, i0, i2}, {i2, i0, i3, i1}},
        {{QStringLiteral("size"), true, false}, {i0, i2, i3, i1}, {i1, i3, i0, i2}},
        {{QStringLiteral("isHidden"), true, false}, {i0, i3, i1, i2}, {i1, i2, i0, i3}},
        {{QStringLiteral("lastUsedDate"), true, false}, {i1, i0, i3, i2}, {i2, i3, i0, i1}},
        {{QString(), true, false}, {i0, i1, i2, i3}, {i0, i1, i2, i3}},
    };
    for (const Case &c : cases) {
        // Names the key in any failure message from this round.
        SCOPED_TRACE(c.descriptor.key.toStdString());
        SortDescriptor descriptor = c.descriptor;
        model.setSortDescriptor(descriptor);
        EXPECT_EQ(model.arrangedObjects(), c.ascending);
        descriptor.ascending = false;
        model.setSortDescriptor(descriptor);
        EXPECT_EQ(model.arrangedObjects(), c.descending);
    }
}

// Dates compare by time, a missing one before all others when ascending; texts with the key's case
// rule; numbers and booleans naturally.
TEST(SortDescriptorTest, CompareTable)
{
    const QDateTime early(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime late(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case
    {
        SortDescriptor descriptor;
        QVariant left;
        QVariant right;
        int order;
    };
    // An empty QVariant and an invalid QDateTime both count as a missing date; ~0ull against 1
    // checks that the largest unsigned size does not compare as negative.
    const Case cases[] = {
        {{QStringLiteral("creationDate"), true, false}, early, late, -1},
        {{QStringLiteral("creationDate"), false, false}, early, late, 1},
        {{QStringLiteral("creationDate"), true, false}, early, early, 0},
        {{QStringLiteral("creationDate"), true, false}, QVariant(), early, -1},
        {{QStringLiteral("creationDate"), true, false}, QDateTime(), early, -1},
        {{QStringLiteral("creationDate"), false, false}, QVariant(), early, 1},
        {{QStringLiteral("creationDate"), true, false}, QVariant(), QVariant(), 0},
        {{QStringLiteral("title"), true, true}, QStringLiteral("ABC"), QStringLiteral("abc"), 0},
        {{QStringLiteral("title"), true, true}, QStringLiteral("abc"), QStringLiteral("ABD"), -1},
        {{QStringLiteral("title"), true, false}, QStringLiteral("ABC"), QStringLiteral("abc"), -1},
        {{QStringLiteral("size"), true, false},
         QVariant::fromValue<qulonglong>(10),
         QVariant::fromValue<qulonglong>(9),
         1},
        {{QStringLiteral("size"), true, false},
         QVariant::fromValue<qulonglong>(~0ull),
         QVariant::fromValue<qulonglong>(1),
         1},
        {{QStringLiteral("isHidden"), true, false}, false, true, -1},
        {{QStringLiteral("isHidden"), false, false}, false, true, 1},
    };
    for (const Case &c : cases) {
        const int order = c.descriptor.compare(c.left, c.right);
        // compare may return any magnitude, so only its sign is checked.
        EXPECT_EQ((order > 0) - (order < 0), c.order)
            << c.descriptor.key.toStdString() << " " << c.left.toString().toStdString() << " vs "
            << c.right.toString().toStdString();
    }
}

// Notes are searched by title or by the plain text of their body, while real notes come and go.
TEST_F(ContentArrayModelTest, NotesAreFoundByTitleOrBody)
{
    VQNotesVault notes(dir.path());
    ASSERT_TRUE(notes.loadWithPassword(QStringLiteral("lantern 42 orchard")));
    const VQNote::Ptr groceries = notes.addNoteWithTitle(QStringLiteral("Groceries"));
    const VQNote::Ptr travel = notes.addNoteWithTitle(QStringLiteral("Travel"));
    notes.addNoteWithTitle(QStringLiteral("Ideas"));
    ASSERT_TRUE(groceries && travel);
    // The body is set as HTML; the searches below show that matching sees its plain text and not
    // the markup.
    auto *body = new QTextDocument;
    body->setHtml(QStringLiteral("<p>milk, <b>café</b> crème</p>"));
    groceries->setContent(body);

    // Wraps the notes vault as an item source whose objects this lambda produces.
    mainwindow::ObservedItemSource source(&notes,
                                          [&notes] { return mainwindow::toListObjects(notes.items()); });
    ContentArrayModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ChangeLog log(model);
    model.setSortDescriptor(SortDescriptor{QStringLiteral("title"), true, true});
    model.setItemSource(&source);
    // Discards the rows of the initial load, which are not under test.
    log.take();

    const auto titles = [&model] {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.data(model.index(row)).toString());
        return shown;
    };
    // "CAFE" finds "café" in the body, so case and accents are ignored; "tra?el" finds Travel, and
    // "<b>" finds nothing because the markup is not searched.
    model.setFilterMatcher(shared::SearchMatcher(QStringLiteral("CAFE")));
    EXPECT_EQ(titles(), strings({"Groceries"}));
    model.setFilterMatcher(shared::SearchMatcher(QStringLiteral("tra?el")));
    EXPECT_EQ(titles(), strings({"Travel"}));
    model.setFilterMatcher(shared::SearchMatcher(QStringLiteral("<b>")));
    EXPECT_EQ(titles(), QStringList());
    model.setFilterMatcher(shared::SearchMatcher(QStringLiteral("e")));
    EXPECT_EQ(titles(), strings({"Groceries", "Ideas", "Travel"}));
    // Discards the row changes made by the filter switches.
    log.take();

    const VQNote::Ptr added = notes.addNoteWithTitle(QStringLiteral("Errands"));
    ASSERT_TRUE(added);
    // Errands sorts first by title, so it is inserted at row 0.
    EXPECT_EQ(titles(), strings({"Errands", "Groceries", "Ideas", "Travel"}));
    // ObjectRole yields the note object itself.
    EXPECT_EQ(model.data(model.index(0), ContentArrayModel::ObjectRole).value<QObject *>(), added.get());
    notes.removeNotes({groceries, travel});
    EXPECT_EQ(titles(), strings({"Errands", "Ideas"}));
    // Each removal is reported on its own, with rows counted after the one before: Groceries
    // leaves row 1, then Travel, now at row 2.
    EXPECT_EQ(log.take(), strings({"+0-0", "-1-1", "-2-2"}));

    // A renamed note repaints in its row and moves at the next re-arrangement.
    QSignalSpy repainted(&model, &QAbstractItemModel::dataChanged);
    // The rename changes the row's data in place; its position changes only at the next
    // rearrangeObjects.
    added->setTitle(QStringLiteral("Zebra errands"));
    ASSERT_EQ(repainted.count(), 1);
    EXPECT_EQ(repainted.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(titles(), strings({"Zebra errands", "Ideas"}));
    model.rearrangeObjects();
    EXPECT_EQ(titles(), strings({"Ideas", "Zebra errands"}));
    EXPECT_EQ(log.take(), strings({"layout"}));
    // Unloads the notes vault before the temporary directory is removed.
    notes.unload();
}
