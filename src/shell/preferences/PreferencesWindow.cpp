/*
 * Builds the Preferences window from a toolbar of checkable actions in an exclusive group, one per
 * tab, over a content area. The content area lays out only the tab view being shown. Choosing a
 * toolbar action only emits tabChosen; the view changes when showTab() is called, which the
 * constructor does once for General. Tab values are read at index tab - 1 in both the action list
 * and the view list, so the addTab calls and the list of views must follow the same order. The
 * view builders create the controls that the window's members hold for other code to connect.
 */
#include "shell/preferences/PreferencesWindow.h"

#include "shared/Localization.h"
#include "shell/preferences/ShortcutRecorder.h"
#include "widgets/controls/KeyboardButton.h"
#include "widgets/views/ElidedLabel.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell {

namespace {

// Minimum width of every tab view; because the layout has a fixed size, it is also the window's
// narrowest width.
constexpr int kTabWidth = 460;

QCheckBox *checkBox(QWidget *parent, const char *title)
{
    return new QCheckBox(shared::localizedString(title), parent);
}

QComboBox *popUp(QWidget *parent, std::initializer_list<const char *> titles)
{
    auto *button = new QComboBox(parent);
    for (const char *title : titles)
        button->addItem(shared::localizedString(title));
    return button;
}

QWidget *tabViewWithLayout(QLayout *layout)
{
    // Made without a parent; the constructor reparents each view into the content area.
    auto *view = new QWidget;
    view->setLayout(layout);
    view->setMinimumWidth(kTabWidth);
    return view;
}

QPushButton *pushButton(QWidget *parent, const char *title)
{
    auto *button = new QPushButton(shared::localizedString(title), parent);
    // Keeps the button from taking Return when it has focus, as with the password window's button.
    button->setAutoDefault(false);
    widgets::makeKeyboardButton(button);
    return button;
}

} // namespace

PreferencesWindow::PreferencesWindow()
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Preferences")));

    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // Being exclusive, checking one tab's action unchecks the one checked before.
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    addTab(General, QT_TRANSLATE_NOOP("Localizable", "General"), "preferences-system");
    addTab(Password, QT_TRANSLATE_NOOP("Localizable", "Password"), "dialog-password");
    addTab(Shortcuts, QT_TRANSLATE_NOOP("Localizable", "Shortcuts"),
           "preferences-desktop-keyboard-shortcuts");
    addTab(Security, QT_TRANSLATE_NOOP("Localizable", "Security"), "security-high");
    for (QAction *action : std::as_const(m_tabActions))
        group->addAction(action);

    // Must list the views in the order of the addTab calls above, because tabView() reads
    // m_tabViews at tab - 1.
    m_tabViews = {makeGeneralView(), makePasswordView(), makeShortcutsView(), makeSecurityView()};
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentLayout = new QVBoxLayout(m_contentView);
    m_contentLayout->setContentsMargins(18, 12, 18, 18);
    // Every view starts hidden and outside the layout; showTab() adds only the one it shows.
    for (QWidget *view : std::as_const(m_tabViews)) {
        view->setParent(m_contentView);
        view->hide();
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_contentView);
    // The window is as large as the tab it shows, and the user does not resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Shows the first tab and checks its action.
    showTab(General);
}

void PreferencesWindow::addTab(int tab, const char *title, const char *iconName)
{
    QAction *action =
        m_toolBar->addAction(QIcon::fromTheme(QString::fromLatin1(iconName)), shared::localizedString(title));
    action->setCheckable(true);
    action->setData(tab);
    // For example, the tab with value 2 gets the object name "tab2".
    action->setObjectName(QStringLiteral("tab%1").arg(tab));
    // Only reports the choice; nothing here switches the view.
    connect(action, &QAction::triggered, this, [this, tab] { Q_EMIT tabChosen(tab); });
    // The toolbar's buttons are reached with Tab and pressed with Space or Return like any other.
    if (auto *button = qobject_cast<QToolButton *>(m_toolBar->widgetForAction(action)))
        widgets::makeKeyboardButton(button, Qt::TabFocus);
    m_tabActions.append(action);
}

QWidget *PreferencesWindow::tabView(int tab) const
{
    // A value outside General to Security gives null, which showTab() ignores; this also covers an
    // m_currentTab that names no tab yet.
    return tab >= General && tab <= Security ? m_tabViews.at(tab - 1) : nullptr;
}

void PreferencesWindow::showTab(int tab)
{
    QWidget *view = tabView(tab);
    if (!view)
        return;
    if (QWidget *current = tabView(m_currentTab); current && current != view) {
        // The previous view leaves the layout as well as hiding, so the fixed-size window fits the
        // new tab alone.
        m_contentLayout->removeWidget(current);
        current->hide();
    }
    m_currentTab = tab;
    // Also checks the action when the switch comes from code rather than a click; the group
    // unchecks the rest.
    m_tabActions.at(tab - 1)->setChecked(true);
    // Showing the same tab again does not add its view a second time.
    if (m_contentLayout->indexOf(view) < 0)
        m_contentLayout->addWidget(view);
    view->show();
}

