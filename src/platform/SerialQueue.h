#pragma once

// A queue that runs its tasks one at a time, in order. Asynchronous tasks run on a worker pool (a
// queue holds no thread of its own); a synchronous call waits for the work queued before it and then
// runs on the caller's thread while the queue waits, so no other task of the queue runs at the same
// time.

#include <QString>
#include <functional>
#include <memory>

namespace platform {

class WorkerPool;

class SerialQueue
{
public:
    // The asynchronous tasks run on the process's pool, or on `pool` (which outlives the queue's tasks).
    explicit SerialQueue(QString label);
    SerialQueue(QString label, WorkerPool &pool);
    // Waits until what is queued has run. Destroying the queue from one of its own tasks cannot wait
    // for that task: it is an error, logged, and what is queued still runs after the task.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }

    void async(std::function<void()> task);
    // Runs `task` on the calling thread once every earlier task has run. Called from a task of this
    // queue (or from inside another synchronous call to it), it runs the task at once instead of
    // waiting for itself.
    void sync(const std::function<void()> &task);

    // Whether the caller is running a task of this queue.
    bool isCurrent() const;

private:
    // What the running tasks need, shared with them so that it outlives the queue.
    struct State;

    QString m_label;
    std::shared_ptr<State> m_state;
};

} // namespace platform
