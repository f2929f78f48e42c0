#pragma once

// The modal prompt for the own password of a drive vault that the main password did not open. It
// knows nothing of vaults: a confirm hands the typed password and the choice to adopt the main
// password to the connection callback, a cancel calls the cancellation callback, and a failed
// attempt shows the wrong-password hint (which stays for the rest of the prompt). The typed text is
// cleared from the field when the prompt closes and kept nowhere else. Each confirm and cancel is
// recorded as a usage event.
//
// Used on the main thread.

#include "engine/registry/VQDrivePasswordPrompt.h"

#include <QDialog>
#include <QVariantMap>
#include <functional>

class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;

class VQVaultPasswordController : public QDialog, public VQDrivePasswordPrompt
{
    Q_OBJECT

public:
    using ConnectionBlock = std::function<void(const QString &password, bool inherit)>;
    using CancellationBlock = std::function<void()>;
    using TrackEvent = std::function<void(const QVariantMap &event)>;

    // `trackEvent`: where the usage events go; none: the shared analytics tracker.
    explicit VQVaultPasswordController(TrackEvent trackEvent = {}, QWidget *parent = nullptr);
    ~VQVaultPasswordController() override;

    QString vaultName() const { return m_vaultName; }
    void setVaultName(const QString &name);
    void setConnectionBlock(ConnectionBlock block) { m_connectionBlock = std::move(block); }
    void setCancellationBlock(CancellationBlock block) { m_cancellationBlock = std::move(block); }

    QLineEdit *passwordTextField() const { return m_passwordTextField; }
    QLabel *wrongPasswordHint() const { return m_wrongPasswordHint; }
    QCheckBox *inheritPasswordCheckbox() const { return m_inheritPasswordCheckbox; }
    QLabel *passwordTitle() const { return m_passwordTitle; }
    QPushButton *connectButton() const { return m_connectButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // The confirm button: connectAndInherit with the checkbox's state.
    void connectAction();
    // Hands the typed password and `inherit` to the connection callback, then records the event.
    void connectAndInherit(bool inherit);
    // A failed attempt shows the hint; a successful one changes nothing.
    void vaultConnectionFinishedSuccessfully(bool success);
    // The cancel button (and Escape, and closing the window).
    void cancelConnection();

    // --- VQDrivePasswordPrompt ---
    // Runs the prompt modally; each confirm tries `connect`, which closes it when the vault opened.
    // It waits, events running, while another modal window is up.
    bool runForVault(const QString &vaultName, const Connect &connect) override;
    // Closes the prompt (or ends its wait) as if nothing had been asked.
    void cancelPrompt() override;
    // Shown by runForVault() and the active modal window (not waiting, nothing modal over it).
    bool isInFront() const override;
    // How often the wait looks whether the other modal window is gone.
    static constexpr int kModalCheckIntervalMs = 100;

    // The texts of the prompt.
    static QString titleText(const QString &vaultName);
    static QString hintText();
    static QString inheritText();

protected:
    void reject() override;
    void done(int result) override;

private:
    void track(const QString &label);
    void clearPassword();
    bool otherModalWindowIsUp() const;
    // False when the prompt was cancelled while it waited.
    bool waitUntilNoOtherModalWindow();

    TrackEvent m_trackEvent;
    QString m_vaultName;
    ConnectionBlock m_connectionBlock;
    CancellationBlock m_cancellationBlock;
    QLabel *m_passwordTitle = nullptr;
    QLineEdit *m_passwordTextField = nullptr;
    QLabel *m_wrongPasswordHint = nullptr;
    QCheckBox *m_inheritPasswordCheckbox = nullptr;
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QEventLoop *m_waitLoop = nullptr;
    bool m_running = false;
    bool m_cancelled = false;
};
