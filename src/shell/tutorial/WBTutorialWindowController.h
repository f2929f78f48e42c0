#pragma once

// The first-run window: a few pages that present the application, then the page on which the user
// chooses the one password and where the primary vault is saved. The same window shows the pages alone
// (from the Help menu) or the password page alone (when the primary vault was lost).
//
// Main thread only. A new controller is made for each opening; the owner deletes it later
// (deleteLater), never inside one of its callbacks.

#include "engine/registry/VaultPlace.h"
#include "platform/timers/Timer.h"
#include "shell/tutorial/WBTutorialBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractAnimation;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVariantAnimation;
class QWidget;
class QXAnalyticsTracker;
class VQPasswordLockManager;
class VQPasswordTextField;
class VQSpinnerView;
class VQVaultManager;
class WBSmartMovableView;
class WBTutorialPages;
class WBTutorialWindow;
namespace platform {
class Keychain;
class Settings;
} // namespace platform
namespace shared {
class SaveLocationChooser;
}

class WBTutorialWindowController : public QObject, private WBTutorialBridge
{
    Q_OBJECT

public:
    // What the controller works with; a member left empty is the program's own.
    struct Services
    {
        VQPasswordLockManager *lockManager = nullptr; // creates the primary vault and unlocks
        platform::Settings *settings = nullptr;
        QXAnalyticsTracker *tracker = nullptr; // none: nothing is recorded
        // Installs the tray icon when the preferences allow it (once the primary vault exists).
        std::function<void()> addStatusBarIconIfEnabled;
        VQVaultManager *vaultManager = nullptr;             // tells which places may hold the primary vault
        platform::Keychain *keychain = nullptr;             // the backup of the password
        shared::SaveLocationChooser *saveChooser = nullptr; // where the primary vault goes
        QString documentsFolder;                            // where the save panel opens, when it is there
        QString homeFolder;                                 // else there; none: $HOME
        platform::TimerFactory timers;                      // the dial's frames
    };

    // The page of the password.
    static constexpr int kSetupPage = 5;
    static constexpr std::chrono::milliseconds kSlideDuration{500};
    static constexpr std::chrono::milliseconds kFadeInDuration{250};

    explicit WBTutorialWindowController(Services services, QObject *parent = nullptr);
    ~WBTutorialWindowController() override;

    QWidget *window();
    // Shows the window (fading in once the pages are ready) and brings it to the front.
    void showWindow();
    void close();

    bool isInTutorialOnlyMode() const { return m_tutorialOnly; }
    void setIsInTutorialOnlyMode(bool only) { m_tutorialOnly = only; }
    bool isInCreateVaultOnlyMode() const { return m_createVaultOnly; }
    // In this mode only the password page is shown.
    void setIsInCreateVaultOnlyMode(bool only);
    // Moves the pages to the password page.
    void movePagerToLastStep();

    // The window's close control, and Escape: closes the window as the window manager's close does,
    // on every page and in every mode; nothing is made (at the first start the application then ends).
    void closeTutorial();
    // "Create Vault": checks the two passwords, asks where to save the vault, creates it and unlocks.
    void setupPassword();

    // What the pages see of the controller.
    WBTutorialBridge *bridge() { return this; }
    int currentPage() const { return m_currentPage; }
    // The vault was made and the application unlocked from this window.
    bool didCreateVault() const { return m_vaultCreated; }

    // Ends every running animation (slide, fade, shake) at once, as if its time had passed.
    void finishAnimations();

    // The window's parts, for the tests.
    WBTutorialPages *tutorialView();
    WBSmartMovableView *movableView();
    QWidget *setupView();
    VQPasswordTextField *setupPasswordTextField();
    VQPasswordTextField *verifyPasswordTextField();
    QLineEdit *hintTextField();
    QLabel *strengthTextField();
    QLabel *mismatchTextField();
    QCheckBox *backupInKeychain();
    QAbstractButton *createVaultButton();
    QAbstractButton *closeButton();
    VQSpinnerView *spinnerView();
    // The field that is shaking now; none when no shake runs.
    QWidget *shakingField() const;

protected:
    // Escape anywhere in the window closes it (closeTutorial()).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // WBTutorialBridge
    void launch() override;
    void selectPage(int n) override;
    int numberOfSteps() const override;

    void loadWindow();
    void applyCreateVaultOnlyLayout();
    void controlTextDidChange(QLineEdit *field);
    void moveInSetupStep();
    void moveOutSetupPage();
    void slideSetupViewTo(qreal offset, std::function<void()> done);
    void fadeIn();
    void shakePasswordView(QWidget *field);
    // The place the user chose for the vault: its folder, opened once and judged, and the vault
    // folder's name in it.
    struct ChosenPlace
    {
        engine::VaultPlace folder;
        QString name;
    };
    std::optional<ChosenPlace> chooseVaultLocation();
    bool setupPasswordAndBackupToKeychain(bool backup, const ChosenPlace &place);
    void unlockVaultAfterSetup();
    // Empties both password fields, their undo history included.
    void clearPasswordFields();
    void trackViewIfNeeded();
    void trackEvent(const QString &action, const QString &label);
    platform::Keychain &keychain();
    shared::SaveLocationChooser &saveChooser();

    Services m_services;
    std::unique_ptr<platform::Keychain> m_ownKeychain;
    std::unique_ptr<shared::SaveLocationChooser> m_ownSaveChooser;
    std::unique_ptr<WBTutorialWindow> m_window;
    QPointer<QVariantAnimation> m_slide;
    QPointer<QVariantAnimation> m_fade;
    QPointer<QVariantAnimation> m_shake;
    QPointer<QWidget> m_shakingField;
    int m_currentPage = 0;
    uint m_passwordStrength = 0;
    bool m_tutorialOnly = false;
    bool m_createVaultOnly = false;
    bool m_vaultCreated = false;
};
