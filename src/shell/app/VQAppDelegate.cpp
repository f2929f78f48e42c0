#include "shell/app/VQAppDelegate.h"

#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "menubar/VQMenuAppController.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/desktop/InputFocus.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/session/SessionEvents.h"
#include "platform/tray/TrayHostWatcher.h"
#include "shared/DialogAtLock.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/QXSystemInfo.h"
#include "shared/QXTulvexCampaignManager.h"
#include "shared/StringAdditions.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/about/QXEULAStepController.h"
#include "shell/about/WBAboutPanelController.h"
#include "shell/app/LockTriggers.h"
#include "shell/app/MenuAppApplication.h"
#include "shell/app/ModalState.h"
#include "shell/gate/VQGateWindowController.h"
#include "shell/help/HelpWindowController.h"
#include "shell/hotkeys/VQGlobalShortcutController.h"
#include "shell/menus/ApplicationCommands.h"
#include "shell/migration/VQMigrationAssistant.h"
#include "shell/migration/VaultMigrationTarget.h"
#include "shell/password/PasswordChangeWindow.h"
#include "shell/tutorial/WBTutorialWindowController.h"
#include "vault/thumbnails/ItemThumbnails.h"
#include "widgets/views/DragImageListView.h"
#include "widgets/views/WindowAdditions.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

VQAppDelegate *g_instance = nullptr;

// Drops a window controller that may be inside one of its own callbacks.
template<typename Controller> void dropLater(QPointer<Controller> &controller)
{
    if (controller) {
        controller->close();
        controller->deleteLater();
    }
    controller = nullptr;
}

// The list of `window` whose drag has not returned yet, if any.
widgets::DragImageListView *draggingList(QWidget *window)
{
    const auto lists = window->findChildren<widgets::DragImageListView *>();
    const auto dragging =
        std::find_if(lists.cbegin(), lists.cend(),
                     [](const widgets::DragImageListView *list) { return list->isDragging(); });
    return dragging != lists.cend() ? *dragging : nullptr;
}

QWidget *visibleWindow(QWidget *window)
{
    return window && window->isVisible() ? window : nullptr;
}

// Tells the user that the primary vault is not at `places`, where the settings expected it: its
// recorded place, and the destination of a move left under way when there is one.
void showDefaultVaultNotFound(const QStringList &places)
{
    // Shown at the start, before the gate.
    shared::AlertDescription alert(shared::AlertAtLock::LockComesOver);
    alert.messageText =
        shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Secure vault has not been found."));
    alert.informativeText =
        places.size() > 1
            ? shared::formatWithArguments(
                  shared::localizedString(QT_TRANSLATE_NOOP(
                      "Localizable", "It was expected at \"%@\" or at \"%@\", where it was being moved. "
                                     "If it was moved, put it back and start Velmo again, or create a new "
                                     "vault.")),
                  {places.at(0), places.at(1)})
            : shared::formatWithArguments(
                  shared::localizedString(QT_TRANSLATE_NOOP(
                      "Localizable", "It was expected at \"%@\". If it was moved, put it back "
                                     "and start Velmo again, or create a new vault.")),
                  {places.value(0)});
    alert.defaultButton = shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "OK"));
    VQAlertManager::runAlert(alert);
}

} // namespace

VQAppDelegate::VQAppDelegate(QObject *parent)
    : VQAppDelegate(Services(), parent)
{}

