#pragma once

// The Change Password window's controller: checks the old password, the new one against its
// repetition and, for a weak one, asks before going on; then has the lock manager re-key every open
// vault and the notes (all or nothing), and only after that stores the hint and refreshes the keychain
// backup. The application makes a new one each time the window is opened while not shown, and closes
// it at every lock.
//
// Main thread only. The re-keying runs synchronously inside changePassword().

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class PasswordChangeWindow;
class QLineEdit;
class VQPasswordLockManager;
namespace platform {
class Keychain;
class Settings;
} // namespace platform

class VQPasswordChangeController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool processing READ isProcessing NOTIFY processingChanged)
    Q_PROPERTY(uint passwordStrength READ passwordStrength)

public:
    struct Services
    {
        VQPasswordLockManager *lockManager = nullptr; // checks the old password and re-keys
        platform::Settings *settings = nullptr;       // the hint and the keychain backup setting
        platform::Keychain *keychain = nullptr;       // holds the backup of the password
        // Records one analytics event (keys "ec", "ea", "el", "ev"); none: nothing is recorded.
        std::function<void(const QVariantMap &parameters)> trackEvent;
    };

    explicit VQPasswordChangeController(Services services, QObject *parent = nullptr);
    ~VQPasswordChangeController() override;

    // The window, made on first use.
    PasswordChangeWindow *window();
    // Empties the four fields, hides the error and strength labels, then shows the window in front.
    void showWindow();
    void close();

    // The change button (and Return in any field): the checks in order, then the change.
    void changePassword();

    // Whether the change is running.
    bool isProcessing() const { return m_processing; }
    // The last score of the new password (VQPasswordStrengthChecker::Strength), Weak at creation.
    uint passwordStrength() const { return m_passwordStrength; }

Q_SIGNALS:
    void processingChanged(bool processing);

private:
    void loadWindow();
    void controlTextDidChange(QLineEdit *field);
    void hideErrorLabels();
    // Empties the three password fields, leaving nothing typed in memory.
    void wipeFields();
    void showError(QLineEdit *field, QWidget *label);
    void setProcessing(bool processing);
    void didChangePassword(const QString &password, const QString &hint);
    bool backupPassword(const QString &password);

    Services m_services;
    std::unique_ptr<PasswordChangeWindow> m_window;
    uint m_passwordStrength = 0;
    bool m_processing = false;
};
