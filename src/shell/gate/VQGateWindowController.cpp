#include "shell/gate/VQGateWindowController.h"

#include "engine/lock/VQPasswordLockManager.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/secrets/SecretWipe.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "shell/gate/GateWindow.h"
#include "widgets/controls/KeyboardButton.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/fields/WrongPasswordAttempts.h"
#include "widgets/spinners/VQSpinnerView.h"
#include "widgets/views/GatePopover.h"
#include "widgets/views/ScreenFit.h"
#include "widgets/views/ShakeAnimation.h"
#include "widgets/views/WindowAdditions.h"
#include "widgets/views/WindowPosition.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr auto kRefocusDelay = 200ms;
constexpr auto kIndicatorDelay = 2000ms;
constexpr auto kKeyboardSettleTime = 1000ms;
constexpr int kPopoverGap = 4;

const QString kScreenName = QStringLiteral("Passcode");
const QString kWorkflowCategory = QStringLiteral("Workflow");

} // namespace

VQGateWindowController::VQGateWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.timers)
        m_services.timers = platform::qtTimerFactory();
}

VQGateWindowController::~VQGateWindowController()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        platform::wipeLineEdit(*m_window->passwordField());
    }
}

QWidget *VQGateWindowController::window()
{
    if (!m_window)
        loadWindow();
    return m_window.get();
}

void VQGateWindowController::loadWindow()
{
    VQSpinnerView::Services spinnerServices = VQSpinnerView::defaultServices();
    spinnerServices.timers = m_services.timers;
    m_window = std::make_unique<GateWindow>(new VQSpinnerView(std::move(spinnerServices)));
    m_focusTimer = m_services.timers();
    m_indicatorTimer = m_services.timers();
    m_keyboardTimer = m_services.timers();

    VQPasswordTextField *field = m_window->passwordField();
    connect(field, &QLineEdit::returnPressed, this, &VQGateWindowController::openGate);
    connect(field, &QLineEdit::textEdited, this, &VQGateWindowController::controlTextDidChange);
    connect(m_window->unlockButton(), &QPushButton::clicked, this, &VQGateWindowController::openGate);
    connect(m_window->hintButton(), &QToolButton::clicked, this, [this] { showHint(true); });
    // Tab reaches the hint button and the unlock button (whichever is shown: the hint while the field
    // is empty, Unlock once it holds text); a click leaves the focus in the field.
    widgets::makeKeyboardButton(m_window->hintButton(), Qt::TabFocus);
    widgets::makeKeyboardButton(m_window->unlockButton(), Qt::TabFocus);

    makePasswordFieldKey();
    setupFieldButtons();
    placeWindow();
    new widgets::KeepOnScreen(m_window.get());
    m_window->installEventFilter(this);
}

// The remembered centre where the whole window fits around it on a screen, else the middle of the
// primary screen. A centre remembered on a larger screen (or on one unplugged since) would leave the
// window cut, or pushed into a corner once kept on the screen.
void VQGateWindowController::placeWindow()
{
    const QSize size = m_window->size();
    const QSize half(int(std::ceil(size.width() * 0.5)), int(std::ceil(size.height() * 0.5)));
    const QVariant remembered = m_services.settings->value(kVQGateWindowCenterPositionKey);
    if (remembered.typeId() == QMetaType::QString) {
        const std::optional<QPoint> center = widgets::centerFromPositionString(remembered.toString());
        const QRect frame = center ? QRect(*center - QPoint(half.width(), half.height()), size) : QRect();
        if (center && widgets::fitsOnAScreen(frame)) {
            m_window->move(frame.topLeft());
            return;
        }
        VLOG_INFO(QStringLiteral("Gate: the window does not fit around the remembered centre \"%1\" on "
                                 "this screen; it is centred")
                      .arg(remembered.toString()));
    }
    // The middle of the primary screen's available area (the desktop's panels left out).
    widgets::placeCentred(m_window.get());
}

void VQGateWindowController::setupFieldButtons()
{
    m_hintPresented = m_services.settings->value(VQPasswordHintKey).isValid();
    m_window->hintButton()->setVisible(m_hintPresented);
    m_wrongAttempts.reset();
}

void VQGateWindowController::showWindow()
{
    window()->show();
    m_window->raise();
    m_window->activateWindow();
}

void VQGateWindowController::orderFront()
{
    const bool wasShownWithoutActivating = window()->testAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->show();
    m_window->raise();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, wasShownWithoutActivating);
}

