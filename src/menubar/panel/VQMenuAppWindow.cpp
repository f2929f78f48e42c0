/*
 * The floating tray panel. The content view is a child anchored at 0,0, and a DropHighlightView
 * lies over it; the frame is raised after each content change and each taken drag, and resized
 * with the window. Closing animates windowOpacity from 1 to 0; when the animation ends, the window
 * hides, its opacity is restored, m_closing clears and didClose is emitted. A drag moves through
 * m_drag (its data), m_dragWaiting (files not come yet) and m_dragTaken (the delegate accepted
 * them). dragEnterEvent and DragData::arrived judge the drag, dragMoveEvent answers from
 * m_dragTaken, and leaving or dropping resets all three.
 */
#include "menubar/panel/VQMenuAppWindow.h"

#include "menubar/VQMenuStatusBarDropDelegate.h"
#include "platform/desktop/DragData.h"
#include "widgets/views/BezierPath.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegion>
#include <QUrl>

namespace {

// The frame's pen width; the path is inset by half of it so that the whole stroke stays inside the
// widget.
constexpr int kDropFrameWidth = 2;

// The frame over the panel's content while a drop would be taken: the accent colour around the panel's
// shape and a light wash of it over the content. Clicks and drags go through it to what lies under it.
class DropHighlightView : public QWidget
{
public:
    explicit DropHighlightView(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        // A 2-pixel pen is centred on the path, so an inset of 1 keeps both of its pixels inside
        // the rect.
        const qreal inset = kDropFrameWidth / 2.0;
        const QPainterPath path = widgets::bezierPathWithRect(
            QRectF(rect()).adjusted(inset, inset, -inset, -inset), VQMenuAppWindow::kCornerRadius,
            widgets::RoundBottomLeft | widgets::RoundBottomRight);
        QColor wash = accent;
        // A wash of 40 out of 255, so the content stays readable under it.
        wash.setAlpha(40);
        painter.fillPath(path, wash);
        painter.setPen(QPen(accent, kDropFrameWidth));
        painter.drawPath(path);
    }
};

} // namespace

VQMenuAppWindow::VQMenuAppWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Closing only hides the panel, so the same window is shown again next time.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Velmo"));
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(kFadeDurationMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    // Opacity goes back to 1 after the hide, or the next show would be invisible.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        setWindowOpacity(1.0);
        m_closing = false;
        Q_EMIT didClose();
    });
    m_dropHighlight = new DropHighlightView(this);
    // The application's drag data, until setDragData is called again.
    setDragData(platform::DragData::application());
}

VQMenuAppWindow::~VQMenuAppWindow() = default;

void VQMenuAppWindow::setDragData(platform::DragData *dragData)
{
    // The old source is disconnected, so only the current one calls dragDataArrived.
    if (m_dragData)
        disconnect(m_dragData, nullptr, this, nullptr);
    m_dragData = dragData;
    connect(m_dragData, &platform::DragData::arrived, this, &VQMenuAppWindow::dragDataArrived);
}

void VQMenuAppWindow::setContentView(QWidget *view)
{
    // The old view is only unparented, not deleted; it leaves the panel and is hidden.
    if (m_contentView && m_contentView != view)
        m_contentView->setParent(nullptr);
    m_contentView = view;
    if (!view)
        return;
    view->setParent(this);
    // Anchored at the top at its own size: a lower panel shows the view's top part.
    view->move(0, 0);
    view->show();
    // The view is shown after the frame was created, so without this raise it would cover the
    // frame.
    m_dropHighlight->raise();
}

bool VQMenuAppWindow::isDropHighlighted() const
{
    // Relative to the panel, so the answer does not depend on whether the panel itself is shown.
    return m_dropHighlight->isVisibleTo(this);
}

void VQMenuAppWindow::closePanel()
{
    // A second close during the fade does nothing, and a hidden panel has nothing to fade.
    if (m_closing || !isVisible())
        return;
    m_closing = true;
    m_fade->start();
}

void VQMenuAppWindow::finishFade()
{
    if (m_fade->state() == QAbstractAnimation::Running)
        m_fade->setCurrentTime(m_fade->duration());
}

void VQMenuAppWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The top corners stay square.
    painter.fillPath(widgets::bezierPathWithRect(rect(), kCornerRadius,
                                                 widgets::RoundBottomLeft | widgets::RoundBottomRight),
                     palette().window());
}

void VQMenuAppWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_dropHighlight->setGeometry(rect());
    updateMask();
}

// The rounded bottom corners: without a compositor the window is cut to them.
void VQMenuAppWindow::updateMask()
{
    const QPainterPath path = widgets::bezierPathWithRect(
        rect(), kCornerRadius, widgets::RoundBottomLeft | widgets::RoundBottomRight);
    // The mask is a whole-pixel region, so the curved corners are cut in pixel steps.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void VQMenuAppWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier, and any other key, go to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT cancelOperation();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VQMenuAppWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Activation changes while hidden are dropped, so hiding the panel reports no resign.
    if (event->type() != QEvent::ActivationChange || !isVisible())
        return;
    if (isActiveWindow())
        Q_EMIT didBecomeKey();
    else
        Q_EMIT didResignKey();
}

void VQMenuAppWindow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT pointerLeft();
}

std::optional<QStringList> VQMenuAppWindow::droppedPaths(const QMimeData *mimeData) const
{
    const std::optional<platform::DragFiles> files = m_dragData->filesOnceCome(mimeData, windowHandle());
    if (!files)
        return std::nullopt;
    // Only files of this machine: a remote address or text is not a file to hide.
    return files->othersToo ? QStringList() : files->paths;
}

void VQMenuAppWindow::judgeDrag(const QMimeData *mimeData)
{
    const std::optional<QStringList> paths = droppedPaths(mimeData);
    // Only missing paths mean waiting; an empty list is a final answer.
    m_dragWaiting = !paths;
    // Taken needs at least one path, a delegate and the delegate's approval.
    m_dragTaken =
        paths && !paths->isEmpty() && m_dropDelegate && m_dropDelegate->validateDraggedItems(*paths);
    if (!m_dragTaken)
        return;
    m_dropHighlight->setGeometry(rect());
    m_dropHighlight->raise();
    m_dropHighlight->show();
    Q_EMIT dragEntered();
}

void VQMenuAppWindow::dragDataArrived()
{
    // Only a drag still over the panel and still waiting is judged again; other arrivals do
    // nothing.
    if (m_drag && m_dragWaiting)
        judgeDrag(m_drag);
}

void VQMenuAppWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *mimeData = event->mimeData();
    // Only a drag that offers files is judged; its types came with it.
    if (!mimeData || !mimeData->hasUrls()) {
        event->ignore();
        return;
    }
    // Kept so that dragDataArrived can judge the same drag once its files come.
    m_drag = const_cast<QMimeData *>(mimeData);
    judgeDrag(mimeData);
    if (m_dragTaken) {
        // Copy tells the drag's source that its files are not taken away.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (m_dragWaiting) {
        // Kept as the drag's target, so that the moves still come here once the files have; meanwhile
        // every answer is no.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    // Refused, or files that will not come: the drag goes to other targets.
    event->ignore();
}

void VQMenuAppWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    // Reset so that a later arrival does not judge a drag that has gone.
    m_drag = nullptr;
    m_dragWaiting = false;
    m_dragTaken = false;
    m_dropHighlight->hide();
    Q_EMIT dragLeft();
}

void VQMenuAppWindow::dragMoveEvent(QDragMoveEvent *event)
{
    // A drag whose files have not come, or that the delegate refused, is answered no.
    if (!m_dragTaken) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VQMenuAppWindow::dropEvent(QDropEvent *event)
{
    m_dropHighlight->hide();
    // Read before the reset, so the drop is judged by the state of the last move.
    const bool taken = m_dragTaken;
    m_drag = nullptr;
    m_dragWaiting = false;
    m_dragTaken = false;
    // The paths are read again from the drop's own data.
    const std::optional<QStringList> paths = droppedPaths(event->mimeData());
    if (!taken || !paths || paths->isEmpty() || !m_dropDelegate) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        // Emitted on both paths, so the controller always learns that the drag has ended.
        Q_EMIT dropped();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The delegate gets the paths only after the drop is accepted.
    m_dropDelegate->processDroppedItems(*paths);
    Q_EMIT dropped();
}

void VQMenuAppWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding clears the frame, so the next show starts without it.
    m_dropHighlight->hide();
}
