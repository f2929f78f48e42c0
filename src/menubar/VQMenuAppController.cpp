// The tray assistant's status item, its panel and the unlock from the panel. The items, the search, the
// drops and the commands are in VQMenuAppControllerItems.cpp.

#include "menubar/VQMenuAppController.h"

#include "engine/hiding/VQHideManager.h"
#include "engine/registry/VQVaultManager.h"
#include "menubar/PanelDismissal.h"
#include "menubar/PanelPlacement.h"
#include "menubar/TrayStatusItem.h"
#include "menubar/VQMenuAppApplication.h"
#include "menubar/panel/MenuAppView.h"
#include "menubar/panel/VQMenuAppWindow.h"
#include "menubar/panel/VQMenuLockButton.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/desktop/FileReveal.h"
#include "platform/desktop/PointerButtons.h"
#include "platform/secrets/SecretWipe.h"
#include "platform/tray/TrayHostWatcher.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/RevealFailureAlert.h"
#include "shared/VQPreferences.h"
#include "widgets/controls/QXHoveredButton.h"
#include "widgets/views/GatePopover.h"
#include "widgets/views/ShakeAnimation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// Plain text keeps a hint containing markup from being read as rich text; the wrap and the
// 240-pixel width keep a long hint inside a narrow popover.
QLabel *popoverLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(240);
    label->setStyleSheet(QStringLiteral("color: rgb(235, 235, 240);"));
    return label;
}

} // namespace

VQMenuAppController::VQMenuAppController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The application is required; each service left empty below gets the shared default.
    Q_ASSERT(m_services.application);
    if (!m_services.preferences)
        m_services.preferences = VQPreferences::sharedInstance();
    // The item list and its announcer are filled together, both from the shared vault manager,
    // only when neither is given.
    if (!m_services.items && !m_services.itemsAnnouncer) {
        VQVaultManager *manager = VQVaultManager::sharedInstance();
        m_services.items = [manager] { return manager->items(); };
        m_services.itemsAnnouncer = manager;
    }
    if (!m_services.hideItem)
        m_services.hideItem = [](const VQItem::Ptr &item, QObject *sender, std::function<void()> completion) {
            VQHideManager::sharedInstance()->hideItem(item, sender, std::move(completion));
        };
    if (!m_services.unhideItem)
        m_services.unhideItem = [](const VQItem::Ptr &item, QObject *sender,
                                   std::function<void()> completion) {
            VQHideManager::sharedInstance()->unhideItem(item, sender, std::move(completion));
        };
    if (!m_services.trackViewIfNeeded)
        m_services.trackViewIfNeeded = [](const QString &screen) {
            QXAnalyticsTracker::defaultTracker()->trackViewIfNeeded(screen);
        };
    if (!m_services.trackEvent)
        m_services.trackEvent = [](const QVariantMap &parameters) {
            QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(parameters);
        };
    if (!m_services.revealPaths) {
        // The reveal object is a child of the controller, so the pointer captured by the closure
        // lives as long as the controller; it is also handed to shared::tellWhenRevealFails.
        auto *reveal = new platform::FileReveal(this);
        shared::tellWhenRevealFails(reveal);
        m_services.revealPaths = [reveal](const QStringList &paths) { reveal->revealPaths(paths); };
    }
    if (!m_services.makeStatusItem)
        m_services.makeStatusItem = [] { return std::make_unique<TrayStatusItem>(); };
    if (!m_services.cursorPosition)
        m_services.cursorPosition = [] { return QCursor::pos(); };
    if (!m_services.trayHost) {
        // The watcher made here is owned through m_ownedTrayHost; from here on m_services.trayHost
        // always points at a watcher, which isTrayAvailable() relies on.
        m_ownedTrayHost = platform::makeSessionTrayHostWatcher();
        m_services.trayHost = m_ownedTrayHost.get();
    }
    if (!m_services.isPointerButtonDown)
        m_services.isPointerButtonDown = &platform::isPointerButtonDown;
    if (!m_services.timers)
        m_services.timers = platform::qtTimerFactory();
    // A host that appears later gets the status item shown again, if one was made.
    connect(m_services.trayHost, &platform::TrayHostWatcher::hostAppeared, this,
            &VQMenuAppController::trayHostAppeared);
    // Last, since the panel's dismissal logic takes the cursor, button and timer services filled
    // above.
    makeWindow();
}

