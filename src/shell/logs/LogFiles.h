#pragma once

// Sets up the log files at launch and writes the start and end lines of a run.

#include "shell/logs/RollingFileSink.h"

#include <QStringList>
#include <memory>

namespace shell {

class LogFiles
{
public:
    // Moves standard output and error to the newest log file (when there is one), adds a rolling file
    // output to platform::Log at information level, and writes the start line with `arguments`, which
    // must name no file of the user's (the program's start passes paths as "<path>"), then the lines
    // platform::Log held since the start (platform::holdLogLines).
    static std::shared_ptr<RollingFileSink>
    install(const QString &version, const QStringList &arguments,
            std::shared_ptr<JDLogFileManager> manager = std::make_shared<JDLogFileManager>(),
            RollingFileSink::Clock clock = RollingFileSink::defaultClock);
    // The end line of the run.
    static void logTermination(const QString &version);
};

} // namespace shell
