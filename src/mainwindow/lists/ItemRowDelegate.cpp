/*
 * Paints the feedback under each items-list row's cell. paint() only hands over to
 * paintRowFeedback(), which draws the selection on selected rows and the context ring on the row
 * that contextMenuRow() reports. The notes list's delegate calls it too, so both lists show the
 * same feedback. Rows have a fixed height.
 */
#include "mainwindow/lists/ItemRowDelegate.h"

#include "mainwindow/lists/RowLooks.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace mainwindow {

namespace {

constexpr qreal kCornerRadius = 3;
const QColor kStroke = QColor::fromRgbF(0.5f, 0.54f, 0.61f);

QColor selectionFill(bool emphasized)
{
    QColor fill = QColor::fromRgbF(0.83f, 0.85f, 1.0f);
    fill.setAlphaF(emphasized ? 0.15f : 0.07f);
    return fill;
}

} // namespace

void ItemRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    paintRowFeedback(*painter, option, index);
}

void ItemRowDelegate::paintRowFeedback(QPainter &painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (option.state & QStyle::State_Selected) {
        // Emphasis needs all three at once: the option's active state, a view behind the option,
        // and that view holding the focus. Without a view the selection is always drawn dim.
        const bool emphasized = (option.state & QStyle::State_Active) && view && view->hasFocus();
        paintSelection(painter, option.rect, emphasized);
    }
    // The validity check matters because contextMenuRow() gives an invalid index when no menu is
    // open, and an invalid index would equal it.
    if (index.isValid() && index == contextMenuRow(view))
        paintItemsContextRing(painter, option.rect);
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, kRowHeight};
}

// Example: a row at (0, 0) sized 300 by 54 gives a rect at (3.5, 3.5) sized 293 by 49.
QRectF ItemRowDelegate::selectionRect(const QRect &rowBounds)
{
    // Drawn back 3.5 points from the sides and 2.5 from the top and bottom, one point lower.
    return QRectF(rowBounds).adjusted(3.5, 2.5, -3.5, -2.5).translated(0, 1);
}

void ItemRowDelegate::paintSelection(QPainter &painter, const QRect &rowBounds, bool emphasized)
{
    // Save and restore keep the antialiasing hint and pen from outliving this call on the painter
    // the view passes on.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(selectionRect(rowBounds), kCornerRadius, kCornerRadius);
    // Fill before stroke, so the one-point outline lies over the tinted fill.
    painter.fillPath(path, selectionFill(emphasized));
    painter.strokePath(path, QPen(kStroke, 1));
    painter.restore();
}

} // namespace mainwindow
