/*
 * Keeps the two global hot keys' combinations in the settings, grabs them through the grabber and
 * runs the matching command when one fires. Reads go through combo(), which turns a hot key's two
 * stored integers into a key combination at each call. Changes go through update() and
 * restoreDefaults(): store() checks and writes, then registerGlobalHotKeys() ungrabs and grabs
 * both again. keysOf() is the one map from a hot-key id to its setting keys and analytics action,
 * shared by reading and writing. The grabber's activated signal reaches hotKeyActivated(), which
 * runs the injected command and sends a Workflow event.
 */
#include "shell/hotkeys/VQGlobalShortcutController.h"

#include "platform/Log.h"
#include "platform/Settings.h"
#include "shared/QXAnalyticsTracker.h"
#include "shell/hotkeys/StoredShortcut.h"

#include <QKeySequence>

namespace {

// PortableText gives the same unlocalized text in every language, so log lines and analytics
// labels can be compared across users.
QString describe(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::PortableText);
}

// Every event carries the value 1; the three strings are the category, the action and the label.
QVariantMap analyticsEvent(const QString &category, const QString &action, const QString &label)
{
    return {{kQXAnalyticsEventCategoryKey, category},
            {kQXAnalyticsEventActionKey, action},
            {kQXAnalyticsEventLabelKey, label},
            {kQXAnalyticsEventValueKey, 1}};
}

} // namespace

VQGlobalShortcutController::VQGlobalShortcutController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Settings is the only service without a fallback, and every read and write of a combination
    // goes through it.
    Q_ASSERT(m_services.settings);
    if (!m_services.grabber)
        m_services.grabber = platform::makeSessionHotKeyGrabber();
    // A no-op default lets store() and hotKeyActivated() call trackEvent without checking it
    // first.
    if (!m_services.trackEvent)
        m_services.trackEvent = [](const QVariantMap &) {};
    // Registered defaults are only what a read returns while a key was never written, so a choice
    // the user already stored is kept.
    m_services.settings->registerDefaults({
        {kVQGlobalShortcutLockCode, kDefaultLockCode},
        {kVQGlobalShortcutLockModifier, kDefaultModifiers},
        {kVQGlobalShortcutHideCode, kDefaultHideCode},
        {kVQGlobalShortcutHideModifier, kDefaultModifiers},
    });
    connect(m_services.grabber.get(), &platform::HotKeyGrabber::activated, this,
            &VQGlobalShortcutController::hotKeyActivated);
}

VQGlobalShortcutController::~VQGlobalShortcutController() = default;

const VQGlobalShortcutController::Keys &VQGlobalShortcutController::keysOf(HotKeyId id)
{
    static const Keys hide{kVQGlobalShortcutHideCode, kVQGlobalShortcutHideModifier,
                           "Shortcut \u2013 Hide All Files"};
    static const Keys lock{kVQGlobalShortcutLockCode, kVQGlobalShortcutLockModifier,
                           "Shortcut \u2013 Lock Velmo"};
    // Any id other than HideAllHotKeyId gets the lock keys; both statics are built once, on the
    // first call.
    return id == HideAllHotKeyId ? hide : lock;
}

void VQGlobalShortcutController::registerGlobalHotKeys()
{
    // Both ids are let go first, so a combination replaced in the settings does not stay grabbed
    // next to the new one.
    unregisterPreviousHotKeys();
    for (const HotKeyId id : {HideAllHotKeyId, LockHotKeyId}) {
        const QKeyCombination combination = combo(id);
        // A cleared combination is no hot key; a failed grab has said why in the log.
        if (!shell::isNoShortcut(combination))
            m_services.grabber->grab(id, combination);
    }
}

void VQGlobalShortcutController::unregisterPreviousHotKeys()
{
    m_services.grabber->ungrab(HideAllHotKeyId);
    m_services.grabber->ungrab(LockHotKeyId);
}

