#pragma once

// A tray host for tests: the test brings it up, takes it away, or restarts it.

#include "platform/tray/TrayHostWatcher.h"

namespace platform {

class FakeTrayHostWatcher : public TrayHostWatcher
{
    Q_OBJECT

public:
    explicit FakeTrayHostWatcher(bool available = false, QObject *parent = nullptr)
        : TrayHostWatcher(parent)
        , m_available(available)
    {}

    bool isTrayAvailable() const override { return m_available; }

    // A host comes up (again, when one is there: a restart).
    void bringUp()
    {
        m_available = true;
        Q_EMIT hostAppeared();
    }
    void takeDown()
    {
        if (!m_available)
            return;
        m_available = false;
        Q_EMIT hostDisappeared();
    }

private:
    bool m_available;
};

} // namespace platform
