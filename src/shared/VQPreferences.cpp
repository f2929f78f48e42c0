/*
 * Keeps the user's preferences as typed getters and setters over a platform::Settings store, with
 * a default registered for each key at construction. Starting at login is the exception: it lives
 * in an autostart entry rather than in the settings. The auto-lock mode is also kept as a cached
 * interval in seconds, derived by timeIntervalFromMode(); it is set at construction and refreshed
 * by setAutoLockMode() before the change signal goes out. sharedInstance() builds one instance
 * lazily and hands it to the main thread.
 */
#include "shared/VQPreferences.h"

#include "platform/Settings.h"
#include "shared/DefaultSettings.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <climits>
#include <cmath>

namespace {

// Turns the Latin-1 key constants into the QString keys the settings store takes.
QString key(QLatin1String name)
{
    return QString(name);
}

} // namespace

VQPreferences::VQPreferences(platform::Settings &settings, QObject *parent)
    : VQPreferences(settings, defaultLoginItem(), parent)
{}

VQPreferences::VQPreferences(platform::Settings &settings, platform::AutostartEntry loginItem,
                             QObject *parent)
    : QObject(parent)
    , m_defaults(settings)
    , m_loginItem(std::move(loginItem))
{
    // Defaults for every key read below. For example, auto-lock mode 3 gives 300 seconds through
    // the third entry of timeIntervalFromMode()'s table.
    m_defaults.registerDefaults({
        {key(kVQPrefsShowStatusBarItem), true},
        {key(kVQPrefsShouldStartAtLogin), false},
        {key(kVQPrefsAutoRevealFromMainApp), false},
        {key(kVQPrefsAutoRevealFromMenuApp), false},
        {key(kVQPrefsAutoLockMode), 3},
        {key(kVQPrefsShowTagsGroup), true},
        {key(kVQPrefsAutohideMode), 0},
        {key(kVQPrefsSecureEraseMode), 0},
        {key(kVQPrefsFilesSortingType), 1020},
        {key(kVQPrefsNotesSortingType), 1027},
        {key(kVQPrefsFilesSortingAscending), true},
        {key(kVQPrefsNotesSortingAscending), false},
        {key(kVQPrefsEnableSecureErase), true},
    });
    // Filled from the stored or default mode, so the cached interval holds a value before any call
    // to setAutoLockMode().
    m_autoLockTimeInterval.store(timeIntervalFromMode(autoLockMode()));
}

VQPreferences *VQPreferences::sharedInstance()
{
    // A function-local static is initialised once, even when first reached from several threads;
    // the instance is never deleted.
    static VQPreferences *const instance = [] {
        auto *preferences = new VQPreferences(shared::defaultSettings());
        // Receivers of its signal expect it to belong to the main thread, wherever it was first used.
        if (QCoreApplication *app = QCoreApplication::instance())
            preferences->moveToThread(app->thread());
        return preferences;
    }();
    return instance;
}

platform::AutostartEntry VQPreferences::defaultLoginItem()
{
    // The entry file goes in the config home. Its command runs this executable with
    // launchedAtLoginURL() as its argument.
    return platform::AutostartEntry(
        platform::AutostartEntry::pathInConfigHome(QString(kVQAutostartEntryFileName)),
        QStringLiteral("Velmo"), {QCoreApplication::applicationFilePath(), launchedAtLoginURL()});
}

bool VQPreferences::isStatusBarIconEnabled() const
{
    return m_defaults.boolValue(key(kVQPrefsShowStatusBarItem));
}

void VQPreferences::setStatusBarIconEnabled(bool enabled)
{
    m_defaults.setValue(key(kVQPrefsShowStatusBarItem), enabled);
}

quint64 VQPreferences::autoLockMode() const
{
    return quint64(m_defaults.integerValue(key(kVQPrefsAutoLockMode)));
}

void VQPreferences::setAutoLockMode(quint64 mode)
{
    // Updated before the write and the signal, so receivers of autoLockModeDidChange already read
    // the new interval.
    m_autoLockTimeInterval.store(timeIntervalFromMode(mode));
    m_defaults.setValue(key(kVQPrefsAutoLockMode), mode);
    Q_EMIT autoLockModeDidChange();
}

std::optional<std::chrono::milliseconds> VQPreferences::autoLockTimerInterval() const
{
    // Mode 0 means no auto-lock timer at all.
    if (autoLockMode() == 0)
        return std::nullopt;
    // A timer counts whole milliseconds in an int; a longer interval never runs out.
    const double milliseconds = std::round(autoLockTimeInterval() * 1000.0);
    // Written as a negated range test, so NaN is also rejected. So is anything that rounds below 1
    // ms.
    if (!(milliseconds >= 1.0 && milliseconds <= double(INT_MAX)))
        return std::nullopt;
    return std::chrono::milliseconds(qint64(milliseconds));
}

