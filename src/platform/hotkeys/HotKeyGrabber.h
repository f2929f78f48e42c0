#pragma once

// System-wide key combinations ("hot keys"): each combination grabbed under an id is reported once
// when its key is released after a press, however long the key was held (auto-repeat acts once), and
// whichever program is in front. On X11 the keys are grabbed on the root window (XcbHotKeyGrabber);
// a Wayland session lets no program do that, so there the grabber is unavailable and grabs nothing.
// Main thread only.

#include "platform/Error.h"

#include <QKeyCombination>
#include <QObject>
#include <memory>

namespace platform {

inline constexpr char kHotKeyErrorDomain[] = "velmo.hotkeys";

namespace HotKeyErrorCode {
// The session offers no key grabs (Wayland, no display).
inline constexpr int Unavailable = 1;
// The key of the combination has no key on this keyboard, or the combination names none.
inline constexpr int NoSuchKey = 2;
// Another program holds the combination.
inline constexpr int Taken = 3;
} // namespace HotKeyErrorCode

class HotKeyGrabber : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~HotKeyGrabber() override = default;

    // Whether this session lets a program grab keys at all.
    virtual bool isAvailable() const = 0;
    // Grabs `combination` under `id`, in place of what `id` held before. False, with `error` set and
    // one log line, when it cannot be had; `id` then holds nothing.
    virtual bool grab(int id, QKeyCombination combination, Error *error = nullptr) = 0;
    // Lets go of what `id` holds; nothing when it holds nothing.
    virtual void ungrab(int id) = 0;

Q_SIGNALS:
    // The combination held by `id` was pressed and its key has been released.
    void activated(int id);
};

// The grabber of this session: XcbHotKeyGrabber over the application's X11 connection, or, on any
// other platform (Wayland, offscreen), one that is unavailable (said in one information line).
std::unique_ptr<HotKeyGrabber> makeSessionHotKeyGrabber();

} // namespace platform
