#include "shell/tutorial/WBTutorialWindowController.h"

#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/secrets/SecretWipe.h"
#include "shared/DialogStartFolder.h"
#include "shared/FileDialogSaveLocationChooser.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/StringAdditions.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/password/StrengthLabel.h"
#include "shell/password/VQPasswordStrengthChecker.h"
#include "shell/tutorial/VQCreateVaultButton.h"
#include "shell/tutorial/VQTutorialBackupButton.h"
#include "shell/tutorial/WBSmartMovableView.h"
#include "shell/tutorial/WBTutorialPages.h"
#include "shell/tutorial/WBTutorialWindow.h"
#include "vault/VaultFolder.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "widgets/fields/VQHintTextField.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"
#include "widgets/views/ScreenFit.h"
#include "widgets/views/ShakeAnimation.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

const QString kScreenName = QStringLiteral("Intro Tutorial");
const QString kCategory = QStringLiteral("Create Vault");
// The application's launch counter; the first launches record the tutorial's screen view.
constexpr QLatin1String kLaunchCountKey{"PendrixLaunchCount"};
constexpr int kTutorialOnlySteps = 5;
constexpr int kSteps = 6;

// The strength label's colours: red, orange, green.
const shell::StrengthColors kStrengthColors = {QColor::fromRgbF(0.99f, 0.49f, 0.49f),
                                               QColor::fromRgbF(0.99f, 0.74f, 0.26f),
                                               QColor::fromRgbF(0.66f, 0.86f, 0.18f)};

} // namespace

WBTutorialWindowController::WBTutorialWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.timers)
        m_services.timers = platform::qtTimerFactory();
    if (m_services.documentsFolder.isEmpty())
        m_services.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The password is not kept in the fields while the application is locked.
    if (m_services.lockManager)
        connect(m_services.lockManager, &VQPasswordLockManager::didLock, this,
                &WBTutorialWindowController::clearPasswordFields);
}

WBTutorialWindowController::~WBTutorialWindowController() = default;

QWidget *WBTutorialWindowController::window()
{
    if (!m_window)
        loadWindow();
    return m_window.get();
}

void WBTutorialWindowController::loadWindow()
{
    VQSpinnerView::Services spinnerServices = VQSpinnerView::defaultServices();
    spinnerServices.timers = m_services.timers;
    m_window = std::make_unique<WBTutorialWindow>(new VQSpinnerView(std::move(spinnerServices)));
    new widgets::KeepOnScreen(m_window.get());
    m_currentPage = 0;

    VQPasswordTextField *password = m_window->setupPasswordTextField();
    VQPasswordTextField *verify = m_window->verifyPasswordTextField();
    connect(password, &QLineEdit::textEdited, this, [this, password] { controlTextDidChange(password); });
    connect(verify, &QLineEdit::textEdited, this, [this, verify] { controlTextDidChange(verify); });
    connect(password, &QLineEdit::returnPressed, this, &WBTutorialWindowController::setupPassword);
    connect(verify, &QLineEdit::returnPressed, this, &WBTutorialWindowController::setupPassword);
    connect(m_window->hintTextField(), &QLineEdit::returnPressed, this,
            &WBTutorialWindowController::setupPassword);
    connect(m_window->createVaultButton(), &QAbstractButton::clicked, this,
            &WBTutorialWindowController::setupPassword);
    connect(m_window->closeButton(), &QAbstractButton::clicked, this,
            &WBTutorialWindowController::closeTutorial);
    // The keys a control leaves unused come up to the window.
    m_window->installEventFilter(this);

    if (m_createVaultOnly)
        applyCreateVaultOnlyLayout();
}

void WBTutorialWindowController::setIsInCreateVaultOnlyMode(bool only)
{
    m_createVaultOnly = only;
    if (!only || !m_window)
        return;
    applyCreateVaultOnlyLayout();
    // Pages that are up already report no further page: the password page comes now.
    if (m_window->tutorialView()->isLoaded())
        selectPage(kSetupPage);
}

// The pages are hidden and the password page waits just out of sight on the right.
void WBTutorialWindowController::applyCreateVaultOnlyLayout()
{
    m_window->tutorialView()->hide();
    m_window->createVaultButton()->show();
    m_window->setSetupViewOffset(1);
    m_window->setupView()->show();
    m_currentPage = kSetupPage + 1;
}

void WBTutorialWindowController::showWindow()
{
    QWidget *w = window();
    const bool firstShow = !m_window->tutorialView()->isLoaded();
    if (firstShow)
        w->setWindowOpacity(0);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
    if (m_services.settings && m_services.settings->integerValue(kLaunchCountKey) <= 1 && m_services.tracker)
        m_services.tracker->trackView(kScreenName);
    if (firstShow) {
        m_window->tutorialView()->load(this);
        fadeIn();
    }
}