void VQGateWindowController::takeKeyboard()
{
    window()->show();
    m_window->raise();
    m_window->activateWindow();
    makePasswordFieldKey();
    // Once more if the window manager gave the focus to another program meanwhile.
    m_keyboardTimer->start(kKeyboardSettleTime, false, [this] {
        const bool programHasKeyboard =
            m_services.programHasKeyboard ? m_services.programHasKeyboard() : widgets::programHasKeyboard();
        if (m_window->isVisible() && !programHasKeyboard) {
            VLOG_INFO(
                QStringLiteral("Gate: not active a moment after the lock; the keyboard is asked for again"));
            m_window->raise();
            m_window->activateWindow();
        }
    });
}

void VQGateWindowController::close()
{
    if (!m_window)
        return;
    m_window->hintPopover()->hide();
    m_window->keychainPopover()->hide();
    // What was typed does not outlive the gate on screen, not even in the field's memory.
    platform::wipeLineEdit(*m_window->passwordField());
    m_window->close();
}

void VQGateWindowController::releaseWhenIdle()
{
    if (m_unlockDepth > 0)
        m_releaseRequested = true;
    else
        deleteLater();
}

void VQGateWindowController::makePasswordFieldKey()
{
    window();
    m_window->passwordField()->setFocus(Qt::OtherFocusReason);
    m_focusTimer->start(kRefocusDelay, false,
                        [this] { m_window->passwordField()->setFocus(Qt::OtherFocusReason); });
}

void VQGateWindowController::setVaultIsLoading(bool loading)
{
    window();
    m_vaultIsLoading = loading;
    showOpening(loading);
    if (loading) {
        // Starts only if the vaults are still loading by then.
        m_indicatorTimer->start(kIndicatorDelay, false, [this] {
            if (m_vaultIsLoading)
                m_window->unlockProgressIndicator()->show();
        });
    } else {
        m_window->unlockProgressIndicator()->hide();
    }
}

// The sign that the gate opens: the field disabled and "Unlocking…" in the unlock button's place,
// drawn at once (the password's check and the load's first steps hold the event loop).
void VQGateWindowController::showOpening(bool opening)
{
    VQPasswordTextField *field = m_window->passwordField();
    if (opening) {
        m_window->unlockButton()->hide();
        m_window->hintButton()->hide();
        field->setEnabled(false);
        m_window->openingLabel()->show();
        if (m_window->isVisible())
            m_window->repaint();
        return;
    }
    m_window->openingLabel()->hide();
    field->setEnabled(true);
    m_window->unlockButton()->show();
    if (m_hintPresented)
        m_window->hintButton()->setVisible(field->text().isEmpty());
    field->setFocus(Qt::OtherFocusReason);
}

void VQGateWindowController::controlTextDidChange()
{
    const bool empty = m_window->passwordField()->text().isEmpty();
    if (m_hintPresented)
        m_window->hintButton()->setVisible(empty);
    m_window->unlockButton()->setVisible(!empty);
    m_window->passwordField()->setPasswordIsWrong(false);
    m_window->hintPopover()->hide();
    m_window->keychainPopover()->hide();
    m_window->spinnerView()->spin();
}

void VQGateWindowController::openGate()
{
    window();
    // The vaults of this unlock are loading: the gate opens as soon as the first items are in.
    if (m_vaultIsLoading)
        return;
    const QString password = m_window->passwordField()->text();
    // The check takes a moment (the key's derivation, the index's opening): the Return is answered
    // before it.
    if (!password.isEmpty())
        showOpening(true);
    // A correct password unlocks inside this call: the application closes the window and lets this
    // controller go, which waits until the call has ended (releaseWhenIdle()); the unlock's dialogs
    // turn event loops, in which a lock may already have dropped this gate for a new one.
    ++m_unlockDepth;
    const bool success = !password.isEmpty() && m_services.lockManager->unlockWithPassword(password);
    --m_unlockDepth;
    if (m_releaseRequested && m_unlockDepth == 0)
        deleteLater();

    trackViewIfNeeded();
    trackEvent(QStringLiteral("Passcode"),
               success ? QStringLiteral("Correct Password") : QStringLiteral("Wrong Password"));
    if (success) {
        platform::wipeLineEdit(*m_window->passwordField());
        trackEvent(QStringLiteral("Unlocked"), QStringLiteral("Lock Screen"));
        return;
    }

    if (!password.isEmpty())
        showOpening(false);
    m_window->passwordField()->setPasswordIsWrong(true);
    switch (m_wrongAttempts.passwordRejected(*m_window->passwordField(), m_hintPresented,
                                             m_services.settings->boolValue(kVQPrefsBackupToKeychain))) {
    case widgets::WrongPasswordAttempts::Popover::Hint:
        showHint(false);
        break;
    case widgets::WrongPasswordAttempts::Popover::Keychain:
        showKeychainPopover();
        break;
    case widgets::WrongPasswordAttempts::Popover::None:
        break;
    }
    shakePasswordView();
}

