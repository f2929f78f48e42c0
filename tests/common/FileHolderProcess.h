#pragma once

// A child process that holds files open: a shell that opens up to seven files for reading, says
// "ready" and waits until its standard input is closed. Ended (and waited for) when destroyed.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

class FileHolderProcess
{
public:
    FileHolderProcess() = default;
    FileHolderProcess(const FileHolderProcess &) = delete;
    FileHolderProcess &operator=(const FileHolderProcess &) = delete;
    ~FileHolderProcess() { stop(); }

    // Starts the shell (`shell`, a copy of one elsewhere if need be) holding `paths` (at most seven)
    // open; empty when it holds them, else why not.
    QString start(const QStringList &paths, const QString &shell = QStringLiteral("/bin/sh"))
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Descriptors 3 and up, one per file (the shell takes single-digit descriptors).
        QStringList arguments{
            QStringLiteral("-c"),
            QStringLiteral("n=3; for f; do eval \"exec $n<\\\"\\$f\\\"\" || exit 1; n=$((n + 1)); done; "
                           "echo ready; read line"),
            QStringLiteral("holder")};
        arguments.append(paths);
        m_process.start(shell, arguments);
        if (!m_process.waitForStarted(30000))
            return QStringLiteral("the shell did not start: ") + m_process.errorString();
        QByteArray output;
        const QDeadlineTimer deadline(30000);
        while (!output.contains("ready\n")) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return QStringLiteral("the shell did not open the files: ") +
                       QString::fromLocal8Bit(m_process.readAllStandardError());
            output += m_process.readAllStandardOutput();
        }
        return {};
    }

    qint64 pid() const { return m_process.processId(); }

    // Lets the shell end and waits for it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

private:
    QProcess m_process;
};

} // namespace testsupport