VQAppDelegate::VQAppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.lockManager)
        m_services.lockManager = VQPasswordLockManager::sharedInstance();
    if (!m_services.vaultManager)
        m_services.vaultManager = VQVaultManager::sharedInstance();
    if (!m_services.preferences)
        m_services.preferences = VQPreferences::sharedInstance();
    if (!m_services.tracker)
        m_services.tracker = QXAnalyticsTracker::defaultTracker();
    if (!m_services.trackView) {
        m_services.trackView = [tracker = m_services.tracker](const QString &name) {
            tracker->trackView(name);
        };
    }
    if (!m_services.trackEvent) {
        m_services.trackEvent = [tracker = m_services.tracker](const QVariantMap &parameters) {
            tracker->trackEventWithParameters(parameters);
        };
    }
    if (!m_services.trackSynchronousEvent) {
        m_services.trackSynchronousEvent = [tracker = m_services.tracker](const QVariantMap &parameters) {
            tracker->trackSynchronouslyEventWithParameters(parameters);
        };
    }
    if (!m_services.timers)
        m_services.timers = platform::qtTimerFactory();
    if (!m_services.keychain) {
        static platform::SecretServiceKeychain keychain;
        m_services.keychain = &keychain;
    }
    if (!m_services.isTrayAvailable)
        m_services.isTrayAvailable = [this] { return trayHost()->isTrayAvailable(); };
    if (!m_services.makeMainWindowController)
        m_services.makeMainWindowController = [this] {
            VQMainWindowController::Services window;
            window.vaultManager = m_services.vaultManager;
            window.hideManager = m_services.hideManager;
            window.preferences = m_services.preferences;
            window.lock = [lockManager = m_services.lockManager] { lockManager->setLocked(true); };
            window.trackViewIfNeeded = viewTracker();
            window.trackEvent = m_services.trackEvent;
            window.applicationIsRunningModal = [this] { return applicationIsRunningModal(); };
            window.thumbnails = thumbnails();
            return std::make_unique<VQMainWindowController>(std::move(window));
        };
    if (!m_services.makeMenuAppController)
        m_services.makeMenuAppController = [this] {
            auto *application = new shell::MenuAppApplication(*this, *m_services.lockManager);
            VQMenuAppController::Services tray;
            tray.application = application;
            tray.preferences = m_services.preferences;
            tray.items = [manager = m_services.vaultManager] { return manager->items(); };
            tray.itemsAnnouncer = m_services.vaultManager;
            tray.hideItem = [this](const VQItem::Ptr &item, QObject *sender,
                                   std::function<void()> completion) {
                m_services.hideManager->hideItem(item, sender, std::move(completion));
            };
            tray.unhideItem = [this](const VQItem::Ptr &item, QObject *sender,
                                     std::function<void()> completion) {
                m_services.hideManager->unhideItem(item, sender, std::move(completion));
            };
            tray.trackViewIfNeeded = viewTracker();
            tray.trackEvent = m_services.trackEvent;
            tray.trayHost = trayHost();
            tray.thumbnails = thumbnails();
            auto controller = std::make_unique<VQMenuAppController>(std::move(tray));
            application->setParent(controller.get());
            return controller;
        };
    // Every event loop ends, the local one of a question still standing included. Not
    // QCoreApplication::quit(): that asks every window to close first, and one that refuses (the main
    // window while items are visible) would keep a decided quit from ending the run. Outside the
    // application's event loop (none running, or the privacy policy's own, which endRun ends) there is
    // nothing to end, as with quit(): a loop begun later must not end at once.
    if (!m_services.terminate)
        m_services.terminate = [this] {
            if (!m_consentLoop && QThread::currentThread()->loopLevel() > 0)
                QCoreApplication::exit(0);
        };
    if (!m_services.now)
        m_services.now = [] { return QDateTime::currentDateTime(); };
    if (!m_services.programHasKeyboard)
        m_services.programHasKeyboard = [] {
            // The server's word where there is one: Qt goes on naming a window of the program for some
            // moments after the user clicked into another program.
            const std::optional<bool> server = platform::programHasInputFocus();
            return server ? *server : widgets::programHasKeyboard();
        };
    setUpConsentServices();
    setUpHidingServices();
    setUpPreferencesServices();
    if (!m_services.migrationAssistant)
        m_services.migrationAssistant = [this]() -> MigrationCommands * {
            if (!m_migrationAssistant) {
                VQMigrationAssistant::Services migration;
                migration.target = std::make_shared<shell::VaultMigrationTarget>(m_services.vaultManager,
                                                                                 m_services.hideManager);
                migration.settings = &settings();
                migration.trackViewIfNeeded = viewTracker();
                migration.trackEvent = m_services.trackEvent;
                // Its alerts open over the main window even when another window has the keyboard.
                migration.mainWindow = [this]() -> QWidget * {
                    return m_mainWindowController ? m_mainWindowController->window() : nullptr;
                };
                m_migrationAssistant = std::make_unique<VQMigrationAssistant>(std::move(migration));
            }
            return m_migrationAssistant.get();
        };
    setUpCommands();
    g_instance = this;
}

VQAppDelegate::~VQAppDelegate()
{
    if (m_services.vaultManager)
        m_services.vaultManager->setShowCreationVaultWindow({});
    if (m_services.hideManager && m_services.hideManager->delegate() == this)
        m_services.hideManager->setDelegate(nullptr);
    delete m_gateWindowController.data();
    delete m_mainWindowController.data();
    delete m_tutorialWindowController.data();
    delete m_passwordChangeController.data();
    delete m_preferencesWindowController.data();
    delete m_analyticsApprovalPanel.data();
    if (g_instance == this)
        g_instance = nullptr;
}

VQAppDelegate *VQAppDelegate::instance()
{
    return g_instance;
}

platform::Settings &VQAppDelegate::settings() const
{
    return m_services.preferences->defaults();
}

