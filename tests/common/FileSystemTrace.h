#pragma once

// A recording file-system observer for tests: every move and flush the program makes through the
// platform's helpers, in order, as text ("move <from> -> <to>", "flush <path>", "syncfs <path>"),
// with marks the test adds itself (an eraser's hand-off, an operation's step). Installed while it
// lives. `annotate`, when set, runs at each flush and its answer is appended to the line: what
// stood on the disk at that moment.

#include "platform/fs/FileSystemObserver.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace testsupport {

class FileSystemTrace
{
public:
    FileSystemTrace()
        : m_recorder(std::make_shared<Recorder>())
    {
        platform::FileSystemObserver::install(m_recorder);
    }
    ~FileSystemTrace() { platform::FileSystemObserver::install(nullptr); }
    FileSystemTrace(const FileSystemTrace &) = delete;
    FileSystemTrace &operator=(const FileSystemTrace &) = delete;

    void mark(const QString &line) { m_recorder->add(line); }
    void setAnnotate(std::function<QString(const QString &path)> annotate)
    {
        std::lock_guard lock(m_recorder->mutex);
        m_recorder->annotate = std::move(annotate);
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_recorder->mutex);
        return m_recorder->lines;
    }
    // The index of the first line at or after `from` that starts with `prefix`; -1 when none.
    int find(const QString &prefix, int from = 0) const
    {
        const QStringList all = lines();
        for (int i = std::max(from, 0); i < all.size(); ++i) {
            if (all.at(i).startsWith(prefix))
                return i;
        }
        return -1;
    }
    // The same for a line that is exactly `line`.
    int findExactly(const QString &line, int from = 0) const
    {
        const QStringList all = lines();
        for (int i = std::max(from, 0); i < all.size(); ++i) {
            if (all.at(i) == line)
                return i;
        }
        return -1;
    }

private:
    struct Recorder : platform::FileSystemObserver
    {
        std::mutex mutex;
        QStringList lines;
        std::function<QString(const QString &)> annotate;

        void add(const QString &line)
        {
            std::lock_guard lock(mutex);
            lines.append(line);
        }
        void didMove(const QString &from, const QString &to) override
        {
            add(QStringLiteral("move %1 -> %2").arg(from, to));
        }
        void didFlush(const QString &path, bool wholeFileSystem) override
        {
            std::function<QString(const QString &)> note;
            {
                std::lock_guard lock(mutex);
                note = annotate;
            }
            const QString line = QStringLiteral("%1 %2").arg(
                wholeFileSystem ? QStringLiteral("syncfs") : QStringLiteral("flush"), path);
            add(note ? line + note(path) : line);
        }
    };

    std::shared_ptr<Recorder> m_recorder;
};

} // namespace testsupport
