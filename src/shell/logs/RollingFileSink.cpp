/*
 * Writes each formatted log message straight to a descriptor on the manager's newest file,
 * choosing or creating that file lazily per message through ensureFile(). A file is used until it
 * is m_frequencySeconds old, counted from the time in its name or from its creation. After that a
 * new one is created, and the manager prunes older ones. Each file chosen is passed to
 * TerminationSignals so that a signal handler can write to it.
 */
#include "shell/logs/RollingFileSink.h"

#include "platform/Log.h"
#include "platform/process/TerminationSignals.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace shell {

RollingFileSink::RollingFileSink(std::shared_ptr<JDLogFileManager> manager, Clock clock,
                                 std::chrono::seconds rollingFrequency)
    : m_manager(std::move(manager))
    , m_clock(std::move(clock))
    , m_frequencySeconds(rollingFrequency.count())
{}

RollingFileSink::~RollingFileSink()
{
    closeFile();
}

void RollingFileSink::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RollingFileSink::ensureFile(const QDateTime &now)
{
    // Fast path: an open file still younger than the rolling frequency.
    if (m_fd >= 0 && m_begun.secsTo(now) < m_frequencySeconds)
        return true;
    // With no descriptor (first message, or after a failure), the newest file is reused while
    // young enough; for example, a file begun three days ago is 259200 seconds old, under the
    // 604800 of seven days.
    if (m_fd < 0) {
        const QStringList files = m_manager->logFiles();
        const auto begun = files.isEmpty() ? std::nullopt : JDLogFileManager::beginningOf(files.first());
        if (begun && begun->secsTo(now) < m_frequencySeconds) {
            m_fd = ::open(QFile::encodeName(files.first()).constData(),
                          O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            if (m_fd >= 0) {
                // Age counts from the name's time, not from this reopen, so a restart does not
                // extend a file's life.
                m_begun = *begun;
                announceFile();
                return true;
            }
        }
    }
    closeFile();
    platform::Error error;
    const auto path = m_manager->createNewLogFile(now, &error);
    if (path)
        m_fd = ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        // The log itself cannot be used here: this runs inside its output.
        if (!m_failureTold)
            platform::Log::console(
                QStringLiteral("Log Error: no log file in %1: %2")
                    .arg(m_manager->folder(), path ? QStringLiteral("cannot open it") : error.toString()));
        // The flag keeps the message to one per run of failures; the next success resets it.
        m_failureTold = true;
        return false;
    }
    m_begun = now;
    m_failureTold = false;
    announceFile();
    return true;
}

// A process that ends at once from a signal handler writes its last line here too.
void RollingFileSink::announceFile()
{
    if (!platform::TerminationSignals::setLogFile(m_fd))
        platform::Log::console(QStringLiteral("Log Error: the log file is not kept for the end at once: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg &msg)
{
    // spdlog's base_sink holds its mutex around this call, so the descriptor and times are never
    // touched by two messages at once.
    if (!ensureFile(m_clock()))
        return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const char *data = formatted.data();
    size_t left = formatted.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, left);
        // A partial write continues from where it stopped and EINTR retries; any other error, or
        // zero written, drops the rest of the message.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= size_t(written);
    }
}

} // namespace shell