void VQAppDelegate::handleURLEvent(const QString &url)
{
    m_appAutolaunched = url == VQPreferences::launchedAtLoginURL();
}

void VQAppDelegate::applicationDidFinishLaunching()
{
    m_checkHiddenFiles = true;
    // A write of the previous version's data file cut short leaves a plain list of the user's paths.
    shell::PreviousVersionData().removeInterruptedSaves();
    QXTulvexCampaignManager::sharedInstance().saveCampaigns();
    setUpGlobalShortcuts();

    // The first window.
    if (m_appAutolaunched && m_services.preferences->isStatusBarIconEnabled() &&
        m_services.isTrayAvailable()) {
        addStatusBarIconIfEnabled();
        setAppRunningState(MenuBarOnly);
    } else {
        // Without a tray to stay in, a start at login shows the gate as any start does: the process is
        // never left running with nothing to reach it by.
        if (m_services.lockManager->isLocked()) {
            m_vaultFresh = !m_services.vaultManager->defaultVaultExists();
            if (m_vaultFresh) {
                // A vault the settings name but nobody found: the user hears where it was expected
                // before a new one is offered.
                if (const QStringList missing = m_services.vaultManager->missingDefaultVaultPlaces();
                    !missing.isEmpty()) {
                    VLOG_WARN(QStringLiteral("App Info: the primary vault is not at %1")
                                  .arg(missing.join(QStringLiteral(" nor at "))));
                    showDefaultVaultNotFound(missing);
                }
                makeTutorialWindowController()->showWindow();
            } else {
                showGateWindow();
                addStatusBarIconIfEnabled();
            }
        }
        setAppRunningState(DockApplication);
    }

    // Observers.
    connect(m_services.lockManager, &VQPasswordLockManager::didUnlock, this,
            &VQAppDelegate::storageDidUnlock);
    // Where the keyboard is as the lock comes, before the alerts and dialogs that give way to it close: a
    // focused one that goes leaves the keyboard to the window manager, whose fallback may pick another
    // program's window well before the lock's own windows change.
    connect(m_services.lockManager, &VQPasswordLockManager::lockBegins, this,
            [this] { m_programHadKeyboardAtLock = m_services.programHasKeyboard(); });
    connect(m_services.lockManager, &VQPasswordLockManager::willLock, this, &VQAppDelegate::storageWillLock);
    connect(m_services.lockManager, &VQPasswordLockManager::didLock, this, &VQAppDelegate::storageDidLock);
    m_services.vaultManager->setShowCreationVaultWindow([this] { showCreationVaultWindow(); });
    m_services.hideManager->setDelegate(this);
    m_services.hideManager->setLockQuery([lock = QPointer<VQPasswordLockManager>(m_services.lockManager)] {
        return lock && lock->isLocked();
    });
    if (m_services.sessionEvents) {
        m_lockTriggers = std::make_unique<shell::LockTriggers>(
            *m_services.sessionEvents, *m_services.lockManager, [this] { return modalHoldsLockOff(); });
        connect(m_services.sessionEvents, &platform::SessionEvents::willPowerOff, this,
                [this] { terminateWithoutQuestions(QStringLiteral("the session ends")); });
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    // The Debug menu, for developers who asked for it before this start.
    m_debugMenu = settings().boolValue(kVQPrefsShouldShowDebugMenu) && m_services.analyticsWindowController();

    sendLaunchStatistics();
    settings().setValue(kVQLastLaunchDateKey, m_services.now());
}

// --- running modes ---

void VQAppDelegate::setAppRunningState(uint state)
{
    if (state == m_appRunningState)
        return;
    if (state == MenuBarOnly && !hasTrayToStayIn()) {
        VLOG_INFO(QStringLiteral("App Info: no tray icon to stay in; the application keeps its windows"));
        return;
    }
    m_appRunningState = state;
}

bool VQAppDelegate::hasTrayToStayIn() const
{
    return m_statusBarIconVisible && m_services.isTrayAvailable();
}

void VQAppDelegate::showVelmoWindow()
{
    // Until the unlock's load is ready (its first items in, the notes open) the main window waits for
    // it: it comes with the load's ready.
    const bool waitsForLoad =
        !m_services.lockManager->isLocked() && m_services.vaultManager->isLoadingBeforeReady();
    bool madeMainWindow = false;
    if (m_appRunningState == MenuBarOnly) {
        setAppRunningState(DockApplication);
        if (m_services.lockManager->isLocked()) {
            showGateWindow();
        } else if (!waitsForLoad) {
            dropMainWindowController();
            makeMainWindowController();
            madeMainWindow = true;
        }
    }
    if (m_services.lockManager->isLocked() || waitsForLoad) {
        if (m_gateWindowController)
            m_gateWindowController->window()->activateWindow();
        else if (m_tutorialWindowController)
            m_tutorialWindowController->window()->activateWindow();
        return;
    }
    if (!m_mainWindowController) {
        makeMainWindowController();
        madeMainWindow = true;
    }
    m_mainWindowController->showWindow();
    if (madeMainWindow)
        m_mainWindowController->loadContents();
    trackView(QStringLiteral("Main View"));
}

void VQAppDelegate::showVelmoWindowWithSearchTerm(const QString &)
{
    showVelmoWindow();
}

VQMenuAppController *VQAppDelegate::menuAppController()
{
    if (!m_menuAppController) {
        m_menuAppController = m_services.makeMenuAppController();
        // The panel follows the lock state; its opening and closing drive the auto-lock as the
        // application's activation does.
        VQPasswordLockManager *lockManager = m_services.lockManager;
        VQMenuAppController *tray = m_menuAppController.get();
        connect(lockManager, &VQPasswordLockManager::didUnlock, tray, &VQMenuAppController::storageDidUnlock);
        connect(lockManager, &VQPasswordLockManager::didLock, tray, &VQMenuAppController::storageDidLock);
        connect(tray, &VQMenuAppController::menuAppDidActivate, lockManager,
                &VQPasswordLockManager::appBecomeKey);
        connect(tray, &VQMenuAppController::menuAppDidDeactivate, lockManager,
                &VQPasswordLockManager::appResignKey);
    }
    return m_menuAppController.get();
}

void VQAppDelegate::addStatusBarIconIfEnabled()
{
    if (!m_services.preferences->isStatusBarIconEnabled())
        return;
    statusBarModeChanged(true);
}

platform::TrayHostWatcher *VQAppDelegate::trayHost()
{
    if (!m_services.trayHost) {
        m_ownedTrayHost = platform::makeSessionTrayHostWatcher();
        m_services.trayHost = m_ownedTrayHost.get();
    }
    return m_services.trayHost;
}

void VQAppDelegate::statusBarModeChanged(bool enabled)
{
    // Without a tray now, the icon comes with the desktop's tray when it comes up.
    if (enabled)
        menuAppController()->addMenuAppToStatusBar();
    else if (m_menuAppController)
        m_menuAppController->removeMenuAppFromStatusBar();
    m_statusBarIconVisible = enabled;
    // The tray icon was the only way to reach the application: its window comes back.
    if (!enabled && m_appRunningState == MenuBarOnly)
        showVelmoWindow();
}

bool VQAppDelegate::applicationShouldHandleReopen()
{
    // Leaving the tray-only mode is one step here: the window comes forward in the same turn.
    showVelmoWindow();
    return true;
}

bool VQAppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !(m_appRunningState == MenuBarOnly && m_statusBarIconVisible);
}

