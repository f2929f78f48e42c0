// The looks of the main window's list rows without a screen: the fades at the scrolled edges, the frame
// of a selected and drop-target source-list row, the selection of item rows under their live cells, the
// add-group row's widening on an injected clock, the stored notes-list width, and what an empty list says.

#include "mainwindow/lists/RowLooks.h"

#include "ColourContrast.h"
#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/lists/ItemRowDelegate.h"
#include "mainwindow/lists/ItemSource.h"
#include "mainwindow/lists/NoteRowDelegate.h"
#include "mainwindow/lists/NotesListWidth.h"
#include "mainwindow/lists/VQItemCellView.h"
#include "mainwindow/scroll/ListPlaceholder.h"
#include "mainwindow/scroll/ScrollFades.h"
#include "mainwindow/sourcelist/VQAddButtonCellView.h"
#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"
#include "vault/VQItem.h"
#include "widgets/views/DragImageListView.h"
#include "widgets/views/ElidedLabel.h"
#include "widgets/views/RowWidgetListView.h"
#include "widgets/views/VQLeftBackgroundView.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace mainwindow;

constexpr int kWaitMs = 30000;

bool near(const QColor &actual, const QColor &expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

std::ostream &operator<<(std::ostream &out, const FadeOpacities &fades)
{
    return out << "{top " << fades.top << ", bottom " << fades.bottom << '}';
}

// Each fade shows the hidden length beyond its edge over 15 points, at most fully, never below 0.
TEST(ScrollFadesTest, EachFadeFollowsTheLengthHiddenBeyondItsEdge)
{
    struct Case
    {
        const char *name;
        qreal offset, visible, document;
        FadeOpacities expected;
    };
    const Case cases[] = {
        {"fits entirely", 0, 300, 120, {0, 0}},
        {"fits exactly", 0, 300, 300, {0, 0}},
        {"at the top of a long list", 0, 300, 1000, {0, 1}},
        {"7.5 down", 7.5, 300, 1000, {0.5, 1}},
        {"at the bottom", 700, 300, 1000, {1, 0}},
        {"7.5 above the bottom", 692.5, 300, 1000, {1, 0.5}},
        {"pulled past the top", -4, 300, 1000, {0, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fadeOpacities(c.offset, c.visible, c.document), c.expected) << c.name;
}

// Over a real list: no fades while it fits; scrolled down, the top fade appears in proportion.
TEST(ScrollFadesTest, AListShowsItsFadesAsItScrolls)
{
    QStringListModel model;
    QListView list;
    list.setModel(&model);
    list.resize(200, 200);
    auto *fades = new ScrollFades(&list);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kWaitMs));
    model.setStringList({QStringLiteral("a"), QStringLiteral("b")});
    QTest::qWait(0);
    EXPECT_EQ(fades->topFadeView()->opacity(), 0);
    EXPECT_EQ(fades->bottomFadeView()->opacity(), 0);

    QStringList many;
    for (int i = 0; i < 100; ++i)
        many << QString::number(i);
    model.setStringList(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.verticalScrollBar()->maximum() > 100; }, kWaitMs));
    EXPECT_EQ(fades->topFadeView()->opacity(), 0);
    EXPECT_EQ(fades->bottomFadeView()->opacity(), 1);
    list.verticalScrollBar()->setValue(6);
    EXPECT_DOUBLE_EQ(fades->topFadeView()->opacity(), 0.4);
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    EXPECT_EQ(fades->topFadeView()->opacity(), 1);
    EXPECT_EQ(fades->bottomFadeView()->opacity(), 0);
    // The strips lie over the edges and let the pointer through.
    EXPECT_EQ(fades->bottomFadeView()->geometry().bottom(), list.viewport()->rect().bottom());
    EXPECT_TRUE(fades->topFadeView()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The frame of a source-list row by its state: the drop target's accent border wins over the selection's
// light one, and the selection background stays under it.
TEST(CategoryRowFeedbackTest, FrameByState)
{
    struct Case
    {
        const char *name;
        bool selected, dropTarget, emphasized;
        qreal borderWidth;
        QColor border;
        float backgroundAlpha;
    };
    const QColor accent = QColor::fromRgbF(0.84f, 0.75f, 0.47f);
    const QColor light = QColor::fromRgbF(1, 1, 1, 0.28f);
    const Case cases[] = {
        {"plain", false, false, false, 0, light, 0},
        {"selected", true, false, true, 1, light, 0.15f},
        {"selected, not emphasized", true, false, false, 1, light, 0.07f},
        {"drop target", false, true, true, 2, accent, 0},
        {"selected and drop target", true, true, true, 2, accent, 0.15f},
    };
    for (const Case &c : cases) {
        const CategoryRowFeedback feedback = categoryRowFeedback(c.selected, c.dropTarget, c.emphasized);
        EXPECT_EQ(feedback.borderWidth, c.borderWidth) << c.name;
        if (c.borderWidth > 0)
            EXPECT_EQ(feedback.borderColor, c.border) << c.name;
        EXPECT_NEAR(feedback.background.alphaF(), c.backgroundAlpha, 0.001) << c.name;
    }
}

// Painted: the accent border at the frame's edge and the selection background inside it.
TEST(CategoryRowFeedbackTest, SelectedDropTargetPaintsTheAccentBorderOverTheSelection)
{
    QImage image(200, 24, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        paintCategoryRowFeedback(painter, image.rect(), categoryRowFeedback(true, true, true));
    }
    // The 2-point border lies inside the frame, 5 points in from the sides.
    EXPECT_TRUE(near(image.pixelColor(5, 12), QColor::fromRgbF(0.84f, 0.75f, 0.47f), 6))
        << image.pixelColor(5, 12).name().toStdString();
    EXPECT_EQ(image.pixelColor(2, 12), QColor(Qt::black)) << "nothing outside the frame";
    // The selection background: (0.86, 0.87, 0.99) at 0.15 over black.
    EXPECT_TRUE(near(image.pixelColor(100, 12), QColor::fromRgbF(0.129f, 0.13f, 0.149f)))
        << image.pixelColor(100, 12).name().toStdString();

    image.fill(Qt::black);
    {
        QPainter painter(&image);
        paintCategoryRowFeedback(painter, image.rect(), categoryRowFeedback(false, false, true));
    }
    EXPECT_EQ(image.pixelColor(5, 12), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(100, 12), QColor(Qt::black));
}

// The items list shows which row is selected, through the live cell that covers the row.
TEST(ItemRowSelectionTest, TheSelectedRowShowsItsFrameUnderItsCell)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    widgets::RowWidgetListView list;
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, Qt::black);
    list.setPalette(palette);
    list.setItemDelegate(new ItemRowDelegate(&list));
    list.setRowWidgetFactory([](const QModelIndex &, QWidget *parent) { return new VQItemCellView(parent); });
    list.setModel(&model);
    list.resize(400, 3 * ItemRowDelegate::kRowHeight + 10);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.rowWidgetCount() == 3; }, kWaitMs));
    list.selectionModel()->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect);

    const QImage image = list.viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The frame's top edge: 2.5 points down and one lower, stroked (0.5, 0.54, 0.61).
    const auto edgeOf = [&](int row) {
        const QRect bounds = list.visualRect(model.index(row, 0));
        return image.pixelColor(QPoint(qRound(bounds.left() + 200 * 1.0), bounds.top() + 3) * ratio);
    };
    EXPECT_TRUE(near(edgeOf(1), QColor::fromRgbF(0.5f, 0.54f, 0.61f), 12)) << edgeOf(1).name().toStdString();
    EXPECT_EQ(edgeOf(0), QColor(Qt::black)) << "an unselected row shows no frame";
    EXPECT_EQ(edgeOf(2), QColor(Qt::black));
}

