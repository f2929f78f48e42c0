#pragma once

// A recording file-system observer for tests: every move and flush the program makes through the
// platform's helpers, in order, as text ("move <from> -> <to>", "flush <path>", "syncfs <path>"),
// with marks the test adds itself (an eraser's hand-off, an operation's step). Installed while it
// lives. `annotate`, when set, runs at each flush and its answer is appended to the line: what
// stood on the disk at that moment. A path reached through a descriptor the program holds
// ("/proc/self/fd/<n>/...") is recorded as the path of the folder that descriptor names at that
// moment, so that a folder is recognised whichever way the program reached it.

#include "platform/fs/FileSystemObserver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>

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

    // `path` with a leading "/proc/self/fd/<n>" replaced by what descriptor n names now (read while
    // the descriptor is still open); any other path, or one whose descriptor cannot be read, as it is.
    static QString resolvedHeldPath(const QString &path)
    {
        static const QRegularExpression held(QStringLiteral("^/proc/self/fd/([0-9]+)(/.*)?$"));
        const QRegularExpressionMatch match = held.match(path);
        if (!match.hasMatch())
            return path;
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + match.captured(1));
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target || target[0] != '/')
            return path;
        return QDir::cleanPath(QFile::decodeName(QByteArray(target, length)) + match.captured(2));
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
            add(QStringLiteral("move %1 -> %2").arg(resolvedHeldPath(from), resolvedHeldPath(to)));
        }
        void didFlush(const QString &heldOrPlain, bool wholeFileSystem) override
        {
            const QString path = resolvedHeldPath(heldOrPlain);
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