void VQAppDelegate::watchWindow(QWidget *window)
{
    window->installEventFilter(this);
    m_commands->attachTo(window);
}

bool VQAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && !m_lastWindowCheckQueued) {
        // Windows are swapped by closing one and showing another: decide once the swap is over.
        m_lastWindowCheckQueued = true;
        QTimer::singleShot(0, this, &VQAppDelegate::lastWindowClosed);
    }
    return QObject::eventFilter(watched, event);
}

void VQAppDelegate::lastWindowClosed()
{
    m_lastWindowCheckQueued = false;
    const auto shown = [](auto *controller) { return controller && controller->window()->isVisible(); };
    if (shown(m_gateWindowController.data()) || shown(m_mainWindowController.data()) ||
        shown(m_tutorialWindowController.data()))
        return;
    if (applicationShouldTerminateAfterLastWindowClosed())
        terminateApplication();
}

// --- lock and unlock ---

void VQAppDelegate::showGateWindow()
{
    if (!m_gateWindowController)
        makeGateWindowController();
    m_gateWindowController->showWindow();
    m_gateWindowController->makePasswordFieldKey();
    trackView(QStringLiteral("Passcode"));
    VLOG_INFO(QStringLiteral("Gate shown."));
}

VQGateWindowController *VQAppDelegate::makeGateWindowController()
{
    VQGateWindowController::Services gate;
    gate.lockManager = m_services.lockManager;
    gate.settings = &settings();
    gate.tracker = m_services.tracker;
    gate.timers = m_services.timers;
    gate.programHasKeyboard = m_services.programHasKeyboard;
    m_gateWindowController = new VQGateWindowController(gate);
    watchWindow(m_gateWindowController->window());
    return m_gateWindowController;
}

