#pragma once

// The folder of the program's log files ($XDG_STATE_HOME/Velmo/Logs): each file's name carries the time it
// was begun, at most a fixed number of files is kept, and standard output and standard error follow the
// newest file.

#include "platform/Error.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <optional>

namespace shell {

class JDLogFileManager
{
public:
    // Called with the path of each new log file; by default it moves standard output and error there.
    using NewFileHandler = std::function<void(const QString &path)>;

    explicit JDLogFileManager(QString folder = defaultFolder(), int maximumFiles = 7,
                              NewFileHandler onNewFile = redirectStdoutToFile);

    // $XDG_STATE_HOME/Velmo/Logs, or ~/.local/state/Velmo/Logs when XDG_STATE_HOME is unset or relative.
    static QString defaultFolder();
    const QString &folder() const { return m_folder; }

    // The log files, newest first (only files named by this manager).
    QStringList logFiles() const;
    // The time a log file of this manager was begun, from its name.
    static std::optional<QDateTime> beginningOf(const QString &path);

    // Makes the folder if needed (0700), then a new empty log file (0600) begun at `now`; removes the oldest
    // files beyond the maximum and calls the new-file handler. Errors are returned, not logged: this runs
    // inside the log's own output.
    std::optional<QString> createNewLogFile(const QDateTime &now, platform::Error *error = nullptr);

    // Reopens standard error, then standard output, onto `path` (appending, made 0600 when missing), and
    // writes an empty line to standard output. A reopen that fails leaves the streams as they were.
    static void redirectStdoutToFile(const QString &path);

private:
    bool prepareFolder(platform::Error *error);
    void removeOldFiles();

    QString m_folder;
    int m_maximumFiles;
    NewFileHandler m_onNewFile;
};

} // namespace shell
