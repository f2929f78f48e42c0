#pragma once

// The rows of the items list: a fixed height, and under the row's live cell the selection, a rounded
// rectangle drawn back from the row's edges, brighter while the list has the focus in the active window.
// The cell itself (VQItemCellView) draws everything else.

#include <QStyledItemDelegate>

namespace mainwindow {

class ItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 54;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws the selection of a row with these bounds; `emphasized` while the list has the focus in the
    // active window.
    static void paintSelection(QPainter &painter, const QRect &rowBounds, bool emphasized);
    // Draws what every row of the list shows under its content: the selection and, while the row's
    // context menu is open, its ring.
    static void paintRowFeedback(QPainter &painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index);
    // The selection's outline within a row's bounds.
    static QRectF selectionRect(const QRect &rowBounds);
};

} // namespace mainwindow
