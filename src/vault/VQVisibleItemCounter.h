#pragma once

// The count of visible items of a vault or a group. It changes under a lock of its own, and each
// change is announced as "unhiddenItemsCount" on the main thread with no lock held, so a worker
// that waits for the main thread never holds what a main-thread change of the count needs.

#include <QtGlobal>
#include <mutex>

namespace platform {
class ObservableObject;
}

class VQVisibleItemCounter
{
public:
    explicit VQVisibleItemCounter(platform::ObservableObject *owner);

    quint64 value() const;
    // Sets the count of an object that nobody observes yet: no announcement.
    void initialize(quint64 count);
    void set(quint64 count);
    // Adds `delta`; a count that would drop below zero stops at zero and the answer is false.
    bool change(qint64 delta);

private:
    platform::ObservableObject *m_owner;
    mutable std::mutex m_mutex;
    quint64 m_count = 0;
};
