#pragma once

// An action that anyone may ask for as often as they like, run at most once per interval: the first
// request runs it at once, the requests that come during the pause after a run are answered by one
// more run when the pause ends. For the checks that another program triggers (a signal any client of
// the bus or of the display may send), so that a flood of triggers costs a bounded number of checks
// and of the log lines they write. Runs on the thread of its timer.

#include "platform/timers/Timer.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class PacedAction
{
public:
    PacedAction(std::chrono::milliseconds interval, const TimerFactory &timers, std::function<void()> action);
    PacedAction(const PacedAction &) = delete;
    PacedAction &operator=(const PacedAction &) = delete;

    // Runs the action now, or once the current pause ends.
    void request();

private:
    std::chrono::milliseconds m_interval;
    std::unique_ptr<Timer> m_pause;
    std::function<void()> m_action;
    bool m_waiting = false;
};

} // namespace platform
