#pragma once

// The one levelled logging call of the program. Errors are written synchronously, warnings and
// information asynchronously; every line records its source file, function and line. Messages begin
// with the name of their area ("Vault Error: ..."). The log is never destroyed: any thread may write to it
// until the process ends, also while static objects are destroyed at exit; the lines written before the
// exit are flushed then.

#include <QString>
#include <memory>

namespace spdlog::sinks {
class sink;
}

namespace platform {

enum class LogLevel { Debug, Info, Warning, Error };

class Log
{
public:
    static void write(LogLevel level, const QString &message, const char *file, const char *function,
                      int line);

    // A plain line on standard error, for the few low-level routines that report to the console.
    static void console(const QString &message);

    // Waits until every line written so far has reached the sinks.
    static void flush();

    // The lines on standard error (on unless turned off; the log files turn it off, since standard
    // error then goes to the same file).
    static void setConsoleOutputEnabled(bool enabled);
    // Adds or removes an output besides the console.
    static void addSink(const std::shared_ptr<spdlog::sinks::sink> &sink);
    static void removeSink(const std::shared_ptr<spdlog::sinks::sink> &sink);

    // Lines below this level are dropped (default: Info).
    static void setLevel(LogLevel level);
};

} // namespace platform

#define VLOG_ERROR(message)                                                                                  \
    ::platform::Log::write(::platform::LogLevel::Error, (message), __FILE__, __func__, __LINE__)
#define VLOG_WARN(message)                                                                                   \
    ::platform::Log::write(::platform::LogLevel::Warning, (message), __FILE__, __func__, __LINE__)
#define VLOG_INFO(message)                                                                                   \
    ::platform::Log::write(::platform::LogLevel::Info, (message), __FILE__, __func__, __LINE__)
#define VLOG_DEBUG(message)                                                                                  \
    ::platform::Log::write(::platform::LogLevel::Debug, (message), __FILE__, __func__, __LINE__)
#define VLOG_CONSOLE(message) ::platform::Log::console(message)