VQMenuAppController::~VQMenuAppController()
{
    // The two command menus and the window are made without a parent, so they are deleted here;
    // the gear menu is a child of the view.
    stopObservingItems();
    delete m_appMenu;
    delete m_hostMenu;
    delete m_window;
}

bool VQMenuAppController::isTrayAvailable() const
{
    return m_services.trayHost->isTrayAvailable();
}

void VQMenuAppController::trayHostAppeared()
{
    // A tray came after the icon was asked for, or restarted and forgot it: shown (again).
    if (m_statusItem) {
        VLOG_INFO(QStringLiteral("App Info: a tray host came up; the tray icon is shown to it"));
        m_statusItem->show();
    }
}

void VQMenuAppController::makeWindow()
{
    m_window = new VQMenuAppWindow;
    m_view = new MenuAppView;
    m_window->setPalette(m_view->palette());
    m_window->setContentView(m_view);
    m_window->setDropDelegate(this);
    m_window->resize(MenuAppView::kWidth, int(kLockedHeight));
    connect(m_window, &VQMenuAppWindow::cancelOperation, this, &VQMenuAppController::cancelOperation);
    // A popover of the panel never takes the focus; when anything else takes it, the panel closes
    // once no drop may be on its way to it.
    menubar::PanelDismissal::Services dismissal;
    // The dismissal logic uses the same cursor, button and timer services as the controller, so
    // fakes given in tests drive both.
    dismissal.cursorPosition = m_services.cursorPosition;
    dismissal.isButtonDown = m_services.isPointerButtonDown;
    dismissal.timers = m_services.timers;
    m_dismissal = new menubar::PanelDismissal(m_window, std::move(dismissal), this);
    connect(m_window, &VQMenuAppWindow::didResignKey, m_dismissal, &menubar::PanelDismissal::focusLost);
    connect(m_window, &VQMenuAppWindow::didBecomeKey, m_dismissal, &menubar::PanelDismissal::focusGained);
    connect(m_window, &VQMenuAppWindow::dragEntered, m_dismissal, &menubar::PanelDismissal::dragEntered);
    connect(m_window, &VQMenuAppWindow::dragLeft, m_dismissal, &menubar::PanelDismissal::dragLeft);
    connect(m_window, &VQMenuAppWindow::dropped, m_dismissal, &menubar::PanelDismissal::dropped);
    connect(m_window, &VQMenuAppWindow::pointerLeft, m_dismissal, &menubar::PanelDismissal::pointerLeft);
    connect(m_dismissal, &menubar::PanelDismissal::shouldClose, this,
            &VQMenuAppController::closeWindowAndRemoveHighlight);

    QLineEdit *password = m_view->passwordTextField();
    connect(password, &QLineEdit::returnPressed, this, &VQMenuAppController::unlockVault);
    connect(m_view->unlockButton(), &QPushButton::clicked, this, &VQMenuAppController::unlockVault);
    // The unlock button shows only while the password field holds text.
    connect(password, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_view->unlockButton()->setVisible(!text.isEmpty()); });
    // textEdited fires only for the user's own edits, so a wipe or a setText does not hide a
    // popover just shown.
    connect(password, &QLineEdit::textEdited, this, [this] {
        m_hintPopover->hide();
        m_keychainPopover->hide();
    });
    connect(m_view->hintButton(), &QPushButton::clicked, this, &VQMenuAppController::showHint);
    connect(m_view->searchField(), &QLineEdit::textChanged, this,
            &VQMenuAppController::changeFilterPredicate);
    connect(m_view->showAllInVelmoButton(), &QPushButton::clicked, this, [this] { showVelmoAction(true); });
    connect(m_view->lockAppButton(), &QPushButton::clicked, this, &VQMenuAppController::lockAction);

    m_gearMenu = makeCommandsMenu(m_view);
    QToolButton *gear = m_view->gearButton();
    // The gear menu is validated at each press, so its entries follow the lock state, and pops
    // just under the gear's right edge.
    connect(gear, &QToolButton::clicked, this, [this, gear] {
        validateMenu(m_gearMenu);
        m_gearMenu->popup(gear->mapToGlobal(QPoint(gear->width() - 10, gear->height() + 3)));
    });
    m_appMenu = makeCommandsMenu(nullptr);
    // Hiding the tray menu clears m_menuOpen through menuDidClose(); showActionMenu() ignores
    // requests until that happens.
    connect(m_appMenu, &QMenu::aboutToHide, this, &VQMenuAppController::menuDidClose);
    // Filled now, and its entries enabled for the lock state now: a host may read it before it shows it.
    m_hostMenu = makeCommandsMenu(nullptr);
    validateMenu(m_hostMenu);
    // storageDidUnlock() and storageDidLock() also revalidate this menu, so it is right between
    // showings too.
    connect(m_hostMenu, &QMenu::aboutToShow, this, [this] { validateMenu(m_hostMenu); });

    m_hintTextField = popoverLabel(QString());
    m_hintPopover = new GatePopover(m_hintTextField, m_window);
    m_keychainPopover = new GatePopover(
        popoverLabel(shared::localizedString(
            "Your password is backed up in your keyring. Look it up there under the name “Velmo 2”.")),
        m_window);
}

