// The program's entry: one running instance per user; a later start hands its paths over and ends.

#include "platform/Log.h"
#include "platform/LogHolding.h"
#include "platform/QtMessageLog.h"
#include "platform/Settings.h"
#include "platform/desktop/DragData.h"
#include "platform/desktop/SyntheticEventShield.h"
#include "platform/desktop/WindowImageTransport.h"
#include "platform/instance/SingleInstance.h"
#include "platform/process/ProcessEnd.h"
#include "platform/process/ProcessHardening.h"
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
#include <cstring>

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

// Every local user may read the arguments of a process (/proc/<pid>/cmdline) for as long as it
// runs: once parsed, the paths among them are kept in the program's memory only.
void clearArgumentMemory(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            std::memset(argv[i], 0, std::strlen(argv[i]));
    }
}

// The arguments as the log may tell them: the program and the start at login; a path given is
// counted, never named.
QStringList argumentsForTheLog(const QString &program, const Arguments &arguments)
{
    QStringList logged = {program};
    if (!arguments.url.isEmpty())
        logged.append(arguments.url);
    for (qsizetype i = 0; i < arguments.paths.size(); ++i)
        logged.append(QStringLiteral("<path>"));
    return logged;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything holds a secret: no core file, no dump, no other process of the user attached.
    platform::hardenProcess();
    // What the start tells before the log files are installed (after the privacy policy) goes into
    // them too: the vault looked for, an unfinished creation removed, a move settled.
    platform::holdLogLines();
    // Qt's own messages go through the log and its bounds, from the display connection on.
    const platform::QtMessageLog qtMessages;
    // No descriptor passed over the display connection: a flood of events cannot break it. The setting
    // is Velmo's own: the programs it starts get the environment it was started with.
    platform::WindowImageTransport windowImages;
    QApplication application(argc, argv);
    windowImages.connectionMade();
    // Other programs' drags are read without waiting on them: a source that never answers cannot stall
    // the main thread. Installed before the shield, so that it sees only what the shield lets through
    // (the filter installed last runs first).
    const auto dragData = platform::readForeignDragsWithoutWaiting();
    // X events that another client of the display made up and no protocol sends are kept from Qt,
    // from the first one read on.
    const auto shield = platform::shieldApplicationFromSyntheticEvents();
    QApplication::setApplicationName(QStringLiteral("Velmo"));
    QApplication::setApplicationVersion(QStringLiteral(VELMO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velmo"));
    QApplication::setWindowIcon(widgets::applicationIcon());
    const Arguments arguments = parseArguments(QApplication::arguments());
    const QStringList loggedArguments = argumentsForTheLog(QApplication::arguments().value(0), arguments);
    // The application's own copy of the arguments reads this memory: it is asked before, never after.
    clearArgumentMemory(argc, argv);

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
    const auto logFile = shell::LogFiles::install(QApplication::applicationVersion(), loggedArguments);
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (!arguments.paths.isEmpty())
            delegate.openFiles(arguments.paths);
    });

    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    // Work that did not stop within the end's limit is not waited for, and nothing it uses is freed
    // under it: the process ends here, as a kill would end it, and the next start's recovery finishes or
    // rolls back what it left.
    if (delegate.workersOutlivedTheRun()) {
        VQPreferences::sharedInstance()->defaults().sync();
        platform::endProcessAtOnce(status);
    }
    return status;
}
