/*
 * Draws the hide/unhide switch and keeps its bindable state (side, waiting, processing, progress)
 * in plain member flags; each state setter takes a Snapshot first and ends with announceChanges,
 * so a signal fires only for a flag that really changed. What is drawn moves through four
 * FrameAnimations values (knob rectangle, knob colour, progress-area fraction, fill fraction), set
 * by reloadLayer, setProgressVisible and showFill; every animation frame triggers update, and
 * paintEvent reads their current values. Two timers delay steps: the waiting display starts after
 * kWaitingDelay, and the fill empties kNullProgressDelay after processing ends. The mouse handlers
 * follow either the cancel button or the knob from press to release and only ever emit clicked.
 */
#include "widgets/switch/VQSwitchButton.h"

#include "shared/Localization.h"
#include "widgets/animation/TimingCurves.h"
#include "widgets/controls/WindowActivation.h"
#include "widgets/switch/FrameAnimations.h"
#include "widgets/views/BezierPath.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QVariantAnimation>
#include <algorithm>

namespace {

constexpr double kCornerRadius = 8;
constexpr double kCancelSize = 16;
// With no inset the cancel button spans x 55 to 71, so its right edge meets kProcessingWidth (55 +
// 16 = 71).
constexpr double kCancelLeft = 55;
// The bars of the cancel glyph's cross.
constexpr double kCrossBarWidth = 1.64;
constexpr double kCrossBarLength = 9.32;
constexpr double kShadowOpacity = 0.2;
// The grey level barBorderColor uses while hovered, in place of the BarBorderHovered colour.
constexpr double kHoveredBorderWhite = 0.8;

// The knob overshoots slightly and settles.
QEasingCurve overshootCurve()
{
    // The first control point's y of 1.1 is above 1, so the eased value passes its target and
    // comes back.
    return widgets::cubicCurve(QPointF(0.25, 1.1), QPointF(0.5, 1.0));
}

// Ease in and out, the default timing of animated changes.
QEasingCurve defaultCurve()
{
    return widgets::defaultTimingCurve();
}

QColor withAlpha(QColor color, double alpha)
{
    // Scales the existing alpha rather than replacing it: a colour at alpha 0.5 with
    // kDisabledOpacity 0.65 ends at 0.325.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

std::chrono::milliseconds durationFor(bool animated)
{
    // Every non-animated change passes this zero duration to FrameAnimations.
    return animated ? VQSwitchButton::kAnimationDuration : std::chrono::milliseconds(0);
}

} // namespace

VQSwitchButton::Services VQSwitchButton::defaultServices()
{
    // The steady clock's time since its epoch, converted to the nanoseconds Services expects.
    return {platform::qtTimerFactory(), [] { return std::chrono::steady_clock::now().time_since_epoch(); }};
}

VQSwitchButton::VQSwitchButton(QWidget *parent)
    : VQSwitchButton(defaultServices(), parent)
{}

// Members initialise in declaration order, so m_services is filled before m_animations and both
// timers read its factory and clock.
VQSwitchButton::VQSwitchButton(Services services, QWidget *parent)
    : QAbstractButton(parent)
    , m_services(std::move(services))
    , m_animations(new widgets::FrameAnimations(m_services.timers, m_services.clock, this))
    , m_waitingTimer(m_services.timers())
    , m_nullProgressTimer(m_services.timers())
{
    // m_on starts false, so a new switch shows the hidden side until setItemHidden or
    // prepareForReuse sets it.
    m_knob = m_animations->makeValue(knobRectInTrack(m_on, m_active));
    m_knobColor = m_animations->makeValue(knobFillColor());
    m_progressArea = m_animations->makeValue(0.0);
    m_fill = m_animations->makeValue(0.0);
    connect(m_animations, &widgets::FrameAnimations::frame, this, qOverload<>(&QWidget::update));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Last, because it jumps m_fill and m_progressArea, which must exist by now.
    setupLayer();
}

VQSwitchButton::~VQSwitchButton() = default;

// --- drawing set-up ---

void VQSwitchButton::setupLayer()
{
    m_progressLayer.setIndeterminate(false);
    m_progressLayer.setCurrentProgress(0);
    // Stops the continuous frames that stripes need; setIndeterminate and setProgressVisible turn
    // them back on only while stripes are shown.
    m_animations->setContinuous(false);
    m_animations->jump(m_fill, 0.0);
    m_progressAreaShown = false;
    m_animations->jump(m_progressArea, 0.0);
    m_cancelOpacity = 1.0;
    refreshStatusLabel();
    reloadLayer(false);
    updateGeometry();
}

void VQSwitchButton::prepareForReuse()
{
    // Taken before the reset, so listeners hear of every flag it clears; ableToQuickHide and
    // operationResult are left as they are.
    const Snapshot before = snapshot();
    cancelPendingChanges();
    m_on = true;
    m_processing = false;
    m_waiting = false;
    m_progressValue = 0;
    m_progressLayer.setCurrentProgress(0);
    showFill(false);
    setProgressVisible(false, false);
    refreshStatusLabel();
    reloadLayer(false);
    announceChanges(before);
}

// --- the bindable state ---

VQSwitchButton::Snapshot VQSwitchButton::snapshot() const
{
    // ableToQuickHide and operationResult are not covered; their setters emit their own signals.
    return {isItemHidden(), m_waiting, m_processing, m_progressValue};
}

void VQSwitchButton::announceChanges(const Snapshot &before)
{
    if (before.hidden != isItemHidden())
        Q_EMIT itemHiddenChanged();
    if (before.waiting != m_waiting)
        Q_EMIT waitingChanged();
    if (before.processing != m_processing)
        Q_EMIT processingChanged();
    // Exact comparison: any change in the double, however small, is announced.
    if (before.progress != m_progressValue)
        Q_EMIT progressValueChanged();
}

void VQSwitchButton::cancelPendingChanges()
{
    // Only the waiting timer; the fill-emptying timer is left running.
    m_waitingTimer->stop();
}

void VQSwitchButton::setItemHidden(bool hidden, bool animated)
{
    const bool wasHidden = isItemHidden();
    cancelPendingChanges();
    m_on = !hidden;
    // m_on already holds the new side, so the snapshot in setWaitingForReal sees no side change
    // and itemHiddenChanged fires once, below; while processing, this call does nothing.
    setWaiting(false, true);
    refreshStatusLabel();
    reloadLayer(animated);
    if (wasHidden != hidden)
        Q_EMIT itemHiddenChanged();
}

void VQSwitchButton::setAbleToQuickHide(bool ableToQuickHide)
{
    if (m_ableToQuickHide == ableToQuickHide)
        return;
    m_ableToQuickHide = ableToQuickHide;
    Q_EMIT ableToQuickHideChanged();
}

void VQSwitchButton::setWaiting(bool waiting, bool animated)
{
    // While processing, even turning waiting off is ignored; setProcessing clears m_waiting
    // itself.
    if (m_processing)
        return;
    cancelPendingChanges();
    // Only an animated turn-on is delayed, and m_waiting stays false until the timer fires; any
    // setter that calls cancelPendingChanges in those 200 ms drops it.
    if (waiting && animated) {
        m_waitingTimer->start(kWaitingDelay, false, [this] { setWaitingForReal(true, true); });
        return;
    }
    setWaitingForReal(waiting, animated);
}

void VQSwitchButton::setWaitingForReal(bool waiting, bool animated)
{
    const Snapshot before = snapshot();
    m_processing = false;
    m_waiting = waiting;
    // Stripes mode whether waiting turns on or off: a fading waiting display keeps its stripes.
    setIndeterminate(true);
    setProgressVisible(m_waiting, animated);
    refreshStatusLabel();
    update();
    announceChanges(before);
}

void VQSwitchButton::setProcessing(bool processing, bool animated)
{
    // A quick item never starts showing a run; the end of one shown before the item became quick (its
    // size is known only once its tree is measured) is never ignored, or the switch would stay busy.
    if (m_ableToQuickHide && (processing || !m_processing))
        return;
    const Snapshot before = snapshot();
    cancelPendingChanges();
    if (processing) {
        m_waiting = false;
        m_processing = true;
    } else {
        m_processing = false;
        // The fill keeps its width while the progress area fades out.
        m_nullProgressTimer->start(kNullProgressDelay, false, [this] {
            m_progressLayer.nullCurrentProgress();
            setIndeterminate(false);
            showFill(false);
        });
    }
    // Both branches use the determinate fill; waiting's stripes never show together with a run.
    setIndeterminate(false);
    // m_processing is already set, so the updateGeometry here picks up the width of 71 or 50 from
    // sizeHint.
    setProgressVisible(m_processing, animated);
    refreshStatusLabel();
    update();
    announceChanges(before);
}

void VQSwitchButton::setProgressValue(double progress, bool animated)
{
    const Snapshot before = snapshot();
    m_progressValue = progress;
    // m_progressValue is stored in every case, but the fill moves only when the layer reports a
    // change.
    if (m_progressLayer.setCurrentProgress(progress))
        showFill(animated);
    announceChanges(before);
}

void VQSwitchButton::setOperationResult(uint result)
{
    // Not drawn anywhere; only stored and announced.
    if (m_operationResult == result)
        return;
    m_operationResult = result;
    Q_EMIT operationResultChanged();
}

// m_on is untouched, so the knob stays on its side; the fill empties at once while the progress
// area fades out animated.
void VQSwitchButton::processingRefused()
{
    const Snapshot before = snapshot();
    cancelPendingChanges();
    m_processing = false;
    m_waiting = false;
    m_progressValue = 0;
    m_progressLayer.setCurrentProgress(0);
    showFill(false);
    setProgressVisible(false, true);
    refreshStatusLabel();
    update();
    announceChanges(before);
}

// --- appearance ---

void VQSwitchButton::setHovered(bool hovered)
{
    const bool changed = m_hovered != hovered;
    m_hovered = hovered;
    // Runs even when nothing changed, without animation, because the knob colour depends on
    // hovering.
    reloadLayer(false);
    if (changed)
        Q_EMIT hoveredChanged();
}

void VQSwitchButton::setHasShadow(bool hasShadow)
{
    m_hasShadow = hasShadow;
}

void VQSwitchButton::setCancelButtonRightInset(double inset)
{
    m_cancelButtonRightInset = inset;
}

QColor VQSwitchButton::color(Color which) const
{
    // A default-constructed (invalid) entry means not set, so the switch falls through to the
    // defaults below.
    const QColor &stored = m_colors[size_t(which)];
    if (stored.isValid())
        return stored;
    switch (which) {
    case Color::KnobOn:
        return QColor::fromRgbF(1.0f, 0.88f, 0.53f);
    case Color::KnobOff:
        return QColor::fromRgbF(0.58f, 0.58f, 0.61f);
    case Color::KnobBorder:
    case Color::BarBorderHovered:
    case Color::ProgressFillHovered:
        return palette().color(QPalette::HighlightedText);
    case Color::BarBorder:
    case Color::ProgressFill:
        return palette().color(QPalette::Button);
    case Color::CancelFill:
        // Resolved through color(), so an overridden BarBorder also changes the default cancel
        // fill.
        return color(Color::BarBorder);
    case Color::CancelFillHovered:
        return color(Color::BarBorderHovered);
    case Color::Bar:
    case Color::CancelStroke:
    case Color::CancelStrokeHovered:
        return Qt::transparent;
    }
    return {};
}

void VQSwitchButton::setColor(Color which, const QColor &color)
{
    m_colors[size_t(which)] = color;
}

// --- status label ---

void VQSwitchButton::setStatusLabel(QLabel *label)
{
    m_statusLabel = label;
    refreshStatusLabel();
    refreshStatusLabelLook();
}

QString VQSwitchButton::statusText() const
{
    // Checked before processing, though setProcessing clears m_waiting, so both are never shown
    // together.
    if (m_waiting)
        return shared::localizedString("Waiting…");
    if (m_processing)
        return shared::localizedString(isItemHidden() ? "Unhiding…" : "Hiding…");
    // The idle text tells the side the knob is on.
    return shared::localizedString(m_on ? "Visible" : "Hidden");
}

void VQSwitchButton::refreshStatusLabel()
{
    setToolTip(shared::localizedString(m_processing ? "Cancel operation" : "Switch to hide or unhide file"));
    if (m_statusLabel)
        m_statusLabel->setText(statusText());
}

void VQSwitchButton::refreshStatusLabelLook()
{
    if (!m_statusLabel)
        return;
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText,
                     withAlpha(color(m_on ? Color::KnobOn : Color::KnobOff), rootOpacity()));
    m_statusLabel->setPalette(palette);
}

