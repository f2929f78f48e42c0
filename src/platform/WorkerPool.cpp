#include "platform/WorkerPool.h"

#include "platform/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

struct WorkerPool::State
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int idle = 0;
};

namespace {

// The pool whose jobs the current thread is running (as a worker, or as a submitter that runs them
// itself), if any.
thread_local const void *t_servingPool = nullptr;

constexpr auto kIdleLifetime = std::chrono::seconds(5);

bool startPlainThread(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error &error) {
        VLOG_ERROR(QStringLiteral("Worker Pool Error: cannot start a thread: %1")
                       .arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
}

} // namespace

void WorkerPool::work(const std::shared_ptr<State> &state)
{
    State &s = *state;
    t_servingPool = &s;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.jobs.empty()) {
            ++s.idle;
            const bool woken = s.wake.wait_for(lock, kIdleLifetime, [&] { return !s.jobs.empty(); });
            --s.idle;
            if (!woken) {
                --s.threads;
                return;
            }
        }
        std::function<void()> next = std::move(s.jobs.front());
        s.jobs.pop_front();
        lock.unlock();
        next();
        next = nullptr;
        lock.lock();
    }
}

WorkerPool &WorkerPool::shared()
{
    // Never destroyed: idle workers may still wait on it while the process exits.
    static WorkerPool *pool = new WorkerPool;
    return *pool;
}

WorkerPool::WorkerPool(ThreadStarter starter)
    : m_starter(starter ? std::move(starter) : ThreadStarter(startPlainThread))
    , m_state(std::make_shared<State>())
{}

WorkerPool::~WorkerPool() = default;

void WorkerPool::submit(std::function<void()> job)
{
    const std::shared_ptr<State> state = m_state;
    State &s = *state;
    std::unique_lock lock(s.mutex);
    s.jobs.push_back(std::move(job));
    if (s.idle >= int(s.jobs.size())) {
        // Enough idle workers for every waiting job, this one included.
        s.wake.notify_one();
        return;
    }
    ++s.threads;
    lock.unlock();
    if (m_starter([state] { work(state); }))
        return;

    lock.lock();
    --s.threads;
    if (t_servingPool == &s) {
        // This thread serves the pool already: it takes the job when its current one returns.
        VLOG_ERROR(QStringLiteral("Worker Pool Error: no new thread; the job waits for the thread that "
                                  "submitted it"));
        return;
    }
    VLOG_ERROR(
        QStringLiteral("Worker Pool Error: no new thread; the submitting thread runs the waiting jobs"));
    const void *const served = t_servingPool;
    t_servingPool = &s;
    while (!s.jobs.empty()) {
        if (s.idle > 0) {
            s.wake.notify_all(); // idle workers take the rest
            break;
        }
        std::function<void()> next = std::move(s.jobs.front());
        s.jobs.pop_front();
        lock.unlock();
        next();
        next = nullptr;
        lock.lock();
    }
    t_servingPool = served;
}

int WorkerPool::threadCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

} // namespace platform
