/*
 * Draws a rounded frame on a transparent overlay that covers its parent, either around the items
 * area or around the whole parent, to show where a drag of files would land. The two flags decide
 * the frame: each setter clears the other flag when it turns its own on, then redisplay() shows or
 * hides the overlay, fits it to the parent and raises it. paintEvent() draws whatever
 * highlightRect() gives, and an event filter on the parent keeps the overlay's size in step with
 * it.
 */
#include "mainwindow/dnd/VQDropFeedbackView.h"

#include "mainwindow/window/MainWindow.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kFrameColor = QColor::fromRgbF(0.84f, 0.75f, 0.47f, 1.0f);
constexpr qreal kCornerRadius = 4;
constexpr qreal kLineWidth = 2;
constexpr int kInset = 2;
// The items highlight leaves out the source-list strip and a band at the bottom.
constexpr int kBottomBand = 50;

} // namespace

VQDropFeedbackView::VQDropFeedbackView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dropFeedbackView"));
    // Clicks and other mouse events pass through to the widgets beneath while the frame is shown.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(false);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

void VQDropFeedbackView::setDraggingInsideItems(bool inside)
{
    if (inside)
        m_insideApp = false;
    m_insideItems = inside;
    redisplay();
}

void VQDropFeedbackView::setDraggingInsideApp(bool inside)
{
    if (inside)
        m_insideItems = false;
    m_insideApp = inside;
    redisplay();
}

void VQDropFeedbackView::removeDraggingHighlights()
{
    m_insideItems = false;
    m_insideApp = false;
    redisplay();
}

void VQDropFeedbackView::redisplay()
{
    if (isSomethingDragging() && parentWidget())
        setGeometry(parentWidget()->rect());
    setVisible(isSomethingDragging());
    if (isVisible()) {
        // Raised on each show, so that siblings added or raised since stay below the frame.
        raise();
        update();
    }
}

QRect VQDropFeedbackView::highlightRect(const QSize &size) const
{
    if (!isSomethingDragging())
        return {};
    QRect r = QRect(QPoint(0, 0), size).adjusted(kInset, kInset, -kInset, -kInset);
    // Example: a 1000×700 view gives (2, 2, 996×696) after the inset; the items frame keeps that
    // top but starts just right of the left table and is 696 − 50 = 646 tall.
    if (m_insideItems)
        r = QRect(MainWindow::kLeftTableWidth + 3, r.top(), r.width() - (MainWindow::kLeftTableWidth + 2),
                  r.height() - kBottomBand);
    return r;
}

void VQDropFeedbackView::paintEvent(QPaintEvent *)
{
    const QRect r = highlightRect(size());
    if (r.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kFrameColor, kLineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(r), kCornerRadius, kCornerRadius);
}

bool VQDropFeedbackView::eventFilter(QObject *watched, QEvent *event)
{
    // The overlay covers its parent whatever its size.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