// --- geometry and redraw ---

QSize VQSwitchButton::sizeHint() const
{
    return {m_processing ? kProcessingWidth : kIdleWidth, kHeight};
}

QRectF VQSwitchButton::knobRectInTrack(bool on, bool active) const
{
    const double width = active ? kActiveKnobWidth : kKnobWidth;
    // Worked: on and not pressed gives x 40 − 16 = 24; pressed gives 40 − 19.2 = 20.8. The height
    // stays 16 in both cases.
    return {on ? kBarRect.width() - width : 0, 0, width, kKnobWidth};
}

QRectF VQSwitchButton::knobRect() const
{
    // Reads the target, not the current value, so mid-animation it gives the resting place.
    return widgets::FrameAnimations::target(m_knob).toRectF().translated(kBarRect.topLeft());
}

QRectF VQSwitchButton::cancelRect() const
{
    // A larger inset moves the cancel button to the left.
    return {kCancelLeft - m_cancelButtonRightInset, kBarRect.top(), kCancelSize, kCancelSize};
}

QColor VQSwitchButton::knobFillColor() const
{
    if (m_on)
        return color(m_hovered ? Color::KnobBorder : Color::KnobOn);
    // A hovered hidden knob takes the Bar colour, which is transparent by default, leaving only
    // its border.
    return color(m_hovered ? Color::Bar : Color::KnobOff);
}

