/*
 * Looks shared by the lists' rows: the frame and colours of category rows, context rings, and text
 * colours. It also records which row's context menu is open. highlightRowWhileMenuShown() stores
 * that row as a persistent index in a dynamic property of the view and clears it when the menu
 * hides. Delegates read it back through contextMenuRow() while painting, so the ring follows its
 * row when rows move and vanishes when the row is removed.
 */
#include "mainwindow/lists/RowLooks.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>
#include <QPointer>

namespace mainwindow {

namespace {

constexpr const char *kContextMenuRowProperty = "velmoContextMenuRow";

const QColor kRingColor = QColor::fromRgbF(0.1f, 0.61f, 0.91f);
const QColor kDropTargetBorder = QColor::fromRgbF(0.84f, 0.75f, 0.47f);

void strokeRing(QPainter &painter, const QRectF &ring, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(ring, radius, radius);
    painter.strokePath(path, QPen(kRingColor, 2));
    painter.restore();
}

} // namespace

CategoryRowFeedback categoryRowFeedback(bool selected, bool dropTarget, bool emphasized)
{
    CategoryRowFeedback feedback;
    // A drop target wins over the selection. A row that is both gets the 2-point border in the
    // drop colour, over the selected background.
    feedback.borderWidth = dropTarget ? 2 : (selected ? 1 : 0);
    feedback.borderColor = dropTarget ? kDropTargetBorder : QColor::fromRgbF(1, 1, 1, 0.28f);
    // The background depends only on selection; emphasis changes just its alpha, 0.15 against
    // 0.07.
    feedback.background = selected ? QColor::fromRgbF(0.86f, 0.87f, 0.99f, emphasized ? 0.15f : 0.07f)
                                   : QColor(Qt::transparent);
    return feedback;
}

RowTextColours rowTextColours(const QPalette &listPalette)
{
    // Both colours come from the Active group, so row text keeps its colours while the window is
    // inactive.
    return {listPalette.color(QPalette::Active, QPalette::Text),
            listPalette.color(QPalette::Active, QPalette::PlaceholderText)};
}

QRectF categoryRowFrame(const QRect &rowBounds)
{
    return QRectF(rowBounds).adjusted(5, 0, -5, 0);
}

void paintCategoryRowFeedback(QPainter &painter, const QRect &rowBounds, const CategoryRowFeedback &feedback)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = categoryRowFrame(rowBounds);
    QPainterPath path;
    path.addRoundedRect(frame, 4, 4);
    painter.fillPath(path, feedback.background);
    if (feedback.borderWidth > 0) {
        // The border lies inside the frame, as a layer's border does.
        const qreal half = feedback.borderWidth / 2;
        QPainterPath border;
        border.addRoundedRect(frame.adjusted(half, half, -half, -half), 4 - half, 4 - half);
        painter.strokePath(border, QPen(feedback.borderColor, feedback.borderWidth));
    }
    painter.restore();
}

QRectF sourceListContextRing(const QRect &rowBounds)
{
    return QRectF(rowBounds).adjusted(5, 1, -5, -1);
}

QRectF itemsContextRing(const QRect &rowBounds)
{
    return QRectF(rowBounds).adjusted(3, 2, -3, -2).translated(0, 1);
}

void paintSourceListContextRing(QPainter &painter, const QRect &rowBounds)
{
    strokeRing(painter, sourceListContextRing(rowBounds), 4);
}

void paintItemsContextRing(QPainter &painter, const QRect &rowBounds)
{
    strokeRing(painter, itemsContextRing(rowBounds), 3);
}

void highlightRowWhileMenuShown(QAbstractItemView *view, const QModelIndex &row, QMenu *menu)
{
    // Nothing is recorded without a view, a menu and a valid row.
    if (!view || !menu || !row.isValid())
        return;
    view->setProperty(kContextMenuRowProperty, QVariant::fromValue(QPersistentModelIndex(row)));
    // The viewport repaints at once so the ring shows while the menu is open.
    view->viewport()->update();
    // The connection fires once and lives in the view's context, so it is dropped if the view goes
    // first. The weak pointer still guards a view caught mid-destruction.
    QObject::connect(
        menu, &QMenu::aboutToHide, view,
        [weak = QPointer<QObject>(view)] {
            // Cast with the meta-object: a view being destroyed is no view any more.
            auto *view = qobject_cast<QAbstractItemView *>(weak.data());
            if (!view)
                return;
            view->setProperty(kContextMenuRowProperty, QVariant());
            view->viewport()->update();
        },
        Qt::SingleShotConnection);
}

QModelIndex contextMenuRow(const QAbstractItemView *view)
{
    if (!view)
        return {};
    const QVariant row = view->property(kContextMenuRowProperty);
    // An unset property and a persistent index whose row was removed both give an invalid index,
    // so no ring is drawn.
    return row.canConvert<QPersistentModelIndex>() ? QModelIndex(row.value<QPersistentModelIndex>())
                                                   : QModelIndex();
}

} // namespace mainwindow
