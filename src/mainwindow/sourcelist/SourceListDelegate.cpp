#include "mainwindow/sourcelist/SourceListDelegate.h"

#include "mainwindow/sourcelist/SourceListModel.h"
#include "shared/Localization.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QString kHeaderCell = QStringLiteral("HeaderCell");
const QString kTagsHeaderCell = QStringLiteral("TagsHeaderCell");
const QString kNotesCell = QStringLiteral("NotesCell");
const QString kNewGroupCell = QStringLiteral("NewGroupCell");

QColor white(qreal alpha)
{
    QColor color(Qt::white);
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QSize SourceListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int height = index.data(SourceListModel::RowHeightRole).toInt();
    return {option.rect.width() > 0 ? option.rect.width() : 160,
            height > 0 ? height : SourceListModel::kDataRowHeight};
}

void SourceListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QString cell = index.data(SourceListModel::CellIdentifierRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (cell == kHeaderCell || cell == kTagsHeaderCell || cell == kNotesCell)
        paintHeader(painter, option, index);
    else if (cell == kNewGroupCell)
        paintAddGroupRow(painter, option);
    else
        paintDataRow(painter, option, index);
    painter->restore();
}

void SourceListDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    QFont font = option.font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter->setFont(font);
    painter->setPen(white(0.45));
    const QRect text = option.rect.adjusted(12, 0, -kTrailingWidth, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, text.width()));
}

void SourceListDelegate::paintDataRow(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const QRectF frame = QRectF(option.rect).adjusted(5.5, 0.5, -5.5, -0.5);
    if (option.state & QStyle::State_Selected) {
        const bool emphasized = option.state & QStyle::State_Active;
        QPainterPath path;
        path.addRoundedRect(frame, 4, 4);
        painter->fillPath(path, QColor::fromRgbF(0.86f, 0.87f, 0.99f, emphasized ? 0.15f : 0.07f));
        painter->setPen(QPen(white(0.28), 1));
        painter->drawPath(path);
    }
    QRect text = option.rect.adjusted(24, 0, -kTrailingWidth, 0);
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull()) {
            const QRect iconRect(text.left(), option.rect.center().y() - 7, 14, 14);
            icon.paint(painter, iconRect);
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
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("+ ") + shared::localizedString("Add Group"));
}
