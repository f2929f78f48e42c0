/*
 * Animates the search between a collapsed magnifier button and an expanded field.
 * activateSearchFieldAnimated records a Change in m_change (start and end frames, start and end
 * button opacity) and flips m_searchIsActive at the start. showFrame interpolates that change for
 * each progress value from the ClockAnimation. finishChange then hides the child no longer wanted
 * and clears m_animationInProgress. The button and the field cross-fade through opacity effects
 * whose values always sum to 1. applyWidth is where each frame's geometry is applied, and
 * finishRunningChange jumps a moving change to its end so that the immediate operations start from
 * a settled state.
 */
#include "widgets/fields/QXExpandableSearchField.h"

#include "shared/Localization.h"
#include "widgets/animation/TimingCurves.h"
#include "widgets/controls/KeyboardButton.h"
#include "widgets/controls/VQStrokedButton.h"
#include "widgets/fields/QXStaticCancelSearchField.h"
#include "widgets/views/ResourceImage.h"

#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QLayout>
#include <algorithm>

namespace {

// How far the expanded field ends left of the collapsed button's right edge.
constexpr int kExpandedRightInset = 7;

// Linear interpolation rounded to a whole pixel: between(35, 135, 0.5) gives 85.
int between(int from, int to, double progress)
{
    return from + qRound((to - from) * progress);
}

} // namespace

// Both children overlap inside this widget. The button sits at the right edge and the field spans
// the full width, hidden and transparent until the search expands.
QXExpandableSearchField::QXExpandableSearchField(widgets::AnimationServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_animation(m_services)
    , m_focusTimer(m_services.timers())
    , m_searchButton(new VQStrokedButton(this))
    , m_searchField(new QXStaticCancelSearchField(this))
{
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setIcon(QIcon(widgets::resourceImagePath(QStringLiteral("SearchInactive"))));
    m_searchButton->setIconSize(QSize(15, 16));
    m_searchButton->setToolTip(shared::localizedString("Search"));
    m_searchButton->setAccessibleName(shared::localizedString("Search"));
    // Reached with Tab; a click leaves the focus where it is until the field takes it.
    widgets::makeKeyboardButton(m_searchButton, Qt::TabFocus);
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] { activateSearchField(); });

    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setFixedCancelButton(true);
    connect(m_searchField, &QXStaticCancelSearchField::collapseRequested, this,
            [this] { activateSearchField(); });
    connect(m_searchField, &QLineEdit::textChanged, this, &QXExpandableSearchField::followText);

    m_buttonOpacity = new QGraphicsOpacityEffect(m_searchButton);
    m_searchButton->setGraphicsEffect(m_buttonOpacity);
    m_fieldOpacity = new QGraphicsOpacityEffect(m_searchField);
    m_searchField->setGraphicsEffect(m_fieldOpacity);
    // The widget starts collapsed: the button opaque, the field transparent and hidden, matching
    // m_searchIsActive being false.
    setOpacity(m_buttonOpacity, 1);
    setOpacity(m_fieldOpacity, 0);
    m_searchField->hide();

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(kQXSearchCollapsedSize);
    placeChildren();
}

QXExpandableSearchField::~QXExpandableSearchField() = default;