VQMainWindowController *VQAppDelegate::makeMainWindowController()
{
    m_mainWindowController = m_services.makeMainWindowController().release();
    installMenuBar(m_mainWindowController);
    // Its close while the quit has something to ask is a quit request; the window stays meanwhile.
    connect(m_mainWindowController, &VQMainWindowController::quitRequested, this,
            &VQAppDelegate::terminateApplication);
    // Files whose intake a lock cut short wait for the next unlock with the others held.
    connect(m_mainWindowController, &VQMainWindowController::filesHeldUntilUnlock, this,
            &VQAppDelegate::hideFilesAfterUnlock);
    watchWindow(m_mainWindowController->window());
    return m_mainWindowController;
}

WBTutorialWindowController *VQAppDelegate::makeTutorialWindowController()
{
    dropLater(m_tutorialWindowController);
    WBTutorialWindowController::Services tutorial;
    tutorial.lockManager = m_services.lockManager;
    tutorial.settings = &settings();
    tutorial.tracker = m_services.tracker;
    tutorial.addStatusBarIconIfEnabled = [this] { addStatusBarIconIfEnabled(); };
    tutorial.vaultManager = m_services.vaultManager;
    m_tutorialWindowController = new WBTutorialWindowController(tutorial);
    watchWindow(m_tutorialWindowController->window());
    return m_tutorialWindowController;
}

void VQAppDelegate::dropGateWindowController()
{
    if (!m_gateWindowController)
        return;
    if (QWidget *window = m_gateWindowController->window(); window->focusWidget())
        window->focusWidget()->clearFocus();
    m_gateWindowController->close();
    // Not before its own unlock attempt has returned, even when dropped from a dialog's event loop.
    std::exchange(m_gateWindowController, nullptr)->releaseWhenIdle();
}

void VQAppDelegate::dropMainWindowController()
{
    if (!m_mainWindowController)
        return;
    // What it edits is stored now: its own end (deleted later) may come after the notes have closed.
    m_mainWindowController->commitEditing();
    // A drag out of one of its lists runs its own event loop, which would carry out a deletion asked
    // in it and pull the list from under the drag: the window goes once the drag has returned.
    if (widgets::DragImageListView *list = draggingList(m_mainWindowController->window())) {
        m_mainWindowController->close();
        connect(list, &widgets::DragImageListView::dragEnded, m_mainWindowController.data(),
                &QObject::deleteLater);
        m_mainWindowController = nullptr;
        return;
    }
    dropLater(m_mainWindowController);
}

void VQAppDelegate::storageWillLock()
{
    // Nothing of the vaults leaves by a drop once the lock has begun: a drag out of the main window is
    // cancelled, which ends its event loop.
    if (m_mainWindowController && draggingList(m_mainWindowController->window()))
        QDrag::cancel();
    if (m_mainWindowController)
        m_mainWindowController->commitEditing();
}

vault::ItemThumbnails *VQAppDelegate::thumbnails()
{
    if (!m_thumbnails)
        m_thumbnails = std::make_unique<vault::ItemThumbnails>();
    return m_thumbnails.get();
}

void VQAppDelegate::storageDidLock()
{
    ++m_locksSeen;
    if (m_thumbnails)
        m_thumbnails->clear();
    if (m_lockTriggers)
        m_lockTriggers->didLock();
    // The quit's statistics question gives way, undecided: the quit does not happen, and the next quit
    // asks again. (The alerts were closed as the password went.)
    if (m_analyticsPanelLoop) {
        m_analyticsPanelLoop->quit();
        if (m_analyticsApprovalPanel)
            m_analyticsApprovalPanel->hide();
    }
    if (m_appRunningState == DockApplication) {
        if (m_mainWindowController)
            m_mainWindowController->resignFirstResponder();
        // The gate comes first, so that the application always has a window.
        dropGateWindowController();
        makeGateWindowController()->orderFront();
        trackView(QStringLiteral("Passcode"));
        VLOG_INFO(QStringLiteral("Gate shown."));
        dropMainWindowController();
    }
    dropLater(m_passwordChangeController);
    dropLater(m_preferencesWindowController);
    if (MigrationCommands *migration = migrationCommands())
        migration->applicationDidLock();
    // The gate takes the keyboard where a window of the program had it, and only once every window that
    // goes with the lock has been closed: shown without it, the gate would get the keyboard only by the
    // window manager's fallback from the window that went, which may as well pick another program's
    // window, where the password typed next would go. A lock that comes while the user types in another
    // program (the auto-lock counts while another program is in front) leaves the keys there.
    if (m_appRunningState == DockApplication && m_gateWindowController) {
        if (m_programHadKeyboardAtLock)
            m_gateWindowController->takeKeyboard();
        else
            VLOG_INFO(QStringLiteral("Gate: another program has the keyboard; the gate stands without it"));
    }
    VLOG_INFO(QStringLiteral("Locked."));
}