QMenu *VQMenuAppController::makeCommandsMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Each entry's object name is how validateMenu() finds it; the slot runs when the entry is
    // triggered.
    const auto add = [&](const char *title, const char *name, void (VQMenuAppController::*slot)()) {
        QAction *action = menu->addAction(shared::localizedString(title));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
    };
    QAction *show = menu->addAction(shared::localizedString("Show Velmo"));
    show->setObjectName(QStringLiteral("showVelmo"));
    connect(show, &QAction::triggered, this, [this] { showVelmoAction(false); });
    add("Secure Notes", "showSecureNotes", &VQMenuAppController::showSecureNotes);
    menu->addSeparator();
    add("Hide All", "hideAll", &VQMenuAppController::hideAllFromMenuAction);
    add("Unhide All", "unhideAll", &VQMenuAppController::unhideAllFromMenuAction);
    menu->addSeparator();
    add("Lock Velmo", "lock", &VQMenuAppController::lockFromMenuAction);
    add("Hide All Files and Lock", "hideAndLock", &VQMenuAppController::hideAndLockAction);
    menu->addSeparator();
    add("Preferences...", "preferences", &VQMenuAppController::showPreferences);
    menu->addSeparator();
    add("Quit Velmo", "quit", &VQMenuAppController::quitAction);
    return menu;
}

void VQMenuAppController::validateMenu(QMenu *menu)
{
    const bool unlocked = !m_services.application->isLocked();
    for (QAction *action : menu->actions()) {
        const QString name = action->objectName();
        // Only Unhide All, Lock and Preferences depend on the lock; Hide All and Hide All Files
        // and Lock stay enabled while locked.
        if (name == QLatin1String("unhideAll") || name == QLatin1String("lock") ||
            name == QLatin1String("preferences"))
            action->setEnabled(unlocked);
    }
}

// --- the status item ---

