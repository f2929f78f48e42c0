/*
 * Drives the source-list view over a hand-built QStandardItemModel that carries, in the roles the
 * real model uses, each row's cell kind, height and visible and total counts. The fixture builds a
 * vault header with an All Files row and an add-group row, and a notes header with one note row,
 * then expands and shows the view and waits until it is on screen. Each test then reaches the
 * widgets the view places on rows (per-header Show/Hide buttons, per-row counters and add-group
 * cells) and checks their geometry, hover state, signals, selection, keyboard handling and
 * painting.
 */
#include "mainwindow/sourcelist/SourceListView.h"

#include "TestSupport.h"
#include "mainwindow/counters/VQHiddenCounterControl.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/VQAddButtonCellView.h"
#include "mainwindow/sourcelist/VQShowHideButton.h"
#include "platform/Settings.h"

#include <QImage>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Upper bound in milliseconds on waiting for the window to be exposed and for focus to arrive or
// leave.
constexpr int kWaitMs = 30000;

// The item is returned without a parent; appendRow or insertRow then hands it to its parent item
// or the model. Rows made with selectable false never take the selection, as the selection test
// checks.
QStandardItem *row(const QString &title, const QString &cell, int height, bool selectable,
                   quint64 visible = 0, qsizetype total = 0)
{
    auto *item = new QStandardItem(title);
    item->setData(cell, SourceListModel::CellIdentifierRole);
    item->setData(height, SourceListModel::RowHeightRole);
    item->setData(visible, SourceListModel::VisibleCountRole);
    item->setData(total, SourceListModel::TotalCountRole);
    item->setSelectable(selectable);
    item->setEditable(false);
    return item;
}

class SourceListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only All Files and All Notes are selectable; All Files reports 2 of 5 items as visible,
        // and the add-group row has no title.
        vault = row(QStringLiteral("PRIMARY VAULT"), QStringLiteral("HeaderCell"), 28, false);
        vault->appendRow(row(QStringLiteral("All Files"), QStringLiteral("DataCell"), 24, true, 2, 5));
        vault->appendRow(row(QString(), QStringLiteral("NewGroupCell"), 24, false));
        notes = row(QStringLiteral("SECURE NOTES"), QStringLiteral("NotesCell"), 40, false);
        notes->appendRow(row(QStringLiteral("All Notes"), QStringLiteral("NoteDataCell"), 24, true));
        model.appendRow(vault);
        model.appendRow(notes);
        view.setModel(&model);
        // Expanding every header gives the child rows on-screen rects for the height and click
        // checks below.
        view.expandAll();
        view.resize(240, 400);
        view.show();
        // An ASSERT in SetUp stops the test before its body runs if the window never appears
        // within the limit.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kWaitMs));
    }

    testsupport::TempDir dir;
    // Declared after dir, whose folder holds the settings file, and before view, which takes the
    // settings; members are built in declaration order and destroyed in reverse, so the view goes
    // before the model and the settings.
    platform::Settings settings{dir.file(QStringLiteral("settings.ini"))};
    QStandardItemModel model;
    QStandardItem *vault = nullptr;
    QStandardItem *notes = nullptr;
    SourceListView view{settings};
};

