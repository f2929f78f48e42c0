// The consents of the application controller: the privacy policy, asked before anything else of the
// launch, and the analytics debug window. (The analytics consent is asked by the quit flow.)

#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/session/SessionEvents.h"
#include "shared/QXLinkBuilder.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/consent/QXAnalyticsWindowController.h"
#include "shell/consent/TKGDPRWindow.h"
#include "shell/consent/TKGDPRWindowController.h"
#include "shell/menus/ApplicationCommands.h"

#include <QDesktopServices>
#include <QEventLoop>

void VQAppDelegate::setUpConsentServices()
{
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_services.analyticsWindowController)
        m_services.analyticsWindowController = [] { return QXAnalyticsWindowController::sharedInstance(); };
}

bool VQAppDelegate::askForAcceptanceIfNeeded()
{
    settings().registerDefaults({{kTKPrivacyPolicyAcceptedKey, false}});
    // A quit from the window ends the process at once, without the quit flow's questions.
    m_forceQuit = true;
    if (!m_terminated && !settings().boolValue(kTKPrivacyPolicyAcceptedKey)) {
        QXLinkBuilder::Sources sources;
        sources.settings = &settings();
        TKGDPRWindowController::Services window;
        window.openURL = m_services.openURL;
        window.terminate = [this] { terminateApplication(); };
        delete m_gdprWindowController.data();
        m_gdprWindowController =
            new TKGDPRWindowController(QXLinkBuilder::privacyPolicyURL(sources), window, this);

        QEventLoop loop;
        m_consentLoop = &loop;
        m_gdprWindowController->setAcceptHandler([this] {
            if (m_consentLoop)
                m_consentLoop->quit();
            settings().setValue(kTKPrivacyPolicyAcceptedKey, true);
            VLOG_INFO(QStringLiteral("App Info: the privacy policy was accepted"));
        });
        // The end of the session comes before the launch has connected it.
        QMetaObject::Connection sessionEnd;
        if (m_services.sessionEvents) {
            sessionEnd = connect(m_services.sessionEvents, &platform::SessionEvents::willPowerOff, this,
                                 [this] { terminateWithoutQuestions(QStringLiteral("the session ends")); });
        }
        // Ctrl+Q is the window's Quit too; the application's other commands wait for the acceptance.
        m_gdprWindowController->window()->addAction(m_commands->action(shell::AppCommand::Quit));
        m_gdprWindowController->window()->setWindowModality(Qt::ApplicationModal);
        m_gdprWindowController->showWindow();
        if (!m_terminated)
            loop.exec();
        m_consentLoop = nullptr;
        disconnect(sessionEnd);
        if (m_terminated)
            m_gdprWindowController->window()->hide();
    }
    m_forceQuit = false;
    return !m_terminated;
}

void VQAppDelegate::showAnalyticsWindow()
{
    if (QXAnalyticsWindowController *window = m_services.analyticsWindowController()) {
        m_commands->attachTo(window->window());
        window->showWindow();
    }
}
