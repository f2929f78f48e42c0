#pragma once

// The rows of the notes list: the note's title over its date, the creation date or the last-used one as
// the sorting controller's current note cell ("ItemCellViewNoteCreation" or "ItemCellViewNote") says, as
// a short relative text; under them the selection of the items list and the ring of an open context menu.

#include "mainwindow/counters/VQDateValueTransformer.h"

#include <QStyledItemDelegate>
#include <functional>

class VQNote;

namespace mainwindow {

class NoteRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 44;

    using CellIdentifier = std::function<QString()>;

    NoteRowDelegate(CellIdentifier cellIdentifier, VQDateValueTransformer dates, QObject *parent = nullptr);

    // The date text a note's row shows under the cell `cellIdentifier`.
    static QString dateText(const VQNote &note, const QString &cellIdentifier,
                            const VQDateValueTransformer &dates);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CellIdentifier m_cellIdentifier;
    VQDateValueTransformer m_dates;
};

} // namespace mainwindow