QWidget *PreferencesWindow::makeGeneralView()
{
    auto *layout = new QVBoxLayout;
    auto *form = new QFormLayout;
    m_autoLockButton = popUp(this, {QT_TRANSLATE_NOOP("Localizable", "Never"),
                                    QT_TRANSLATE_NOOP("Localizable", "After 30 seconds"),
                                    QT_TRANSLATE_NOOP("Localizable", "After 1 minute"),
                                    QT_TRANSLATE_NOOP("Localizable", "After 5 minutes"),
                                    QT_TRANSLATE_NOOP("Localizable", "After 15 minutes")});
    m_autohideButton = popUp(this, {QT_TRANSLATE_NOOP("Localizable", "Ask what to do"),
                                    QT_TRANSLATE_NOOP("Localizable", "Hide all files and quit"),
                                    QT_TRANSLATE_NOOP("Localizable", "Quit without hiding")});
    form->addRow(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Lock Velmo When Idle:")),
                 m_autoLockButton);
    form->addRow(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "When Quitting Velmo:")),
                 m_autohideButton);
    layout->addLayout(form);
    layout->addSpacing(8);

    m_statusBarItemBox = checkBox(this, QT_TRANSLATE_NOOP("Localizable", "Use Menu Bar Assistant"));
    m_launchAtLoginBox = checkBox(this, QT_TRANSLATE_NOOP("Localizable", "Launch Assistant On Login"));
    m_revealFromMainAppBox =
        checkBox(this, QT_TRANSLATE_NOOP("Localizable", "Show Files After Unhiding Via Main Window"));
    m_revealFromMenuAppBox =
        checkBox(this, QT_TRANSLATE_NOOP("Localizable", "Show Files After Unhiding Via Menu Bar"));
    layout->addWidget(m_statusBarItemBox);
    // The 20-pixel spacing indents the login box under the assistant box it belongs with.
    auto *indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(m_launchAtLoginBox);
    layout->addLayout(indented);
    layout->addSpacing(8);
    layout->addWidget(m_revealFromMainAppBox);
    layout->addWidget(m_revealFromMenuAppBox);
    layout->addStretch();
    return tabViewWithLayout(layout);
}

QWidget *PreferencesWindow::makePasswordView()
{
    auto *layout = new QVBoxLayout;
    m_changePasswordButton = pushButton(this, QT_TRANSLATE_NOOP("Localizable", "Change Password"));
    m_backupToKeychainBox =
        checkBox(this, QT_TRANSLATE_NOOP("Localizable", "Back Up Velmo password in Keychain"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_changePasswordButton);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(8);
    layout->addWidget(m_backupToKeychainBox);
    layout->addStretch();
    return tabViewWithLayout(layout);
}

QWidget *PreferencesWindow::makeShortcutsView()
{
    auto *layout = new QVBoxLayout;
    auto *form = new QFormLayout;
    m_hideAllShortcutControl = new ShortcutRecorder(this);
    m_hideAllShortcutControl->setObjectName(QStringLiteral("hideAllShortcutControl"));
    m_lockShortcutControl = new ShortcutRecorder(this);
    m_lockShortcutControl->setObjectName(QStringLiteral("lockShortcutControl"));
    form->addRow(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Hide All Files:")),
                 m_hideAllShortcutControl);
    form->addRow(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Lock Velmo:")),
                 m_lockShortcutControl);
    layout->addLayout(form);
    m_shortcutsUnavailableLabel =
        new QLabel(shared::localizedString(QT_TRANSLATE_NOOP(
                       "Localizable", "Global shortcuts are not available in this session.")),
                   this);
    m_shortcutsUnavailableLabel->setWordWrap(true);
    // Hidden at first; this window never shows it itself.
    m_shortcutsUnavailableLabel->hide();
    layout->addWidget(m_shortcutsUnavailableLabel);
    m_restoreShortcutsButton =
        pushButton(this, QT_TRANSLATE_NOOP("Localizable", "Restore Default Shortcuts"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_restoreShortcutsButton);
    layout->addLayout(row);
    layout->addStretch();
    return tabViewWithLayout(layout);
}

QWidget *PreferencesWindow::makeSecurityView()
{
    auto *layout = new QVBoxLayout;
    m_secureEraseBox = checkBox(this, QT_TRANSLATE_NOOP("Localizable", "Erase File Data After Hiding"));
    m_eraseMethodButton = popUp(this, {QT_TRANSLATE_NOOP("Localizable", "Zero out (1 pass)"),
                                       QT_TRANSLATE_NOOP("Localizable", "Random data (1 pass)"),
                                       QT_TRANSLATE_NOOP("Localizable", "3 passes")});
    layout->addWidget(m_secureEraseBox);
    auto *form = new QFormLayout;
    form->addRow(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Secure Erase Method:")),
                 m_eraseMethodButton);
    layout->addLayout(form);
    layout->addSpacing(12);

    layout->addWidget(new QLabel(
        shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Primary vault location:")), this));
    m_defaultVaultPathView = new widgets::ElidedLabel(this);
    m_defaultVaultPathView->setObjectName(QStringLiteral("defaultVaultPathView"));
    // Eliding in the middle keeps both the start and the end of a long path visible.
    m_defaultVaultPathView->setElideMode(Qt::ElideMiddle);
    m_changeVaultLocationButton = pushButton(this, QT_TRANSLATE_NOOP("Localizable", "Change Location…"));
    auto *row = new QHBoxLayout;
    // The path takes the row's spare width and the button keeps its own size.
    row->addWidget(m_defaultVaultPathView, 1);
    row->addWidget(m_changeVaultLocationButton);
    layout->addLayout(row);
    layout->addStretch();
    return tabViewWithLayout(layout);
}

} // namespace shell