QColor VQSwitchButton::barBorderColor() const
{
    return m_hovered ? QColor::fromRgbF(kHoveredBorderWhite, kHoveredBorderWhite, kHoveredBorderWhite)
                     : color(Color::BarBorder);
}

double VQSwitchButton::rootOpacity() const
{
    // An inactive window's switch looks disabled, yet takes the click that activates the window.
    return isEnabled() && m_windowActive ? 1.0 : kDisabledOpacity;
}

void VQSwitchButton::reloadLayer(bool animated)
{
    // A knob let go after a drag slides back along the default curve, any other move overshoots.
    const QEasingCurve curve = m_hasDragged ? defaultCurve() : overshootCurve();
    m_animations->animate(m_knob, knobRectInTrack(m_on, m_active), durationFor(animated), curve);
    m_animations->animate(m_knobColor, knobFillColor(), durationFor(animated), curve);
    refreshStatusLabelLook();
    update();
}

void VQSwitchButton::setIndeterminate(bool indeterminate)
{
    // The stripe phase restarts only when the mode really changes.
    if (m_progressLayer.setIndeterminate(indeterminate))
        m_stripesStart = m_animations->now();
    // Continuous frames are needed only while stripes are both chosen and shown.
    m_animations->setContinuous(m_progressLayer.isIndeterminate() && m_progressAreaShown);
}

