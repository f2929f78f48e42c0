/*
 * Holds the count behind its own mutex. set and change wrap the locked update in will/did
 * announcements of the key on the owner, while initialize and value only take the lock.
 */
#include "vault/VQVisibleItemCounter.h"

#include "platform/ObservableObject.h"

namespace {
constexpr char kKey[] = "unhiddenItemsCount";
}

VQVisibleItemCounter::VQVisibleItemCounter(platform::ObservableObject *owner)
    : m_owner(owner)
{}

quint64 VQVisibleItemCounter::value() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

void VQVisibleItemCounter::initialize(quint64 count)
{
    std::lock_guard lock(m_mutex);
    m_count = count;
}

void VQVisibleItemCounter::set(quint64 count)
{
    m_owner->willChangeValueForKeyOnMainThread(kKey);
    {
        std::lock_guard lock(m_mutex);
        m_count = count;
    }
    m_owner->didChangeValueForKeyOnMainThread(kKey);
}

bool VQVisibleItemCounter::change(qint64 delta)
{
    m_owner->willChangeValueForKeyOnMainThread(kKey);
    bool inRange = true;
    {
        std::lock_guard lock(m_mutex);
        // A count that would go negative is clamped. With a count of 3 and delta -5, 3 < 5, so the
        // count becomes 0 and false is returned. With delta -3 the count also becomes 0, but the
        // answer is true.
        if (delta < 0 && m_count < quint64(-delta)) {
            inRange = false;
            m_count = 0;
        } else {
            m_count = quint64(qint64(m_count) + delta);
        }
    }
    m_owner->didChangeValueForKeyOnMainThread(kKey);
    return inRange;
}
