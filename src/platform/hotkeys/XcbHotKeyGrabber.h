#pragma once

// Hot keys on X11: each combination is grabbed on every root window with xcb_grab_key, once as it is
// and once with each of Caps Lock and Num Lock on, so that those locks do not hide it. The key events
// of the grabs reach the grabber through the application's native event filter. A combination acts
// when its key is released after a press that matched it; the presses and the release/press pairs
// of auto-repeat while the key is held are recognised (a release is acted on only once the server says
// the key is up), so a held key acts once.
//
// Works on the application's own connection (QNativeInterface::QX11Application), on the main thread.

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QMap>
#include <cstdint>

struct xcb_connection_t;

namespace platform {

class XcbHotKeyGrabber : public HotKeyGrabber, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Grabs on `connection`, which must outlive the grabber; installs the grabber as a native event
    // filter of the application.
    explicit XcbHotKeyGrabber(xcb_connection_t *connection, QObject *parent = nullptr);
    ~XcbHotKeyGrabber() override;

    bool isAvailable() const override { return true; }
    bool grab(int id, QKeyCombination combination, Error *error = nullptr) override;
    void ungrab(int id) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The X11 key symbol of a Qt key (the keypad's own with Qt::KeypadModifier); 0 when there is none.
    static uint32_t keysymForKey(Qt::Key key, bool keypad);

private:
    struct Grab
    {
        QList<uint8_t> keycodes;
        uint16_t modifiers = 0;
        uint16_t ignoredLocks = 0; // Caps Lock and Num Lock
    };

    void grabKeys(const Grab &grab, QList<uint8_t> *failures);
    // Lets go of the keys of `grab` that no other id holds with the same modifiers.
    void ungrabKeys(const Grab &grab, int exceptId);
    QList<uint16_t> lockVariants(uint16_t ignoredLocks) const;
    bool handlePress(uint8_t keycode, uint16_t state, uint32_t time);
    bool handleRelease(uint8_t keycode, uint32_t time);
    void decideRelease(uint8_t keycode, uint32_t time);
    bool isKeyDown(uint8_t keycode) const;
    QList<uint32_t> rootWindows() const;

    xcb_connection_t *m_connection;
    QMap<int, Grab> m_grabs;
    // Keys pressed with a grabbed combination and not released yet: the id of the combination.
    QHash<uint8_t, int> m_held;
    // Releases of held keys waiting for the decision whether they were real or auto-repeat's.
    QHash<uint8_t, uint32_t> m_pendingReleases;
    // The time of each key's last release (a press with the same time is auto-repeat's).
    QHash<uint8_t, uint32_t> m_lastReleases;
};

} // namespace platform
