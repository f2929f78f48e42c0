/*
 * Two Timer implementations: QtTimer runs its action from a QTimer on the event loop, and
 * ManualTimer only records what start was given and runs the action when a test calls fire.
 */
#include "platform/timers/Timer.h"

#include <QTimer>

namespace platform {

namespace {

class QtTimer : public Timer
{
public:
    void start(std::chrono::milliseconds interval, bool repeating, Action action) override
    {
        m_timer.stop();
        // Drops the action of an earlier start, so a restarted timer runs only the newest action.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        m_timer.setSingleShot(!repeating);
        m_timer.setInterval(interval);
        // With the QTimer as context, the connection ends when the timer is destroyed.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(action));
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

TimerFactory qtTimerFactory()
{
    return [] { return std::make_unique<QtTimer>(); };
}

void ManualTimer::start(std::chrono::milliseconds interval, bool repeating, Action action)
{
    m_active = true;
    m_repeating = repeating;
    m_interval = interval;
    m_action = std::move(action);
}

void ManualTimer::stop()
{
    m_active = false;
}

bool ManualTimer::fire()
{
    if (!m_active)
        return false;
    if (!m_repeating)
        m_active = false;
    // A copy is called, so an action that restarts this timer with a new action does not destroy
    // the function while it runs.
    Action action = m_action;
    if (action)
        action();
    return true;
}

} // namespace platform
