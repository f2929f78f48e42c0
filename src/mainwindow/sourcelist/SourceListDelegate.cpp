/*
 * Paints the source list's rows, choosing a style from the model's cell identifier. Headers, the
 * tags header and the notes row are drawn as small, bold, dimmed text with an optional icon.
 * Add-group rows are drawn as a "+ Add Group" label, and all other rows as data rows with
 * selection and drop feedback, an optional decoration icon and elided text. After the row itself,
 * paint draws a context ring over the row whose context menu is open. Row heights come from
 * RowHeightRole, with the data row height as the fallback.
 */
#include "mainwindow/sourcelist/SourceListDelegate.h"

#include "mainwindow/lists/RowLooks.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQShowHideButton.h"
#include "shared/Localization.h"
#include "widgets/views/ResourceImage.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// Cell identifiers, compared against CellIdentifierRole to choose the painting branch.
const QString kHeaderCell = QStringLiteral("HeaderCell");
const QString kTagsHeaderCell = QStringLiteral("TagsHeaderCell");
const QString kNotesCell = QStringLiteral("NotesCell");
const QString kNewGroupCell = QStringLiteral("NewGroupCell");
// The side of the square header icon, in device-independent pixels.
constexpr int kIconSize = 14;

// A node's icon, rendered once per pixel ratio.
QImage nodeIcon(const QString &name, qreal ratio)
{
    // A function-local cache keyed by name and pixel ratio, such as "name@2" for a ratio of 2. It
    // lasts for the rest of the program and only grows.
    static QHash<QString, QImage> icons;
    const QString key = name + QLatin1Char('@') + QString::number(ratio);
    auto found = icons.constFind(key);
    if (found == icons.constEnd())
        found = icons.insert(key, widgets::resourceImage(name, QSize(kIconSize, kIconSize), ratio));
    return *found;
}

QColor white(qreal alpha)
{
    QColor color(Qt::white);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QSize SourceListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A missing or non-positive height falls back to kDataRowHeight, and a width of 0 or less
    // falls back to 160.
    const int height = index.data(SourceListModel::RowHeightRole).toInt();
    return {option.rect.width() > 0 ? option.rect.width() : 160,
            height > 0 ? height : SourceListModel::kDataRowHeight};
}

void SourceListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QString cell = index.data(SourceListModel::CellIdentifierRole).toString();
    // save and restore bracket every branch, so the font, pen and render hints do not leak into
    // the next row's painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (cell == kHeaderCell || cell == kTagsHeaderCell || cell == kNotesCell)
        paintHeader(painter, option, index);
    else if (cell == kNewGroupCell) {
        // The source list's add-group rows draw themselves (VQAddButtonCellView).
        if (!qobject_cast<const SourceListView *>(option.widget))
            paintAddGroupRow(painter, option);
    } else
        paintDataRow(painter, option, index);
    // The ring is drawn last, over whatever the branch painted, and only on the row that
    // contextMenuRow reports for this view.
    if (index.isValid() &&
        index == mainwindow::contextMenuRow(qobject_cast<const QAbstractItemView *>(option.widget)))
        mainwindow::paintSourceListContextRing(*painter, option.rect);
    painter->restore();
}

void SourceListDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QFont font = option.font;
    font.setBold(true);
    // Header text is 85 percent of the view font; for example, 13 points becomes 11.05.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter->setFont(font);
    painter->setPen(white(0.45));
    // The title runs to the row's end; only while the Show/Hide button shows does it leave its room.
    const auto *view = qobject_cast<const SourceListView *>(option.widget);
    const VQShowHideButton *button = view ? view->showHideButtonForNode(index) : nullptr;
    // Example: with the mouse over the header's button, the text stops kTrailingWidth from the
    // right edge; otherwise it stops at kHeaderTrailingMargin.
    const int trailing = button && button->mouseOvered() ? kTrailingWidth : kHeaderTrailingMargin;
    QRect text = option.rect.adjusted(12, 0, -trailing, 0);
    const QString iconName = index.data(SourceListModel::IconNameRole).toString();
    if (!iconName.isEmpty()) {
        // Without a paint device, the ratio defaults to 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage icon = nodeIcon(iconName, ratio);
        if (!icon.isNull()) {
            painter->drawImage(
                QRect(text.left(), option.rect.center().y() - kIconSize / 2, kIconSize, kIconSize), icon);
            // The text moves past the icon plus a 6-pixel gap, but only when an icon was actually
            // drawn.
            text.setLeft(text.left() + kIconSize + 6);
        }
    }
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, text.width()));
}

void SourceListDelegate::paintDataRow(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const auto *view = qobject_cast<const SourceListView *>(option.widget);
    // A row counts as a drop target only when the widget is a SourceListView whose drop target is
    // this index.
    const bool dropTarget = view && index.isValid() && view->dropTargetIndex() == index;
    mainwindow::paintCategoryRowFeedback(
        *painter, option.rect,
        mainwindow::categoryRowFeedback(option.state & QStyle::State_Selected, dropTarget,
                                        option.state & QStyle::State_Active));
    // Data rows are indented 24 pixels, deeper than the headers' 12, and leave kTrailingWidth free
    // on the right.
    QRect text = option.rect.adjusted(24, 0, -kTrailingWidth, 0);
    const QVariant decoration = index.data(Qt::DecorationRole);
    // Only a decoration that converts to a non-null QIcon is drawn; otherwise the text keeps its
    // starting position.
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull()) {
            const QRect iconRect(text.left(), option.rect.center().y() - 7, 14, 14);
            icon.paint(painter, iconRect);
            // QRect::right is left + 13 for a 14-pixel icon, so the text starts at left + 19.
            text.setLeft(iconRect.right() + 6);
        }
    }
    painter->setFont(option.font);
    painter->setPen(white(0.85));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, text.width()));
}

void SourceListDelegate::paintAddGroupRow(QPainter *painter, const QStyleOptionViewItem &option) const
{
    QFont font = option.font;
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(white(0.3));
    const QRect rect = option.rect.adjusted(24, 0, -kTrailingWidth, 0);
    // The label is a literal "+ " followed by the localized "Add Group".
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("+ ") + shared::localizedString("Add Group"));
}
