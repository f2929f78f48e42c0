/*
 * Paints the add-group cell and runs its widening. mouseEntered marks the cell hovered and
 * schedules expandAddButton after kExpandDelay; that callback widens the button only if the cell
 * is still hovered, and mouseExited stops the timer and collapses it at once. Highlighting and
 * keyboard-current change only the painting, but keyboard-current forces the expanded width
 * through addButtonWidth. The plus image is cached and reloaded when the device pixel ratio
 * changes.
 */
#include "mainwindow/sourcelist/VQAddButtonCellView.h"

#include "mainwindow/lists/RowLooks.h"
#include "shared/Localization.h"
#include "widgets/views/ResourceImage.h"

#include <QPainter>

namespace {

const QString kPlusImage = QStringLiteral("AddGroupButtonCollapsed");
constexpr int kPlusHeight = 20;
constexpr int kLeftMargin = 24;

QString addGroupTitle()
{
    return shared::localizedString("Add Group");
}

} // namespace

VQAddButtonCellView::VQAddButtonCellView(const platform::TimerFactory &timers, QWidget *parent)
    : QWidget(parent)
    , m_expandTimer(timers())
{
    // Presses belong to the list's row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("addButtonCell"));
}

VQAddButtonCellView::~VQAddButtonCellView() = default;

QFont VQAddButtonCellView::titleFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

int VQAddButtonCellView::expandedWidth() const
{
    // Recomputed on each call from the bold font: a title advance of 70 gives 14 + 70 = 84.
    return kCollapsedWidth + QFontMetrics(titleFont()).horizontalAdvance(addGroupTitle());
}

void VQAddButtonCellView::mouseEntered()
{
    m_hovered = true;
    m_expandTimer->start(kExpandDelay, false, [this] { expandAddButton(); });
}

void VQAddButtonCellView::expandAddButton()
{
    // A callback arriving after the pointer left does not widen the button.
    if (!m_hovered)
        return;
    m_buttonWidth = expandedWidth();
    update();
}

void VQAddButtonCellView::mouseExited()
{
    m_hovered = false;
    m_expandTimer->stop();
    // Collapses at once rather than waiting for the timer.
    m_buttonWidth = kCollapsedWidth;
    update();
}

void VQAddButtonCellView::setHighlighted(bool highlighted)
{
    // An unchanged state causes no repaint; setKeyboardCurrent below does the same.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void VQAddButtonCellView::setKeyboardCurrent(bool current)
{
    if (current == m_keyboardCurrent)
        return;
    m_keyboardCurrent = current;
    update();
}

void VQAddButtonCellView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The selected-row feedback is drawn first, beneath the plus and the title. save/restore keeps
    // the antialiasing hint from reaching them.
    if (m_keyboardCurrent) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        mainwindow::paintCategoryRowFeedback(painter, rect(),
                                             mainwindow::categoryRowFeedback(true, false, true));
        painter.restore();
    }
    const int buttonWidth = addButtonWidth();
    // Centres the plus vertically: a 30-high cell gives top = 5.
    const int top = (height() - kPlusHeight) / 2;
    painter.translate(kLeftMargin, top);
    // The clip limits painting to the current button width.
    painter.setClipRect(QRect(0, 0, buttonWidth, kPlusHeight));
    // Reloads after a change of device pixel ratio, so the image stays sharp on another screen.
    if (m_plusImage.isNull() || m_plusImage.devicePixelRatio() != devicePixelRatioF())
        m_plusImage =
            widgets::resourceImage(kPlusImage, QSize(kCollapsedWidth, kPlusHeight), devicePixelRatioF());
    painter.setOpacity(m_highlighted ? 0.7 : 1.0);
    painter.drawImage(QRect(0, 0, kCollapsedWidth, kPlusHeight), m_plusImage);
    painter.setOpacity(1.0);
    // At the collapsed width only the plus is shown.
    if (buttonWidth <= kCollapsedWidth)
        return;
    QColor text(Qt::white);
    // The text is dimmest while pressed (0.2), brightest while keyboard-current (0.85), and 0.3
    // otherwise.
    text.setAlphaF(m_highlighted ? 0.2f : m_keyboardCurrent ? 0.85f : 0.3f);
    painter.setPen(text);
    painter.setFont(titleFont());
    // The title starts right after the plus and gets the rest of the button width.
    painter.drawText(QRect(kCollapsedWidth, 0, buttonWidth - kCollapsedWidth, kPlusHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, addGroupTitle());
}
