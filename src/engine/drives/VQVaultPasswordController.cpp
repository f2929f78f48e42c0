/*
 * The password prompt for one drive vault at a time. The constructor builds the title, field,
 * hint, checkbox and buttons once, and runForVault() refills them for each vault, waits while
 * another modal window is up, then runs exec() with a connection callback that tries the password
 * and closes on success. Confirm goes connectAction, then connectAndInherit, then the callback;
 * cancel, Escape and closing go reject, then cancelConnection. Each close passes through done(),
 * which wipes the field first. cancelPrompt() can end either the wait or the open dialog, through
 * m_cancelled, m_waitLoop and m_running.
 */
#include "engine/drives/VQVaultPasswordController.h"

#include "platform/secrets/SecretWipe.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kEventCategory = QStringLiteral("Alert");
const QString kEventAction = QStringLiteral("Vault \u2013 Open");

} // namespace

VQVaultPasswordController::VQVaultPasswordController(TrackEvent trackEvent, QWidget *parent)
    : QDialog(parent)
    , m_trackEvent(std::move(trackEvent))
{
    setObjectName(QStringLiteral("ExternalPassWindow"));
    setWindowTitle(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Open Vault")));
    setModal(true);

    m_passwordTitle = new QLabel(this);
    m_passwordTitle->setWordWrap(true);
    m_passwordTextField = new QLineEdit(this);
    m_passwordTextField->setEchoMode(QLineEdit::Password);
    m_passwordTextField->setPlaceholderText(
        shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Password")));
    m_wrongPasswordHint = new QLabel(hintText(), this);
    m_inheritPasswordCheckbox = new QCheckBox(inheritText(), this);

    auto *buttons = new QDialogButtonBox(this);
    m_connectButton = buttons->addButton(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Connect")),
                                         QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Cancel")),
                                        QDialogButtonBox::RejectRole);
    // Enter in the field presses Connect, so a typed password can be confirmed from the keyboard.
    m_connectButton->setDefault(true);
    m_connectButton->setAutoDefault(true);
    connect(m_connectButton, &QPushButton::clicked, this, &VQVaultPasswordController::connectAction);
    connect(m_cancelButton, &QPushButton::clicked, this, &VQVaultPasswordController::cancelConnection);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_passwordTitle);
    layout->addWidget(m_passwordTextField);
    layout->addWidget(m_wrongPasswordHint);
    layout->addWidget(m_inheritPasswordCheckbox);
    layout->addWidget(buttons);

    // As the window is first shown: the hint hidden, the field empty.
    m_wrongPasswordHint->hide();
    clearPassword();
    // Until runForVault() names a vault, the title is shown with an empty name.
    setVaultName({});
}

VQVaultPasswordController::~VQVaultPasswordController()
{
    // Wiped again here for a prompt destroyed without passing through done().
    clearPassword();
}

QString VQVaultPasswordController::titleText(const QString &vaultName)
{
    return shared::localizedString(
               QT_TRANSLATE_NOOP("Localizable", "Enter the password of the vault \u201c%1\u201d:"))
        .arg(vaultName);
}

QString VQVaultPasswordController::hintText()
{
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Wrong password. Please try again."));
}

QString VQVaultPasswordController::inheritText()
{
    return shared::localizedString(
        QT_TRANSLATE_NOOP("Localizable", "Use my Velmo password for this vault from now on"));
}

void VQVaultPasswordController::setVaultName(const QString &name)
{
    m_vaultName = name;
    m_passwordTitle->setText(titleText(name));
}

void VQVaultPasswordController::connectAction()
{
    connectAndInherit(m_inheritPasswordCheckbox->isChecked());
}

void VQVaultPasswordController::connectAndInherit(bool inherit)
{
    if (m_connectionBlock) {
        QString password = m_passwordTextField->text();
        m_connectionBlock(password, inherit);
        password.fill(QChar(0));
    }
    // Recorded even without a connection callback; choosing the main password gives the "Change
    // password" label.
    track(inherit ? QStringLiteral("Connect Vault(Change password)") : QStringLiteral("Connect Vault"));
}

void VQVaultPasswordController::vaultConnectionFinishedSuccessfully(bool success)
{
    if (!success)
        m_wrongPasswordHint->show();
}

void VQVaultPasswordController::cancelConnection()
{
    // Without a cancellation callback the dialog closes itself as Rejected.
    if (m_cancellationBlock)
        m_cancellationBlock();
    else
        done(Rejected);
    track(QStringLiteral("Cancel"));
}

void VQVaultPasswordController::reject()
{
    // Escape and the close box end up here, so they call the cancellation callback and record a
    // cancel, like the Cancel button.
    cancelConnection();
}

void VQVaultPasswordController::done(int result)
{
    // Before the base class closes: every way out leaves the field wiped.
    clearPassword();
    QDialog::done(result);
}

void VQVaultPasswordController::clearPassword()
{
    // Overwritten where the field keeps it, undo history included.
    platform::wipeLineEdit(*m_passwordTextField);
}

void VQVaultPasswordController::track(const QString &label)
{
    const QVariantMap event{{kQXAnalyticsEventCategoryKey, kEventCategory},
                            {kQXAnalyticsEventActionKey, kEventAction},
                            {kQXAnalyticsEventLabelKey, label},
                            {kQXAnalyticsEventValueKey, 1}};
    // An injected tracker replaces the shared one, it is not used alongside it.
    if (m_trackEvent)
        m_trackEvent(event);
    else
        QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(event);
}

bool VQVaultPasswordController::runForVault(const QString &vaultName, const Connect &connect)
{
    setVaultName(vaultName);
    // Everything a previous run left is reset, so a reused prompt starts as if new.
    m_wrongPasswordHint->hide();
    m_inheritPasswordCheckbox->setChecked(false);
    clearPassword();
    m_cancelled = false;
    // Never over another modal question: the prompt would take the keystrokes meant for it.
    if (!waitUntilNoOtherModalWindow())
        return false;
    bool opened = false;
    // `opened` is captured by reference, so the callbacks are reset once exec() returns, before
    // this frame ends.
    setConnectionBlock([&](const QString &password, bool inherit) {
        // An empty `connect` counts as a wrong password: the hint shows and the prompt stays open.
        if (connect && connect(password, inherit)) {
            opened = true;
            done(Accepted);
        } else {
            vaultConnectionFinishedSuccessfully(false);
        }
    });
    setCancellationBlock([this] { done(Rejected); });
    // True only while exec() runs, so cancelPrompt() calls done() and isInFront() reports true
    // only in that span.
    m_running = true;
    exec();
    m_running = false;
    clearPassword();
    setConnectionBlock({});
    setCancellationBlock({});
    return opened;
}

bool VQVaultPasswordController::otherModalWindowIsUp() const
{
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != this;
}

bool VQVaultPasswordController::waitUntilNoOtherModalWindow()
{
    // With no other modal window up it returns at once, still false if already cancelled.
    if (!otherModalWindowIsUp())
        return !m_cancelled;
    QEventLoop loop;
    QTimer check;
    check.setInterval(kModalCheckIntervalMs);
    // Each 100 ms tick ends the loop once the other window is gone or the prompt was cancelled.
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (m_cancelled || !otherModalWindowIsUp())
            loop.quit();
    });
    // Kept so that cancelPrompt() can quit the wait at once instead of at the next tick.
    m_waitLoop = &loop;
    check.start();
    loop.exec();
    m_waitLoop = nullptr;
    return !m_cancelled;
}

bool VQVaultPasswordController::isInFront() const
{
    return m_running && isVisible() && QApplication::activeModalWidget() == this;
}

void VQVaultPasswordController::cancelPrompt()
{
    // Closing it this way tries nothing and changes nothing.
    m_cancelled = true;
    if (m_waitLoop)
        m_waitLoop->quit();
    // Before exec() has started, the flag and the quit above are what end the prompt.
    if (m_running) {
        clearPassword();
        done(Rejected);
    }
}