bool VQAppDelegate::lockCameSince(quint64 locks) const
{
    if (m_locksSeen == locks)
        return false;
    VLOG_INFO(QStringLiteral("App Info: locked again while the unlock went on; the rest waits for the next "
                             "unlock"));
    return true;
}

void VQAppDelegate::storageDidUnlock()
{
    // An unlock is a step a lock can overtake: the vaults load from the event loop, and after every
    // step that may serve events (a batch of the load, a dialog, an alert) the unlock asks whether a
    // lock came since it began. Once one has, it shows no window and acts for no one: the lock's gate
    // stands and the next unlock starts again.
    const quint64 locks = m_locksSeen;
    if (m_appRunningState == DockApplication && m_gateWindowController)
        m_gateWindowController->setVaultIsLoading(true);
    if (m_lockTriggers)
        m_lockTriggers->didUnlock();
    // The manager keeps these and may call them from the event loop after this controller has gone.
    const QPointer<VQAppDelegate> self(this);
    m_services.vaultManager->loadAllVaultsInSteps(
        [self, locks] {
            if (self)
                self->vaultsReadyAfterUnlock(locks);
        },
        [self, locks](bool loaded) {
            if (self)
                self->vaultsLoadedAfterUnlock(locks, loaded);
        });
}

void VQAppDelegate::vaultsReadyAfterUnlock(quint64 locks)
{
    if (lockCameSince(locks) || m_services.lockManager->isLocked() || m_appRunningState != DockApplication)
        return;
    // The first rows are in: the main window comes, and fills as the rest of the items come.
    dropMainWindowController();
    makeMainWindowController()->loadContents();
    if (lockCameSince(locks)) {
        dropMainWindowController();
        return;
    }
    // The main window is shown before the gate goes, so that there is always a window.
    m_mainWindowController->showWindow();
    if (m_gateWindowController)
        m_gateWindowController->close();
}

void VQAppDelegate::vaultsLoadedAfterUnlock(quint64 locks, bool loaded)
{
    // A quit asked while the vaults loaded is asked for again from the event loop once the unlock's own
    // steps below are over (their alerts and offers would otherwise stand in its way, or come after it).
    const bool quitWaited = std::exchange(m_quitWaitsForLoad, false);
    auto resumeQuit = qScopeGuard([this, quitWaited] {
        if (quitWaited)
            QMetaObject::invokeMethod(this, &VQAppDelegate::quitAfterVaultsLoaded, Qt::QueuedConnection);
    });
    if (!loaded) {
        if (m_services.lockManager->isLocked() || lockCameSince(locks)) {
            // A lock arrived while the vaults loaded: it has been handled, the gate is back.
            VLOG_INFO(QStringLiteral("App Info: locked again while the vaults loaded"));
            return;
        }
        VLOG_ERROR(QStringLiteral("Loading default vault failed. Exiting..."));
        // This quit is the one that waited too.
        resumeQuit.dismiss();
        terminateApplication();
        return;
    }
    if (lockCameSince(locks) || m_services.lockManager->isLocked())
        return;
    VLOG_INFO(QStringLiteral("Unlocked: %1 vault(s) loaded.").arg(m_services.vaultManager->vaults().size()));
    if (m_appRunningState != DockApplication) {
        shared::showProgressWindowsAfterUnlock();
        if (lockCameSince(locks))
            return;
        if (MigrationCommands *migration = migrationCommands())
            migration->applicationDidUnlock();
        if (!lockCameSince(locks))
            refreshKeychainBackupLater();
        return;
    }
    if (!m_mainWindowController)
        vaultsReadyAfterUnlock(locks);
    if (lockCameSince(locks) || !m_mainWindowController)
        return;
    // The work that went on under the lock shows its progress again, over the main window.
    shared::showProgressWindowsAfterUnlock();
    if (lockCameSince(locks))
        return;
    gateOpenAnimationDidFinish(locks);
}

void VQAppDelegate::refreshKeychainBackupLater()
{
    // After the unlock and without waiting: a keychain service slow to answer holds nothing up, and
    // its answer after a lock writes nothing.
    if (m_services.keychain && settings().boolValue(kVQPrefsBackupToKeychain))
        m_services.vaultManager->refreshKeychainBackup(*m_services.keychain);
}

