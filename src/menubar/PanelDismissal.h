#pragma once

// When the open tray panel closes on its own. Files are dropped on it from a file manager, whose
// press on a file takes the focus away before the drag starts; so a lost focus alone does not close
// it. Once it has lost the focus, it closes as soon as no drag is over it, no mouse button is held
// (the press elsewhere may be a drag on its way) and the pointer is outside it: a click elsewhere
// closes it at the release, a drop on it keeps it open until the pointer leaves. That is checked at
// each change the panel hears and, while it waits, on a timer, since the release of a button over
// another window and the pointer's moves outside are not told to it. Escape and a click on the icon
// close it through the controller as before.
//
// Main thread only.

#include "platform/timers/Timer.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace menubar {

class PanelDismissal : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{200};

    struct Services
    {
        // Where the pointer is, in the panel's screen coordinates.
        std::function<QPoint()> cursorPosition;
        // Whether a mouse button is held anywhere on the desktop.
        std::function<bool()> isButtonDown;
        platform::TimerFactory timers;
    };

    PanelDismissal(QWidget *panel, Services services, QObject *parent = nullptr);
    ~PanelDismissal() override;

    // The panel opened with the focus; it closed.
    void panelOpened();
    void panelClosed();
    void focusLost();
    void focusGained();
    void dragEntered();
    void dragLeft();
    void dropped();
    void pointerLeft();

    // Waiting for the conditions above after a lost focus.
    bool isWaiting() const { return m_timer->isActive(); }

Q_SIGNALS:
    void shouldClose();

private:
    void check();
    bool pointerIsOver() const;

    QPointer<QWidget> m_panel;
    Services m_services;
    std::unique_ptr<platform::Timer> m_timer;
    bool m_open = false;
    bool m_focused = false;
    bool m_dragOver = false;
};

} // namespace menubar