quint64 VQPreferences::autohideMode() const
{
    return quint64(m_defaults.integerValue(key(kVQPrefsAutohideMode)));
}

void VQPreferences::setAutohideMode(quint64 mode)
{
    m_defaults.setValue(key(kVQPrefsAutohideMode), mode);
    // Unlike most setters here, this one syncs the store right after writing.
    m_defaults.sync();
}

bool VQPreferences::isTagsGroupVisible() const
{
    return m_defaults.boolValue(key(kVQPrefsShowTagsGroup));
}

void VQPreferences::setTagsGroupVisible(bool visible)
{
    m_defaults.setValue(key(kVQPrefsShowTagsGroup), visible);
}

quint64 VQPreferences::filesSortingType() const
{
    return quint64(m_defaults.integerValue(key(kVQPrefsFilesSortingType)));
}

void VQPreferences::setFilesSortingType(quint64 type)
{
    m_defaults.setValue(key(kVQPrefsFilesSortingType), type);
}

bool VQPreferences::filesSortingAscending() const
{
    return m_defaults.boolValue(key(kVQPrefsFilesSortingAscending));
}

void VQPreferences::setFilesSortingAscending(bool ascending)
{
    m_defaults.setValue(key(kVQPrefsFilesSortingAscending), ascending);
}

quint64 VQPreferences::notesSortingType() const
{
    return quint64(m_defaults.integerValue(key(kVQPrefsNotesSortingType)));
}

void VQPreferences::setNotesSortingType(quint64 type)
{
    m_defaults.setValue(key(kVQPrefsNotesSortingType), type);
}

bool VQPreferences::notesSortingAscending() const
{
    return m_defaults.boolValue(key(kVQPrefsNotesSortingAscending));
}

void VQPreferences::setNotesSortingAscending(bool ascending)
{
    m_defaults.setValue(key(kVQPrefsNotesSortingAscending), ascending);
}

bool VQPreferences::shouldLaunchAtLogin() const
{
    return m_loginItem.isEnabled();
}

void VQPreferences::setShouldLaunchAtLogin(bool launch)
{
    // Returns early when nothing changes, so the entry is not touched.
    if (launch == shouldLaunchAtLogin())
        return;
    // A failure is logged by the entry; the state stays as it was.
    m_loginItem.setEnabled(launch);
}

bool VQPreferences::shouldAutoRevealFromMainApp() const
{
    return m_defaults.boolValue(key(kVQPrefsAutoRevealFromMainApp));
}

void VQPreferences::setShouldAutoRevealFromMainApp(bool reveal)
{
    m_defaults.setValue(key(kVQPrefsAutoRevealFromMainApp), reveal);
}

bool VQPreferences::shouldAutoRevealFromMenuApp() const
{
    return m_defaults.boolValue(key(kVQPrefsAutoRevealFromMenuApp));
}

void VQPreferences::setShouldAutoRevealFromMenuApp(bool reveal)
{
    m_defaults.setValue(key(kVQPrefsAutoRevealFromMenuApp), reveal);
}

bool VQPreferences::isSecureEraseEnabled() const
{
    return m_defaults.boolValue(key(kVQPrefsEnableSecureErase));
}

void VQPreferences::setSecureEraseEnabled(bool enabled)
{
    m_defaults.setValue(key(kVQPrefsEnableSecureErase), enabled);
}

quint64 VQPreferences::secureEraseMode() const
{
    return quint64(m_defaults.integerValue(key(kVQPrefsSecureEraseMode)));
}

void VQPreferences::setSecureEraseMode(quint64 mode)
{
    m_defaults.setValue(key(kVQPrefsSecureEraseMode), mode);
    m_defaults.sync();
}

double VQPreferences::timeIntervalFromMode(quint64 mode)
{
    // Modes 1 to 4 map to 30 s, 1 min, 5 min and 15 min.
    static constexpr double kIntervals[] = {30.0, 60.0, 300.0, 900.0};
    // Mode 0, and any value above 4, gives kNeverInterval. For example, mode 4 reads
    // kIntervals[3], which is 900.
    if (mode >= 1 && mode <= 4)
        return kIntervals[mode - 1];
    return kNeverInterval;
}

QString VQPreferences::launchAtLoginHelperApp()
{
    // The bundle identifier with the kVQLaunchHelper suffix appended.
    return QString::fromLatin1(platform::kBundleIdentifier) + kVQLaunchHelper;
}

QString VQPreferences::launchedAtLoginURL()
{
    // The program's own URL scheme followed by "://launchedAtLogin"; it is passed to the autostart
    // command by defaultLoginItem().
    return kVQURLScheme + QStringLiteral("://launchedAtLogin");
}
