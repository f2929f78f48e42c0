/*
 * Turns the panel's focus, drag and pointer events into one shouldClose signal. Each event updates
 * the open, focused or drag flag; those that may end the wait run check(), which either closes the
 * panel or keeps a timer running whose callback runs check() again.
 */
#include "menubar/PanelDismissal.h"

#include <QWidget>

namespace menubar {

PanelDismissal::PanelDismissal(QWidget *panel, Services services, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_services(std::move(services))
    , m_timer(m_services.timers())
{}

PanelDismissal::~PanelDismissal() = default;

void PanelDismissal::panelOpened()
{
    m_open = true;
    m_focused = true;
    m_dragOver = false;
    m_timer->stop();
}

void PanelDismissal::panelClosed()
{
    m_open = false;
    m_dragOver = false;
    m_timer->stop();
}

void PanelDismissal::focusLost()
{
    m_focused = false;
    check();
}

void PanelDismissal::focusGained()
{
    m_focused = true;
    m_timer->stop();
}

void PanelDismissal::dragEntered()
{
    m_dragOver = true;
}

void PanelDismissal::dragLeft()
{
    m_dragOver = false;
    check();
}

void PanelDismissal::dropped()
{
    m_dragOver = false;
    check();
}

void PanelDismissal::pointerLeft()
{
    check();
}

bool PanelDismissal::pointerIsOver() const
{
    return m_panel && m_panel->frameGeometry().contains(m_services.cursorPosition());
}

void PanelDismissal::check()
{
    // A closed panel, or one holding the focus, never closes here; focusGained() and panelClosed()
    // also stop the wait.
    if (!m_open || m_focused)
        return;
    if (m_dragOver || m_services.isButtonDown() || pointerIsOver()) {
        if (!m_timer->isActive())
            m_timer->start(kPollInterval, true, [this] { check(); });
        return;
    }
    m_timer->stop();
    Q_EMIT shouldClose();
}

} // namespace menubar
