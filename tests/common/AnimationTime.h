#pragma once

// A clock and timers that move only when a test says so: advance() steps the clock to each due timer
// in turn and fires it, as an event loop would, so delays and animations run exactly.

#include "widgets/animation/ClockAnimation.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace testsupport {

class FakeTime
{
public:
    FakeTime()
        : m_state(std::make_shared<State>())
    {}

    widgets::AnimationServices services() const
    {
        auto state = m_state;
        return {[state] { return std::unique_ptr<platform::Timer>(new Timer(state)); },
                [state] { return state->now; }};
    }

    std::chrono::nanoseconds now() const { return m_state->now; }

    // Moves the clock forward by `by`, firing every timer that comes due on the way, in order.
    void advance(std::chrono::nanoseconds by)
    {
        const auto end = m_state->now + by;
        for (;;) {
            Timer *next = nullptr;
            for (Timer *timer : m_state->timers) {
                if (timer->active && timer->due <= end && (!next || timer->due < next->due))
                    next = timer;
            }
            if (!next)
                break;
            m_state->now = std::max(m_state->now, next->due);
            next->fire();
        }
        m_state->now = end;
    }

    // The number of timers waiting to fire.
    std::size_t activeTimers() const
    {
        return std::size_t(std::count_if(m_state->timers.begin(), m_state->timers.end(),
                                         [](const Timer *timer) { return timer->active; }));
    }

private:
    struct Timer;
    struct State
    {
        std::chrono::nanoseconds now{1'000'000'000};
        std::vector<Timer *> timers;
    };

    struct Timer : platform::Timer
    {
        explicit Timer(std::shared_ptr<State> owner)
            : state(std::move(owner))
        {
            state->timers.push_back(this);
        }
        ~Timer() override { std::erase(state->timers, this); }

        void start(std::chrono::milliseconds interval, bool isRepeating, Action newAction) override
        {
            active = true;
            repeating = isRepeating;
            period = std::max(interval, std::chrono::milliseconds(1));
            due = state->now + period;
            action = std::move(newAction);
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        void fire()
        {
            if (repeating)
                due += period;
            else
                active = false;
            Action run = action;
            run();
        }

        std::shared_ptr<State> state;
        bool active = false;
        bool repeating = false;
        std::chrono::nanoseconds period{0};
        std::chrono::nanoseconds due{0};
        Action action;
    };

    std::shared_ptr<State> m_state;
};

} // namespace testsupport
