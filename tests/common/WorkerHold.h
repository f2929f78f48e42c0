#pragma once

// A place where a worker stops until the test lets it go, so that a test can act (lock, post an event)
// while a step of the program runs on a worker. The stop has a limit of its own: a step that runs on
// the main thread instead (which then serves nothing) ends the test's wait instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

class WorkerHold
{
public:
    static constexpr std::chrono::milliseconds kLimit{30000};

    // Waits until released (or the limit has passed).
    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.wait_for(lock, kLimit, [this] { return m_released; });
        m_waiting = false;
        ++m_passed;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // A worker waits at the hold now.
    bool isWaiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // How many workers went on past the hold.
    int passed() const
    {
        std::lock_guard lock(m_mutex);
        return m_passed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
    int m_passed = 0;
};

} // namespace testsupport
