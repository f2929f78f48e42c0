/*
 * Handles the consent window's own input: a left press on the background starts a window move,
 * Return or Enter clicks the focused or default button, and the close control is refused and
 * turned into closeRequested.
 */
#include "shell/consent/TKGDPRWindow.h"

#include "widgets/views/WindowAdditions.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

TKGDPRWindow::TKGDPRWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{}

QAbstractButton *TKGDPRWindow::defaultButton() const
{
    return m_defaultButton;
}

void TKGDPRWindow::setDefaultButton(QAbstractButton *button)
{
    m_defaultButton = button;
}

void TKGDPRWindow::mousePressEvent(QMouseEvent *event)
{
    // The press is consumed only when a move has begun; otherwise the base class still gets it.
    if (event->button() == Qt::LeftButton && widgets::beginWindowMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TKGDPRWindow::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is masked out so keypad Enter counts as unmodified, while Shift+Return falls
    // through.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // The button the user has moved the focus to answers first (Quit stays Quit); else the default.
        auto *focused = qobject_cast<QAbstractButton *>(focusWidget());
        QAbstractButton *button =
            focused && focused->isEnabled() && focused->isVisible() ? focused : m_defaultButton.data();
        if (button && button->isEnabled() && button->isVisible()) {
            button->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TKGDPRWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring keeps the window open; the controller's answer to closeRequested decides what
    // follows.
    event->ignore();
    Q_EMIT closeRequested();
}
