#include "platform/timers/PacedAction.h"

#include <utility>

namespace platform {

PacedAction::PacedAction(std::chrono::milliseconds interval, const TimerFactory &timers,
                         std::function<void()> action)
    : m_interval(interval)
    , m_pause(timers())
    , m_action(std::move(action))
{}

void PacedAction::request()
{
    if (m_pause->isActive()) {
        m_waiting = true;
        return;
    }
    // The pause starts before the action runs, so that a request the action itself makes waits too.
    m_pause->start(m_interval, false, [this] {
        if (std::exchange(m_waiting, false))
            request();
    });
    m_action();
}

} // namespace platform