void VQGateWindowController::showHint(bool fromButton)
{
    window();
    const QString hint = m_services.settings->stringValue(VQPasswordHintKey);
    if (hint.isEmpty())
        return;
    m_window->keychainPopover()->hide();
    m_window->hintTextField()->setText(hint);
    m_window->hintPopover()->showBeside(m_window->passwordField(), {m_window->unlockButton()}, kPopoverGap);
    m_window->passwordField()->setFocus(Qt::OtherFocusReason);
    if (fromButton) {
        trackViewIfNeeded();
        trackEvent(QStringLiteral("Passcode"), QStringLiteral("Hint"));
    }
}

void VQGateWindowController::showKeychainPopover()
{
    window();
    m_window->hintPopover()->hide();
    m_window->keychainPopover()->showBeside(m_window->passwordField(), {m_window->unlockButton()},
                                            kPopoverGap);
    m_window->passwordField()->setFocus(Qt::OtherFocusReason);
}

VQPasswordTextField *VQGateWindowController::passwordField()
{
    window();
    return m_window->passwordField();
}

QAbstractButton *VQGateWindowController::unlockButton()
{
    window();
    return m_window->unlockButton();
}

QAbstractButton *VQGateWindowController::hintButton()
{
    window();
    return m_window->hintButton();
}

VQSpinnerView *VQGateWindowController::spinnerView()
{
    window();
    return m_window->spinnerView();
}

bool VQGateWindowController::isHintPopoverShown() const
{
    return m_window && m_window->hintPopover()->isVisible();
}

QString VQGateWindowController::shownHint() const
{
    return m_window ? m_window->hintTextField()->text() : QString();
}

bool VQGateWindowController::isKeychainPopoverShown() const
{
    return m_window && m_window->keychainPopover()->isVisible();
}

bool VQGateWindowController::isIndicatorAnimating() const
{
    return m_window && m_window->unlockProgressIndicator()->isVisibleTo(m_window.get());
}

bool VQGateWindowController::isShaking() const
{
    return m_shake && m_shake->state() == QAbstractAnimation::Running;
}

bool VQGateWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Move && m_window->isVisible())
        windowDidMove();
    // Escape closes a popover (the key comes up from the field or the hint button).
    if (watched == m_window.get() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        (m_window->hintPopover()->isVisible() || m_window->keychainPopover()->isVisible())) {
        m_window->hintPopover()->hide();
        m_window->keychainPopover()->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// Remembers the window's centre.
void VQGateWindowController::windowDidMove()
{
    m_window->hintPopover()->hide();
    m_window->keychainPopover()->hide();
    const QRect frame(m_window->pos(), m_window->size());
    const QPoint center(frame.x() + int(std::ceil(frame.width() * 0.5)),
                        frame.y() + int(std::ceil(frame.height() * 0.5)));
    m_services.settings->setValue(kVQGateWindowCenterPositionKey, widgets::centerPositionString(center));
    m_services.settings->sync();
}

// A short horizontal shake of the field's container; a new one replaces a running one.
void VQGateWindowController::shakePasswordView()
{
    QWidget *container = m_window->fieldContainer();
    const QPoint home = m_window->fieldContainerHome();
    // The window places the field anew when its height changes.
    if (m_shake && m_shakeHome != home) {
        m_shake->stop();
        delete m_shake;
        m_shake = nullptr;
    }
    if (!m_shake) {
        m_shake = widgets::makeShakeAnimation(container, home, this);
        m_shakeHome = home;
    }
    m_shake->stop();
    m_shake->start();
}

void VQGateWindowController::trackViewIfNeeded()
{
    if (m_services.tracker)
        m_services.tracker->trackViewIfNeeded(kScreenName);
}

void VQGateWindowController::trackEvent(const QString &action, const QString &label)
{
    if (!m_services.tracker)
        return;
    m_services.tracker->trackEventWithParameters({{kQXAnalyticsEventCategoryKey, kWorkflowCategory},
                                                  {kQXAnalyticsEventActionKey, action},
                                                  {kQXAnalyticsEventLabelKey, label},
                                                  {kQXAnalyticsEventValueKey, 1}});
}
