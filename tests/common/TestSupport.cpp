/*
 * LogCapture adds a sink to platform::Log for as long as it lives; the sink stores each message as
 * "<level>: <text>" under its own mutex, and lines() flushes the log before copying them. The
 * other helpers give each test a temporary folder, a fixed byte pattern and whole-file writes and
 * reads.
 */
#include "TestSupport.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <spdlog/sinks/base_sink.h>

namespace testsupport {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex>
{
    QStringList lines;
    mutable std::mutex linesMutex;

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        const QString text = QString::fromUtf8(msg.payload.data(), qsizetype(msg.payload.size()));
        const auto level = spdlog::level::to_string_view(msg.level);
        // base_sink serialises calls to sink_it_ with its own mutex, but lines() reads from
        // another thread, so the list needs this second lock.
        std::lock_guard lock(linesMutex);
        lines << QString::fromLatin1(level.data(), qsizetype(level.size())) + QStringLiteral(": ") + text;
    }
    void flush_() override {}
};

LogCapture::LogCapture()
    : m_sink(std::make_shared<Sink>())
{
    platform::Log::addSink(m_sink);
}

LogCapture::~LogCapture()
{
    platform::Log::removeSink(m_sink);
}

QStringList LogCapture::lines() const
{
    // Flushing first makes messages the logger still holds reach the sink before the copy.
    platform::Log::flush();
    std::lock_guard lock(m_sink->linesMutex);
    return m_sink->lines;
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &line : lines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

TempDir::TempDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/velmo-test-XXXXXX"))
{}

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as a failure.
    return file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace testsupport
