// The application controller as the target of the menus' commands: what the validation looks at, the
// About panel, the terms of service, the tutorial, the import, the counter view, Velmo Help and the
// Help menu's web pages (offered only where the link service is configured).
// The menu bar is the main window's; the keys that must work everywhere are added to every window the
// controller makes. The developer-services steps (updates, feedback, issue reporting, the rating
// prompt) have nothing to call on this system and are not offered.

#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "mainwindow/window/MainWindow.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/QXLinkBuilder.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/about/QXEULAStepController.h"
#include "shell/about/WBAboutPanelController.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/consent/QXAnalyticsWindowController.h"
#include "shell/help/HelpWindowController.h"
#include "shell/menus/ApplicationCommands.h"
#include "shell/menus/MenuBarBuilder.h"
#include "widgets/views/WindowAdditions.h"

#include <QApplication>
#include <QWidget>

using shell::AppCommand;

// Routes the application's menu commands. setUpCommands builds the command set from two callbacks:
// menuState, which validates menu items, and performCommand, which dispatches them. installMenuBar
// builds the main window's menu bar from that command set. menuState gathers a fresh snapshot of
// the lock, modal, consent, link, vault, counter and migration state each time it is called. The
// About, terms and help windows are each created on first use, attached to the same command set
// and then reused. setUpCommands must run before any other method here, because they all use
// m_commands or the link service it fills in.
void VQAppDelegate::setUpCommands()
{
    // A link service supplied with the services is kept; only an empty one gets the builder's
    // default.
    if (!m_services.linkForAction)
        m_services.linkForAction = [](const QString &action) {
            return QXLinkBuilder::tdsURLWithAction(action);
        };
    // Both callbacks capture this, and the command set is held by m_commands, so it lives no
    // longer than this object.
    m_commands = std::make_unique<shell::ApplicationCommands>(
        [this] { return menuState(); }, [this](AppCommand command) { performCommand(command); });
}

shell::MenuState VQAppDelegate::menuState() const
{
    shell::MenuState state;
    state.locked = m_services.lockManager->isLocked();
    state.runningModal = applicationIsRunningModal();
    // An open consent loop means the analytics consent question is on screen.
    state.askingForConsent = !m_consentLoop.isNull();
    // Every web page goes through the one link service: one address tells whether any is configured.
    state.helpLinksConfigured =
        m_services.linkForAction(QString::fromLatin1(shell::helpLinkAction(AppCommand::Faqs))).isValid();
    state.defaultVaultExists = m_services.vaultManager->defaultVaultExists();
    state.showCounterNearGroup = settings().boolValue(kVQPrefsShowCounterNearGroup);
    // With no migration commands, the migration fields keep MenuState's defaults and migration is
    // not offered.
    if (MigrationCommands *migration = migrationCommands()) {
        state.migrationOffered = true;
        state.previousDataPresent = migration->isVelmo1DataPresent() || migration->isQuarnestDataPresent();
        // The earlier product's name is looked up only when its data, or the other product's, was
        // found.
        if (state.previousDataPresent)
            state.previousName = migration->velmo1Name();
    }
    return state;
}

void VQAppDelegate::installMenuBar(VQMainWindowController *controller)
{
    MainWindow *window = controller->mainWindow();
    // The debug menu goes in as the one extra menu of the bar.
    window->setMenuBar(shell::MenuBarBuilder::build(*m_commands, {m_debugMenu}, window));
}

