#include "platform/process/TerminationSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

int g_signalFds[2] = {-1, -1};

// SIGHUP comes when the terminal or the session that started the program goes; a start that chose to
// ignore it (nohup) keeps it ignored.
struct HandledSignal
{
    int number;
    bool keepsIgnored;
};
constexpr HandledSignal kHandledSignals[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, true}};
struct sigaction g_previousActions[std::size(kHandledSignals)] = {};
bool g_replaced[std::size(kHandledSignals)] = {};

// Whether the limit on the main thread's taking of a signal runs.
volatile sig_atomic_t g_takeLimitRuns = 0;
struct sigaction g_previousAlarmAction = {};

extern "C" void writeSignalNumber(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
    if (!g_takeLimitRuns) {
        g_takeLimitRuns = 1;
        ::alarm(static_cast<unsigned>(TerminationSignals::kTakeLimit.count()));
    }
    errno = savedErrno;
}

// The copy of the log file's descriptor (setLogFile); -1 while there is none. Set once, and later
// replaced in place (dup3), so the handler never meets a descriptor closed under it.
std::atomic<int> g_logFd = -1;
std::mutex g_logFdMutex; // setLogFile's, never the handler's

// Whether `fd` is an open descriptor of the same file as standard error. Async-signal-safe.
bool isStandardError(int fd)
{
    struct stat log = {};
    struct stat standardError = {};
    return ::fstat(STDERR_FILENO, &standardError) == 0 && ::fstat(fd, &log) == 0 &&
           log.st_dev == standardError.st_dev && log.st_ino == standardError.st_ino;
}

// The main thread did not take the signal in time: the process ends as a kill would end it (the
// password goes with its memory; the next start's recovery settles what was left). The line goes to
// standard error and to the log file; nothing here allocates or locks.
extern "C" void endAtOnce(int)
{
    static const char line[] = "Velmo: a signal to end was not taken in time; the process ends at once\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
    const int logFd = g_logFd.load();
    if (logFd >= 0 && !isStandardError(logFd))
        written = ::write(logFd, line, sizeof line - 1);
    ::_exit(1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_signalFds[0] >= 0) {
        VLOG_ERROR(QStringLiteral("Process Error: termination signals are handled already"));
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        VLOG_ERROR(QStringLiteral("Process Error: no socket pair for signals: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        g_signalFds[0] = g_signalFds[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
        const HandledSignal &handled = kHandledSignals[i];
        ::sigaction(handled.number, nullptr, &g_previousActions[i]);
        g_replaced[i] = !(handled.keepsIgnored && g_previousActions[i].sa_handler == SIG_IGN);
        if (g_replaced[i])
            ::sigaction(handled.number, &action, nullptr);
    }
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = endAtOnce;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, &g_previousAlarmAction);
    m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
        if (std::exchange(g_replaced[i], false))
            ::sigaction(kHandledSignals[i].number, &g_previousActions[i], nullptr);
    }
    ::alarm(0);
    g_takeLimitRuns = 0;
    ::sigaction(SIGALRM, &g_previousAlarmAction, nullptr);
    delete m_notifier;
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
}

bool TerminationSignals::setLogFile(int fd)
{
    if (fd < 0)
        return false;
    std::lock_guard lock(g_logFdMutex);
    const int held = g_logFd.load();
    if (held < 0) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        g_logFd = copy;
        return copy >= 0;
    }
    return held == fd || ::dup3(fd, held, O_CLOEXEC) >= 0;
}

void TerminationSignals::readSignal()
{
    // Taken: the run's end goes on with its own limits.
    ::alarm(0);
    g_takeLimitRuns = 0;
    unsigned char byte = 0;
    while (::read(g_signalFds[1], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}

} // namespace platform
