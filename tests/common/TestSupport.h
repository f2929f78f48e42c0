#pragma once

// Fixtures shared by the tests of every layer.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <ostream>

// Readable QStrings in test failure messages (found by argument-dependent lookup).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

// Collects every log line written while it lives (the message text only, with its level).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Lines written so far, each "<level>: <message>" (level: debug, info, warning, error).
    QStringList lines() const;
    // Whether a line contains `text`.
    bool contains(const QString &text) const;

private:
    struct Sink;
    std::shared_ptr<Sink> m_sink;
};

// A fresh temporary folder for one test, removed afterwards; its path has no trailing slash.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

// `size` bytes of a fixed pattern that does not repeat every 256 bytes, so that a piece out of
// place shows.
QByteArray pattern(qint64 size);

// Writes `data` to `path`, creating missing parent folders; false on failure.
bool writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

} // namespace testsupport
