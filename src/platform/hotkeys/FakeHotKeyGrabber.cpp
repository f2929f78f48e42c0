/*
 * A test double that keeps grabs in memory: grab records or refuses a combination, and press finds
 * the id holding it and emits activated. Tests can drive the HotKeyGrabber interface this way
 * without a display.
 */
#include "platform/hotkeys/FakeHotKeyGrabber.h"

namespace platform {

bool FakeHotKeyGrabber::grab(int id, QKeyCombination combination, Error *error)
{
    ++m_grabCount;
    // Removed before the taken check, so a refused grab leaves `id` holding nothing.
    m_grabbed.remove(id);
    if (m_taken.contains(combination.toCombined())) {
        setError(error, Error(QString::fromLatin1(kHotKeyErrorDomain), HotKeyErrorCode::Taken,
                              QStringLiteral("the combination is held by another program")));
        return false;
    }
    m_grabbed.insert(id, combination);
    return true;
}

void FakeHotKeyGrabber::ungrab(int id)
{
    m_grabbed.remove(id);
}

bool FakeHotKeyGrabber::press(QKeyCombination combination)
{
    // QMap iterates in ascending key order, so the first match is the lowest id.
    for (auto it = m_grabbed.cbegin(); it != m_grabbed.cend(); ++it) {
        if (it.value() == combination) {
            Q_EMIT activated(it.key());
            return true;
        }
    }
    return false;
}

} // namespace platform