// The open context menu's row carries the ring until the menu hides.
TEST(ContextRingTest, TheRingFollowsTheOpenMenu)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b")});
    QListView list;
    list.setModel(&model);
    QMenu menu;
    menu.addAction(QStringLiteral("x"));
    EXPECT_FALSE(contextMenuRow(&list).isValid());
    highlightRowWhileMenuShown(&list, model.index(1, 0), &menu);
    EXPECT_EQ(contextMenuRow(&list), model.index(1, 0));
    menu.popup(QPoint(10, 10));
    menu.hide();
    EXPECT_FALSE(contextMenuRow(&list).isValid());

    // The two rings' rectangles in a row of 200 by 24 at the origin.
    EXPECT_EQ(sourceListContextRing(QRect(0, 0, 200, 24)), QRectF(5, 1, 190, 22));
    EXPECT_EQ(itemsContextRing(QRect(0, 0, 200, 24)), QRectF(3, 3, 194, 20));
}

class AddButtonCellTest : public ::testing::Test
{
protected:
    platform::TimerFactory timers()
    {
        return [this] {
            auto timer = std::make_unique<platform::ManualTimer>();
            timer_ = timer.get();
            return timer;
        };
    }
    platform::ManualTimer *timer_ = nullptr;
};

// The plus widens into its title only once the pointer has rested for the delay; leaving before never
// widens it, and leaving after folds it back at once.
TEST_F(AddButtonCellTest, WidensOnlyAfterTheDelayWhileStillHovered)
{
    VQAddButtonCellView cell(timers());
    ASSERT_TRUE(timer_);
    const int collapsed = VQAddButtonCellView::kCollapsedWidth;
    EXPECT_EQ(cell.addButtonWidth(), collapsed);
    EXPECT_GT(cell.expandedWidth(), collapsed);

    cell.mouseEntered();
    EXPECT_TRUE(cell.isHovered());
    EXPECT_EQ(timer_->interval(), std::chrono::milliseconds(350));
    EXPECT_EQ(cell.addButtonWidth(), collapsed) << "not before the delay";
    ASSERT_TRUE(timer_->fire());
    EXPECT_EQ(cell.addButtonWidth(), cell.expandedWidth());
    cell.mouseExited();
    EXPECT_EQ(cell.addButtonWidth(), collapsed);

    // In and out quickly: the delay passes with the pointer gone.
    cell.mouseEntered();
    cell.mouseExited();
    timer_->fire();
    EXPECT_FALSE(cell.isHovered());
    EXPECT_EQ(cell.addButtonWidth(), collapsed);
}

