/*
 * Paints a note row. The shared row feedback goes down first, then the note's bold title in the
 * upper half and its date in the lower half. The date cell is asked for at paint time through the
 * identifier function, so a change of cell shows at the next repaint with the same delegate.
 */
#include "mainwindow/lists/NoteRowDelegate.h"

#include "mainwindow/lists/ContentArrayModel.h"
#include "mainwindow/lists/ItemRowDelegate.h"
#include "mainwindow/lists/RowLooks.h"
#include "notes/VQNote.h"

#include <QPainter>

namespace mainwindow {

namespace {

const QString kCreationDateCell = QStringLiteral("ItemCellViewNoteCreation");
constexpr int kTextInset = 14;

} // namespace

NoteRowDelegate::NoteRowDelegate(CellIdentifier cellIdentifier, VQDateValueTransformer dates, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_cellIdentifier(std::move(cellIdentifier))
    , m_dates(std::move(dates))
{}

QString NoteRowDelegate::dateText(const VQNote &note, const QString &cellIdentifier,
                                  const VQDateValueTransformer &dates)
{
    // Only the creation-date identifier picks the creation date; every other identifier shows the
    // last-used date.
    return dates.transform(cellIdentifier == kCreationDateCell ? note.creationDate() : note.lastUsedDate());
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, kRowHeight};
}

void NoteRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // The feedback is drawn first so that the text lies over the selection and the ring.
    ItemRowDelegate::paintRowFeedback(*painter, option, index);

    const auto *note =
        qobject_cast<const VQNote *>(index.data(ContentArrayModel::ObjectRole).value<QObject *>());
    const QString title = index.data(Qt::DisplayRole).toString();
    // A row whose object is not a VQNote, or a delegate given no identifier function, shows the
    // title alone.
    const QString date = note && m_cellIdentifier ? dateText(*note, m_cellIdentifier(), m_dates) : QString();

    // The item rows' colours: readable on the list's base, selected or not.
    const RowTextColours colours = rowTextColours(option.palette);
    painter->save();
    // Example: a 300 by 44 row gives a text rect 272 by 34. Half is 17, so the title and the date
    // each get 17.
    const QRect text = option.rect.adjusted(kTextInset, 5, -kTextInset, -5);
    const int half = text.height() / 2;
    QFont titleFont = option.font;
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(colours.title);
    // Only the title is elided to the text width; the date is drawn as given.
    painter->drawText(QRect(text.left(), text.top(), text.width(), half), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
    painter->setFont(option.font);
    painter->setPen(colours.detail);
    painter->drawText(QRect(text.left(), text.top() + half, text.width(), text.height() - half),
                      Qt::AlignLeft | Qt::AlignVCenter, date);
    painter->restore();
}

} // namespace mainwindow
