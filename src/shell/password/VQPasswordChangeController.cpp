#include "shell/password/VQPasswordChangeController.h"

#include "engine/lock/VQPasswordLockManager.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/secrets/SecretWipe.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/password/PasswordChangeWindow.h"
#include "shell/password/StrengthLabel.h"
#include "shell/password/VQPasswordStrengthChecker.h"
#include "vault/cryptors/VQKeysMaster.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace {

// The strength label's colours: red, orange, green.
const shell::StrengthColors kStrengthColors = {QColor::fromRgbF(0.8f, 0.0f, 0.01f),
                                               QColor::fromRgbF(0.96f, 0.65f, 0.14f),
                                               QColor::fromRgbF(0.45f, 0.65f, 0.0f)};

} // namespace

VQPasswordChangeController::VQPasswordChangeController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

VQPasswordChangeController::~VQPasswordChangeController() = default;

PasswordChangeWindow *VQPasswordChangeController::window()
{
    if (!m_window)
        loadWindow();
    return m_window.get();
}

void VQPasswordChangeController::loadWindow()
{
    m_window = std::make_unique<PasswordChangeWindow>();
    for (QLineEdit *field : {m_window->oldPasswordTextField(), m_window->passwordTextField(),
                             m_window->verifyPasswordTextField(), m_window->hintTextField()}) {
        connect(field, &QLineEdit::textChanged, this, [this, field] { controlTextDidChange(field); });
        connect(field, &QLineEdit::returnPressed, this, &VQPasswordChangeController::changePassword);
    }
    connect(m_window->changeButton(), &QPushButton::clicked, this,
            &VQPasswordChangeController::changePassword);
    // Escape closes the window without changing anything (and wipes what was typed).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get());
    connect(escape, &QShortcut::activated, this, &VQPasswordChangeController::close);
}

void VQPasswordChangeController::showWindow()
{
    window();
    wipeFields();
    m_window->hintTextField()->clear();
    hideErrorLabels();
    m_window->strengthTextField()->hide();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->oldPasswordTextField()->setFocus(Qt::OtherFocusReason);
}

void VQPasswordChangeController::close()
{
    if (!m_window)
        return;
    // The old and the new password do not stay in a hidden window (nor in its fields' undo).
    wipeFields();
    m_window->close();
}

void VQPasswordChangeController::wipeFields()
{
    for (QLineEdit *field : {m_window->oldPasswordTextField(), m_window->passwordTextField(),
                             m_window->verifyPasswordTextField()})
        platform::wipeLineEdit(*field);
}

// The live strength meter of the new password, and the clearing of the error labels at any change.
void VQPasswordChangeController::controlTextDidChange(QLineEdit *field)
{
    if (field == m_window->passwordTextField()) {
        // An emptied field hides the label; the last score stays.
        if (const auto strength =
                shell::showStrength(m_window->strengthTextField(), field->text(), kStrengthColors))
            m_passwordStrength = *strength;
    }
    hideErrorLabels();
}

void VQPasswordChangeController::hideErrorLabels()
{
    m_window->oldPasswordWrongLabel()->hide();
    m_window->passwordWrongLabel()->hide();
    m_window->verifyPasswordWrongLabel()->hide();
}

void VQPasswordChangeController::showError(QLineEdit *field, QWidget *label)
{
    label->show();
    field->setFocus(Qt::OtherFocusReason);
}

void VQPasswordChangeController::changePassword()
{
    window();
    const QString oldPassword = m_window->oldPasswordTextField()->text();
    if (oldPassword.isEmpty() || !m_services.lockManager->isPasswordCorrect(oldPassword)) {
        showError(m_window->oldPasswordTextField(), m_window->oldPasswordWrongLabel());
        return;
    }
    // Characters of its own: the fields are wiped when the window closes, before the keychain backup
    // reads the new password.
    QString typed = m_window->passwordTextField()->text();
    typed.detach();
    const platform::ScopedSecret newPassword(std::move(typed));
    const QString &password = newPassword.text();
    if (password.isEmpty()) {
        showError(m_window->passwordTextField(), m_window->passwordWrongLabel());
        return;
    }
    if (m_window->verifyPasswordTextField()->text() != password) {
        showError(m_window->verifyPasswordTextField(), m_window->verifyPasswordWrongLabel());
        return;
    }
    // An alert runs its own event loop, in which a lock may drop this controller.
    const QPointer<VQPasswordChangeController> self = this;
    if (m_passwordStrength == VQPasswordStrengthChecker::Weak &&
        (!VQAlertManager::showWeakPasswordAlert() || !self))
        return;

    const QString hint = m_window->hintTextField()->text();
    setProcessing(true);
    // Every open vault and the notes, or nothing: a failure leaves the old password valid everywhere.
    const bool changed = m_services.lockManager->changePasswordTo(password);
    setProcessing(false);
    close();
    // The change's own alerts (a vault whose folder was replaced) let a lock in: what it ended with is
    // then told after the unlock, never over the gate.
    const VQAlertManager::HeldWhileLocked heldWhileLocked(m_services.lockManager->isLocked());

    if (!changed) {
        // The hint and the keychain backup still belong to the old password: left as they are.
        VQAlertManager::showPasswordChangeFailedAlert();
        VLOG_ERROR(QStringLiteral("Error creating vault."));
        return;
    }
    didChangePassword(password, hint);
}

void VQPasswordChangeController::didChangePassword(const QString &password, const QString &hint)
{
    platform::Settings &settings = *m_services.settings;
    if (hint.isEmpty())
        settings.remove(VQPasswordHintKey);
    else
        settings.setValue(VQPasswordHintKey, hint);
    const bool backedUp = !settings.boolValue(kVQPrefsBackupToKeychain) || backupPassword(password);
    settings.sync();

    // The alerts' loops may see a lock that drops this controller: what they need is taken first.
    const std::function<void(const QVariantMap &)> trackEvent = m_services.trackEvent;
    VQAlertManager::showPasswordChangeSuccessfulAlert();
    if (trackEvent)
        trackEvent({{kQXAnalyticsEventCategoryKey, QStringLiteral("Preferences")},
                    {kQXAnalyticsEventActionKey, QStringLiteral("Change Password")},
                    {kQXAnalyticsEventValueKey, 1}});
    if (!backedUp)
        VQAlertManager::showKeychainBackupFailedAlert();
}

// A backup that cannot be written keeps the old password: the backup is turned off, so that nothing
// points the user to a keychain item that no longer opens the vaults (the caller tells the user).
bool VQPasswordChangeController::backupPassword(const QString &password)
{
    if (!m_services.keychain)
        VLOG_ERROR(QStringLiteral("Password Change Error: no keychain to back the new password up in"));
    else if (VQKeysMaster::backupPasswordToKeychain(*m_services.keychain, password))
        return true;
    m_services.settings->setValue(kVQPrefsBackupToKeychain, false);
    return false;
}

void VQPasswordChangeController::setProcessing(bool processing)
{
    if (m_processing == processing)
        return;
    m_processing = processing;
    m_window->changeButton()->setEnabled(!processing);
    Q_EMIT processingChanged(processing);
}
