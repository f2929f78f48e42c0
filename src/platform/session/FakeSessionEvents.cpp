/*
 * Test session events whose inhibitors are flags; any take fails with the error given to
 * setTakeFailure, and sleep takes and releases are counted.
 */
#include "platform/session/FakeSessionEvents.h"

namespace platform {

bool FakeSessionEvents::takeSleepDelayInhibitor(Error *error)
{
    // Counted before the failure check, so a failed take counts too.
    ++m_takes;
    if (!m_failure.isNull()) {
        setError(error, m_failure);
        return false;
    }
    m_holds = true;
    return true;
}

void FakeSessionEvents::releaseSleepDelayInhibitor()
{
    ++m_releases;
    m_holds = false;
}

bool FakeSessionEvents::takeShutdownDelayInhibitor(Error *error)
{
    if (!m_failure.isNull()) {
        setError(error, m_failure);
        return false;
    }
    m_holdsShutdown = true;
    return true;
}

} // namespace platform
