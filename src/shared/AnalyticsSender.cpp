/*
 * Sends analytics GET requests from a thread of its own. sendAsync counts a request as pending and
 * hands it to a Worker on that thread, which sends queued requests one at a time and reports each
 * end through a callback that lowers the pending count and wakes waitForIdleUntil. sendSync
 * bypasses the queue and the count and waits on a promise up to a deadline. Destruction runs the
 * Worker's stop on its thread, which drops the requests still queued and reports them as ended,
 * then ends the thread.
 */
#include "shared/AnalyticsSender.h"

#include "platform/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>

namespace shared {

// Lives on the sender's thread; every member is touched there only.
class AnalyticsSender::Worker : public QObject
{
public:
    Worker(int timeoutMs, std::function<void(int)> finished)
        : m_timeoutMs(timeoutMs)
        , m_finished(std::move(finished))
    {}

    void enqueue(const QUrl &url, const QByteArray &userAgent)
    {
        m_queue.push_back({url, userAgent});
        pump();
    }

    // Not counted in the pending total and not queued, so it may run alongside a queued request.
    void sendNow(const QUrl &url, const QByteArray &userAgent, std::shared_ptr<std::promise<void>> done)
    {
        QNetworkReply *reply = start(url, userAgent);
        connect(reply, &QNetworkReply::finished, this, [reply, done] {
            reply->deleteLater();
            // The shared promise outlives a sendSync that has already given up at its deadline.
            done->set_value();
        });
    }

    void stop()
    {
        // Once this is set, pump starts nothing more.
        m_stopping = true;
        delete m_manager;
        m_manager = nullptr;
        const int dropped = int(m_queue.size());
        m_queue.clear();
        // Dropped requests are reported as ended, so the pending count still returns to zero.
        if (dropped > 0)
            m_finished(dropped);
    }

private:
    struct Request
    {
        QUrl url;
        QByteArray userAgent;
    };

    QNetworkReply *start(const QUrl &url, const QByteArray &userAgent)
    {
        // The manager is created on first use from the Worker's own thread, with the Worker as its
        // parent.
        if (!m_manager)
            m_manager = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(m_timeoutMs);
        request.setRawHeader("User-Agent", userAgent);
        return m_manager->get(request);
    }

    void pump()
    {
        // At most one queued request is in flight; the next one starts from the end of the current
        // one.
        if (m_inFlight || m_queue.empty() || m_stopping)
            return;
        const Request next = m_queue.front();
        m_queue.pop_front();
        m_inFlight = true;
        QNetworkReply *reply = start(next.url, next.userAgent);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            m_inFlight = false;
            // This is reported for every end, whether the request succeeded, failed or timed out.
            m_finished(1);
            pump();
        });
    }

    const int m_timeoutMs;
    const std::function<void(int)> m_finished; // `count` queued requests have ended
    QNetworkAccessManager *m_manager = nullptr;
    std::deque<Request> m_queue;
    bool m_inFlight = false;
    bool m_stopping = false;
};

AnalyticsSender::AnalyticsSender(int timeoutMs, int maxQueued, QObject *parent)
    : QObject(parent)
    , m_maxQueued(maxQueued)
{
    m_thread.setObjectName(QStringLiteral("Analytics"));
    // Runs on the Worker's thread. Lowering the count under the mutex keeps waitForIdleUntil from
    // checking its condition and then missing this notification.
    m_worker = new Worker(timeoutMs, [this](int count) {
        std::lock_guard lock(m_idleMutex);
        m_pending -= count;
        m_idle.notify_all();
    });
    // The Worker has no parent, so it can be moved; it is moved before the thread starts running
    // events.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

AnalyticsSender::~AnalyticsSender()
{
    Worker *worker = m_worker;
    // Blocks until stop has run on the Worker's thread. The Worker is deleted only after that
    // thread has ended.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

bool AnalyticsSender::sendAsync(const QUrl &url, const QByteArray &userAgent)
{
    if (m_pending.load() >= m_maxQueued) {
        // The warning is logged once for each run of refusals; accepting a request again re-arms
        // it.
        if (!m_warnedFull.exchange(true))
            VLOG_WARN(
                QStringLiteral("Analytics Error: %1 hits are waiting to be sent, later hits are dropped")
                    .arg(m_maxQueued));
        return false;
    }
    m_warnedFull = false;
    // Counted before the request is handed over, so waitForIdle sees it at once.
    ++m_pending;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, url, userAgent] { worker->enqueue(url, userAgent); }, Qt::QueuedConnection);
    return true;
}

bool AnalyticsSender::waitForIdle(int timeoutMs) const
{
    return waitForIdleUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool AnalyticsSender::waitForIdleUntil(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(m_idleMutex);
    // Returns false when the deadline passes with requests still pending.
    return m_idle.wait_until(lock, deadline, [this] { return m_pending.load() == 0; });
}

bool AnalyticsSender::sendSync(const QUrl &url, const QByteArray &userAgent,
                               std::chrono::steady_clock::time_point deadline)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, url, userAgent, done] { worker->sendNow(url, userAgent, done); },
        Qt::QueuedConnection);
    // Returns false at the deadline, and the request itself keeps running on the Worker.
    return finished.wait_until(deadline) == std::future_status::ready;
}

} // namespace shared