TEST_F(SourceListViewTest, RowsHaveTheirHeightsButtonsAndCounters)
{
    struct Expected
    {
        QModelIndex index;
        int height;
        bool button;
        bool counter;
    };
    const QModelIndex vaultIndex = vault->index();
    const QModelIndex notesIndex = notes->index();
    // Heights follow RowHeightRole; only the two header rows get a button, and only the DataCell
    // row gets a counter, not the note row or the add-group row.
    const std::vector<Expected> rows = {
        {vaultIndex, 28, true, false},
        {model.index(0, 0, vaultIndex), 24, false, true},
        {model.index(1, 0, vaultIndex), 24, false, false},
        {notesIndex, 40, true, false},
        {model.index(0, 0, notesIndex), 24, false, false},
    };
    for (const Expected &expected : rows) {
        SCOPED_TRACE(expected.index.data().toString().toStdString());
        EXPECT_EQ(view.visualRect(expected.index).height(), expected.height);
        EXPECT_EQ(view.showHideButtonForNode(expected.index) != nullptr, expected.button);
        EXPECT_EQ(view.counterForIndex(expected.index) != nullptr, expected.counter);
    }

    VQHiddenCounterControl *counter = view.counterForIndex(model.index(0, 0, vaultIndex));
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->visibleCount(), 2u);
    EXPECT_EQ(counter->totalCount(), 5u);
    // The counter follows the row's counts.
    vault->child(0)->setData(quint64(0), SourceListModel::VisibleCountRole);
    // The same counter pointer reports the new value, so the counter follows data changes in place
    // rather than being replaced.
    EXPECT_EQ(counter->visibleCount(), 0u);

    // A row added later gets its counter too.
    vault->insertRow(1, row(QStringLiteral("Group"), QStringLiteral("DataCell"), 24, true, 1, 1));
    VQHiddenCounterControl *groupCounter = view.counterForIndex(model.index(1, 0, vaultIndex));
    ASSERT_TRUE(groupCounter);
    EXPECT_EQ(groupCounter->totalCount(), 1u);
}

TEST_F(SourceListViewTest, TheShowHideButtonAppearsOverItsRowAndFollowsTheNode)
{
    const QModelIndex vaultIndex = vault->index();
    VQShowHideButton *button = view.showHideButtonForNode(vaultIndex);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Hide"));
    QWidget *header = button->parentWidget();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(header, &leave);
    EXPECT_EQ(button->sizeHint().width(), 0);

    // Local point (5, 5) lies inside the header; after this event the button is marked as hovered
    // and asks for room.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), header->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(header, &enter);
    EXPECT_TRUE(button->mouseOvered());
    EXPECT_GT(button->sizeHint().width(), 0);

    QSignalSpy clicked(&view, &SourceListView::showHideClicked);
    button->click();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.constFirst().constFirst().toModelIndex(), vaultIndex);

    view.collapse(vaultIndex);
    // The label tracks the node's expansion whichever way it changes.
    EXPECT_EQ(button->text(), QStringLiteral("Show"));
    view.expand(vaultIndex);
    EXPECT_EQ(button->text(), QStringLiteral("Hide"));

    QCoreApplication::sendEvent(header, &leave);
    EXPECT_FALSE(button->mouseOvered());
}

TEST_F(SourceListViewTest, OnlySelectableRowsTakeTheSelection)
{
    const QModelIndex vaultIndex = vault->index();
    const QModelIndex allFiles = model.index(0, 0, vaultIndex);
    // A press anywhere on the row, its counter included, selects it.
    VQHiddenCounterControl *counter = view.counterForIndex(allFiles);
    ASSERT_TRUE(counter);
    // The counter's centre is mapped into viewport coordinates, so the press falls on the
    // counter's part of the row.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      counter->mapTo(view.viewport(), counter->rect().center()));
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{allFiles});
    const QModelIndex notesRow = model.index(0, 0, notes->index());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(notesRow).center());
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{notesRow});
    // A header is not selectable, so a press 60 pixels left of its centre keeps the note row
    // selected.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(vaultIndex).center() - QPoint(60, 0));
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{notesRow});
    // The rows take about 140 pixels (28 + 24 + 24 + 40 + 24) in a view about 400 tall, so 4
    // pixels above the viewport's bottom is empty space, and a press there leaves the selection
    // alone.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, view.viewport()->height() - 4));
    EXPECT_EQ(view.selectionModel()->selectedIndexes(), QModelIndexList{notesRow});
}