void VQAppDelegate::performCommand(AppCommand command)
{
    switch (command) {
    case AppCommand::About:
        showAboutPanel();
        break;
    case AppCommand::Terms:
        showEULA();
        break;
    case AppCommand::Preferences:
        showPreferences();
        break;
    case AppCommand::ChangePassword:
        changePassword();
        break;
    case AppCommand::Migrate:
        migrateFromVelmo1();
        break;
    case AppCommand::HideAll:
        gotHideGlobalShortcut();
        break;
    case AppCommand::UnhideAll:
        gotUnhideGlobalShortcut();
        break;
    case AppCommand::Lock:
        lockFromMainMenuAction();
        break;
    case AppCommand::CloseWindow:
        // The window's own close: the main window's may ask to quit, the last window's quits.
        if (QWidget *window = QApplication::activeWindow())
            window->close();
        break;
    case AppCommand::Quit:
        terminateApplication();
        break;
    case AppCommand::ShowCounter:
        showCounterNearGroup();
        break;
    case AppCommand::ShowIndicator:
        showIndicatorNearGroup();
        break;
    case AppCommand::UserGuide:
        showHelp();
        break;
    case AppCommand::Faqs:
    // These three commands share one path: helpLinkAction maps each to the action that the link
    // service turns into an address.
    case AppCommand::ContactSupport:
    case AppCommand::SuggestFeature:
        openHelpLink(QString::fromLatin1(shell::helpLinkAction(command)));
        break;
    case AppCommand::Tutorial:
        showTutorialWindow();
        break;
    case AppCommand::DebugAnalytics:
        showAnalyticsWindow();
        break;
    }
}

void VQAppDelegate::showAboutPanel()
{
    // Built once and kept, so repeated About commands reuse the same panel and attach it to the
    // commands only once.
    if (!m_aboutWindowController) {
        WBAboutPanelController::Services about;
        about.openURL = m_services.openURL;
        about.linkForAction = m_services.linkForAction;
        about.trackViewIfNeeded = viewTracker();
        about.trackEvent = m_services.trackEvent;
        m_aboutWindowController = std::make_unique<WBAboutPanelController>(about);
        m_commands->attachTo(m_aboutWindowController->window());
    }
    m_aboutWindowController->showAboutPanel(visibleMainWindow());
    trackView(QStringLiteral("About"));
    // The view and the event are tracked on every showing, not only the first.
    trackEvent(QStringLiteral("About"), QStringLiteral("Shown"));
}

void VQAppDelegate::showEULA()
{
    if (!m_EULAController) {
        m_EULAController = std::make_unique<QXEULAStepController>(m_services.termsPath);
        m_commands->attachTo(m_EULAController->window());
    }
    m_EULAController->performStep(QXEULAStepController::kTermsStep);
}

void VQAppDelegate::showTutorialWindow()
{
    WBTutorialWindowController *tutorial = makeTutorialWindowController();
    // The window is put into tutorial-only mode before it is shown.
    tutorial->setIsInTutorialOnlyMode(true);
    tutorial->showWindow();
}

void VQAppDelegate::migrateFromVelmo1()
{
    if (MigrationCommands *migration = migrationCommands())
        migration->migrateFromVelmo1IfNeeded();
}

void VQAppDelegate::showCounterNearGroup()
{
    // Counter and indicator share one boolean preference: true shows the counter, false the
    // indicator, and menuState reads it back to mark the current choice.
    settings().setValue(kVQPrefsShowCounterNearGroup, true);
}

void VQAppDelegate::showIndicatorNearGroup()
{
    settings().setValue(kVQPrefsShowCounterNearGroup, false);
}

void VQAppDelegate::openHelpLink(const QString &action)
{
    const QUrl url = m_services.linkForAction(action);
    // An unconfigured link service yields an invalid address; the command is then only logged, and
    // no alert is shown.
    if (!url.isValid()) {
        VLOG_INFO(QStringLiteral("App Info: no address of the help pages is configured"));
        return;
    }
    // An address that no browser opens is logged and then shown to the user in the no-browser
    // alert.
    if (!m_services.openURL(url)) {
        VLOG_WARN(QStringLiteral("App Warning: no browser took the help page"));
        VQAlertManager::showNoBrowserAlert(url);
    }
}

void VQAppDelegate::showHelp()
{
    if (!m_helpWindowController) {
        m_helpWindowController = std::make_unique<shell::HelpWindowController>(m_services.helpPagePaths);
        QWidget *window = m_helpWindowController->window();
        m_commands->attachTo(window);
        // Centred over the main window only when it is created; later showings keep wherever the
        // window was left.
        widgets::placeCentred(window, visibleMainWindow());
    }
    m_helpWindowController->showWindow();
}
