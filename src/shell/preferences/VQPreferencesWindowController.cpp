/*
 * Connects the preferences window's controls to a Services bundle: the preferences store, the
 * vault manager and optional callbacks for hot keys, the keyring backup, locking, password change
 * and analytics. The constructor connects the controls first and then fills them from storage;
 * showWindow refills them on each showing. Each user change is written at once and reported
 * through track or trackSwitch. The primary vault's move checks the vault before the folder dialog
 * and again after it, because the application can lock or start an operation while the dialog is
 * open; after a successful move it calls the lock callback.
 */
#include "shell/preferences/VQPreferencesWindowController.h"

#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shared/DialogStartFolder.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/preferences/PreferencesWindow.h"
#include "shell/preferences/ShortcutRecorder.h"
#include "shell/preferences/VaultLocationChooser.h"
#include "shell/preferences/VaultMoveTarget.h"
#include "widgets/views/ElidedLabel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>

namespace {

// The analytics event category; kScreen is the screen name given to trackViewIfNeeded, and both
// hold the same text.
const QString kCategory = QStringLiteral("Preferences");
const QString kScreen = QStringLiteral("Preferences");

// A stored mode outside the button's items selects nothing (-1) rather than the nearest item: with
// 3 items, a stored 5 or -1 leaves the button blank.
void selectIndex(QComboBox *button, qint64 index)
{
    button->setCurrentIndex(index >= 0 && index < button->count() ? int(index) : -1);
}

} // namespace

VQPreferencesWindowController::VQPreferencesWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_window(std::make_unique<shell::PreferencesWindow>())
{
    // Used only as the start folder of the vault location dialog; an empty one falls back to the
    // user's documents folder.
    if (m_services.documentsFolder.isEmpty())
        m_services.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Connecting before filling causes no writes, because setChecked and setCurrentIndex emit
    // neither clicked nor activated.
    connectControls();
    showStoredValues();
    // The window is not visible yet, so this only selects the tab.
    switchToTabNumber(shell::PreferencesWindow::General);
}

VQPreferencesWindowController::~VQPreferencesWindowController() = default;