void VQAppDelegate::gateOpenAnimationDidFinish(quint64 locks)
{
    // Each step may run a modal loop (a drive vault's password, the repair offer, the import's
    // alerts), in which a lock can come: it has shown its own gate, which stays; what is not done yet
    // waits for the next unlock.
    VQVaultManager *vaults = m_services.vaultManager;
    QStringList volumes = std::exchange(m_volumesToMountOnUnlock, {});
    while (!volumes.isEmpty()) {
        vaults->mountVaultAtURL(volumes.takeFirst());
        if (lockCameSince(locks)) {
            m_volumesToMountOnUnlock = volumes + m_volumesToMountOnUnlock;
            return;
        }
    }
    vaults->offerAlertsClosedByLock(m_filesToHideOnUnlock);
    if (lockCameSince(locks))
        return;
    // The reports a lock closed before they were read.
    VQAlertManager::showAlertsHeldForUnlock();
    if (lockCameSince(locks))
        return;
    vaults->repairBrokenVaults();
    if (lockCameSince(locks))
        return;
    vaults->loadFailedVolumes();
    if (lockCameSince(locks))
        return;
    // Over the main window: what the import held back at the lock, then the first offer.
    MigrationCommands *migration = migrationCommands();
    if (migration) {
        migration->applicationDidUnlock();
        if (lockCameSince(locks))
            return;
    }
    offerMigrationOnceIfFresh();
    if (lockCameSince(locks))
        return;
    if (migration) {
        migration->settleImportedDataFiles();
        if (lockCameSince(locks))
            return;
    }
    dropGateWindowController();
    trackView(QStringLiteral("Main View"));
    const QStringList files = std::exchange(m_filesToHideOnUnlock, {});
    if (!files.isEmpty() && m_mainWindowController)
        m_mainWindowController->addFiles(files);
    if (!lockCameSince(locks))
        refreshKeychainBackupLater();
}

MigrationCommands *VQAppDelegate::migrationCommands() const
{
    return m_services.migrationAssistant ? m_services.migrationAssistant() : nullptr;
}

void VQAppDelegate::offerMigrationOnceIfFresh()
{
    if (!m_vaultFresh || settings().boolValue(kMigrationAlreadyShownKey))
        return;
    // Written first: the offer is made once ever, whether or not old data exists.
    settings().setValue(kMigrationAlreadyShownKey, true);
    migrateFromVelmo1();
}

void VQAppDelegate::openFiles(const QStringList &paths)
{
    if (paths.isEmpty()) {
        applicationShouldHandleReopen();
        return;
    }
    for (const QString &path : paths)
        openFile(path);
}

bool VQAppDelegate::openFile(const QString &path)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("vvault")) {
        showVelmoWindow();
        mountVaultAfterUnlock(path);
    } else {
        hideFilesAfterUnlock({path});
        trackEvent(QStringLiteral("Workflow"), QStringLiteral("Add Item"), QStringLiteral("Drag to Icon"));
    }
    return true;
}

void VQAppDelegate::hideFilesAfterUnlock(const QStringList &paths)
{
    if (m_services.lockManager->isLocked()) {
        m_filesToHideOnUnlock.append(paths);
        showVelmoWindow();
        return;
    }
    showVelmoWindow();
    if (m_mainWindowController)
        m_mainWindowController->addFiles(paths);
}

void VQAppDelegate::mountVaultAfterUnlock(const QString &path)
{
    if (m_services.lockManager->isLocked()) {
        m_volumesToMountOnUnlock.append(path);
        showVelmoWindow();
        return;
    }
    showVelmoWindow();
    m_services.vaultManager->mountVaultAtURL(path);
}

void VQAppDelegate::lockApplication()
{
    if (m_lockTriggers) {
        m_lockTriggers->lockApplication();
        return;
    }
    if (!modalHoldsLockOff())
        m_services.lockManager->setLocked(true);
}

void VQAppDelegate::lockFromMainMenuAction()
{
    m_services.lockManager->setLocked(true);
}

QWidget *VQAppDelegate::visibleMainWindow() const
{
    return m_mainWindowController ? visibleWindow(m_mainWindowController->window()) : nullptr;
}

bool VQAppDelegate::applicationIsRunningModal() const
{
    if (QApplication::activeModalWidget())
        return true;
    const auto windowOf = [](auto *controller) -> QWidget * {
        return controller ? visibleWindow(controller->window()) : nullptr;
    };
    return shell::hasAttachedSheet(windowOf(m_mainWindowController.data())) ||
           shell::hasAttachedSheet(windowOf(m_gateWindowController.data())) ||
           shell::hasAttachedSheet(windowOf(m_tutorialWindowController.data()));
}

