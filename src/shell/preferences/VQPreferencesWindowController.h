#pragma once

// The Preferences window's controller: shows the stored settings in the window's controls, stores
// each change under its key and adds its side effects (the tray icon and the start at login, the
// keychain backup of the password, the hot keys), records each change in the analytics, and moves
// the primary vault folder to another folder of the start-up volume, after which the application
// locks. The application makes it on first use and drops it at every lock, so every unlock starts
// with a fresh window on its General tab.
//
// Main thread only. The move of the vault runs synchronously inside changeDefaultVaultLocation().

#include <QKeyCombination>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class VQPreferences;
class VQVaultManager;
namespace shared {
class FolderChooser;
}

namespace shell {
class PreferencesWindow;
}

class VQPreferencesWindowController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        VQPreferences *preferences = nullptr;   // the settings and the start at login
        VQVaultManager *vaultManager = nullptr; // the primary vault, its move, the other vaults
        // Adds or removes the tray icon (the application controller's statusBarModeChanged).
        std::function<void(bool enabled)> statusBarModeChanged;
        // Stores the password of this unlock in the keychain (on) or removes it (off); false when
        // that failed. None: the key alone is written.
        std::function<bool(bool backup)> setShouldBackupToKeychain;
        std::function<void()> changePassword; // opens the Change Password window
        std::function<void()> lock;           // locks the application (after a move)
        // The global hot keys. Without them the Shortcuts tab says that there are none.
        std::function<QKeyCombination()> hideAllCombo, lockCombo;
        std::function<void(QKeyCombination)> updateHideAllCombo, updateLockCombo;
        std::function<void()> restoreShortcutDefaults;
        // Where the vault's new folder is chosen; none: a non-native folder dialog that refuses what
        // the move refuses. Whatever it answers is checked again before anything moves.
        shared::FolderChooser *folderChooser = nullptr;
        QString documentsFolder; // where the folder dialog starts (when it is there, else $HOME); none: the
                                 // user's Documents folder
        // Analytics; none: nothing is recorded.
        std::function<void(const QString &screen)> trackViewIfNeeded;
        std::function<void(const QVariantMap &parameters)> trackEvent;
    };

    explicit VQPreferencesWindowController(Services services, QObject *parent = nullptr);
    ~VQPreferencesWindowController() override;

    shell::PreferencesWindow *window() const { return m_window.get(); }
    // Shows the window in front, its controls showing what is stored.
    void showWindow();
    void close();

    // 1 General, 2 Password, 3 Shortcuts, 4 Security.
    void switchToTabNumber(int tab);

    // The vault-location button: moves the primary vault folder into a folder the user chooses.
    // True when it moved (the application is then locked).
    bool changeDefaultVaultLocation();

private:
    void connectControls();
    void showStoredValues();
    void showStoredShortcuts();
    void autoLockModeDidChange(int index);
    void autoHideModeDidChange(int index);
    void toggleStatusBarItem(bool on);
    void toggleLaunchAtLoginItem(bool on);
    void toggleBackupToKeychain(bool on);
    void restoreShortcutDefaults();
    void updateLoginItem();
    bool refuseMove(const QString &reason);
    void track(const QString &action, const QVariant &label = {});
    void trackSwitch(const QString &action, bool on);

    Services m_services;
    std::unique_ptr<shell::PreferencesWindow> m_window;
};
