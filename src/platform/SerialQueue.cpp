#include "platform/SerialQueue.h"

#include "platform/Log.h"
#include "platform/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The queues whose tasks the current thread is running, innermost last.
thread_local std::vector<const void *> t_currentQueues;

struct CurrentQueueScope
{
    explicit CurrentQueueScope(const void *queue) { t_currentQueues.push_back(queue); }
    ~CurrentQueueScope() { t_currentQueues.pop_back(); }
};

bool runsTasksOf(const void *queue)
{
    for (const void *current : t_currentQueues) {
        if (current == queue)
            return true;
    }
    return false;
}

// A drain hands its worker back after this many tasks, so that one busy queue cannot hold a thread
// for ever.
constexpr int kTasksPerDrain = 64;

} // namespace

struct SerialQueue::State : std::enable_shared_from_this<State>
{
    // A synchronous caller's turn, shared by the caller and the draining worker.
    struct Turn
    {
        bool taken = false;
    };
    struct Entry
    {
        std::function<void()> task; // empty for a synchronous turn
        std::shared_ptr<Turn> turn;
    };

    State(QString queueLabel, WorkerPool &workerPool)
        : label(std::move(queueLabel))
        , pool(workerPool)
    {}

    // Schedules a drain on the pool; called without the lock, while the queue is owned.
    void submitDrain()
    {
        pool.submit([self = shared_from_this()] { self->drain(); });
    }

    void drain()
    {
        std::unique_lock lock(mutex);
        for (int ran = 0; ran < kTasksPerDrain && !pending.empty(); ++ran) {
            Entry entry = std::move(pending.front());
            pending.pop_front();
            if (!entry.task) {
                // Hand the queue to the synchronous caller; it releases it when done.
                entry.turn->taken = true;
                changed.notify_all();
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
        const bool drainAgain = release();
        lock.unlock();
        if (drainAgain)
            submitDrain();
    }

    // Called, with the lock held, by the owner of the queue (a drain or a synchronous caller) when it
    // lets go: the queue passes to the next synchronous caller or becomes idle, or, when a task is next,
    // stays owned and true is returned: the caller then submits a new drain, without the lock.
    bool release()
    {
        if (pending.empty()) {
            owned = false;
            changed.notify_all();
            return false;
        }
        if (!pending.front().task) {
            // The next in line is a synchronous caller: the queue passes straight to it.
            const std::shared_ptr<Turn> turn = std::move(pending.front().turn);
            pending.pop_front();
            turn->taken = true;
            changed.notify_all();
            return false;
        }
        return true;
    }

    const QString label;
    WorkerPool &pool;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> pending;
    bool owned = false; // a drain job is scheduled or running, or a synchronous caller runs
};

SerialQueue::SerialQueue(QString label)
    : SerialQueue(std::move(label), WorkerPool::shared())
{}

SerialQueue::SerialQueue(QString label, WorkerPool &pool)
    : m_label(std::move(label))
    , m_state(std::make_shared<State>(m_label, pool))
{}

SerialQueue::~SerialQueue()
{
    if (isCurrent()) {
        // Waiting would wait for the very task that destroys the queue. The state stays with the task.
        VLOG_ERROR(QStringLiteral("Serial Queue Error: queue \"%1\" is destroyed by one of its own tasks; "
                                  "it cannot wait for its work")
                       .arg(m_label));
        return;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return !m_state->owned && m_state->pending.empty(); });
}

void SerialQueue::async(std::function<void()> task)
{
    if (!task)
        return;
    bool startDrain = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pending.push_back({std::move(task), {}});
        if (!m_state->owned) {
            m_state->owned = true;
            startDrain = true;
        }
    }
    if (startDrain)
        m_state->submitDrain();
}

void SerialQueue::sync(const std::function<void()> &task)
{
    if (!task)
        return;
    if (isCurrent()) {
        task();
        return;
    }
    // Held here, so that a task that destroys the queue does not pull the state from under this call.
    const std::shared_ptr<State> state = m_state;
    std::unique_lock lock(state->mutex);
    if (state->owned || !state->pending.empty()) {
        auto turn = std::make_shared<State::Turn>();
        state->pending.push_back({{}, turn});
        state->changed.wait(lock, [&] { return turn->taken; });
    }
    state->owned = true; // the queue is ours until `release`
    lock.unlock();
    {
        CurrentQueueScope scope(state.get());
        task();
    }
    lock.lock();
    const bool drainAgain = state->release();
    lock.unlock();
    if (drainAgain)
        state->submitDrain();
}

bool SerialQueue::isCurrent() const
{
    return runsTasksOf(m_state.get());
}

} // namespace platform
