#include "platform/SerialQueue.h"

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

} // namespace

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_thread([this] { run(); })
{}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> task)
{
    if (!task)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back({std::move(task)});
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &task)
{
    if (!task)
        return;
    if (isCurrent()) {
        task();
        return;
    }
    auto turn = std::make_shared<Turn>();
    {
        std::unique_lock lock(m_mutex);
        m_pending.push_back({{}, turn});
        m_wake.notify_one();
        m_turn.wait(lock, [&] { return turn->taken; });
    }
    {
        CurrentQueueScope scope(this);
        task();
    }
    {
        std::lock_guard lock(m_mutex);
        turn->done = true;
    }
    m_turn.notify_all();
}

bool SerialQueue::isCurrent() const
{
    for (const SerialQueue *queue : t_currentQueues) {
        if (queue == this)
            return true;
    }
    return false;
}

void SerialQueue::run()
{
    CurrentQueueScope scope(this);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_pending.empty(); });
        if (m_pending.empty())
            return; // stopping, and everything ran
        Entry entry = std::move(m_pending.front());
        m_pending.pop_front();
        if (entry.task) {
            lock.unlock();
            entry.task();
            entry.task = nullptr; // destroy captures outside the lock
            lock.lock();
        } else {
            // A synchronous caller's turn: let it run, and wait until it is done.
            entry.turn->taken = true;
            m_turn.notify_all();
            m_turn.wait(lock, [&] { return entry.turn->done; });
        }
    }
}

} // namespace platform
