/*
 * Turns a flat push button into a drop-down trigger. With a menu set, mouse presses and the Space,
 * Return, Enter and Down keys open the menu below the button instead of clicking it; without a
 * menu the button behaves as a plain QPushButton. A press that opens the menu sets m_menuPress and
 * holds the button down, and the matching release is swallowed. endHighlight clears both when the
 * menu's aboutToHide fires or the window deactivates. Painting draws the text twice, first an
 * offset shadow copy and then the foreground, plus a focus outline; sizeHint measures the same
 * text with the same font.
 */
#include "mainwindow/sorting/QXSortingPopUpButton.h"

#include "widgets/controls/AccentColor.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The gap between the button's bottom edge and the top of the menu, used only by menuPosition.
constexpr int kMenuGap = 4;
// The inset on each side of the text, used by both paintEvent and sizeHint, so the hinted width is
// the text advance plus twice this value.
constexpr int kHorizontalPadding = 4;

} // namespace

QXSortingPopUpButton::QXSortingPopUpButton(QWidget *parent)
    : QPushButton(parent)
{
    QFont font = QApplication::font();
    font.setPointSizeF(11);
    // These defaults give light text with a translucent black shadow one pixel below it;
    // setTextAttributes replaces the whole set at once.
    m_textAttributes = {font, QColor::fromRgbF(0.86f, 0.86f, 0.88f, 1.0f), QColor::fromRgbF(0, 0, 0, 0.4f),
                        1.0, QPointF(0, 1)};
    setFlat(true);
    setFont(font);
    // Tab reaches it; Space, Return, Enter and Down drop its menu.
    setFocusPolicy(Qt::StrongFocus);
}

void QXSortingPopUpButton::setTextAttributes(const TextAttributes &attributes)
{
    m_textAttributes = attributes;
    setFont(attributes.font);
    // A new font changes sizeHint, so the button is resized to the new metrics before it repaints.
    adjustSize();
    update();
}

void QXSortingPopUpButton::setTitle(const QString &title)
{
    // The arrow is part of the text itself, so sizeHint and paintEvent include it without drawing
    // anything separately.
    setText(title + QStringLiteral(" \u25BE"));
    adjustSize();
}

void QXSortingPopUpButton::setSortingMenu(QMenu *menu)
{
    // Cuts the aboutToHide link to any earlier menu, so only the current menu's closing can clear
    // the pressed look.
    disconnect(m_menuHidden);
    m_menu = menu;
    if (menu)
        m_menuHidden = connect(menu, &QMenu::aboutToHide, this, &QXSortingPopUpButton::endHighlight);
}

QMenu *QXSortingPopUpButton::sortingMenu() const
{
    return m_menu;
}

QPoint QXSortingPopUpButton::menuPosition() const
{
    // Example: a 20-pixel-tall button opens its menu 24 pixels below its top-left corner, mapped
    // to screen coordinates.
    return mapToGlobal(QPoint(0, height() + kMenuGap));
}

void QXSortingPopUpButton::dropMenu()
{
    // Marks this press as the one that opened the menu, so the release that follows is not treated
    // as a click. popup returns at once, and endHighlight later undoes both the flag and the down
    // state.
    m_menuPress = true;
    setDown(true);
    m_menu->popup(menuPosition());
}

void QXSortingPopUpButton::keyPressEvent(QKeyEvent *event)
{
    const bool pressKey =
        event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad bit is masked off, so keypad Enter still counts as a plain key; any other
    // modifier sends the key on to QPushButton.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // The key is consumed even when it auto-repeats or the menu is already open, so holding Space
    // never reaches QPushButton's own press handling.
    if (m_menu && isEnabled() && plain && (pressKey || event->key() == Qt::Key_Down)) {
        event->accept();
        if (!event->isAutoRepeat() && !m_menu->isVisible()) {
            dropMenu();
            // The keys move through the menu from its checked item, else its first.
            QAction *active = nullptr;
            // The first enabled action that is not a separator is kept as a fallback; the first
            // checked action in menu order replaces it and ends the loop.
            for (QAction *action : m_menu->actions()) {
                if (!active && action->isEnabled() && !action->isSeparator())
                    active = action;
                if (action->isChecked()) {
                    active = action;
                    break;
                }
            }
            m_menu->setActiveAction(active);
        }
        return;
    }
    // Without a menu, Return and Enter press it as Space does.
    if (!m_menu && plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // An auto-repeated Return or Enter is accepted but does not click again.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void QXSortingPopUpButton::keyReleaseEvent(QKeyEvent *event)
{
    // The release of the key that dropped the menu is never a click.
    if (m_menuPress && event->key() == Qt::Key_Space) {
        // Only Space is swallowed here, because QPushButton clicks on a Space release; Return and
        // Enter were fully handled on press.
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}

void QXSortingPopUpButton::mousePressEvent(QMouseEvent *event)
{
    // Without a menu, every press goes to QPushButton, so the button clicks normally.
    if (!m_menu) {
        QPushButton::mousePressEvent(event);
        return;
    }
    // With a menu, the event is always accepted, so ignored presses (other mouse buttons, a
    // disabled button, points outside the rect) do not pass to the parent.
    event->accept();
    if (!isEnabled() || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    dropMenu();
}

void QXSortingPopUpButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_menuPress) {
        QPushButton::mouseReleaseEvent(event);
        return;
    }
    // The press opened the menu; its release is the menu's, never a click of the button.
    event->accept();
}

bool QXSortingPopUpButton::event(QEvent *event)
{
    // Deactivating the window also ends the highlight, in addition to the menu's aboutToHide.
    if (event->type() == QEvent::WindowDeactivate)
        endHighlight();
    return QPushButton::event(event);
}

void QXSortingPopUpButton::endHighlight()
{
    // Clearing the flag lets the next mouse release or Space release reach QPushButton again.
    m_menuPress = false;
    setDown(false);
}

void QXSortingPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(m_textAttributes.font);
    const QRectF area = QRectF(rect()).adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.setPen(m_textAttributes.shadowColor);
    // The shadow copy is drawn first so the foreground lands on top of it; with offset (0, 1) it
    // shows one pixel below the text.
    painter.drawText(area.translated(m_textAttributes.shadowOffset), flags, text());
    QColor foreground = m_textAttributes.foreground;
    // A down button, including while its menu is open, darkens the text: darker(130) divides the
    // brightness by 1.3, so a value of 0.86 becomes about 0.66.
    if (isDown())
        foreground = foreground.darker(130);
    painter.setPen(foreground);
    painter.drawText(area, flags, text());
    if (hasFocus()) {
        // The focus is drawn as a rounded outline in the accent colour of the other buttons, which reads
        // on the dark bar.
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(widgets::accentColor(), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The outline is inset by one pixel so the 2-pixel pen stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

QSize QXSortingPopUpButton::sizeHint() const
{
    const QFontMetrics metrics(m_textAttributes.font);
    // The height adds the shadow's vertical offset and 2 more pixels; for example, a font height
    // of 17 with offset 1 gives 20.
    return QSize(metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding,
                 metrics.height() + int(m_textAttributes.shadowOffset.y()) + 2);
}
