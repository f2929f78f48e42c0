#include "shell/logs/LogFiles.h"

#include "platform/Log.h"

namespace shell {

std::shared_ptr<RollingFileSink> LogFiles::install(const QString &version, const QStringList &arguments,
                                                   std::shared_ptr<LogFileManager> manager,
                                                   RollingFileSink::Clock clock)
{
    const QStringList files = manager->logFiles();
    if (!files.isEmpty())
        LogFileManager::redirectStdoutToFile(files.first());
    auto sink = std::make_shared<RollingFileSink>(std::move(manager), std::move(clock));
    platform::Log::addSink(sink);
    // Standard error follows the log file: the console output would write every line twice.
    platform::Log::setConsoleOutputEnabled(false);
    platform::Log::setLevel(platform::LogLevel::Info);
    VLOG_INFO(QStringLiteral("Velmo v. %1 started with arguments (%2).")
                  .arg(version, arguments.join(QStringLiteral(", "))));
    return sink;
}

void LogFiles::logTermination(const QString &version)
{
    VLOG_INFO(QStringLiteral("Velmo v. %1 terminated.").arg(version));
}

} // namespace shell
