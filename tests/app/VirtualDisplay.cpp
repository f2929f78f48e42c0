/*
 * Starts an Xvfb server on a display number the server picks, runs xdotool against that display,
 * and stops the server when the object is destroyed. `start` must succeed first, because
 * `m_display` stays empty until then and every xdotool run points DISPLAY at it. `visibleWindows`
 * and `describeVisibleWindows` both build on `xdotool`. Process starts and waits share one time
 * limit.
 */
#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace apptest {

namespace {

// The limit in milliseconds for starting the server, getting its number, each xdotool run, and
// each wait during shutdown.
constexpr int kLimitMs = 60000;

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    // If the display was never started, or the server has already exited, there is nothing to
    // stop.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    // The server is asked to end first, and is killed only if it is still running after the limit.
    if (!m_server.waitForFinished(kLimitMs)) {
        m_server.kill();
        m_server.waitForFinished(kLimitMs);
    }
}

QString VirtualDisplay::start()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QStringLiteral("Xvfb is not installed (package xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("xdotool is not installed (package xdotool)");

    // -displayfd: the server takes the first free display and writes its number once it accepts
    // connections.
    m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
    if (!m_server.waitForStarted(kLimitMs))
        return QStringLiteral("Xvfb did not start: ") + m_server.errorString();
    QByteArray number;
    const QDeadlineTimer deadline(kLimitMs);
    // The server writes its number followed by a newline, and the text may arrive in pieces, so
    // output is collected until the newline shows up.
    while (!number.contains('\n')) {
        if (m_server.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("Xvfb gave no display number: ") +
                   QString::fromLocal8Bit(m_server.readAllStandardError());
        m_server.waitForReadyRead(1000);
        number += m_server.readAllStandardOutput();
    }
    bool ok = false;
    // `trimmed` drops the newline. For example, "99\n" gives 99 and the display ":99".
    const int value = number.trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("Xvfb wrote no display number: ") + QString::fromLocal8Bit(number);
    m_display = QStringLiteral(":%1").arg(value);
    return {};
}

std::optional<QString> VirtualDisplay::xdotool(const QStringList &arguments, QString *error) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // Removing XAUTHORITY keeps xdotool from using an authority file inherited from the caller's
    // environment.
    environment.remove(QStringLiteral("XAUTHORITY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    const bool ended = process.waitForFinished(kLimitMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(kLimitMs);
    }
    // A run counts as failed if it did not end in time, crashed, or exited with a non-zero code.
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("xdotool %1 %2: %3")
                         .arg(arguments.join(QLatin1Char(' ')),
                              ended ? QStringLiteral("failed") : QStringLiteral("did not end"),
                              QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QStringList VirtualDisplay::visibleWindows(const QString &namePattern) const
{
    // xdotool's search fails when it finds nothing.
    const std::optional<QString> found = xdotool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), namePattern});
    // The output has one id per line, and SkipEmptyParts drops the empty piece left after the last
    // newline.
    return found ? found->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{};
}

QStringList VirtualDisplay::describeVisibleWindows() const
{
    QStringList described;
    // "." matches any name with at least one character, so unnamed windows are left out.
    for (const QString &id : visibleWindows(QStringLiteral("."))) {
        const std::optional<QString> name = xdotool({QStringLiteral("getwindowname"), id});
        described.append(id + QLatin1Char(' ') + (name ? name->trimmed() : QStringLiteral("?")));
    }
    return described;
}

} // namespace apptest
