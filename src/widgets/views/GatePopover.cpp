/*
 * A tool window that never activates, so the field keeps the focus. While shown, it filters every
 * application event and hides itself on a press outside it. showEvent and hideEvent install and
 * remove that filter, tracked by m_watchingClicks so it is installed once. The destructor removes
 * it when the panel is destroyed while shown. showBeside sizes the panel to its content, asks
 * widgets::popoverFrame where to go and shows it.
 */
#include "widgets/views/GatePopover.h"

#include "widgets/views/PopoverPlacement.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

GatePopover::GatePopover(QWidget *content, QWidget *window)
    : QWidget(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    // Together with WindowDoesNotAcceptFocus, showing the panel does not take activation from the
    // window being typed in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kHorizontalMargin, 10, kHorizontalMargin, 10);
    layout->addWidget(content);
}

GatePopover::~GatePopover()
{
    if (m_watchingClicks)
        qApp->removeEventFilter(this);
}

void GatePopover::showBeside(QWidget *anchor, const QList<const QWidget *> &keepClear, int gap)
{
    // adjustSize comes first so that size() is the content's preferred size, from which the place
    // is computed.
    adjustSize();
    widgets::PopoverRequest request = widgets::popoverRequest(anchor, size(), keepClear, gap);
    // The frame may be cut when neither side has room, but never below the layout's minimum
    // height.
    request.minimumHeight = minimumSizeHint().height();
    setGeometry(widgets::popoverFrame(request));
    show();
    raise();
}

bool GatePopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Presses on the panel or its children keep it open; a press on any other widget hides it.
        // The press still goes on to its target.
        if (widget != this && !isAncestorOf(widget))
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void GatePopover::showEvent(QShowEvent *event)
{
    if (!m_watchingClicks)
        qApp->installEventFilter(this);
    m_watchingClicks = true;
    QWidget::showEvent(event);
}

void GatePopover::hideEvent(QHideEvent *event)
{
    if (m_watchingClicks)
        qApp->removeEventFilter(this);
    m_watchingClicks = false;
    QWidget::hideEvent(event);
}

void GatePopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel border on pixel centres.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    // The whole rectangle is filled first, so the corners outside the rounded path get this darker
    // colour.
    painter.fillRect(rect(), QColor(40, 40, 46));
    painter.fillPath(path, QColor(58, 58, 66));
    painter.strokePath(path, QPen(QColor(255, 255, 255, 60), 1));
}