void VQSwitchButton::showFill(bool animated)
{
    // The fill's target fraction comes from the layer, which turns the percent into a fraction.
    m_animations->animate(m_fill, m_progressLayer.fillFraction(), durationFor(animated));
    update();
}

void VQSwitchButton::setProgressVisible(bool visible, bool animated)
{
    // Set before setContinuous reads it on the next line.
    m_progressAreaShown = visible;
    m_animations->animate(m_progressArea, visible ? 1.0 : 0.0, durationFor(animated), defaultCurve());
    m_animations->setContinuous(m_progressLayer.isIndeterminate() && m_progressAreaShown);
    updateGeometry();
    reloadLayer(animated);
}

bool VQSwitchButton::event(QEvent *event)
{
    // A switch shown again may have missed its window's activation change while it was hidden.
    if ((widgets::isWindowActivationChange(event) || event->type() == QEvent::Show) &&
        isActiveWindow() != m_windowActive) {
        m_windowActive = !m_windowActive;
        reloadLayer(false);
    }
    return QAbstractButton::event(event);
}

void VQSwitchButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        // rootOpacity depends on isEnabled.
        reloadLayer(false);
        break;
    case QEvent::PaletteChange:
        // Default colours come from the palette.
        reloadLayer(false);
        break;
    default:
        break;
    }
}

