#include "platform/Log.h"

#include "platform/LogHolding.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

spdlog::level::level_enum toSpd(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return spdlog::level::debug;
    case LogLevel::Info:
        return spdlog::level::info;
    case LogLevel::Warning:
        return spdlog::level::warn;
    case LogLevel::Error:
        return spdlog::level::err;
    }
    return spdlog::level::info;
}

// Writes warnings and information on a thread of its own, in the order they were logged. It lives as
// long as the process (see Loggers), and so does its thread.
class AsyncWriter
{
public:
    explicit AsyncWriter(std::shared_ptr<spdlog::logger> logger)
        : m_logger(std::move(logger))
    {
        std::thread([this] { run(); }).detach();
    }

    void post(spdlog::source_loc where, spdlog::level::level_enum level, QByteArray text)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back({where, level, std::move(text)});
        }
        m_wake.notify_one();
    }

    // Returns once every line posted before the call has been written.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        const quint64 target = m_taken + m_pending.size();
        m_done.wait(lock, [&] { return m_written >= target; });
    }

private:
    struct Line
    {
        spdlog::source_loc where;
        spdlog::level::level_enum level;
        QByteArray text;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_pending.empty(); });
            Line line = std::move(m_pending.front());
            m_pending.pop_front();
            ++m_taken;
            lock.unlock();
            m_logger->log(line.where, line.level,
                          spdlog::string_view_t(line.text.constData(), size_t(line.text.size())));
            m_logger->flush();
            lock.lock();
            ++m_written;
            m_done.notify_all();
        }
    }

    std::shared_ptr<spdlog::logger> m_logger;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Line> m_pending;
    quint64 m_taken = 0;
    quint64 m_written = 0;
};

// Keeps a copy of each line it is given, up to kHeldLogLines, for outputs added later.
class HoldingSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<spdlog::details::log_msg_buffer> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(m_lines, {});
    }

protected:
    void sink_it_(const spdlog::details::log_msg &message) override
    {
        if (m_lines.size() < size_t(kHeldLogLines))
            m_lines.emplace_back(message);
    }
    void flush_() override {}

private:
    std::vector<spdlog::details::log_msg_buffer> m_lines;
};

// Owns the logger, its sinks and the asynchronous writer. Made on first use and never destroyed: threads
// that nobody joins (the worker pool's, queue workers of static objects) may write lines while the
// process exits, after static objects have been destroyed. What was written before the exit is flushed
// by an exit handler; the writer thread ends with the process.
struct Loggers
{
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::sinks::sink> console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    std::shared_ptr<HoldingSink> holding;              // while lines are held
    std::vector<spdlog::details::log_msg_buffer> held; // taken from it, until they are released

    // Stops holding; what was held waits in `held`. The writer is drained.
    void stopHolding()
    {
        if (!holding)
            return;
        sinks->remove_sink(holding);
        std::vector<spdlog::details::log_msg_buffer> lines = std::exchange(holding, nullptr)->take();
        held.insert(held.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
    std::shared_ptr<spdlog::logger> logger;
    AsyncWriter *async = nullptr;

    Loggers()
    {
        sinks->add_sink(console);
        sinks->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %s:%# %!: %v");
        logger = std::make_shared<spdlog::logger>("velmo", sinks);
        logger->set_level(spdlog::level::info);
        async = new AsyncWriter(logger);
    }
};

Loggers &loggers()
{
    static Loggers *const instance = [] {
        auto *made = new Loggers;
        std::atexit([] { Log::flush(); });
        return made;
    }();
    return *instance;
}

} // namespace

void Log::write(LogLevel level, const QString &message, const char *file, const char *function, int line)
{
    auto &l = loggers();
    const auto spdLevel = toSpd(level);
    if (!l.logger->should_log(spdLevel))
        return;
    const spdlog::source_loc where{file, line, function};
    QByteArray text = message.toUtf8();
    if (level == LogLevel::Error) {
        // Errors reach every sink before the call returns; earlier asynchronous lines go first.
        l.async->drain();
        l.logger->log(where, spdLevel, spdlog::string_view_t(text.constData(), size_t(text.size())));
        l.logger->flush();
    } else {
        l.async->post(where, spdLevel, std::move(text));
    }
}

void Log::console(const QString &message)
{
    static std::mutex consoleMutex;
    const QByteArray text = message.toUtf8();
    std::lock_guard lock(consoleMutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fputc('\n', stderr);
}

void Log::flush()
{
    auto &l = loggers();
    l.async->drain();
    l.logger->flush();
}

void Log::addSink(const std::shared_ptr<spdlog::sinks::sink> &sink)
{
    auto &l = loggers();
    l.async->drain();
    // The held lines go to it once released, not twice.
    l.stopHolding();
    sink->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %s:%# %!: %v");
    l.sinks->add_sink(sink);
}

void Log::removeSink(const std::shared_ptr<spdlog::sinks::sink> &sink)
{
    auto &l = loggers();
    l.async->drain();
    l.sinks->remove_sink(sink);
}

void Log::setConsoleOutputEnabled(bool enabled)
{
    auto &l = loggers();
    l.async->drain();
    l.sinks->remove_sink(l.console);
    if (enabled)
        l.sinks->add_sink(l.console);
}

void Log::setLevel(LogLevel level)
{
    loggers().logger->set_level(toSpd(level));
}

void holdLogLines()
{
    auto &l = loggers();
    l.async->drain();
    if (l.holding)
        return;
    l.holding = std::make_shared<HoldingSink>();
    l.sinks->add_sink(l.holding);
}

void releaseHeldLogLines()
{
    auto &l = loggers();
    l.async->drain();
    l.stopHolding();
    const std::vector<spdlog::details::log_msg_buffer> lines = std::exchange(l.held, {});
    if (lines.empty())
        return;
    // Outputs are added and removed on the thread that releases, at the start: the list is stable.
    const std::vector<spdlog::sink_ptr> outputs = l.sinks->sinks();
    for (const spdlog::sink_ptr &output : outputs) {
        if (output == l.console)
            continue;
        for (const spdlog::details::log_msg_buffer &line : lines) {
            if (output->should_log(line.level))
                output->log(line);
        }
        output->flush();
    }
}

} // namespace platform