void WBTutorialWindowController::close()
{
    if (m_window)
        m_window->close();
}

void WBTutorialWindowController::movePagerToLastStep()
{
    window();
    m_window->tutorialView()->gotoPage(kSetupPage);
}

// --- what the pages call ---

void WBTutorialWindowController::launch()
{
    close();
}

void WBTutorialWindowController::selectPage(int n)
{
    if (m_createVaultOnly) {
        m_currentPage = kSetupPage;
        moveInSetupStep();
        return;
    }
    m_currentPage = n;
    if (n == kSetupPage)
        moveInSetupStep();
    else if (m_window->setupView()->isVisible())
        moveOutSetupPage();
}

int WBTutorialWindowController::numberOfSteps() const
{
    return m_tutorialOnly ? kTutorialOnlySteps : kSteps;
}

void WBTutorialWindowController::closeTutorial()
{
    // The same close as the window manager's: the application decides what a closed window means.
    close();
}

bool WBTutorialWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_window && watched == m_window.get() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            closeTutorial();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- the password page ---

void WBTutorialWindowController::moveInSetupStep()
{
    m_window->createVaultButton()->show();
    QWidget *setup = m_window->setupView();
    m_window->setSetupViewOffset(1);
    setup->show();
    setup->raise();
    m_window->createVaultButton()->raise();
    m_window->closeButton()->raise();
    slideSetupViewTo(0, [this] {
        m_window->setupPasswordTextField()->setFocus(Qt::OtherFocusReason);
        // Tab goes round the page: the fields, the check box, "Create Vault", the close control and
        // from there to the password field again.
        const QList<QWidget *> chain = {
            m_window->setupPasswordTextField(), m_window->verifyPasswordTextField(),
            m_window->hintTextField(),          m_window->backupInKeychain(),
            m_window->createVaultButton(),      m_window->closeButton()};
        for (qsizetype i = 0; i + 1 < chain.size(); ++i)
            QWidget::setTabOrder(chain[i], chain[i + 1]);
    });
}

void WBTutorialWindowController::moveOutSetupPage()
{
    m_window->createVaultButton()->hide();
    // The page stays where it is put, out of sight.
    slideSetupViewTo(1, {});
}

