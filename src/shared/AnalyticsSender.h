#pragma once

// Sends analytics GET requests from a thread of its own, so that the interface thread never waits on
// the network. Queued requests leave one at a time, each after the previous one has completed or timed
// out; a synchronous request leaves at once and its caller sleeps (without spinning) until it is done.
// Responses and errors are ignored; nothing is retried.

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace shared {

class AnalyticsSender : public QObject
{
    Q_OBJECT

public:
    // `timeoutMs`: the transfer time-out of each request; `maxQueued`: the queued requests kept at most
    // (more are dropped with a log line).
    AnalyticsSender(int timeoutMs, int maxQueued, QObject *parent = nullptr);
    ~AnalyticsSender() override;

    // Queues the request and returns at once. False when it was dropped (queue full).
    bool sendAsync(const QUrl &url, const QByteArray &userAgent);
    // Sends the request at once and waits for its end, at most the time-out. False on time-out.
    bool sendSync(const QUrl &url, const QByteArray &userAgent);

    // Requests queued or in flight.
    int pendingCount() const { return m_pending.load(); }
    // Sleeps until no queued request is left, at most `timeoutMs`. False on time-out.
    bool waitForIdle(int timeoutMs) const;

private:
    class Worker;

    QThread m_thread;
    Worker *m_worker = nullptr;
    const int m_timeoutMs;
    const int m_maxQueued;
    std::atomic<int> m_pending{0};
    mutable std::mutex m_idleMutex;
    mutable std::condition_variable m_idle;
    std::atomic<bool> m_warnedFull{false};
};

} // namespace shared
