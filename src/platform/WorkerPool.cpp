#include "platform/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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

WorkerPool &WorkerPool::shared()
{
    // Never destroyed: idle workers may still wait on it while the process exits.
    static WorkerPool *pool = new WorkerPool;
    return *pool;
}

WorkerPool::State &WorkerPool::state() const
{
    static State *shared = new State;
    return *shared;
}

void WorkerPool::submit(std::function<void()> job)
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    s.jobs.push_back(std::move(job));
    if (s.idle >= int(s.jobs.size())) {
        // Enough idle workers for every waiting job, this one included.
        s.wake.notify_one();
        return;
    }
    ++s.threads;
    lock.unlock();
    std::thread([&s] {
        constexpr auto kIdleLifetime = std::chrono::seconds(5);
        std::unique_lock workerLock(s.mutex);
        for (;;) {
            if (s.jobs.empty()) {
                ++s.idle;
                const bool woken =
                    s.wake.wait_for(workerLock, kIdleLifetime, [&] { return !s.jobs.empty(); });
                --s.idle;
                if (!woken) {
                    --s.threads;
                    return;
                }
            }
            std::function<void()> next = std::move(s.jobs.front());
            s.jobs.pop_front();
            workerLock.unlock();
            next();
            next = nullptr;
            workerLock.lock();
        }
    }).detach();
}

int WorkerPool::threadCount() const
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.threads;
}

} // namespace platform
