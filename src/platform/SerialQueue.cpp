#include "platform/SerialQueue.h"

#include "platform/WorkerPool.h"

#include <vector>

namespace platform {
namespace {

// The queues whose tasks the current thread is running, innermost last.
thread_local std::vector<const SerialQueue *> t_currentQueues;

struct CurrentQueueScope
{
    explicit CurrentQueueScope(const SerialQueue *queue) { t_currentQueues.push_back(queue); }
    ~CurrentQueueScope() { t_currentQueues.pop_back(); }
};

// A drain hands its worker back after this many tasks, so that one busy queue cannot hold a thread
// for ever.
constexpr int kTasksPerDrain = 64;

} // namespace

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{}

SerialQueue::~SerialQueue()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_owned && m_pending.empty(); });
}

void SerialQueue::async(std::function<void()> task)
{
    if (!task)
        return;
    std::lock_guard lock(m_mutex);
    m_pending.push_back({std::move(task), {}});
    if (!m_owned) {
        m_owned = true;
        WorkerPool::shared().submit([this] { drain(); });
    }
}

void SerialQueue::sync(const std::function<void()> &task)
{
    if (!task)
        return;
    if (isCurrent()) {
        task();
        return;
    }
    std::unique_lock lock(m_mutex);
    if (m_owned || !m_pending.empty()) {
        auto turn = std::make_shared<Turn>();
        m_pending.push_back({{}, turn});
        m_changed.wait(lock, [&] { return turn->taken; });
    }
    m_owned = true; // the queue is ours until `release`
    lock.unlock();
    {
        CurrentQueueScope scope(this);
        task();
    }
    lock.lock();
    release(lock);
}

bool SerialQueue::isCurrent() const
{
    for (const SerialQueue *queue : t_currentQueues) {
        if (queue == this)
            return true;
    }
    return false;
}

void SerialQueue::drain()
{
    std::unique_lock lock(m_mutex);
    for (int ran = 0; ran < kTasksPerDrain && !m_pending.empty(); ++ran) {
        Entry entry = std::move(m_pending.front());
        m_pending.pop_front();
        if (!entry.task) {
            // Hand the queue to the synchronous caller; it releases it when done.
            entry.turn->taken = true;
            m_changed.notify_all();
            return;
        }
        lock.unlock();
        {
            CurrentQueueScope scope(this);
            entry.task();
        }
        entry.task = nullptr; // destroy captures outside the lock
        lock.lock();
    }
    release(lock);
}

void SerialQueue::release(std::unique_lock<std::mutex> &)
{
    if (m_pending.empty()) {
        m_owned = false;
        m_changed.notify_all();
        return;
    }
    if (!m_pending.front().task) {
        // The next in line is a synchronous caller: the queue passes straight to it.
        const std::shared_ptr<Turn> turn = std::move(m_pending.front().turn);
        m_pending.pop_front();
        turn->taken = true;
        m_changed.notify_all();
        return;
    }
    WorkerPool::shared().submit([this] { drain(); });
}

} // namespace platform
