// The program's entry: one running instance per user; a later start hands its paths over and ends.

#include "platform/Log.h"
#include "platform/instance/SingleInstance.h"
#include "platform/process/TerminationSignals.h"
#include "platform/session/DBusSessionEvents.h"
#include "shared/Localization.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/consent/QXAnalyticsWindowController.h"
#include "shell/logs/LogFiles.h"
#include "widgets/icon/ApplicationIcon.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

struct Arguments
{
    QString url;       // the start at login
    QStringList paths; // files and vault folders opened with the application, made absolute
};

Arguments parseArguments(const QStringList &arguments)
{
    Arguments parsed;
    const QString scheme = QString(kVQURLScheme) + QStringLiteral("://");
    for (const QString &argument : arguments.mid(1)) {
        if (argument.startsWith(scheme))
            parsed.url = argument;
        else if (!argument.isEmpty())
            parsed.paths.append(QFileInfo(argument).absoluteFilePath());
    }
    return parsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmo"));
    QApplication::setApplicationVersion(QStringLiteral(VELMO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velmo"));
    QApplication::setWindowIcon(widgets::applicationIcon());
    const Arguments arguments = parseArguments(QApplication::arguments());

    platform::Error error;
    const QString folder = platform::SingleInstance::defaultRuntimeFolder(&error);
    if (folder.isEmpty()) {
        VLOG_CONSOLE(QStringLiteral("Velmo cannot start: %1").arg(error.description()));
        return 1;
    }
    platform::SingleInstance instance(folder);
    switch (instance.start(arguments.paths, &error)) {
    case platform::SingleInstance::Outcome::HandedOver:
        return 0;
    case platform::SingleInstance::Outcome::Failed:
        VLOG_CONSOLE(QStringLiteral("Velmo cannot start: %1").arg(error.description()));
        return 1;
    case platform::SingleInstance::Outcome::Primary:
        break;
    }

    shared::installTranslations();
    // Whether the analytics debug window exists is decided once, at the start.
    QXAnalyticsWindowController::sharedInstance();
    // Installed first; a signal is read in an event loop, once the controller below is connected.
    platform::TerminationSignals termination;
    platform::DBusSessionEvents sessionEvents;
    VQAppDelegate::Services services;
    services.sessionEvents = &sessionEvents;
    VQAppDelegate delegate(services);
    delegate.handleURLEvent(arguments.url);
    // A signal quits through the quit flow, which asks nothing then.
    QObject::connect(&termination, &platform::TerminationSignals::terminationRequested, &delegate,
                     [&](int signalNumber) {
                         delegate.terminateWithoutQuestions(QStringLiteral("signal %1").arg(signalNumber));
                     });
    // Paths handed over while the privacy policy is asked wait, as any paths do, for an unlock.
    QObject::connect(
        &instance, &platform::SingleInstance::pathsReceived, &delegate, [&](const QStringList &paths) {
            VLOG_INFO(QStringLiteral("Received %1 path(s) from another start.").arg(paths.size()));
            delegate.openFiles(paths);
        });
    QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &delegate,
                     [&] { delegate.applicationShouldHandleReopen(); });
    // The privacy policy comes before everything else, the log files included; its Quit, a signal or the
    // end of the session while it is asked end the run here.
    if (!delegate.askForAcceptanceIfNeeded())
        return 0;
    const auto logFile =
        shell::LogFiles::install(QApplication::applicationVersion(), QApplication::arguments());
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (!arguments.paths.isEmpty())
            delegate.openFiles(arguments.paths);
    });

    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    return status;
}
