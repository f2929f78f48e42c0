#pragma once

// The application's two system-wide hot keys, Hide All and Lock: their combinations are kept in the
// settings (GlobalShortcut... keys, in the stored form of StoredShortcut.h), grabbed through the
// session's hot-key grabber, and handed to the application controller when the key is released. The
// Preferences window reads and changes them through hideAllCombo()/lockCombo() and the update calls.
// The defaults are Control+Super+H (Hide All) and Control+Super+L (Lock).
//
// Main thread only. Nothing is grabbed until registerGlobalHotKeys(); from then on the hot keys stay
// grabbed for the life of the controller, locked or not.

#include "platform/hotkeys/HotKeyGrabber.h"

#include <QKeyCombination>
#include <QLatin1String>
#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace platform {
class Settings;
}

// Keys of the settings.
inline constexpr QLatin1String kVQGlobalShortcutLockCode{"GlobalShortcutLockCode"};
inline constexpr QLatin1String kVQGlobalShortcutLockModifier{"GlobalShortcutLockModifier"};
inline constexpr QLatin1String kVQGlobalShortcutHideCode{"GlobalShortcutHideCode"};
inline constexpr QLatin1String kVQGlobalShortcutHideModifier{"GlobalShortcutHideModifier"};

class VQGlobalShortcutController : public QObject
{
    Q_OBJECT

public:
    // The ids of the two hot keys with the grabber.
    enum HotKeyId : int { HideAllHotKeyId = 1, LockHotKeyId = 3 };

    // Registered defaults: L (37) and H (4) with Control and Command (Super).
    static constexpr qint64 kDefaultLockCode = 37;
    static constexpr qint64 kDefaultHideCode = 4;
    static constexpr quint64 kDefaultModifiers = 0x140000;

    struct Services
    {
        platform::Settings *settings = nullptr; // required
        // The session's (makeSessionHotKeyGrabber()) when left empty.
        std::unique_ptr<platform::HotKeyGrabber> grabber;
        // The commands: VQAppDelegate::gotHideGlobalShortcut() and gotLockGlobalShortcut().
        std::function<void()> hideAll;
        std::function<void()> lock;
        std::function<void(const QVariantMap &parameters)> trackEvent;
    };

    // Registers the defaults of the four keys (nothing is written); grabs nothing.
    explicit VQGlobalShortcutController(Services services, QObject *parent = nullptr);
    ~VQGlobalShortcutController() override;

    // Grabs both hot keys again from the stored combinations.
    void registerGlobalHotKeys();
    // Lets go of both hot keys.
    void unregisterPreviousHotKeys();

    // The stored combinations, read at each call; empty (combined value 0) when the hot key was
    // cleared or the stored code is no known key.
    QKeyCombination hideAllCombo() const;
    QKeyCombination lockCombo() const;

    // Store a new combination and grab both hot keys again. The same combination as stored writes
    // nothing, grabs nothing and sends no event. An empty combination turns the hot key off. Refused
    // (false, one log line, nothing written) for a key that has no stored form, and for a character
    // key without Control, Alt or Super, which would take that key from every program's typing.
    bool updateHideAllCombo(QKeyCombination combination);
    bool updateLockCombo(QKeyCombination combination);

    // Both combinations back to the defaults, both grabbed again (also when they were the defaults).
    void restoreDefaults();

    platform::HotKeyGrabber *grabber() const { return m_services.grabber.get(); }

private:
    struct Keys
    {
        QLatin1String code;
        QLatin1String modifier;
        const char *action; // the analytics action of a change
    };
    static const Keys &keysOf(HotKeyId id);

    QKeyCombination combo(HotKeyId id) const;
    // Steps 1 and 2 of a change: true when something was written.
    bool store(HotKeyId id, QKeyCombination combination, bool *refused);
    bool update(HotKeyId id, QKeyCombination combination);
    void hotKeyActivated(int id);

    Services m_services;
};
