#pragma once

// Sends analytics GET requests from a thread of its own, so that the interface thread never waits on
// the network. Queued requests leave one at a time, each after the previous one has completed or timed
// out; a synchronous request leaves at once and its caller sleeps (without spinning) until it is done
// or a given deadline has passed. Responses and errors are ignored; nothing is retried. Requests still
// queued or in flight when the sender is destroyed are dropped.

#include <QByteArray>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <chrono>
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
    // Sends the request at once and waits for its end, at most until `deadline` (the request itself
    // ends after the time-out). False when the deadline came first.
    bool sendSync(const QUrl &url, const QByteArray &userAgent,
                  std::chrono::steady_clock::time_point deadline);

    // Requests queued or in flight.
    int pendingCount() const { return m_pending.load(); }
    // Sleeps until no queued request is left, at most `timeoutMs` or until `deadline`. False when
    // requests are left.
    bool waitForIdle(int timeoutMs) const;
    bool waitForIdleUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    class Worker;

    QThread m_thread;
    Worker *m_worker = nullptr;
    const int m_maxQueued;
    std::atomic<int> m_pending{0};
    mutable std::mutex m_idleMutex;
    mutable std::condition_variable m_idle;
    std::atomic<bool> m_warnedFull{false};
};

} // namespace shared