// Slides by the page's share of its width, so that a window resized meanwhile keeps it in its place.
void WBTutorialWindowController::slideSetupViewTo(qreal offset, std::function<void()> done)
{
    if (m_slide)
        m_slide->stop();
    WBTutorialWindow *window = m_window.get();
    auto *slide = new QVariantAnimation(this);
    slide->setDuration(int(kSlideDuration.count()));
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(window->setupViewOffset());
    slide->setEndValue(offset);
    connect(slide, &QVariantAnimation::valueChanged, window,
            [window](const QVariant &value) { window->setSetupViewOffset(value.toReal()); });
    connect(slide, &QVariantAnimation::finished, this, [window, offset, done = std::move(done)] {
        window->setSetupViewOffset(offset);
        if (done)
            done();
    });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void WBTutorialWindowController::fadeIn()
{
    QWidget *w = m_window.get();
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(int(kFadeInDuration.count()));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, w,
            [w](const QVariant &alpha) { w->setWindowOpacity(alpha.toDouble()); });
    connect(fade, &QVariantAnimation::finished, w, [w] { w->setWindowOpacity(1.0); });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void WBTutorialWindowController::finishAnimations()
{
    for (QVariantAnimation *animation : {m_slide.data(), m_fade.data(), m_shake.data()}) {
        if (animation && animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->totalDuration());
    }
}

// The strength label follows the password; either field turns the dial and clears the marks.
void WBTutorialWindowController::controlTextDidChange(QLineEdit *field)
{
    VQPasswordTextField *password = m_window->setupPasswordTextField();
    if (field == password) {
        if (const auto strength =
                shell::showStrength(m_window->strengthTextField(), password->text(), kStrengthColors))
            m_passwordStrength = *strength;
    }
    password->setPasswordIsWrong(false);
    m_window->verifyPasswordTextField()->setPasswordIsWrong(false);
    m_window->mismatchTextField()->hide();
    m_window->spinnerView()->spin();
}

void WBTutorialWindowController::shakePasswordView(QWidget *field)
{
    if (m_shake) {
        m_shake->stop();
        delete m_shake.data();
    }
    const QPoint home = field->pos();
    QVariantAnimation *shake = widgets::makeShakeAnimation(field, home, this);
    // Also when a new shake stops this one early.
    connect(shake, &QObject::destroyed, field, [field, home] { field->move(home); });
    m_shake = shake;
    m_shakingField = field;
    shake->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *WBTutorialWindowController::shakingField() const
{
    return m_shake && m_shake->state() == QAbstractAnimation::Running ? m_shakingField.data() : nullptr;
}

// --- creating the vault ---

void WBTutorialWindowController::setupPassword()
{
    window();
    VQPasswordTextField *passwordField = m_window->setupPasswordTextField();
    VQPasswordTextField *verifyField = m_window->verifyPasswordTextField();
    const QString password = passwordField->text();
    if (password.isEmpty() || password != verifyField->text()) {
        VQPasswordTextField *field = password.isEmpty() ? passwordField : verifyField;
        field->setPasswordIsWrong(true);
        // A repetition that differs is said in words, not only by the shake.
        m_window->mismatchTextField()->setVisible(!password.isEmpty());
        shakePasswordView(field);
        field->setFocus(Qt::OtherFocusReason);
        return;
    }

    // The check box as it is at this press: a cancelled panel leaves the user free to change it.
    const bool backup = m_window->backupInKeychain()->isChecked();
    trackViewIfNeeded();
    trackEvent(QStringLiteral("Save to Keychain"),
               backup ? QStringLiteral("Back Up") : QStringLiteral("Don’t Back Up"));

    const std::optional<ChosenPlace> location = chooseVaultLocation();
    if (!location)
        return;

    trackViewIfNeeded();
    trackEvent(QStringLiteral("Password"), m_window->hintTextField()->text().isEmpty()
                                               ? QStringLiteral("No Hint")
                                               : QStringLiteral("Hint"));
    if (setupPasswordAndBackupToKeychain(backup, *location))
        close();
}

namespace {

// Why a new primary vault may not be made as the folder `name` of `place`: every folder a move of the
// vault refuses, said in the same words, and a vault that stands there already.
QString refusalForNewVault(const VQVaultManager &vaults, const engine::VaultPlace &place, const QString &name)
{
    const engine::VaultPlace::Refusal refusal = place.refusal(vaults.vaultPlaceRules());
    if (refusal != engine::VaultPlace::None)
        return engine::VaultPlace::refusalText(refusal);
    // A vault is never replaced by a new one: it can be opened instead.
    if (vault::VaultFolder::holdsVault(place.folder().descriptorPathOf(QFile::encodeName(name))))
        return shared::formatWithArguments(
            shared::localizedString("\"%@\" holds a vault already. Open that vault instead, or choose "
                                    "another place for the new one."),
            {name});
    return {};
}

// The same for the path the panel shows.
QString refusalForNewVault(const VQVaultManager &vaults, const QString &path)
{
    const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(platform::paths::parent(path));
    if (!place)
        return engine::VaultPlace::refusalText(engine::VaultPlace::FolderMissing);
    return refusalForNewVault(vaults, *place, platform::paths::lastComponent(path));
}

} // namespace

std::optional<WBTutorialWindowController::ChosenPlace> WBTutorialWindowController::chooseVaultLocation()
{
    shared::SaveLocationChooser::Request request;
    request.window = m_window.get();
    request.message =
        shared::localizedString("Please choose a location for your secure vault.\nA hard to reach "
                                "place on your drive is recommended.");
    request.nameFieldLabel = shared::localizedString("Name:");
    request.proposedName = QStringLiteral("MyVault");
    request.prompt = shared::localizedString("Save Vault");
    request.extension = QStringLiteral("vvault");
    request.startFolder = shared::dialogStartFolder(m_services.documentsFolder, m_services.homeFolder);
    VQVaultManager *vaults =
        m_services.vaultManager ? m_services.vaultManager : VQVaultManager::sharedInstance();
    request.refusal = [vaults](const QString &path) { return refusalForNewVault(*vaults, path); };
    const std::optional<QString> chosen = saveChooser().chooseSaveLocation(request);
    if (!chosen)
        return std::nullopt;
    // The panel judged the place as it was then. Its folder is opened now, once: it is judged again,
    // and the vault is made in it, through that one descriptor.
    const QString path = platform::paths::withoutTrailingSeparators(*chosen);
    std::optional<engine::VaultPlace> folder = engine::VaultPlace::open(platform::paths::parent(path));
    const QString name = platform::paths::lastComponent(path);
    const QString reason = folder ? refusalForNewVault(*vaults, *folder, name)
                                  : engine::VaultPlace::refusalText(engine::VaultPlace::FolderMissing);
    if (!reason.isEmpty()) {
        VLOG_ERROR(QStringLiteral("Error creating vault. %1: %2").arg(*chosen, reason));
        VQAlertManager::showVaultCreationFailedAlert(reason);
        return std::nullopt;
    }
    return ChosenPlace{std::move(*folder), name};
}

// Creates the primary vault, then stores what goes with it. False when no vault was made: the user was
// told why, and nothing of this attempt stays behind.
bool WBTutorialWindowController::setupPasswordAndBackupToKeychain(bool backup, const ChosenPlace &place)
{
    QString password = m_window->setupPasswordTextField()->text();
    platform::Error error;
    if (!m_services.lockManager->setupPassword(password, place.folder, place.name, &error)) {
        VLOG_ERROR(QStringLiteral("Error creating vault. %1").arg(error.toString()));
        VQAlertManager::showVaultCreationFailedAlert(error.description());
        return false;
    }
    m_vaultCreated = true;
    if (const QString hint = m_window->hintTextField()->text(); !hint.isEmpty())
        m_services.settings->setValue(VQPasswordHintKey, hint);
    bool backedUp = false;
    if (backup) {
        backedUp = VQKeysMaster::backupPasswordToKeychain(keychain(), password);
        if (!backedUp)
            VQAlertManager::showFirstKeychainBackupFailedAlert();
    }
    m_services.settings->setValue(kVQPrefsBackupToKeychain, backedUp);
    // On the disk before the unlock lets anything rely on them.
    if (platform::Error flushError; !m_services.settings->syncToDisk(&flushError))
        VLOG_ERROR(
            QStringLiteral("First run: the settings may not be on the disk: %1").arg(flushError.toString()));
    unlockVaultAfterSetup();
    return true;
}

void WBTutorialWindowController::unlockVaultAfterSetup()
{
    if (m_services.addStatusBarIconIfEnabled)
        m_services.addStatusBarIconIfEnabled();
    // The vault is made: the fields have done their work and do not keep the password for the run. The
    // unlock gets characters of its own, since the fields' are overwritten.
    QString typed = m_window->setupPasswordTextField()->text();
    typed.detach();
    const platform::ScopedSecret password(std::move(typed));
    clearPasswordFields();
    if (m_services.lockManager->unlockWithPassword(password.text()))
        m_window->spinnerView()->spinAfterPasswordSetup();
}

void WBTutorialWindowController::clearPasswordFields()
{
    if (!m_window)
        return;
    // Overwritten where the fields keep them, undo history included.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_window->setupPasswordTextField()),
                             static_cast<QLineEdit *>(m_window->verifyPasswordTextField())})
        platform::wipeLineEdit(*field);
    controlTextDidChange(m_window->setupPasswordTextField());
}