// The plus stands out from the source list's strip as a control must (3:1), over a whole stroke, not
// only at a pixel or two.
TEST_F(AddButtonCellTest, ThePlusStandsOutFromTheStrip)
{
    const QColor strip = VQLeftBackgroundView::defaultGradient().constLast().second;
    QWidget row;
    row.resize(200, 24);
    row.setAutoFillBackground(true);
    QPalette colours = row.palette();
    colours.setColor(QPalette::Window, strip);
    row.setPalette(colours);
    auto *cell = new VQAddButtonCellView(timers(), &row);
    cell->setGeometry(row.rect());
    const QImage shot = row.grab().toImage();
    int strong = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < 40; ++x)
            strong += testsupport::contrastRatio(shot.pixelColor(x, y), strip) >= 3.0 ? 1 : 0;
    }
    EXPECT_GE(strong, 16) << "pixels of the plus that stand out: " << strong;
}

// A stored notes-list width is used only when it is a number a screen could show.
TEST(NotesListWidthTest, DamagedValuesAreIgnored)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"a double", QVariant(240.4), 240},
        {"read back from the file as text", QVariant(QStringLiteral("300")), 300},
        {"zero", QVariant(0), 0},
        {"not a number", QVariant(QStringLiteral("wide")), std::nullopt},
        {"NaN", QVariant(std::nan("")), std::nullopt},
        {"infinite", QVariant(HUGE_VAL), std::nullopt},
        {"negative", QVariant(-20.0), std::nullopt},
        {"beyond any screen", QVariant(1e12), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(notesListWidthFromSetting(c.stored), c.expected) << c.name;
}

// A note row shows the creation date under the creation cell, else the last-used date.
TEST(NoteRowDelegateTest, TheDateFollowsTheNoteCell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VQNotesVault notes(dir.path());
    ASSERT_TRUE(notes.loadWithPassword(QStringLiteral("lantern 42 orchard")));
    const VQNote::Ptr note = notes.addNoteWithTitle(QStringLiteral("Groceries"));
    ASSERT_TRUE(note);
    const QDateTime created = note->creationDate();
    note->setLastUsedDate(created.addDays(-1));
    const VQDateValueTransformer dates([created] { return created; });
    EXPECT_EQ(NoteRowDelegate::dateText(*note, QStringLiteral("ItemCellViewNoteCreation"), dates),
              VQDateValueTransformer::todayText());
    EXPECT_EQ(NoteRowDelegate::dateText(*note, QStringLiteral("ItemCellViewNote"), dates),
              VQDateValueTransformer::yesterdayText());
}

// The notes of a vault as the lists' model reads them.
class NotesSource : public ItemSource
{
public:
    QList<ListObject> listObjects() const override { return objects; }
    platform::ObservableObject *itemsAnnouncer() const override { return &announcer; }