void VQMenuAppController::addMenuAppToStatusBar()
{
    // The status item is made and wired once; later calls only show it again, so its signals are
    // never connected twice.
    if (!m_statusItem) {
        m_statusItem = m_services.makeStatusItem();
        connect(m_statusItem.get(), &VQMenuStatusItem::clicked, this, &VQMenuAppController::showMenu);
        connect(m_statusItem.get(), &VQMenuStatusItem::contextMenuRequested, this,
                &VQMenuAppController::showActionMenu);
        // The host menu is handed over before any show, since the item may publish it at its first
        // show.
        m_statusItem->setHostMenu(m_hostMenu);
    }
    // Without a tray now, the icon is shown when one comes.
    if (isTrayAvailable())
        m_statusItem->show();
    else
        VLOG_INFO(QStringLiteral("App Info: the desktop has no tray yet; the tray icon waits for one"));
    // The hint button shows only when a hint is stored; the wrong-attempt count starts over with
    // each addition to the tray.
    m_hintPresented = m_services.preferences->defaults().contains(VQPasswordHintKey);
    m_view->hintButton()->setVisible(m_hintPresented);
    m_wrongAttempts.reset();
    // While locked the panel keeps its locked height from makeWindow() or the last lock; unlocked,
    // its content is set up and its frame set without animation.
    if (!m_services.application->isLocked()) {
        setupContent();
        m_vaultIsLocked = false;
        m_view->setLocked(false);
        setPanelHeight(false, false);
    }
}

void VQMenuAppController::removeMenuAppFromStatusBar()
{
    // The panel closes first so the dismissal logic, highlight and popovers are reset; resetting
    // m_statusItem destroys the item, and the next addition makes and wires a new one.
    closeWindowAndRemoveHighlight();
    if (m_appMenu->isVisible())
        m_appMenu->hide();
    if (m_statusItem)
        m_statusItem->hide();
    m_statusItem.reset();
}

void VQMenuAppController::setHighlighted(bool highlighted)
{
    if (m_statusItem)
        m_statusItem->setHighlighted(highlighted);
}

// --- the panel ---

QRect VQMenuAppController::frameForWindowLocked(bool locked)
{
    const QSize size(MenuAppView::kWidth, int(locked ? kLockedHeight : kUnlockedHeight));
    // The screen is the one under the icon's centre when the icon's place is known, else under the
    // pointer, else the primary screen; with no screen at all the available area is empty and
    // panelFrame() places the panel without clamping it.
    const QPoint probe = m_anchorIcon.isValid() ? m_anchorIcon.center() : m_anchorPointer;
    QScreen *screen = QGuiApplication::screenAt(probe);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    return menubar::panelFrame(m_anchorIcon, m_anchorPointer, available, size);
}

void VQMenuAppController::showMenu()
{
    // A second click on the icon closes the open panel.
    if (m_panelOpen) {
        closeWindowAndRemoveHighlight();
        return;
    }
    // A click during the fade does not open it again.
    if (m_window->isClosing())
        return;
    VQMenuAppApplication &application = *m_services.application;
    // While a modal window runs the panel stays shut and the icon unhighlighted; the application
    // is brought forward instead.
    if (application.applicationIsRunningModal()) {
        setHighlighted(false);
        if (application.isMenuBarOnly())
            application.activateApplication();
        else
            application.showVelmoWindow();
        return;
    }
    // The lock state is read at each opening; the recent items are reloaded only when unlocked.
    m_vaultIsLocked = application.isLocked();
    m_view->setLocked(m_vaultIsLocked);
    if (!m_vaultIsLocked)
        reloadRecentItems();

    // Both anchors are kept, so setPanelHeight() places later resizes against the same icon or
    // pointer.
    m_anchorIcon = m_statusItem ? m_statusItem->geometry() : QRect();
    m_anchorPointer = m_services.cursorPosition();
    // A resize still running would keep moving the window after the new frame is set.
    if (m_resize)
        m_resize->stop();
    m_window->setGeometry(frameForWindowLocked(m_vaultIsLocked));
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    focusActiveField();
    // The panel is marked open after it has taken the focus; panelOpened() treats it as focused
    // and stops any earlier wait.
    m_panelOpen = true;
    m_dismissal->panelOpened();
    VLOG_INFO(QStringLiteral("App Info: tray panel opened"));
    setHighlighted(true);
    Q_EMIT menuAppDidActivate();
}

void VQMenuAppController::focusActiveField()
{
    QLineEdit *field = m_vaultIsLocked ? m_view->passwordTextField() : m_view->searchField();
    field->setFocus(Qt::PopupFocusReason);
}

