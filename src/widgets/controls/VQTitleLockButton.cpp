/*
 * Draws the Lock button on top of the stroked button's frame. paintEvent first paints the
 * inherited frame with the current look. It then draws the icon at a fixed origin and the title
 * beside it with a one-pixel shadow, both faded through lockLookFor according to whether the
 * window is active. sizeHint is built from the same fixed origins, so at that width the title fits
 * without being cut.
 */
#include "widgets/controls/VQTitleLockButton.h"

#include <QPainter>

namespace {

constexpr QPointF kIconOrigin(8, 4);
constexpr QPointF kTitleOrigin(26, 6);
constexpr int kTitlePixelSize = 11;

} // namespace

VQTitleLockButton::VQTitleLockButton(const QString &title, QWidget *parent)
    : VQStrokedButton(title, parent)
{
    QFont small = font();
    small.setPixelSize(kTitlePixelSize);
    setFont(small);
    setIconSize(QSize(14, 14));
}

VQTitleLockButton::LockLook VQTitleLockButton::lockLookFor(bool windowActive)
{
    // An inactive window fades both parts to 0.7. The icon sits 0.1 below the title: 0.9 and 1.0
    // while active, 0.6 and 0.7 while inactive.
    const qreal opacity = windowActive ? 1.0 : 0.7;
    return {opacity - 0.1, opacity};
}

QSize VQTitleLockButton::sizeHint() const
{
    // The width is the title's origin plus the text's advance plus a 10-pixel right margin. The
    // height is at least 24, or the icon's height with its top offset above and below (14 + 2×4 =
    // 22, so 24).
    return QSize(int(kTitleOrigin.x()) + fontMetrics().horizontalAdvance(text()) + 10,
                 std::max(24, iconSize().height() + 2 * int(kIconOrigin.y())));
}

void VQTitleLockButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawFrame(painter, currentLook());

    const LockLook look = lockLookFor(isActiveWindow());
    const QPixmap image = iconPixmap();
    if (!image.isNull()) {
        painter.setOpacity(look.iconOpacity);
        // The pixmap is drawn at its device-independent size, so a high-density pixmap keeps the
        // button's logical icon size.
        painter.drawPixmap(QRectF(kIconOrigin, image.deviceIndependentSize()), image, QRectF(image.rect()));
        painter.setOpacity(1);
    }

    const QRectF area(kTitleOrigin, QSizeF(width() - kTitleOrigin.x(), height() - kTitleOrigin.y()));
    // The title is elided to two pixels less than the room from its origin to the right edge. A
    // button laid out narrower than its hint therefore ends the title with an ellipsis.
    const QString title = fontMetrics().elidedText(text(), Qt::ElideRight, int(area.width()) - 2);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The shadow: one pixel down, black at 0.4 (the title's fade included).
    painter.setPen(QColor::fromRgbF(0, 0, 0, float(0.4 * look.titleOpacity)));
    painter.drawText(area.translated(0, 1), flags, title);
    painter.setPen(QColor::fromRgbF(0.78f, 0.78f, 0.80f, float(look.titleOpacity)));
    painter.drawText(area, flags, title);
}
