#pragma once

// Session events for tests: the signals are emitted by hand (they are public), the inhibitors are
// flags, and every take and release of the sleep one is counted. A take can be told to fail.

#include "platform/session/SessionEvents.h"

namespace platform {

class FakeSessionEvents : public SessionEvents
{
    Q_OBJECT

public:
    using SessionEvents::SessionEvents;

    bool takeSleepDelayInhibitor(Error *error = nullptr) override;
    void releaseSleepDelayInhibitor() override;
    bool holdsSleepDelayInhibitor() const override { return m_holds; }
    bool takeShutdownDelayInhibitor(Error *error = nullptr) override;
    void releaseShutdownDelayInhibitor() override { m_holdsShutdown = false; }
    bool holdsShutdownDelayInhibitor() const override { return m_holdsShutdown; }

    // Every later take (of either inhibitor) fails with `error` (a null error turns the failure off).
    void setTakeFailure(const Error &error) { m_failure = error; }
    int takeCount() const { return m_takes; }
    int releaseCount() const { return m_releases; }

private:
    bool m_holds = false;
    bool m_holdsShutdown = false;
    int m_takes = 0;
    int m_releases = 0;
    Error m_failure;
};

} // namespace platform