void WBTutorialWindowController::trackViewIfNeeded()
{
    if (m_services.tracker)
        m_services.tracker->trackViewIfNeeded(kScreenName);
}

void WBTutorialWindowController::trackEvent(const QString &action, const QString &label)
{
    if (!m_services.tracker)
        return;
    m_services.tracker->trackEventWithParameters({{kQXAnalyticsEventCategoryKey, kCategory},
                                                  {kQXAnalyticsEventActionKey, action},
                                                  {kQXAnalyticsEventLabelKey, label},
                                                  {kQXAnalyticsEventValueKey, 1}});
}

platform::Keychain &WBTutorialWindowController::keychain()
{
    if (m_services.keychain)
        return *m_services.keychain;
    if (!m_ownKeychain)
        m_ownKeychain = std::make_unique<platform::SecretServiceKeychain>();
    return *m_ownKeychain;
}

shared::SaveLocationChooser &WBTutorialWindowController::saveChooser()
{
    if (m_services.saveChooser)
        return *m_services.saveChooser;
    if (!m_ownSaveChooser)
        m_ownSaveChooser = std::make_unique<shared::FileDialogSaveLocationChooser>();
    return *m_ownSaveChooser;
}

// --- the window's parts ---

WBTutorialPages *WBTutorialWindowController::tutorialView()
{
    window();
    return m_window->tutorialView();
}

WBSmartMovableView *WBTutorialWindowController::movableView()
{
    window();
    return m_window->movableView();
}

QWidget *WBTutorialWindowController::setupView()
{
    window();
    return m_window->setupView();
}

VQPasswordTextField *WBTutorialWindowController::setupPasswordTextField()
{
    window();
    return m_window->setupPasswordTextField();
}

VQPasswordTextField *WBTutorialWindowController::verifyPasswordTextField()
{
    window();
    return m_window->verifyPasswordTextField();
}

QLineEdit *WBTutorialWindowController::hintTextField()
{
    window();
    return m_window->hintTextField();
}

QLabel *WBTutorialWindowController::strengthTextField()
{
    window();
    return m_window->strengthTextField();
}

QLabel *WBTutorialWindowController::mismatchTextField()
{
    window();
    return m_window->mismatchTextField();
}

QCheckBox *WBTutorialWindowController::backupInKeychain()
{
    window();
    return m_window->backupInKeychain();
}

QAbstractButton *WBTutorialWindowController::createVaultButton()
{
    window();
    return m_window->createVaultButton();
}

QAbstractButton *WBTutorialWindowController::closeButton()
{
    window();
    return m_window->closeButton();
}

VQSpinnerView *WBTutorialWindowController::spinnerView()
{
    window();
    return m_window->spinnerView();
}