bool VQAppDelegate::bringModalForward()
{
    QWidget *modal = shell::frontModalWidget();
    if (!modal)
        return false;
    QWidget *owner = modal->parentWidget() ? visibleWindow(modal->parentWidget()->window()) : nullptr;
    if (!owner)
        owner = visibleMainWindow();
    if (!owner && m_gateWindowController)
        owner = visibleWindow(m_gateWindowController->window());
    if (!owner && m_tutorialWindowController)
        owner = visibleWindow(m_tutorialWindowController->window());
    VLOG_INFO(QStringLiteral("App Info: an alert is up; it comes forward"));
    if (owner && owner != modal)
        owner->raise();
    modal->raise();
    modal->activateWindow();
    return true;
}

bool VQAppDelegate::modalHoldsLockOff() const
{
    // No alert, question, file chooser or sheet holds a lock off: the lock closes them (or comes over
    // them). So it closes what a drive brought without the user's action: its prompt. Nor does a
    // progress window of work under way: it steps aside while the work goes on. Only a modal window
    // that declares neither does.
    const bool questionInFront = m_analyticsApprovalPanel && m_analyticsPanelLoop &&
                                 QApplication::activeModalWidget() == m_analyticsApprovalPanel;
    return applicationIsRunningModal() && !m_services.vaultManager->isDrivePasswordPromptInFront() &&
           !VQAlertManager::isAlertInFront() && !questionInFront &&
           !shared::givesWayToLock(shell::frontModalWidget()) &&
           !shared::stepsAsideAtLock(shell::frontModalWidget());
}

void VQAppDelegate::showCreationVaultWindow()
{
    if (m_mainWindowController && m_mainWindowController->window()->isVisible())
        m_mainWindowController->window()->hide();
    if (m_gateWindowController)
        m_gateWindowController->close();
    makeTutorialWindowController()->movePagerToLastStep();
    m_tutorialWindowController->setIsInCreateVaultOnlyMode(true);
    m_tutorialWindowController->showWindow();
}

void VQAppDelegate::changePassword()
{
    if (m_services.lockManager->isLocked())
        return;
    // A window still open comes forward as it is; a closed one is replaced, so that the next change
    // starts from empty fields.
    if (m_passwordChangeController && !m_passwordChangeController->window()->isVisible())
        dropLater(m_passwordChangeController);
    if (!m_passwordChangeController) {
        VQPasswordChangeController::Services services;
        services.lockManager = m_services.lockManager;
        services.settings = &settings();
        services.keychain = m_services.keychain;
        services.trackEvent = m_services.trackEvent;
        m_passwordChangeController = new VQPasswordChangeController(services);
        m_commands->attachTo(m_passwordChangeController->window());
        // It opens over the main window (or in the middle of the screen), as the other windows do.
        widgets::placeCentred(m_passwordChangeController->window(), visibleMainWindow());
    }
    m_passwordChangeController->showWindow();
}

// --- analytics ---

void VQAppDelegate::sendLaunchStatistics()
{
    const qint64 launchCount = settings().integerValue(kVQLaunchCountKey) + 1;
    settings().setValue(kVQLaunchCountKey, launchCount);
    const QVariant lastLaunch = settings().value(kVQLastLaunchDateKey);
    if (launchCount > 1) {
        if (lastLaunch.isValid() && lastLaunch.toDateTime().isValid()) {
            const qint64 days = lastLaunch.toDateTime().date().daysTo(m_services.now().date());
            trackEvent(QStringLiteral("Statistics"), QStringLiteral("Launch"), days);
        }
        return;
    }
    trackEvent(QStringLiteral("Statistics"), QStringLiteral("First Launch"));
    const QStringList version = QXSystemInfo::sharedInstance().osVersion().split(QLatin1Char('.'));
    trackEvent(QStringLiteral("Statistics"), QStringLiteral("OS"),
               QStringLiteral("%1.%2").arg(version.value(0).toInt()).arg(version.value(1).toInt()));
}

void VQAppDelegate::trackView(const QString &name)
{
    m_services.trackView(name);
}

std::function<void(const QString &screen)> VQAppDelegate::viewTracker() const
{
    return [tracker = m_services.tracker](const QString &screen) { tracker->trackViewIfNeeded(screen); };
}

void VQAppDelegate::trackEvent(const QString &category, const QString &action, const QVariant &label)
{
    QVariantMap parameters{{kQXAnalyticsEventCategoryKey, category},
                           {kQXAnalyticsEventActionKey, action},
                           {kQXAnalyticsEventValueKey, 1}};
    if (label.isValid())
        parameters.insert(kQXAnalyticsEventLabelKey, label);
    m_services.trackEvent(parameters);
}