void VQMenuAppController::closeWindowAndRemoveHighlight()
{
    // Guarded so a second call emits menuAppDidDeactivate() only once; the password wipe below
    // runs on every call, open or not.
    if (m_panelOpen) {
        m_panelOpen = false;
        m_dismissal->panelClosed();
        VLOG_INFO(QStringLiteral("App Info: tray panel closed"));
        m_window->closePanel();
        setHighlighted(false);
        m_view->lockAppButton()->setAlternateState(false);
        m_hintPopover->hide();
        m_keychainPopover->hide();
        Q_EMIT menuAppDidDeactivate();
    }
    platform::wipeLineEdit(*m_view->passwordTextField());
    m_view->unlockButton()->hide();
}

void VQMenuAppController::cancelOperation()
{
    // Escape first empties the active field and closes the panel only when it is already empty.
    // Example: with "abc" in the search field, one Escape clears it and a second closes the panel;
    // the password field is wiped rather than cleared.
    QLineEdit *field = m_vaultIsLocked ? m_view->passwordTextField() : m_view->searchField();
    if (field->text().isEmpty())
        closeWindowAndRemoveHighlight();
    else if (field == m_view->passwordTextField())
        platform::wipeLineEdit(*field);
    else
        field->clear();
}

void VQMenuAppController::showActionMenu()
{
    VQMenuAppApplication &application = *m_services.application;
    if (application.applicationIsRunningModal()) {
        setHighlighted(false);
        application.showVelmoWindow();
        return;
    }
    // A request while the menu is up is ignored; m_menuOpen is cleared only when the menu hides.
    if (m_menuOpen)
        return;
    if (m_panelOpen)
        closeWindowAndRemoveHighlight();
    m_vaultIsLocked = application.isLocked();
    setHighlighted(true);
    Q_EMIT menuAppDidActivate();
    m_menuOpen = true;
    validateMenu(m_appMenu);
    const QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    // The menu pops at the icon's bottom-left corner when the tray tells where the icon is, else
    // at the pointer.
    const QPoint at = icon.isValid() && !icon.isEmpty() ? icon.bottomLeft() : m_services.cursorPosition();
    if (m_window->isClosing()) {
        // The panel fades out first: a menu shown while the panel still holds the focus would close again
        // as the focus leaves the panel.
        connect(
            m_window, &VQMenuAppWindow::didClose, m_appMenu,
            [this, at] {
                // The single-shot connection pops the menu once, when the fade ends, and only if
                // it is still wanted; with m_appMenu as context the connection goes away with the
                // menu.
                if (m_menuOpen)
                    m_appMenu->popup(at);
            },
            Qt::SingleShotConnection);
        return;
    }
    m_appMenu->popup(at);
}

void VQMenuAppController::menuDidClose()
{
    // The menu's aboutToHide counts only after showActionMenu() set the flag, so activation and
    // deactivation are emitted in pairs.
    if (!m_menuOpen)
        return;
    m_menuOpen = false;
    setHighlighted(false);
    Q_EMIT menuAppDidDeactivate();
}

void VQMenuAppController::setPanelHeight(bool locked, bool animated)
{
    const QRect target = frameForWindowLocked(locked);
    if (m_resize)
        m_resize->stop();
    // Without animation, or while hidden, the frame is set directly; the focus moves only in a
    // visible panel.
    if (!animated || !m_window->isVisible()) {
        m_window->setGeometry(target);
        if (m_window->isVisible())
            focusActiveField();
        return;
    }
    // The animation and its connections are made once and reused for every resize.
    if (!m_resize) {
        m_resize = new QVariantAnimation(this);
        m_resize->setDuration(kResizeDurationMs);
        connect(m_resize, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { m_window->setGeometry(value.toRect()); });
        // The field takes the focus once the panel has its new size.
        connect(m_resize, &QVariantAnimation::finished, this, [this] {
            if (m_window->isVisible())
                focusActiveField();
        });
    }
    // Starting from the current geometry lets a resize that interrupts another continue from where
    // the window is.
    m_resize->setStartValue(m_window->geometry());
    m_resize->setEndValue(target);
    m_resize->start();
}

