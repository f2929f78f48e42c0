#pragma once

// The unlock gate: the window in front of the application while it is locked, with the password field,
// the unlock button, the dial that turns as the user types, the hint and keychain popovers, and the
// indicator shown while the vaults load. A new one is made at launch and at every lock; it is never reused.
//
// Main thread only. A correct password unlocks inside openGate(), and the application drops this
// controller while openGate() still runs, possibly from inside a dialog of the unlock (a drive vault's
// password, the repair offer) whose event loop would carry out a deleteLater() at once: the owner lets it
// go with releaseWhenIdle(), which waits for the end of openGate().

#include "platform/timers/Timer.h"
#include "widgets/fields/WrongPasswordAttempts.h"
#include "widgets/views/WindowPosition.h" // the setting of the gate's place

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class GateWindow;
class QAbstractButton;
class QVariantAnimation;
class QWidget;
class QXAnalyticsTracker;
class VQPasswordLockManager;
class VQPasswordTextField;
class VQSpinnerView;
namespace platform {
class Settings;
}

class VQGateWindowController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        VQPasswordLockManager *lockManager = nullptr; // checks the password and unlocks
        platform::Settings *settings = nullptr;       // hint, keychain backup, remembered position
        QXAnalyticsTracker *tracker = nullptr;        // screen views and events
        platform::TimerFactory timers;                // the delayed focus and indicator start
        // Whether a window of the program has the keyboard (empty: widgets::programHasKeyboard()).
        std::function<bool()> programHasKeyboard;
    };

    explicit VQGateWindowController(Services services, QObject *parent = nullptr);
    ~VQGateWindowController() override;

    // The gate's top-level window, made and placed on first use.
    QWidget *window();
    // Shows the window and brings it to the front.
    void showWindow();
    // Puts the window in front of the other windows without activating it.
    void orderFront();
    // Shows the window and asks for the keyboard for it: now (the caller has closed the windows that go
    // first, so the window manager has handed their focus on before it takes this request), and once
    // more if, a second later, no window of the program has the keyboard (a window manager's late
    // focus fallback gave it to another program); a window of the program the user opened meanwhile,
    // such as the tray panel, keeps it. Only for a lock that came while a window of the program had the
    // keyboard: one that came while the user typed in another program leaves the keyboard there, and
    // the gate stands in front, inactive, until the user activates it.
    void takeKeyboard();
    void close();
    // Deletes the controller later, once no openGate() of its own runs (the owner's drop).
    void releaseWhenIdle();

    // The password field takes the focus now and again 0.2 seconds later.
    void makePasswordFieldKey();
    // While the vaults load: the field stays disabled with "Unlocking…" in the unlock button's place
    // (shown from the Return on), and the indicator starts 2 seconds later.
    void setVaultIsLoading(bool loading);

    // Tries the password in the field (the field's Return and the unlock button).
    void openGate();
    // The hint popover; `fromButton` records the user's request in the analytics.
    void showHint(bool fromButton);
    void showKeychainPopover();

    quint64 numberOfWrongAttempts() const { return m_wrongAttempts.count(); }
    bool isHintPresented() const { return m_hintPresented; }

    // The window's controls and what it shows, for the tests.
    VQPasswordTextField *passwordField();
    QAbstractButton *unlockButton();
    QAbstractButton *hintButton();
    VQSpinnerView *spinnerView();
    bool isHintPopoverShown() const;
    QString shownHint() const;
    bool isKeychainPopoverShown() const;
    bool isIndicatorAnimating() const;
    bool isShaking() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadWindow();
    void placeWindow();
    void setupFieldButtons();
    void controlTextDidChange();
    void windowDidMove();
    void shakePasswordView();
    void showOpening(bool opening);
    void trackViewIfNeeded();
    void trackEvent(const QString &action, const QString &label);

    Services m_services;
    std::unique_ptr<GateWindow> m_window;
    std::unique_ptr<platform::Timer> m_focusTimer;
    std::unique_ptr<platform::Timer> m_indicatorTimer;
    std::unique_ptr<platform::Timer> m_keyboardTimer; // the first moments after takeKeyboard()
    QVariantAnimation *m_shake = nullptr;
    QPoint m_shakeHome;
    widgets::WrongPasswordAttempts m_wrongAttempts;
    bool m_hintPresented = false;
    bool m_vaultIsLoading = false;
    int m_unlockDepth = 0;           // openGate() calls on the stack
    bool m_releaseRequested = false; // releaseWhenIdle() came while one ran
};