// --- painting ---

void VQSwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(rootOpacity());
    // Current values, so a frame mid-fade draws both layers; at 0.3 the progress area is drawn at
    // 0.3 opacity and the knob below at 0.7.
    const double progressArea = m_progressArea->currentValue().toDouble();
    const QColor fillColor = color(m_hovered ? Color::ProgressFillHovered : Color::ProgressFill);

    // The progress area, under the bar.
    if (progressArea > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * progressArea);
        const double shift =
            VQSwitchProgressLayer::stripesShift(m_animations->now() - m_stripesStart, kBarRect.height());
        m_progressLayer.paint(painter, kBarRect, fillColor, m_fill->currentValue().toDouble(), shift);
        painter.restore();
    }

    // The bar: its fill and a border of one point inside its bounds.
    const QRectF borderRect = kBarRect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath bar;
    bar.addRoundedRect(kBarRect, kCornerRadius, kCornerRadius);
    painter.fillPath(bar, color(Color::Bar));
    painter.setPen(QPen(barBorderColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(borderRect, kCornerRadius - 0.5, kCornerRadius - 0.5);

    // The knob in its track, which the progress area replaces.
    if (progressArea < 1) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - progressArea));
        const QRectF knob = m_knob->currentValue().toRectF().translated(kBarRect.topLeft());
        const double radius = knob.height() / 2;
        if (m_hasShadow) {
            // A shadow of one point above the knob (the shadow's offset points up).
            QPainterPath shadow;
            // A negative y moves the shadow up, since y grows downward.
            shadow.addRoundedRect(knob.translated(0, -1), radius, radius);
            painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, float(kShadowOpacity)));
        }
        QPainterPath path;
        path.addRoundedRect(knob, radius, radius);
        painter.fillPath(path, m_knobColor->currentValue().value<QColor>());
        // Only KnobBorder's alpha decides whether the ring is drawn; the ring itself uses the bar
        // border's colour.
        if (color(Color::KnobBorder).alpha() > 0) {
            painter.setPen(QPen(barBorderColor(), 1));
            painter.drawRoundedRect(knob.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }
        painter.restore();
    }

    // Drawn whenever m_processing is set, whatever the fade of the progress area.
    if (m_processing) {
        painter.save();
        painter.setOpacity(painter.opacity() * m_cancelOpacity);
        paintCancelGlyph(painter, cancelRect());
        painter.restore();
    }

    if (hasFocus()) {
        // While processing, the focus ring goes around the cancel button instead of the bar.
        const QRectF ring = (m_processing ? cancelRect() : kBarRect).adjusted(-1, -1, 1, 1);
        painter.setPen(QPen(withAlpha(palette().color(QPalette::Highlight), 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(widgets::bezierPathWithRect(ring, ring.height() / 2, widgets::RoundAllCorners));
    }
}

void VQSwitchButton::paintCancelGlyph(QPainter &painter, const QRectF &rect) const
{
    const QPointF centre = rect.topLeft() + QPointF(kCancelSize / 2, kCancelSize / 2);
    QPainterPath bar;
    bar.addRect(QRectF(-kCrossBarLength / 2, -kCrossBarWidth / 2, kCrossBarLength, kCrossBarWidth));
    // Two bars rotated by ±45° make the cross, which is punched out of the disc, so with the
    // default transparent stroke the cross shows what lies underneath.
    const QPainterPath cross =
        QTransform().rotate(45).map(bar).united(QTransform().rotate(-45).map(bar)).translated(centre);
    QPainterPath disc;
    disc.addEllipse(centre, kCancelSize / 2, kCancelSize / 2);
    painter.fillPath(disc.subtracted(cross), color(m_hovered ? Color::CancelFillHovered : Color::CancelFill));
    painter.fillPath(cross, color(m_hovered ? Color::CancelStrokeHovered : Color::CancelStroke));
}

// --- mouse ---

void VQSwitchButton::sendAction()
{
    // Emitted directly, so QAbstractButton's own click handling, including any checked toggle, is
    // skipped.
    Q_EMIT clicked(false);
}

void VQSwitchButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_waiting) {
        // The row under the switch takes the click (it selects the row).
        event->ignore();
        return;
    }
    // Accepted before the bar test, so an idle press outside the bar is taken but not tracked.
    event->accept();
    const QPointF position = event->position();
    // A press anywhere on the widget starts cancel tracking; only inside the button does it dim.
    if (m_processing) {
        m_tracking = Tracking::Cancel;
        m_insideCancel = cancelRect().contains(position);
        m_cancelOpacity = m_insideCancel ? kPressedCancelOpacity : 1.0;
        update();
        return;
    }
    if (!kBarRect.contains(position))
        return;
    m_tracking = Tracking::Knob;
    m_knobMoved = false;
    // Kept so that release can tell whether the drag crossed over.
    m_onBeforeDrag = m_on;
    m_active = true;
    m_hasDragged = true;
    reloadLayer(true);
}