QKeyCombination VQGlobalShortcutController::combo(HotKeyId id) const
{
    const Keys &keys = keysOf(id);
    // The modifier flags are read as a signed integer and reinterpreted as unsigned, the form
    // StoredShortcut holds.
    const shell::StoredShortcut stored{m_services.settings->integerValue(keys.code),
                                       quint64(m_services.settings->integerValue(keys.modifier))};
    const std::optional<QKeyCombination> combination = shell::keyCombination(stored);
    // A code with no known key is logged again at every read and read as the combination with
    // combined value 0.
    if (!combination) {
        VLOG_WARN(QStringLiteral("Hot keys: the stored key code %1 is no known key").arg(stored.keyCode));
        return QKeyCombination::fromCombined(0);
    }
    return *combination;
}

QKeyCombination VQGlobalShortcutController::hideAllCombo() const
{
    return combo(HideAllHotKeyId);
}

QKeyCombination VQGlobalShortcutController::lockCombo() const
{
    return combo(LockHotKeyId);
}

bool VQGlobalShortcutController::store(HotKeyId id, QKeyCombination combination, bool *refused)
{
    *refused = false;
    const std::optional<shell::StoredShortcut> stored = shell::storedShortcut(combination);
    // A cleared hot key is stored as kNoShortcutKeyCode and skips the stand-alone check, so
    // turning a hot key off is never refused by that check.
    const bool cleared = stored && stored->keyCode == shell::kNoShortcutKeyCode;
    if (!stored || (!cleared && !shell::mayStandAlone(combination))) {
        VLOG_WARN(QStringLiteral("Hot keys: %1 cannot be a hot key").arg(describe(combination)));
        *refused = true;
        return false;
    }
    const Keys &keys = keysOf(id);
    // An unchanged pair returns false with refused still false: nothing is written, no event is
    // sent, and update() grabs nothing yet reports success.
    if (m_services.settings->integerValue(keys.code) == stored->keyCode &&
        quint64(m_services.settings->integerValue(keys.modifier)) == stored->modifierFlags)
        return false;
    m_services.settings->setValue(keys.code, stored->keyCode);
    m_services.settings->setValue(keys.modifier, stored->modifierFlags);
    // The event's label is the portable text of the new combination, and its action is the hot
    // key's own.
    m_services.trackEvent(
        analyticsEvent(QStringLiteral("Preferences"), QString::fromUtf8(keys.action), describe(combination)));
    return true;
}

bool VQGlobalShortcutController::update(HotKeyId id, QKeyCombination combination)
{
    bool refused = false;
    if (store(id, combination, &refused))
        registerGlobalHotKeys();
    // True both when something changed and when it was already stored; false only when store()
    // refused the combination.
    return !refused;
}

bool VQGlobalShortcutController::updateHideAllCombo(QKeyCombination combination)
{
    return update(HideAllHotKeyId, combination);
}

bool VQGlobalShortcutController::updateLockCombo(QKeyCombination combination)
{
    return update(LockHotKeyId, combination);
}

void VQGlobalShortcutController::restoreDefaults()
{
    unregisterPreviousHotKeys();
    bool refused = false;
    // The refusal flag is not read here; each store() returns false when its hot key already holds
    // the default, and the grab below runs anyway.
    store(LockHotKeyId, *shell::keyCombination({kDefaultLockCode, kDefaultModifiers}), &refused);
    store(HideAllHotKeyId, *shell::keyCombination({kDefaultHideCode, kDefaultModifiers}), &refused);
    registerGlobalHotKeys();
}

void VQGlobalShortcutController::hotKeyActivated(int id)
{
    const auto track = [this](const char *action) {
        m_services.trackEvent(analyticsEvent(QStringLiteral("Workflow"), QString::fromLatin1(action),
                                             QStringLiteral("Shortcut")));
    };
    // An unknown id is ignored; a known one is tracked even when its command was left empty.
    switch (id) {
    case HideAllHotKeyId:
        if (m_services.hideAll)
            m_services.hideAll();
        track("Hide All Files");
        break;
    case LockHotKeyId:
        if (m_services.lock)
            m_services.lock();
        track("Lock Velmo");
        break;
    default:
        break;
    }
}
