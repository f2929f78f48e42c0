/*
 * Replaces Qt's message handler while an instance lives and routes Qt messages into Log. Each
 * category gets a budget of `burst` lines per window of `windowMs`. Lines over the budget are
 * counted and reported in one summary line when the window rolls over or the instance is
 * destroyed. Once `categories` categories have budgets, any newer ones share a single bucket.
 * Fatal messages bypass the budget.
 */
#include "platform/QtMessageLog.h"

#include "platform/Log.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex &instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// This is the one live instance, read only under instanceMutex. While it is null, every message is
// written without a budget.
QtMessageLog *g_instance = nullptr;

const QByteArray kOtherCategories = QByteArrayLiteral("other categories");

LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return LogLevel::Debug;
    case QtInfoMsg:
        return LogLevel::Info;
    case QtWarningMsg:
        return LogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return LogLevel::Error;
    }
    // Any message type outside the switch is logged as a warning.
    return LogLevel::Warning;
}

// The source of the lines: Qt's own context may name a plugin's file, which can be unloaded before the
// log's writer thread reads it.
constexpr const char *kSource = "qt";

void writeSummary(const QByteArray &category, qint64 leftOut, qint64 windowMs)
{
    Log::write(LogLevel::Warning,
               QStringLiteral("Qt (%1): %2 more message(s) left out in %3 s")
                   .arg(QString::fromLatin1(category))
                   .arg(leftOut)
                   .arg(windowMs / 1000),
               kSource, "", 0);
}

} // namespace

QtMessageLog::QtMessageLog()
    : QtMessageLog(Limits{}, Clock{})
{}

QtMessageLog::QtMessageLog(Limits limits, Clock clock)
    : m_limits(limits)
    , m_clock(std::move(clock))
{
    // The default clock counts milliseconds since construction. The timer is held by a shared_ptr
    // so every copy of the clock reads the same timer.
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    std::lock_guard lock(instanceMutex());
    g_instance = this;
    // The previous handler is kept only to be reinstalled later; messages are not forwarded to it.
    m_previous = qInstallMessageHandler(&QtMessageLog::handle);
}

QtMessageLog::~QtMessageLog()
{
    std::lock_guard lock(instanceMutex());
    qInstallMessageHandler(m_previous);
    g_instance = nullptr;
    // Counts left out in the last window would be lost without this final summary.
    writeSummaries();
}

void QtMessageLog::writeSummaries()
{
    for (auto it = m_budgets.begin(); it != m_budgets.end(); ++it) {
        if (it->leftOut > 0)
            writeSummary(it.key(), it->leftOut, m_limits.windowMs);
        it->leftOut = 0;
    }
}

bool QtMessageLog::take(QByteArray *category, qint64 *leftOut)
{
    // Renaming through the pointer makes the caller's summary name the shared bucket, and it caps
    // the map at `categories` + 1 entries.
    if (!m_budgets.contains(*category) && m_budgets.size() >= m_limits.categories)
        *category = kOtherCategories;
    const qint64 now = m_clock();
    auto found = m_budgets.find(*category);
    if (found == m_budgets.end())
        found = m_budgets.insert(*category, Budget{now, 0, 0});
    Budget &budget = *found;
    *leftOut = 0;
    // A window ends only when a message arrives. With burst 5 and a 1000 ms window, the 6th–9th
    // messages in the first second give leftOut 4. A message at 1200 ms then reports those 4 and
    // is written as the first of its own window.
    if (now - budget.windowStart >= m_limits.windowMs) {
        *leftOut = budget.leftOut;
        budget = Budget{now, 0, 0};
    }
    if (budget.written < m_limits.burst) {
        ++budget.written;
        return true;
    }
    ++budget.leftOut;
    return false;
}

void QtMessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QByteArray category = context.category ? QByteArray(context.category) : QByteArrayLiteral("default");
    const QString text = QStringLiteral("Qt (%1): %2").arg(QString::fromLatin1(category), message);
    if (type == QtFatalMsg) {
        // Qt ends the program once this returns: the line reaches the file first.
        Log::write(LogLevel::Error, text, kSource, "", 0);
        Log::flush();
        return;
    }
    bool write = true;
    qint64 leftOut = 0;
    qint64 windowMs = 0;
    {
        // The lock stops the budgets from being changed concurrently and keeps the instance alive
        // during take. Writing happens after the lock is released.
        std::lock_guard lock(instanceMutex());
        if (g_instance) {
            write = g_instance->take(&category, &leftOut);
            windowMs = g_instance->m_limits.windowMs;
        }
    }
    // The summary of the closed window is written before the message that closed it.
    if (leftOut > 0)
        writeSummary(category, leftOut, windowMs);
    if (write)
        Log::write(levelOf(type), text, kSource, "", 0);
}

} // namespace platform
