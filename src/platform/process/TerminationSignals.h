#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a signal of the main thread, so that the application ends through
// its ordinary quit (locked first, running work cancelled, end line written, lock file released) rather
// than being cut off. A SIGHUP the program was started ignoring stays ignored; the signals' former
// handling comes back when the object goes. A main thread busy with one long step (the load of a large
// vault) takes a signal only when that step ends: one not taken within kTakeLimit ends the process at
// once, as a kill would, and says so on standard error and in the log file (setLogFile).

#include <QObject>
#include <chrono>

class QSocketNotifier;

namespace platform {

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTakeLimit{15};

    // Installs the handlers; one object per process.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

    // The log file that the line of an end at once goes to as well (when it is not standard error
    // already): a copy of `fd` is kept in one descriptor, replaced in one step when the log begins a
    // new file, so that the signal handler only writes to it. Any thread; logs nothing (the log's own
    // output calls it); false when no copy could be made.
    static bool setLogFile(int fd);

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace platform
