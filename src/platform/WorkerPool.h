#pragma once

// The process's pool of worker threads behind the serial queues: a thread is started when work
// arrives and no thread is idle, and an idle thread ends after a few seconds. So the number of
// threads follows the work that runs at once, not the number of queues.

#include <functional>

namespace platform {

class WorkerPool
{
public:
    static WorkerPool &shared();

    void submit(std::function<void()> job);

    // Threads alive now (for tests and diagnostics).
    int threadCount() const;

private:
    WorkerPool() = default;
    struct State;
    State &state() const;
};

} // namespace platform
