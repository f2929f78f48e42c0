#pragma once

// A queue that runs its tasks one at a time, in order. Asynchronous tasks run on the process's
// worker pool (a queue holds no thread of its own); a synchronous call waits for the work queued
// before it and then runs on the caller's thread while the queue waits, so no other task of the
// queue runs at the same time.

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    // Waits until what is queued has run.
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

    void drain();
    // Called, with the lock held, by the owner of the queue (a drain or a synchronous caller) when
    // it lets go: the queue passes to the next synchronous caller, to a new drain, or becomes idle.
    void release(std::unique_lock<std::mutex> &heldLock);

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_pending;
    bool m_owned = false; // a drain job is scheduled or running, or a synchronous caller runs
};

} // namespace platform
