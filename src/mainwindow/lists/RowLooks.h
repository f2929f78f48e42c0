#pragma once

// How the rows of the main window's lists show their state: the soft frame of a selected or drop-target
// group row of the source list, the selection of an item or note row, the colours of the texts of item
// and note rows, and the ring around the row whose context menu is open. Each look is a value the delegates
// paint, so that what a state looks like can be checked without a screen.
//
// The ring follows the menu: highlightRowWhileMenuShown() marks the row on its view until the menu hides,
// and contextMenuRow() answers the marked row. Main thread only.

#include <QColor>
#include <QModelIndex>
#include <QPalette>
#include <QRectF>

class QAbstractItemView;
class QMenu;
class QPainter;

namespace mainwindow {

// The frame of a source-list row (a group, tag or "All Files" row).
struct CategoryRowFeedback
{
    qreal borderWidth = 0;
    QColor borderColor;
    QColor background;
};

// Drop target: a 2-point accent border; selected: a 1-point light border; the selection background
// (brighter while `emphasized`) under either as long as the row is selected.
CategoryRowFeedback categoryRowFeedback(bool selected, bool dropTarget, bool emphasized);
// The frame's rectangle in a row: 5 points in from the sides.
QRectF categoryRowFrame(const QRect &rowBounds);
void paintCategoryRowFeedback(QPainter &painter, const QRect &rowBounds, const CategoryRowFeedback &feedback);

// The texts of an item or note row on the list's base: the title in the list's text colour, the line
// under it (a folder, a date) in its placeholder colour. The selection is a light veil drawn under the
// texts, so they keep these colours whether the row is selected or not, focused or not.
struct RowTextColours
{
    QColor title;
    QColor detail;
};
RowTextColours rowTextColours(const QPalette &listPalette);

// The context-menu rings: of a source-list row, and of an item or note row.
QRectF sourceListContextRing(const QRect &rowBounds);
QRectF itemsContextRing(const QRect &rowBounds);
void paintSourceListContextRing(QPainter &painter, const QRect &rowBounds);
void paintItemsContextRing(QPainter &painter, const QRect &rowBounds);

// Marks `row` of `view` as the row whose context menu `menu` shows, until the menu hides.
void highlightRowWhileMenuShown(QAbstractItemView *view, const QModelIndex &row, QMenu *menu);
// The row of `view` whose context menu is open; invalid when none is.
QModelIndex contextMenuRow(const QAbstractItemView *view);

} // namespace mainwindow