void VQSwitchButton::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF position = event->position();
    switch (m_tracking) {
    case Tracking::None:
        event->ignore();
        return;
    case Tracking::Cancel: {
        m_insideCancel = cancelRect().contains(position);
        const double opacity = m_insideCancel ? kPressedCancelOpacity : 1.0;
        if (opacity != m_cancelOpacity) {
            m_cancelOpacity = opacity;
            update();
        }
        break;
    }
    case Tracking::Knob: {
        m_knobMoved = true;
        const double width = m_active ? kActiveKnobWidth : kKnobWidth;
        const double x = position.x() - kBarRect.left();
        // Worked: a pointer at widget x 30 gives x 25 and a left edge of 25 − 9.6 = 15.4, which
        // lies within [0, 20.8].
        m_dragKnobLeft = std::clamp(x - width / 2, 0.0, kBarRect.width() - width);
        // A short animation lets the knob trail the pointer smoothly.
        m_animations->animate(m_knob, QRectF(m_dragKnobLeft, 0, width, kKnobWidth), kDragAnimationDuration);
        break;
    }
    }
    event->accept();
}

void VQSwitchButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_tracking == Tracking::None) {
        event->ignore();
        return;
    }
    event->accept();
    // Tracking is cleared before any signal goes out.
    const Tracking tracking = std::exchange(m_tracking, Tracking::None);
    if (tracking == Tracking::Cancel) {
        m_cancelOpacity = 1.0;
        update();
        // Only a release inside the button cancels; moving out before letting go aborts.
        if (m_insideCancel)
            sendAction();
        return;
    }
    if (!m_knobMoved) {
        // A press without a move counts as a click anywhere on the bar.
        sendAction(); // a click
    } else {
        const double width = m_active ? kActiveKnobWidth : kKnobWidth;
        // The midpoint is (40 − 19.2) / 2 = 10.4, so a left edge of 15.4 counts as visible; the
        // action fires only when this side differs from the side at press.
        const bool movedToVisible = m_dragKnobLeft >= (kBarRect.width() - width) / 2;
        if (movedToVisible != m_onBeforeDrag)
            sendAction();
    }
    // The knob goes back to the side of the item; it changes sides only when `itemHidden` does.
    m_active = false;
    m_hasDragged = false;
    reloadLayer(true);
}
