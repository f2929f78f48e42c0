/*
 * The panel's Lock button, with two localized titles. While it exists it filters every event of
 * the application. It installs the filter when built and removes it when destroyed, and each key
 * press or release in its own window sets the state from Alt. setAlternateState swaps the title,
 * asks the layout for the new width and emits alternateStateChanged.
 */
#include "menubar/panel/VQMenuLockButton.h"

#include "shared/Localization.h"

#include <QApplication>
#include <QKeyEvent>

VQMenuLockButton::VQMenuLockButton(QWidget *parent)
    : QPushButton(parent)
    , m_normalTitle(shared::localizedString("Lock Velmo"))
    , m_alternateTitle(shared::localizedString("Hide All Files and Lock"))
{
    setText(m_normalTitle);
    setFlat(true);
    setAutoDefault(false);
    setStyleSheet(QStringLiteral("QPushButton { color: rgb(170, 170, 175); font-size: 13px; border: none;"
                                 " padding: 0 10px; text-align: right; }"
                                 "QPushButton:hover { color: white; }"));
    // Application-wide, so Alt is seen whichever widget of the panel has the focus.
    qApp->installEventFilter(this);
}

VQMenuLockButton::~VQMenuLockButton()
{
    qApp->removeEventFilter(this);
}

void VQMenuLockButton::setAlternateState(bool alternate)
{
    if (alternate == m_alternateState)
        return;
    m_alternateState = alternate;
    setText(alternate ? m_alternateTitle : m_normalTitle);
    updateGeometry();
    Q_EMIT alternateStateChanged(alternate);
}

QSize VQMenuLockButton::sizeHint() const
{
    // Five pixels wider than the style's hint.
    return QPushButton::sizeHint() + QSize(5, 0);
}

bool VQMenuLockButton::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Alt key itself reports the state before its press or release: judge it by its own event.
        bool alt = key->modifiers().testFlag(Qt::AltModifier);
        if (key->key() == Qt::Key_Alt)
            alt = event->type() == QEvent::KeyPress;
        setAlternateState(alt);
    }
    // The event is never consumed; it still reaches its own widget.
    return QPushButton::eventFilter(watched, event);
}
