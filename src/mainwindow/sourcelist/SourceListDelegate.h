#pragma once

// Paints the rows of the source list by their cell identifier: the header rows of the vaults, the
// tags and the secure notes (their title; the Show/Hide button is the view's row widget), the "All
// Files", group, note-group and tag rows (icon and title, with the selection drawn as a soft rounded
// frame), and the add-group row. Each row is as high as the model's row-height role says.

#include <QStyledItemDelegate>

class SourceListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The space the row widget (counter, Show/Hide button) takes at the right end of a row.
    static constexpr int kTrailingWidth = 48;
    // What a header's title leaves at the row's end while its Show/Hide button is hidden.
    static constexpr int kHeaderTrailingMargin = 10;

private:
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintDataRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintAddGroupRow(QPainter *painter, const QStyleOptionViewItem &option) const;
};
