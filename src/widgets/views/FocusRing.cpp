/*
 * A transparent child widget laid over the whole target paints the ring. An event filter on the
 * target keeps it sized to the target, on top of its siblings and shown only while the target has
 * focus. The constructor installs the filter and syncs once. paintEvent strokes an accent ring
 * inside the edge and, over a light background, a darker edge inside it.
 */
#include "widgets/views/FocusRing.h"

#include "widgets/controls/AccentColor.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace widgets {

FocusRing::FocusRing(QWidget *target)
    : QWidget(target)
    , m_target(target)
{
    setObjectName(QStringLiteral("focusRing"));
    // Mouse events pass through to the list under the ring.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        // A child added later, such as a scroll bar, is stacked above the ring; follow() raises
        // the ring again.
        case QEvent::ChildAdded:
            follow();
            break;
        default:
            break;
        }
    }
    // Events go on to the target unchanged; the ring only watches.
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow()
{
    setGeometry(m_target->rect());
    // Above the viewport, the scroll bars and whatever the list puts in them.
    raise();
    setVisible(m_target->hasFocus());
}

QColor FocusRing::backgroundColor() const
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(m_target);
    // For a scroll area the viewport's background is what shows behind the rows.
    const QWidget *behind = area && area->viewport() ? area->viewport() : m_target;
    return behind->palette().color(behind->backgroundRole());
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto stroke = [&](qreal from, qreal width, const QColor &color) {
        // Inset by half the pen width so the stroke lies wholly inside; e.g. from 0, width 2:
        // inset 1, radius 4. The edge ring at from 2 gets radius 2, so it follows the outer curve.
        const qreal inset = from + width / 2;
        const qreal radius = std::max<qreal>(kCornerRadius - from, 0);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
        painter.strokePath(path, QPen(color, width));
    };
    stroke(0, kLineWidth, accentColor());
    // The accent stands out from the window's dark lists; beside a light one its dark shade carries it.
    if (backgroundColor().lightnessF() > 0.6)
        stroke(kLineWidth, kEdgeWidth, accentColor().darker(250));
}

} // namespace widgets
