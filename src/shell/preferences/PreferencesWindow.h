#pragma once

// The Preferences window, laid out in code: a toolbar of four tabs (General, Password, Shortcuts,
// Security) over the view of the chosen tab, and the controls of each tab. The window takes the size
// of the tab it shows; its top edge stays where it is. It holds no logic: the preferences window
// controller connects it.

#include <QList>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;
class QVBoxLayout;

namespace widgets {
class ElidedLabel;
}

namespace shell {

class ShortcutRecorder;

class PreferencesWindow : public QWidget
{
    Q_OBJECT

public:
    enum Tab { General = 1, Password = 2, Shortcuts = 3, Security = 4 };

    PreferencesWindow();

    // Shows the tab's view (1 to 4) and selects its toolbar item; nothing for another number.
    void showTab(int tab);
    int currentTab() const { return m_currentTab; }
    QWidget *tabView(int tab) const;

    QToolBar *toolBar() const { return m_toolBar; }
    // The toolbar's items, in the order of the tabs; each carries its tab number as data.
    const QList<QAction *> &tabActions() const { return m_tabActions; }

    // General.
    QComboBox *autoLockButton() const { return m_autoLockButton; }
    QComboBox *autohideButton() const { return m_autohideButton; }
    QCheckBox *statusBarItemBox() const { return m_statusBarItemBox; }
    QCheckBox *launchAtLoginBox() const { return m_launchAtLoginBox; }
    QCheckBox *revealFromMainAppBox() const { return m_revealFromMainAppBox; }
    QCheckBox *revealFromMenuAppBox() const { return m_revealFromMenuAppBox; }
    // Password.
    QPushButton *changePasswordButton() const { return m_changePasswordButton; }
    QCheckBox *backupToKeychainBox() const { return m_backupToKeychainBox; }
    // Shortcuts.
    ShortcutRecorder *hideAllShortcutControl() const { return m_hideAllShortcutControl; }
    ShortcutRecorder *lockShortcutControl() const { return m_lockShortcutControl; }
    QPushButton *restoreShortcutsButton() const { return m_restoreShortcutsButton; }
    // Says that this session has no global hot keys; hidden unless the controller shows it.
    QLabel *shortcutsUnavailableLabel() const { return m_shortcutsUnavailableLabel; }
    // Security.
    QCheckBox *secureEraseBox() const { return m_secureEraseBox; }
    QComboBox *eraseMethodButton() const { return m_eraseMethodButton; }
    widgets::ElidedLabel *defaultVaultPathView() const { return m_defaultVaultPathView; }
    QPushButton *changeVaultLocationButton() const { return m_changeVaultLocationButton; }

Q_SIGNALS:
    // A toolbar item was chosen (its tab number).
    void tabChosen(int tab);

private:
    QWidget *makeGeneralView();
    QWidget *makePasswordView();
    QWidget *makeShortcutsView();
    QWidget *makeSecurityView();
    void addTab(int tab, const char *title, const char *iconName);

    QToolBar *m_toolBar;
    QList<QAction *> m_tabActions;
    QWidget *m_contentView;
    QVBoxLayout *m_contentLayout;
    QList<QWidget *> m_tabViews;
    int m_currentTab = 0;

    QComboBox *m_autoLockButton = nullptr;
    QComboBox *m_autohideButton = nullptr;
    QCheckBox *m_statusBarItemBox = nullptr;
    QCheckBox *m_launchAtLoginBox = nullptr;
    QCheckBox *m_revealFromMainAppBox = nullptr;
    QCheckBox *m_revealFromMenuAppBox = nullptr;
    QPushButton *m_changePasswordButton = nullptr;
    QCheckBox *m_backupToKeychainBox = nullptr;
    ShortcutRecorder *m_hideAllShortcutControl = nullptr;
    ShortcutRecorder *m_lockShortcutControl = nullptr;
    QPushButton *m_restoreShortcutsButton = nullptr;
    QLabel *m_shortcutsUnavailableLabel = nullptr;
    QCheckBox *m_secureEraseBox = nullptr;
    QComboBox *m_eraseMethodButton = nullptr;
    widgets::ElidedLabel *m_defaultVaultPathView = nullptr;
    QPushButton *m_changeVaultLocationButton = nullptr;
};

} // namespace shell
