#pragma once

// A pool of worker threads behind the serial queues: a thread is started when work arrives and no
// thread is idle, and an idle thread ends after a few seconds. So the number of threads follows the
// work that runs at once, not the number of queues. The process shares one pool; tests may make their
// own with a thread starter of their choosing.
//
// When no thread can be started, no job is left without a thread: a job submitted from one of the
// pool's own threads waits for that thread, which takes it when its current job returns; from any
// other thread the submitting thread runs the waiting jobs itself. Either way the failure is logged.

#include <functional>
#include <memory>

namespace platform {

class WorkerPool
{
public:
    // Starts `body` on a new thread that nobody joins; false when no thread could be started.
    using ThreadStarter = std::function<bool(std::function<void()> body)>;

    static WorkerPool &shared();

    // An empty starter starts plain threads. A pool may be destroyed while its idle threads still wait:
    // they hold what they use and end on their own.
    explicit WorkerPool(ThreadStarter starter = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void submit(std::function<void()> job);

    // Threads alive now (for tests and diagnostics).
    int threadCount() const;

private:
    struct State;
    static void work(const std::shared_ptr<State> &state);

    ThreadStarter m_starter;
    std::shared_ptr<State> m_state;
};

} // namespace platform
