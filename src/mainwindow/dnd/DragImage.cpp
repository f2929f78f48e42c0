/*
 * Builds the picture that follows the pointer while list rows are dragged. dragLabelForRows reads
 * the first row's object through ContentArrayModel::ObjectRole, takes its icon and name, and
 * counts all rows. paintDragImage lays that label out in a given font and device pixel ratio and
 * returns the pixmap with its hot spot. The drop router's drag-image maker passes the result of
 * the first straight to the second.
 */
#include "mainwindow/dnd/DragImage.h"

#include "mainwindow/lists/ContentArrayModel.h"
#include "notes/VQNote.h"
#include "shared/Localization.h"
#include "vault/VQItem.h"
#include "widgets/views/ResourceImage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>

namespace mainwindow {

namespace {

// Sizes are in device-independent points. The icon fills a 32-point square and padding surrounds
// icon and text. Only the name is elided to 260 points; the "and n more" suffix is added
// afterwards, so the whole text may be wider.
constexpr int kIconSide = 32;
constexpr int kPadding = 6;
constexpr int kMaximumTextWidth = 260;
// Where the picture's top-left corner lies from the pointer: right of it and below the row the pointer is
// on (half of the tallest source-list row and a little more), so the name of the target stays in sight.
constexpr QPoint kOffsetFromPointer(12, 24);

} // namespace

DragLabel dragLabelForRows(const QModelIndexList &rows)
{
    DragLabel label;
    // The count covers every dragged row, although only the first row supplies the icon and name.
    label.count = int(rows.size());
    if (rows.isEmpty())
        return label;
    QObject *object = rows.constFirst().data(ContentArrayModel::ObjectRole).value<QObject *>();
    if (auto *item = qobject_cast<VQItem *>(object)) {
        label.icon = item->icon();
        // An item whose icon is not known yet: the style's file icon.
        if (label.icon.isNull())
            label.icon =
                QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(kIconSide * 2).toImage();
        label.name = item->title();
    } else if (const auto *note = qobject_cast<const VQNote *>(object)) {
        label.icon =
            widgets::resourceImage(QStringLiteral("SecureNotesIcon"), QSize(kIconSide, kIconSide), 2);
        label.name = note->title();
    } else {
        // An object that is neither item nor note gives no icon, only the display text; the
        // painter still keeps the icon's square empty.
        label.name = rows.constFirst().data(Qt::DisplayRole).toString();
    }
    return label;
}

widgets::DragImageListView::DragImage paintDragImage(const DragLabel &label, const QFont &font,
                                                     qreal devicePixelRatio)
{
    const QFontMetrics metrics(font);
    // The name is shortened in the middle, so both its start and its end stay visible.
    QString text = metrics.elidedText(label.name, Qt::ElideMiddle, kMaximumTextWidth);
    if (label.count > 1)
        text += QLatin1Char(' ') + shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "and %@ more"))
                                       .replace(QStringLiteral("%@"), QString::number(label.count - 1));
    const int textWidth = metrics.horizontalAdvance(text);
    // Example: text 100 points wide and a 16-point font give 6+32+6+100+12 = 156 by max(32,16)+12
    // = 44. The icon then sits at y (44−32)/2 = 6 and the text starts at x 44.
    const QSize size(kPadding + kIconSide + kPadding + textWidth + 2 * kPadding,
                     std::max(kIconSide, metrics.height()) + 2 * kPadding);

    // The pixmap holds size × ratio pixels, e.g. 312 × 88 at ratio 2; setDevicePixelRatio lets the
    // painter keep working in points.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath background;
    // Inset by half a point, so the 1-point outline falls on whole pixels and the rounded edge is
    // not cut off.
    background.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
    painter.fillPath(background, QColor(250, 250, 252, 235));
    painter.strokePath(background, QPen(QColor(0, 0, 0, 60), 1));
    const QRect iconRect(kPadding, (size.height() - kIconSide) / 2, kIconSide, kIconSide);
    if (!label.icon.isNull()) {
        // Scaled to the icon square in device pixels, keeping the aspect ratio. At ratio 2 a
        // 64×32-pixel result is shown 32×16 points and placed 8 points down to centre it.
        const QImage icon = label.icon.scaled(iconRect.size() * devicePixelRatio, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
        const QSize shown = icon.size() / devicePixelRatio;
        painter.drawImage(QRect(iconRect.topLeft() +
                                    QPoint((kIconSide - shown.width()) / 2, (kIconSide - shown.height()) / 2),
                                shown),
                          icon);
    }
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 24));
    painter.drawText(QRect(iconRect.right() + 1 + kPadding, 0, textWidth + kPadding, size.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    // The hot spot is the negated offset, (−12, −24) from the picture's corner, so the pointer
    // sits above and left of the picture.
    return {pixmap, -kOffsetFromPointer};
}

} // namespace mainwindow
