/*
 * Replaces the line edit's built-in clear button with a cancel disc that is painted at the right
 * end and tracked by hand. A left press on the shown disc starts tracking instead of reaching the
 * line edit. Mouse moves then update the pressed highlight, and a release over the disc runs
 * cancelOperation, which either clears the text or emits collapseRequested. Escape without
 * modifiers takes the same path. With the fixed flag set, the disc shows and responds on an empty
 * field too, which lets an empty field ask to be collapsed.
 */
#include "widgets/fields/QXStaticCancelSearchField.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kCancelSize = 14;
constexpr int kCancelRightMargin = 5;

} // namespace

QXStaticCancelSearchField::QXStaticCancelSearchField(QWidget *parent)
    : VQSearchField(parent)
{
    setClearButtonEnabled(false);
    const QMargins margins = textMargins();
    // The right text margin reserves the disc's 14 pixels, its 5-pixel margin and 3 more, so typed
    // text never runs under the disc.
    setTextMargins(margins.left(), margins.top(), kCancelSize + kCancelRightMargin + 3, margins.bottom());
}

void QXStaticCancelSearchField::setFixedCancelButton(bool fixed)
{
    m_fixedCancelButton = fixed;
    update(cancelButtonRect());
}

QRect QXStaticCancelSearchField::cancelButtonRect() const
{
    // This is a 14-pixel square 5 pixels in from the right edge and centred vertically. In a
    // 135×28 field it lies at x = 116, y = 7.
    return QRect(width() - kCancelRightMargin - kCancelSize, (height() - kCancelSize) / 2, kCancelSize,
                 kCancelSize);
}

bool QXStaticCancelSearchField::isCancelButtonShown() const
{
    // The disc shows when it is fixed or when there is text to clear. Otherwise clicks in that
    // area go to the line edit.
    return m_fixedCancelButton || !text().isEmpty();
}

bool QXStaticCancelSearchField::isMouseEventInCancelRect(const QMouseEvent *event) const
{
    return isCancelButtonShown() && cancelButtonRect().contains(event->position().toPoint());
}

void QXStaticCancelSearchField::cancelOperation()
{
    // Text is cleared first, and only an already empty field asks to collapse. A field holding
    // text therefore needs two cancels: one to empty it and one to put it away.
    if (!text().isEmpty()) {
        clear();
        return;
    }
    Q_EMIT collapseRequested();
}

void QXStaticCancelSearchField::paintEvent(QPaintEvent *event)
{
    VQSearchField::paintEvent(event);
    if (!isCancelButtonShown())
        return;
    // A light disc with a dark cross, brighter while pressed.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc is inset half a pixel so its antialiased edge stays within the square.
    const QRectF disc = QRectF(cancelButtonRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The disc fades to 0.6 in an inactive window.
    const float alpha = isActiveWindow() ? 1.0f : 0.6f;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_cancelHighlighted ? QColor::fromRgbF(0.95f, 0.95f, 0.97f, alpha)
                                         : QColor::fromRgbF(0.66f, 0.66f, 0.70f, alpha));
    painter.drawEllipse(disc);
    const qreal arm = 3.0;
    const QPointF centre = disc.center();
    painter.setPen(QPen(QColor::fromRgbF(0.20f, 0.20f, 0.23f, 1), 1.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void QXStaticCancelSearchField::mousePressEvent(QMouseEvent *event)
{
    // Other mouse buttons, and presses off the shown disc, go to the line edit as usual.
    if (event->button() != Qt::LeftButton || !isMouseEventInCancelRect(event)) {
        VQSearchField::mousePressEvent(event);
        return;
    }
    // The press is the cancel button's until the release: the text and its cursor stay as they are.
    m_trackingCancel = true;
    setCancelHighlighted(true);
    event->accept();
}

void QXStaticCancelSearchField::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_trackingCancel) {
        VQSearchField::mouseMoveEvent(event);
        return;
    }
    // While tracking, dragging off the disc drops the highlight and dragging back restores it. The
    // line edit sees none of these moves, so no text is selected.
    setCancelHighlighted(cancelButtonRect().contains(event->position().toPoint()));
    event->accept();
}

void QXStaticCancelSearchField::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that did not start on the disc, or one of another button, belongs to the line
    // edit.
    if (!m_trackingCancel || event->button() != Qt::LeftButton) {
        VQSearchField::mouseReleaseEvent(event);
        return;
    }
    m_trackingCancel = false;
    setCancelHighlighted(false);
    event->accept();
    // Where the button is let go decides, as for any button: released off it, nothing happens.
    if (cancelButtonRect().contains(event->position().toPoint()))
        cancelOperation();
}

void QXStaticCancelSearchField::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click on the cancel button is a second press of it, not a word selection.
    if (event->button() == Qt::LeftButton && isMouseEventInCancelRect(event)) {
        // The second click is routed through mousePressEvent, so it starts tracking as a fresh
        // press and its release cancels again.
        mousePressEvent(event);
        return;
    }
    VQSearchField::mouseDoubleClickEvent(event);
}

void QXStaticCancelSearchField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape without modifiers is handled and accepted here. With modifiers it goes on to the
        // base class.
        cancelOperation();
        event->accept();
        return;
    }
    VQSearchField::keyPressEvent(event);
}

void QXStaticCancelSearchField::setCancelHighlighted(bool highlighted)
{
    // Only the disc's area is repainted, and only when the highlight actually changes.
    if (m_cancelHighlighted == highlighted)
        return;
    m_cancelHighlighted = highlighted;
    update(cancelButtonRect());
}