// The arrows bring the keyboard onto an add-group row (Return there adds the group): the row shows it
// as a selected row does, with its title out, while the list has the focus, and goes back to the plus
// alone when the keyboard moves on or the list loses the focus.
TEST_F(SourceListViewTest, TheAddGroupRowTheKeyboardIsOnShowsIt)
{
    const QModelIndex allFiles = model.index(0, 0, vault->index());
    const QModelIndex addRow = model.index(1, 0, vault->index());
    VQAddButtonCellView *cell = view.addButtonCellForIndex(addRow);
    ASSERT_TRUE(cell);
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }, kWaitMs));
    // Starts one row above the add-group row, so a single Down reaches it.
    view.setCurrentIndex(allFiles);
    const QImage plain = cell->grab().toImage();
    EXPECT_EQ(cell->addButtonWidth(), VQAddButtonCellView::kCollapsedWidth);

    QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_EQ(view.currentIndex(), addRow);
    EXPECT_EQ(cell->addButtonWidth(), cell->expandedWidth());
    EXPECT_NE(cell->grab().toImage(), plain) << "the row the keyboard is on looks as any other";

    QTest::keyClick(&view, Qt::Key_Up);
    ASSERT_EQ(view.currentIndex(), allFiles);
    EXPECT_EQ(cell->addButtonWidth(), VQAddButtonCellView::kCollapsedWidth);
    EXPECT_EQ(cell->grab().toImage(), plain);

    QTest::keyClick(&view, Qt::Key_Down);
    ASSERT_EQ(view.currentIndex(), addRow);
    // The current index stays on the add-group row; the collapse checked next comes from the loss
    // of focus alone.
    view.clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.hasFocus(); }, kWaitMs));
    EXPECT_EQ(cell->addButtonWidth(), VQAddButtonCellView::kCollapsedWidth);
    EXPECT_EQ(cell->grab().toImage(), plain);
}

} // namespace

// A header's title runs to the row's end ("VAULT ON VELMO-STICK" whole in a list with room for it); only
// while the pointer is over the row does it leave room for the Show/Hide button.
TEST_F(SourceListViewTest, AHeaderTitleTakesTheWholeRowUntilItsButtonShows)
{
    const QString title = QStringLiteral("VAULT ON VELMO-STICK");
    vault->setText(title);
    QFont font = view.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    // The title's width is measured in a bold font at 0.85 of the view's point size; the checks
    // assume the header paints its title in that font.
    const int titleWidth = QFontMetrics(font).horizontalAdvance(title);
    // The view is made 36 pixels wider than the title, and the checks below count the title's end
    // from x = 12.
    view.resize(12 + titleWidth + 24, 400);
    // Dark under the light title, as the window's strip is.
    QPalette dark = view.palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase, QPalette::Window})
        dark.setColor(role, Qt::black);
    view.setPalette(dark);
    const QModelIndex vaultIndex = vault->index();
    QWidget *header = view.showHideButtonForNode(vaultIndex)->parentWidget();
    // The right end of what the row's title paints (the list alone, without the row's button).
    const auto inkEnd = [&] {
        QImage shot(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        // Empty render flags leave out the viewport's child widgets, so the picture holds only
        // what the list paints, not the button.
        view.viewport()->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRect row = view.visualRect(vaultIndex);
        // The background is read just inside the row's top-right corner, and every pixel of
        // another colour counts as ink; the result is the rightmost such x, or -1 when the row
        // shows nothing.
        const QColor background = shot.pixelColor(row.right() - 1, row.top() + 1);
        int end = -1;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                if (shot.pixelColor(x, y) != background)
                    end = std::max(end, x);
            }
        }
        return end;
    };
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(header, &leave);
    // The ink reaches to within 4 pixels of x = 12 plus the title's width.
    EXPECT_GE(inkEnd(), 12 + titleWidth - 4) << "the title is whole";

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), header->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(header, &enter);
    // While the header is hovered, the ink stops at least 8 pixels short of where the whole title
    // would end.
    EXPECT_LT(inkEnd(), 12 + titleWidth - 8) << "the title gives way to the button";
    QCoreApplication::sendEvent(header, &leave);
}
