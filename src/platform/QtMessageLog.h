#pragma once

// Routes Qt's own messages (those of its libraries and plugins, qDebug to qFatal) through the program's
// log, with a bound: they would otherwise reach standard error, which is the log file, raw, and another
// client of the display can make Qt warn as often as it likes. Each category may write `burst` lines in
// a window of time; what comes after is counted, and told in one summary line when the category's next
// message comes after the window, or when the routing ends. A fatal message is always written, before
// Qt ends the program. One instance at a time, made before the application; any thread may log.

#include <QByteArray>
#include <QHash>
#include <QtGlobal>
#include <functional>

namespace platform {

class QtMessageLog
{
public:
    struct Limits
    {
        int burst = 20; // lines of one category in a window
        qint64 windowMs = 60000;
        int categories = 64; // categories counted apart; the rest share one budget
    };
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    // The default limits, on the process's monotonic clock.
    QtMessageLog();
    QtMessageLog(Limits limits, Clock clock);
    ~QtMessageLog();
    QtMessageLog(const QtMessageLog &) = delete;
    QtMessageLog &operator=(const QtMessageLog &) = delete;

private:
    struct Budget
    {
        qint64 windowStart = 0;
        int written = 0;
        qint64 leftOut = 0;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // Whether a message of `category` is written now; `*leftOut` is the count of the window that ended
    // before it, to be told first (0 when none).
    bool take(QByteArray *category, qint64 *leftOut);
    void writeSummaries();

    Limits m_limits;
    Clock m_clock;
    QtMessageHandler m_previous = nullptr;
    QHash<QByteArray, Budget> m_budgets;
};

} // namespace platform
