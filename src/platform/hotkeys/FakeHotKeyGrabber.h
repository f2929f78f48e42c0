#pragma once

// A hot-key grabber for tests: grabs are recorded (and counted), a combination can be made to be
// taken by another program, and press() plays a press and release of a combination.

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QMap>
#include <QSet>

namespace platform {

class FakeHotKeyGrabber : public HotKeyGrabber
{
    Q_OBJECT

public:
    using HotKeyGrabber::HotKeyGrabber;

    bool isAvailable() const override { return true; }
    bool grab(int id, QKeyCombination combination, Error *error = nullptr) override;
    void ungrab(int id) override;

    // What each id holds now.
    const QMap<int, QKeyCombination> &grabbed() const { return m_grabbed; }
    // Grabs made so far, successful or not.
    int grabCount() const { return m_grabCount; }
    // Later grabs of `combination` fail as if another program held it.
    void setTaken(QKeyCombination combination) { m_taken.insert(combination.toCombined()); }
    // The user presses and releases `combination`: the id holding it (the lowest, when several do) is
    // activated. False when no id holds it.
    bool press(QKeyCombination combination);

private:
    QMap<int, QKeyCombination> m_grabbed;
    QSet<int> m_taken;
    int m_grabCount = 0;
};

} // namespace platform
