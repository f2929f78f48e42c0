#pragma once

// Which running programs hold a file, or anything inside a folder, open: a snapshot of the open file
// descriptors of the processes (read from /proc/<pid>/fd). Only processes the user may inspect are
// seen; a process that ends while it is read is left out, and this process is never counted.
//
// Thread-safety: a snapshot is a plain value; reading one may take a while on a busy system (one
// link read per open descriptor), so callers read one per batch of questions, not one per question.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

class OpenFiles
{
public:
    struct Holder
    {
        qint64 pid = 0;
        QString executable; // the program's file, links resolved; empty when it cannot be read
        QString name;       // the name it is known by (see holdersOf)
        bool operator==(const Holder &) const = default;
    };
    // Names a program by its executable; empty when it has no better name.
    using NameForExecutable = std::function<QString(const QString &executable)>;

    // Reads the open files of every process below `procRoot` that the user may inspect.
    static OpenFiles read(const QString &procRoot = QStringLiteral("/proc"));

    // The processes that hold `path` (or, for a folder, anything below it) open, by process id. A
    // holder is named by `nameFor` of its executable when that gives a name, else by its command
    // name (/proc/<pid>/comm).
    QList<Holder> holdersOf(const QString &path, const NameForExecutable &nameFor = {}) const;

    qsizetype processCount() const { return m_processes.size(); }

private:
    struct Process
    {
        qint64 pid = 0;
        QString executable;
        QString commandName;
        QStringList openPaths;
    };
    QList<Process> m_processes;
};

} // namespace platform