    QList<ListObject> objects;
    mutable platform::ObservableObject announcer;
};

// The title and the date of a note row stand out from the list's base as an item row's texts do,
// selected or not, with the list focused or not; both rows use the same colours as the item rows.
TEST(NoteRowLooksTest, TitleAndDateAreReadableSelectedOrNotFocusedOrNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VQNotesVault notes(dir.path());
    ASSERT_TRUE(notes.loadWithPassword(QStringLiteral("lantern 42 orchard")));
    NotesSource source;
    for (const char *title : {"Groceries", "Passport numbers"}) {
        const VQNote::Ptr note = notes.addNoteWithTitle(QString::fromLatin1(title));
        ASSERT_TRUE(note);
        source.objects.append(ListObject(note));
    }
    ContentArrayModel model;
    model.setItemSource(&source);
    ASSERT_EQ(model.rowCount(), 2);

    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *list = new widgets::DragImageListView(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(other);
    layout->addWidget(list);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setModel(&model);
    list->setItemDelegate(new NoteRowDelegate([] { return QStringLiteral("ItemCellViewNote"); },
                                              VQDateValueTransformer(), list));
    window.resize(360, 3 * NoteRowDelegate::kRowHeight + 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));

    const RowTextColours colours = rowTextColours(list->palette());
    VQItemCellView cell(list->viewport());
    EXPECT_EQ(cell.title()->palette().color(QPalette::WindowText), colours.title) << "the item rows' title";
    EXPECT_EQ(cell.subTitle()->palette().color(QPalette::WindowText), colours.detail)
        << "the item rows' folder";
    cell.hide();

    const QColor base = list->palette().color(QPalette::Base);
    for (const bool selected : {false, true}) {
        for (const bool focused : {false, true}) {
            SCOPED_TRACE(testing::Message() << (selected ? "selected" : "not selected") << ", "
                                            << (focused ? "focused" : "not focused"));
            list->selectionModel()->select(model.index(0, 0), selected ? QItemSelectionModel::ClearAndSelect
                                                                       : QItemSelectionModel::Clear);
            (focused ? static_cast<QWidget *>(list) : other)->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus() == focused; }, kWaitMs));
            const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const qreal ratio = shot.devicePixelRatio();
            const QRect row = list->visualRect(model.index(0, 0));
            const auto area = [&](int top, int height) {
                return QRect(QPointF(QPointF(row.left() + 14, row.top() + top) * ratio).toPoint(),
                             QSizeF(QSizeF(120, height) * ratio).toSize());
            };
            const int half = (row.height() - 10) / 2;
            EXPECT_GE(testsupport::textContrast(shot, area(5, half), base), 4.5) << "the title";
            EXPECT_GE(testsupport::textContrast(shot, area(5 + half, half), base), 3.0) << "the date";
        }
    }
}

// An empty list says so, and a search that left nothing says that instead; the first row hides the text.
TEST(ListPlaceholderTest, SaysNoItemsOrNoSearchResults)
{
    QStringListModel model;
    QListView list;
    list.setModel(&model);
    bool searching = false;
    ListPlaceholder placeholder(&list, [&] { return searching; });
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, kWaitMs));
    EXPECT_TRUE(placeholder.label()->isVisible());
    EXPECT_EQ(placeholder.label()->text(), QStringLiteral("No Items"));
    EXPECT_EQ(placeholder.label()->geometry(), list.viewport()->rect());
    // Readable on the list's own background.
    const QImage shot = list.viewport()->grab().toImage();
    const QColor base = list.palette().color(QPalette::Base);
    EXPECT_GE(testsupport::textContrast(shot, shot.rect(), base), 3.0);

    searching = true;
    model.setStringList({});
    EXPECT_TRUE(placeholder.label()->isVisible());
    EXPECT_EQ(placeholder.label()->text(), QStringLiteral("No Search Results"));

    model.setStringList({QStringLiteral("found")});
    EXPECT_FALSE(placeholder.label()->isVisible());

    // The notes list says what it lacks.
    QStringListModel noNotes;
    QListView notesList;
    notesList.setModel(&noNotes);
    ListPlaceholder notesPlaceholder(
        &notesList, [] { return false; }, "No Notes");
    EXPECT_EQ(notesPlaceholder.label()->text(), QStringLiteral("No Notes"));
}

} // namespace