// --- the lock ---

void VQMenuAppController::storageDidUnlock()
{
    // Runs on the lock manager's announcement, also during unlockWithPassword(); the content is
    // set up before the animated resize to the unlocked height.
    setupContent();
    m_vaultIsLocked = false;
    m_view->setLocked(false);
    setPanelHeight(false, true);
    validateMenu(m_hostMenu);
}

void VQMenuAppController::storageDidLock()
{
    // Item observation stops and the password is wiped before the panel shrinks to the locked
    // height, animated when it is visible.
    stopObservingItems();
    platform::wipeLineEdit(*m_view->passwordTextField());
    m_view->unlockButton()->hide();
    setPanelHeight(true, true);
    m_vaultIsLocked = true;
    m_view->setLocked(true);
    validateMenu(m_hostMenu);
}

void VQMenuAppController::unlockVault()
{
    QLineEdit *field = m_view->passwordTextField();
    const QString password = field->text();
    // An empty field does nothing: no attempt is counted and nothing shakes.
    if (password.isEmpty())
        return;
    // On success the lock manager has already announced the unlock, so storageDidUnlock() has set
    // up the unlocked panel by now.
    if (m_services.application->unlockWithPassword(password)) {
        // The password is not kept in a hidden field while unlocked.
        platform::wipeLineEdit(*field);
        // The unlock's dialogs (a drive vault's password, the repair offer) turn event loops in which
        // the application may have locked again: the panel stays as that lock left it.
        if (m_services.application->isLocked()) {
            VLOG_INFO(QStringLiteral("Menu App: locked again before the unlock from the panel ended"));
            return;
        }
        // The analytics event is recorded only for an unlock that still stands.
        trackHelperEvent(QStringLiteral("Unlocked"), QStringLiteral("Helper"));
        return;
    }
    // As at the gate: the rejected text is selected, so that the next try replaces it.
    switch (m_wrongAttempts.passwordRejected(
        *field, m_hintPresented, m_services.preferences->defaults().boolValue(kVQPrefsBackupToKeychain))) {
    case widgets::WrongPasswordAttempts::Popover::Hint:
        showHint();
        break;
    case widgets::WrongPasswordAttempts::Popover::Keychain:
        showKeychainPopover();
        break;
    case widgets::WrongPasswordAttempts::Popover::None:
        break;
    }
    shakePasswordWindow();
}

bool VQMenuAppController::isShaking() const
{
    return m_shake && m_shake->state() == QAbstractAnimation::Running;
}

void VQMenuAppController::shakePasswordWindow()
{
    // A shake already running is left alone, so a new shake never starts from a position taken
    // mid-shake; otherwise the old animation is deleted and a new one made from the panel's
    // current position.
    if (isShaking())
        return;
    delete m_shake;
    m_shake = widgets::makeShakeAnimation(m_window, m_window->pos(), this);
    m_shake->start();
}

void VQMenuAppController::showHint()
{
    const QString hint = m_services.preferences->defaults().stringValue(VQPasswordHintKey);
    // With no stored hint nothing shows and the keychain popover stays as it is.
    if (hint.isEmpty())
        return;
    // At most one popover shows: each of showHint() and showKeychainPopover() hides the other
    // first.
    m_keychainPopover->hide();
    m_hintTextField->setText(hint);
    m_hintPopover->showBeside(m_view->passwordTextField(), {m_view->unlockButton()}, 4);
    m_view->passwordTextField()->setFocus();
}

void VQMenuAppController::showKeychainPopover()
{
    m_hintPopover->hide();
    m_keychainPopover->showBeside(m_view->passwordTextField(), {m_view->unlockButton()}, 4);
}

void VQMenuAppController::finishAnimations()
{
    // Jumping a running resize to its end puts its target frame in place at once.
    if (m_resize && m_resize->state() == QAbstractAnimation::Running)
        m_resize->setCurrentTime(m_resize->duration());
    if (isShaking())
        m_shake->setCurrentTime(m_shake->duration());
    m_window->finishFade();
}