void QXExpandableSearchField::setOnAutoLayout(bool onAutoLayout)
{
    m_onAutoLayout = onAutoLayout;
    // In a layout the current size is frozen, and applyWidth later changes the fixed size frame by
    // frame. Off a layout the size constraints are lifted so that setGeometry can move and resize
    // it freely.
    if (onAutoLayout)
        setFixedSize(size());
    else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void QXExpandableSearchField::setExpandedWidth(const QString &width)
{
    m_expandedWidth = width;
    bool ok = false;
    // The text is always stored, but only a parsed number above zero and below the widget size
    // limit changes m_expandedSize. For example " 200 " gives 200×28, while "abc", "0" or "-5"
    // keep the old size.
    const double value = width.trimmed().toDouble(&ok);
    if (ok && value > 0 && value < QWIDGETSIZE_MAX)
        m_expandedSize = QSize(qRound(value), kDefaultExpandedSize.height());
}

void QXExpandableSearchField::setWidthLimit(int limit)
{
    if (limit == m_widthLimit)
        return;
    m_widthLimit = limit;
    // While collapsed or moving, only the limit is stored; the next expansion reads it through
    // expandedFieldWidth.
    if (!m_searchIsActive || m_animationInProgress)
        return;
    // Open and still: it keeps its right edge and grows or shrinks to the left.
    const QRect frame = geometry();
    const int width = expandedFieldWidth();
    // frame.right() + 1 is the exclusive right edge, so the new left edge is that edge minus the
    // new width and the right edge stays put.
    applyWidth(width, QRect(frame.right() + 1 - width, frame.y(), width, frame.height()));
}

int QXExpandableSearchField::expandedFieldWidth() const
{
    // The expanded width is clipped to the limit but never falls below the button's width. With
    // 135 and a limit of 100 it is 100; with a limit of 20 it is 35.
    return std::max(kQXSearchCollapsedSize.width(), std::min(m_expandedSize.width(), m_widthLimit));
}

void QXExpandableSearchField::activateSearchField()
{
    activateSearchFieldAnimated(true);
}

void QXExpandableSearchField::activateSearchFieldAnimated(bool animated)
{
    // A click while the last change still moves is ignored.
    if (m_animationInProgress)
        return;
    const QRect frame = geometry();
    const QSize expandedSize(expandedFieldWidth(), m_expandedSize.height());
    // This is how far the left edge moves: the growth in width plus the inset, so the expanded
    // field ends 7 pixels left of the button's right edge. With the defaults, 135 − 35 + 7 = 107.
    const int delta = expandedSize.width() - kQXSearchCollapsedSize.width() + kExpandedRightInset;
    m_animationInProgress = true;
    const bool expanding = !m_searchIsActive;
    if (expanding) {
        // The field is shown before the first frame so that it can fade in from opacity 0.
        m_searchField->show();
        m_change = {frame, QRect(QPoint(frame.x() - delta, frame.y()), expandedSize), 1, 0};
    } else {
        m_focusTimer->stop();
        m_searchButton->show();
        // The focus leaves the field before it goes; the button keeps it for the keyboard.
        if (m_searchField->hasFocus())
            m_searchButton->setFocus(Qt::OtherFocusReason);
        // Collapsing mirrors expanding: the frame moves right by the same delta back to the
        // button's size, and the button's opacity goes from 0 to 1.
        m_change = {frame, QRect(QPoint(frame.x() + delta, frame.y()), kQXSearchCollapsedSize), 0, 1};
    }
    // The state flips at the start, so searchIsActive already reports the target while the change
    // moves. A reverse request is refused until finishChange clears m_animationInProgress.
    m_searchIsActive = expanding;
    Q_EMIT searchIsActiveChanged(expanding);

    // Without animation the end frame is shown and finished synchronously, so the state is settled
    // when the call returns.
    if (!animated) {
        showFrame(m_change, 1);
        finishChange(expanding);
        return;
    }
    // Expanding uses a cubic curve with control points (0.42, 0) and (1, 1), which starts slowly;
    // collapsing uses easeOutCurve.
    const QEasingCurve curve =
        expanding ? widgets::cubicCurve(QPointF(0.42, 0), QPointF(1, 1)) : widgets::easeOutCurve();
    m_animation.start(
        0, 1, kAnimationDuration, curve, [this](double progress) { showFrame(m_change, progress); },
        [this, expanding] { finishChange(expanding); });
}

void QXExpandableSearchField::collapseSearchFieldIfNeeded()
{
    // A moving change is completed first, because activateSearchFieldAnimated ignores calls while
    // m_animationInProgress is set.
    finishRunningChange();
    if (m_searchIsActive)
        activateSearchFieldAnimated(false);
}

void QXExpandableSearchField::focusSearchField()
{
    finishRunningChange();
    if (!m_searchIsActive)
        activateSearchFieldAnimated(false);
    // The delayed focus that finishChange scheduled is cancelled, and the focus is given here at
    // once with the shortcut reason.
    m_focusTimer->stop();
    m_searchField->setFocus(Qt::ShortcutFocusReason);
}

void QXExpandableSearchField::showFrame(const Change &change, double progress)
{
    const QRect frame(between(change.fromFrame.x(), change.toFrame.x(), progress),
                      between(change.fromFrame.y(), change.toFrame.y(), progress),
                      between(change.fromFrame.width(), change.toFrame.width(), progress),
                      between(change.fromFrame.height(), change.toFrame.height(), progress));
    applyWidth(frame.width(), frame);
    // The button's opacity is interpolated and the field gets the complement, so at progress 0.5
    // both are at 0.5.
    const double button =
        change.fromButtonOpacity + (change.toButtonOpacity - change.fromButtonOpacity) * progress;
    setOpacity(m_buttonOpacity, button);
    setOpacity(m_fieldOpacity, 1 - button);
}

void QXExpandableSearchField::applyWidth(int width, const QRect &frame)
{
    if (m_onAutoLayout) {
        // Only the frame's width and height are used here; the layout decides the position.
        setFixedSize(width, frame.height());
        // Placed now, so that each frame shows the field where the layout puts it.
        if (QWidget *parent = parentWidget(); parent && parent->layout())
            parent->layout()->activate();
    } else
        setGeometry(frame);
}

void QXExpandableSearchField::finishChange(bool expanded)
{
    // m_animationInProgress is cleared only here, after the outgoing child has been hidden, so new
    // requests are accepted only once the widgets are settled.
    if (expanded) {
        m_searchButton->hide();
        m_animationInProgress = false;
        m_focusTimer->start(kFocusDelay, false, [this] {
            // Still wanted: the field may have been put away meanwhile.
            if (m_searchIsActive)
                m_searchField->setFocus(Qt::OtherFocusReason);
        });
    } else {
        m_searchField->hide();
        m_animationInProgress = false;
    }
}

void QXExpandableSearchField::finishRunningChange()
{
    // When no animation runs, the state is already settled and nothing is done.
    if (!m_animation.isRunning())
        return;
    m_animation.stop();
    showFrame(m_change, 1);
    // m_searchIsActive already holds the target of the change, so it tells finishChange which end
    // was reached.
    finishChange(m_searchIsActive);
}

void QXExpandableSearchField::setOpacity(QGraphicsOpacityEffect *effect, double opacity)
{
    effect->setOpacity(opacity);
    // Fully opaque is drawn directly, as without the effect.
    effect->setEnabled(opacity < 1);
}

void QXExpandableSearchField::followText(const QString &text)
{
    // A search with text is never out of sight: text that arrives while collapsed (typed through a
    // shortcut, set by the window) shows the field at once.
    if (text.isEmpty() || m_searchIsActive)
        return;
    // A change still moving is finished first, then the collapsed field expands without animation.
    finishRunningChange();
    if (!m_searchIsActive)
        activateSearchFieldAnimated(false);
}

void QXExpandableSearchField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void QXExpandableSearchField::placeChildren()
{
    // The button keeps its collapsed size at the right edge, centred vertically. As the widget
    // grows to the left, the button stays under the field's right end while it fades.
    const QSize button = kQXSearchCollapsedSize;
    m_searchButton->setGeometry(width() - button.width(), (height() - button.height()) / 2, button.width(),
                                button.height());
    // The field takes its preferred height, capped to the widget's height, and is centred
    // vertically across the full width.
    const int fieldHeight = std::min(height(), m_searchField->sizeHint().height());
    m_searchField->setGeometry(0, (height() - fieldHeight) / 2, width(), fieldHeight);
}