void VQPreferencesWindowController::showWindow()
{
    // Refilled on each showing, so values changed since the last one appear, the hot keys and the
    // vault path included.
    showStoredValues();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VQPreferencesWindowController::close()
{
    m_window->close();
}

void VQPreferencesWindowController::switchToTabNumber(int tab)
{
    // A number outside 1 to 4 leaves the tab as it is, but a visible window is still raised.
    m_window->showTab(tab);
    if (m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void VQPreferencesWindowController::connectControls()
{
    // The window is owned by m_window; the lambdas below capture this raw pointer and the
    // controller, so the window and the controller must outlive them.
    shell::PreferencesWindow *w = m_window.get();
    // Escape closes the window, as it closes the other windows; every setting was applied when changed.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    connect(escape, &QShortcut::activated, this, &VQPreferencesWindowController::close);
    connect(w, &shell::PreferencesWindow::tabChosen, this, &VQPreferencesWindowController::switchToTabNumber);
    // `activated` is the user's choice, also of the item already chosen.
    connect(w->autoLockButton(), &QComboBox::activated, this,
            &VQPreferencesWindowController::autoLockModeDidChange);
    connect(w->autohideButton(), &QComboBox::activated, this,
            &VQPreferencesWindowController::autoHideModeDidChange);
    // `clicked` is the user's change (keyboard included), never a change made here.
    connect(w->statusBarItemBox(), &QCheckBox::clicked, this,
            &VQPreferencesWindowController::toggleStatusBarItem);
    connect(w->launchAtLoginBox(), &QCheckBox::clicked, this,
            &VQPreferencesWindowController::toggleLaunchAtLoginItem);
    // The reveal switches are written straight to the preferences, with no other effect.
    connect(w->revealFromMainAppBox(), &QCheckBox::clicked, this, [this](bool on) {
        m_services.preferences->setShouldAutoRevealFromMainApp(on);
        trackSwitch(QStringLiteral("Show Files After Unhiding Via Main Window"), on);
    });
    connect(w->revealFromMenuAppBox(), &QCheckBox::clicked, this, [this](bool on) {
        m_services.preferences->setShouldAutoRevealFromMenuApp(on);
        trackSwitch(QStringLiteral("Show Files After Unhiding Via Menu Bar"), on);
    });
    connect(w->backupToKeychainBox(), &QCheckBox::clicked, this,
            &VQPreferencesWindowController::toggleBackupToKeychain);
    connect(w->secureEraseBox(), &QCheckBox::clicked, this, [this](bool on) {
        // The eraser reads the switch at each removal.
        m_services.preferences->setSecureEraseEnabled(on);
        trackSwitch(QStringLiteral("Erase File Data After Hiding"), on);
    });
    connect(w->eraseMethodButton(), &QComboBox::activated, this, [this](int index) {
        // Written at once: the eraser's workers read it at each removal.
        m_services.preferences->setSecureEraseMode(quint64(index));
        track(QStringLiteral("Secure Erase Method"), m_window->eraseMethodButton()->itemText(index));
    });
    // Without a changePassword callback the button does nothing.
    connect(w->changePasswordButton(), &QPushButton::clicked, this, [this] {
        if (m_services.changePassword)
            m_services.changePassword();
    });
    connect(w->restoreShortcutsButton(), &QPushButton::clicked, this,
            &VQPreferencesWindowController::restoreShortcutDefaults);
    // The recorder emits only accepted combinations that differ from the one shown. When either
    // update callback is missing, showStoredShortcuts disables both recorders.
    connect(w->hideAllShortcutControl(), &shell::ShortcutRecorder::combinationRecorded, this,
            [this](QKeyCombination combination) {
                if (m_services.updateHideAllCombo)
                    m_services.updateHideAllCombo(combination);
            });
    connect(w->lockShortcutControl(), &shell::ShortcutRecorder::combinationRecorded, this,
            [this](QKeyCombination combination) {
                if (m_services.updateLockCombo)
                    m_services.updateLockCombo(combination);
            });
    // One combination cannot serve both hot keys.
    w->hideAllShortcutControl()->setIsTaken(
        [w](QKeyCombination combination) { return combination == w->lockShortcutControl()->combination(); });
    // Each recorder refuses the combination shown by the other: if lock shows Ctrl+Alt+L, pressing
    // it in the hide-all recorder is not reported and hide-all's own combination comes back.
    w->lockShortcutControl()->setIsTaken([w](QKeyCombination combination) {
        return combination == w->hideAllShortcutControl()->combination();
    });
    connect(w->changeVaultLocationButton(), &QPushButton::clicked, this,
            &VQPreferencesWindowController::changeDefaultVaultLocation);
}

void VQPreferencesWindowController::showStoredValues()
{
    const VQPreferences &prefs = *m_services.preferences;
    const platform::Settings &settings = prefs.defaults();
    shell::PreferencesWindow *w = m_window.get();
    selectIndex(w->autoLockButton(), qint64(prefs.autoLockMode()));
    selectIndex(w->autohideButton(), qint64(prefs.autohideMode()));
    w->statusBarItemBox()->setChecked(prefs.isStatusBarIconEnabled());
    // Shows the user's stored wish, not the login item derived in updateLoginItem, so the box
    // stays checked while the menu bar assistant is off.
    w->launchAtLoginBox()->setChecked(settings.boolValue(kVQPrefsShouldStartAtLogin));
    // Disabled while the menu bar assistant is off, since start at login then has no effect.
    w->launchAtLoginBox()->setEnabled(prefs.isStatusBarIconEnabled());
    w->revealFromMainAppBox()->setChecked(prefs.shouldAutoRevealFromMainApp());
    w->revealFromMenuAppBox()->setChecked(prefs.shouldAutoRevealFromMenuApp());
    w->backupToKeychainBox()->setChecked(settings.boolValue(kVQPrefsBackupToKeychain));
    w->secureEraseBox()->setChecked(prefs.isSecureEraseEnabled());
    selectIndex(w->eraseMethodButton(), qint64(prefs.secureEraseMode()));
    showStoredShortcuts();
    // Without a vault manager the path, and so the label, is empty.
    const QString vaultPath =
        m_services.vaultManager ? m_services.vaultManager->defaultVaultPath() : QString();
    const QString shownPath = platform::paths::abbreviatingWithTilde(vaultPath);
    w->defaultVaultPathView()->setText(shownPath);
    // The tooltip repeats the same tilde-abbreviated text.
    w->defaultVaultPathView()->setToolTip(shownPath);
}

void VQPreferencesWindowController::showStoredShortcuts()
{
    shell::PreferencesWindow *w = m_window.get();
    // The hot keys are usable only when all four callbacks exist; restoring also needs
    // restoreShortcutDefaults.
    const bool available = m_services.hideAllCombo && m_services.lockCombo && m_services.updateHideAllCombo &&
                           m_services.updateLockCombo;
    w->hideAllShortcutControl()->setEnabled(available);
    w->lockShortcutControl()->setEnabled(available);
    w->restoreShortcutsButton()->setEnabled(available && bool(m_services.restoreShortcutDefaults));
    w->shortcutsUnavailableLabel()->setVisible(!available);
    // When unavailable, the recorders keep whatever they showed before and only the explanatory
    // label is shown.
    if (!available)
        return;
    w->hideAllShortcutControl()->setCombination(m_services.hideAllCombo());
    w->lockShortcutControl()->setCombination(m_services.lockCombo());
}

// --- the actions ---

void VQPreferencesWindowController::autoLockModeDidChange(int index)
{
    // -1 means no item; nothing is written for it.
    if (index < 0)
        return;
    // Also when the mode is unchanged: the lock manager re-reads it.
    m_services.preferences->setAutoLockMode(quint64(index));
    // The analytics label is the item's shown text, not its index.
    track(QStringLiteral("Lock Velmo When Idle"), m_window->autoLockButton()->itemText(index));
}

void VQPreferencesWindowController::autoHideModeDidChange(int index)
{
    if (index < 0)
        return;
    m_services.preferences->setAutohideMode(quint64(index));
    track(QStringLiteral("When Quitting Velmo"), m_window->autohideButton()->itemText(index));
}

void VQPreferencesWindowController::toggleStatusBarItem(bool on)
{
    // Written before updateLoginItem, which reads this value back.
    m_services.preferences->setStatusBarIconEnabled(on);
    if (m_services.statusBarModeChanged)
        m_services.statusBarModeChanged(on);
    // Keeps the start-at-login box's enabled state in step, as showStoredValues sets it.
    m_window->launchAtLoginBox()->setEnabled(on);
    updateLoginItem();
    trackSwitch(QStringLiteral("Use Menu Bar Assistant"), on);
}

void VQPreferencesWindowController::toggleLaunchAtLoginItem(bool on)
{
    // Only the user's wish is stored here; the actual login item comes from updateLoginItem.
    m_services.preferences->defaults().setValue(kVQPrefsShouldStartAtLogin, on);
    updateLoginItem();
    trackSwitch(QStringLiteral("Launch Assistant On Login"), on);
}

// The start at login starts the tray assistant: it is on only while both boxes are.
void VQPreferencesWindowController::updateLoginItem()
{
    const VQPreferences &prefs = *m_services.preferences;
    // With the assistant off and the box on, this writes false; turning the assistant on later
    // writes true without touching the box.
    m_services.preferences->setShouldLaunchAtLogin(prefs.isStatusBarIconEnabled() &&
                                                   prefs.defaults().boolValue(kVQPrefsShouldStartAtLogin));
}

void VQPreferencesWindowController::toggleBackupToKeychain(bool on)
{
    platform::Settings &settings = m_services.preferences->defaults();
    // Without a keyring callback the change counts as done. The outcomes: on and done stores true;
    // on and failed stores false; off and done stores false; off and failed writes nothing, so the
    // stored value stays on.
    const bool done = !m_services.setShouldBackupToKeychain || m_services.setShouldBackupToKeychain(on);
    // A backup that could not be written is not claimed (the box goes off again); one that could not
    // be removed is still there (the box stays on).
    if (on || done)
        settings.setValue(kVQPrefsBackupToKeychain, on && done);
    // Synced at once, and the box is reset from the stored value, so it always shows the outcome
    // rather than the click.
    settings.sync();
    m_window->backupToKeychainBox()->setChecked(settings.boolValue(kVQPrefsBackupToKeychain));
    trackSwitch(QStringLiteral("Back Up Velmo password in Keychain"),
                settings.boolValue(kVQPrefsBackupToKeychain));
    // Only a failed backup is reported; a failed removal is shown only by the box staying on.
    if (on && !done) {
        shared::AlertDescription alert(shared::AlertAtLock::GivesWayShownAgain);
        alert.messageText = shared::localizedString(
            QT_TRANSLATE_NOOP("Localizable", "Your password could not be backed up in your keyring."));
        alert.informativeText = shared::localizedString(QT_TRANSLATE_NOOP(
            "Localizable", "Please make sure that your keyring is unlocked, then try again."));
        alert.defaultButton = shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "OK"));
        VQAlertManager::runAlert(alert);
    }
}

void VQPreferencesWindowController::restoreShortcutDefaults()
{
    // Without the callback the button is disabled, and this returns without tracking.
    if (!m_services.restoreShortcutDefaults)
        return;
    m_services.restoreShortcutDefaults();
    // Re-reads both combinations from the hot key callbacks, since the recorders do not learn of
    // the reset themselves.
    showStoredShortcuts();
    track(QStringLiteral("Restore Default Shortcuts"));
}

// --- the move of the primary vault ---

bool VQPreferencesWindowController::changeDefaultVaultLocation()
{
    // Returns true only when the vault was moved; every failure has been logged or shown in an
    // alert already.
    VQVaultManager *manager = m_services.vaultManager;
    const VQVault::Ptr vault = manager ? manager->defaultVault() : nullptr;
    if (!vault) {
        VLOG_ERROR(QStringLiteral("Preferences: no primary vault to move"));
        return false;
    }
    // The first busy check, made before any dialog opens.
    if (vault->isBusy()) {
        VQAlertManager::showCantChangeDefaultVaultLocation();
        return false;
    }
    // Every open vault except the primary one, passed to the move rules along with the current
    // path.
    QStringList otherVaults;
    for (const VQVault::Ptr &open : manager->vaults()) {
        if (open != vault)
            otherVaults.append(open->vaultPath());
    }
    const shell::VaultMoveTarget rules(
        manager->defaultVaultPath(), otherVaults,
        [manager](const QString &path) { return manager->shouldEnableURL(path); });

    // A chooser from Services is used as it is, without the refusal check built into the own
    // chooser.
    std::unique_ptr<shell::VaultLocationChooser> ownChooser;
    shared::FolderChooser *chooser = m_services.folderChooser;
    if (!chooser) {
        shell::VaultLocationChooser::Request request;
        request.window = m_window.get();
        request.title =
            shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Select New Location for Your Vault"));
        request.message = shared::localizedString(
            QT_TRANSLATE_NOOP("Localizable", "Please choose a location for your secure vault.\nA hard to "
                                             "reach place on your drive is recommended."));
        request.prompt = shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Save Vault"));
        request.startFolder = shared::dialogStartFolder(m_services.documentsFolder);
        // Captures rules by reference; that is valid because ownChooser is destroyed before this
        // function returns.
        request.refusal = [&rules](const QString &folder) {
            return shell::VaultMoveTarget::refusalText(rules.refusalForFolder(folder));
        };
        ownChooser = std::make_unique<shell::VaultLocationChooser>(request);
        chooser = ownChooser.get();
    }
    // An empty result is a cancelled dialog, and nothing is logged or shown.
    const std::optional<QString> folder = chooser->chooseFolder();
    if (!folder)
        return false;

    // The application may have locked while the dialog was open (its password is then forgotten).
    if (!manager->hasPassword()) {
        VLOG_INFO(
            QStringLiteral("Preferences: locked while the vault's new place was chosen; nothing moved"));
        return false;
    }
    // The dialog was modal, not the hot keys or the tray: an operation may have begun meanwhile.
    if (vault != manager->defaultVault() || vault->isBusy()) {
        VQAlertManager::showCantChangeDefaultVaultLocation();
        return false;
    }
    // Checked again after the dialog, since a chooser from Services has no refusal check and the
    // folder may have changed.
    if (const auto refusal = rules.refusalForFolder(*folder); refusal != shell::VaultMoveTarget::None)
        return refuseMove(shell::VaultMoveTarget::refusalText(refusal));
    // The vault goes to a path inside the chosen folder, as derived by the rules, not to the
    // folder itself.
    const QString target = rules.targetInFolder(*folder);
    // The move never replaces what is at the target, and says itself why it failed.
    if (!manager->moveDefaultVaultToURL(target)) {
        VLOG_ERROR(QStringLiteral("Failed to move local vault to location: %1").arg(target));
        return false;
    }
    VLOG_INFO(QStringLiteral("Preferences: the primary vault moved"));
    track(QStringLiteral("Change Vault Location"));
    // The alert's loop may see a lock that drops this controller.
    const QPointer<VQPreferencesWindowController> self = this;
    const std::function<void()> lock = m_services.lock;
    VQAlertManager::showSuccessfullyChangedVaultLocation();
    // The lock closes this window (the application drops its controller).
    if (self && lock)
        lock();
    // True is returned even when no lock callback exists or the controller is gone.
    return true;
}

bool VQPreferencesWindowController::refuseMove(const QString &reason)
{
    VLOG_INFO(QStringLiteral("Preferences: the vault's move was refused: %1").arg(reason));
    shared::AlertDescription alert(shared::AlertAtLock::GivesWayShownAgain);
    alert.messageText =
        shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "The vault could not be moved."));
    alert.informativeText = reason;
    alert.defaultButton = shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "OK"));
    VQAlertManager::runAlert(alert);
    return false;
}

// --- analytics ---

void VQPreferencesWindowController::track(const QString &action, const QVariant &label)
{
    // The screen view is requested before every event, even when trackEvent is missing. Each event
    // carries value 1; a label is added only when it is valid, so track(action) sends none.
    if (m_services.trackViewIfNeeded)
        m_services.trackViewIfNeeded(kScreen);
    if (!m_services.trackEvent)
        return;
    QVariantMap event{{kQXAnalyticsEventCategoryKey, kCategory},
                      {kQXAnalyticsEventActionKey, action},
                      {kQXAnalyticsEventValueKey, 1}};
    if (label.isValid())
        event.insert(kQXAnalyticsEventLabelKey, label);
    m_services.trackEvent(event);
}

void VQPreferencesWindowController::trackSwitch(const QString &action, bool on)
{
    // A switch's label is its new state, "ON" or "OFF".
    track(action, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}
