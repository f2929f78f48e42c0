/*
 * Tests VQPreferences against a settings file and an autostart entry kept in a per-test temporary
 * folder, so no case touches the user's real configuration. The fixture builds a
 * platform::Settings and then a VQPreferences over it. Tests drive the setters and getters and
 * compare what the object reports with what a second, independent reader of the file sees. Other
 * cases cover the mode-to-interval table, turning the lock interval into an optional timer, the
 * on/off state of the autostart entry and its failure logging, and the shared instance requested
 * from several threads.
 */
#include "shared/VQPreferences.h"

#include "TestSupport.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh TempDir, so files written by one test never reach another. The settings
// and preferences pointers are filled only by open() or by a test itself.
class VQPreferencesTest : public ::testing::Test
{
protected:
    QString settingsFile() const { return dir.file(QStringLiteral("settings.conf")); }
    // Because this path lies under the folder named config, a test can make config a plain file
    // and so stop the autostart folder from being created.
    QString entryPath() const { return dir.file(QStringLiteral("config/autostart/velmo.desktop")); }

    // Preferences over the settings file (opened anew) and an autostart entry in the test's folder.
    VQPreferences &open(const QString &entry = {})
    {
        // The preferences are released before the settings they were built from are replaced, so
        // no preferences object outlives its settings.
        preferences.reset();
        settings = std::make_unique<platform::Settings>(settingsFile());
        // The entry's arguments are the executable path and the launched-at-login URL;
        // StartAtLoginSwitchesTheAutostartEntry checks that both appear quoted on its Exec line.
        preferences = std::make_unique<VQPreferences>(
            *settings, platform::AutostartEntry(
                           entry.isEmpty() ? entryPath() : entry, QStringLiteral("Velmo"),
                           {QStringLiteral("/usr/bin/velmo"), VQPreferences::launchedAtLoginURL()}));
        return *preferences;
    }

    // What another reader of the settings file sees now.
    QVariant onDisk(QLatin1String key) const
    {
        // A separate Settings on the same file sees only what has reached disk, which lets tests
        // tell a write synced at once from one still pending.
        return platform::Settings(settingsFile()).value(QString(key));
    }

    testsupport::TempDir dir;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<VQPreferences> preferences;
};

// Counts matching lines, not occurrences, so a message repeated within one line counts once.
int countLines(const testsupport::LogCapture &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

} // namespace

// Defaults are registered, not stored. Each key reads its registered value both through settings
// and through its accessor, while contains() stays false and no file appears.
TEST_F(VQPreferencesTest, AFreshAccountReadsTheRegisteredDefaults)
{
    const VQPreferences &prefs = open();
    const struct
    {
        QLatin1String key;
        QVariant registered;
        std::function<QVariant()> getter; // empty: the key has no accessor
    } cases[] = {
        {kVQPrefsShowStatusBarItem, true, [&] { return QVariant(prefs.isStatusBarIconEnabled()); }},
        {kVQPrefsShouldStartAtLogin, false, {}},
        {kVQPrefsAutoRevealFromMainApp, false, [&] { return QVariant(prefs.shouldAutoRevealFromMainApp()); }},
        {kVQPrefsAutoRevealFromMenuApp, false, [&] { return QVariant(prefs.shouldAutoRevealFromMenuApp()); }},
        {kVQPrefsAutoLockMode, 3, [&] { return QVariant(int(prefs.autoLockMode())); }},
        {kVQPrefsShowTagsGroup, true, [&] { return QVariant(prefs.isTagsGroupVisible()); }},
        {kVQPrefsAutohideMode, 0, [&] { return QVariant(int(prefs.autohideMode())); }},
        {kVQPrefsSecureEraseMode, 0, [&] { return QVariant(int(prefs.secureEraseMode())); }},
        {kVQPrefsFilesSortingType, 1020, [&] { return QVariant(int(prefs.filesSortingType())); }},
        {kVQPrefsNotesSortingType, 1027, [&] { return QVariant(int(prefs.notesSortingType())); }},
        {kVQPrefsFilesSortingAscending, true, [&] { return QVariant(prefs.filesSortingAscending()); }},
        {kVQPrefsNotesSortingAscending, false, [&] { return QVariant(prefs.notesSortingAscending()); }},
        {kVQPrefsEnableSecureErase, true, [&] { return QVariant(prefs.isSecureEraseEnabled()); }},
        // Not registered: absent reads as nothing.
        {kVQPrefsBackupToKeychain, {}, {}},
        {VQPasswordHintKey, {}, {}},
        {kVQPrefsShowCounterNearGroup, {}, {}},
        {kVQDontShowItemMayBeUsedAlert, {}, {}},
        {kVQKeepAssistantAlertWasShown, {}, {}},
        {kVQPrefsShouldShowDebugMenu, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.data());
        EXPECT_EQ(settings->value(QString(c.key)), c.registered);
        if (c.getter) {
            EXPECT_EQ(c.getter(), c.registered);
        }
        EXPECT_FALSE(settings->contains(QString(c.key)));
    }
    // Mode 3 is the registered default, so the interval is 300 seconds and the timer 300 s.
    EXPECT_EQ(prefs.autoLockTimeInterval(), 300.0);
    EXPECT_EQ(prefs.autoLockTimerInterval(), std::optional(300s));
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    // Flushing first makes the missing-file check meaningful, since any stored default would have
    // been written out by sync.
    settings->sync();
    EXPECT_FALSE(QFileInfo::exists(settingsFile())); // registering writes nothing
}

// timeIntervalFromMode is static, so no preferences object is opened. Modes 1 to 4 give 30, 60,
// 300 and 900 seconds; every other mode, up to the largest quint64, gives 2147483647.
TEST_F(VQPreferencesTest, EachModeHasItsInterval)
{
    const struct
    {
        quint64 mode;
        double seconds;
    } cases[] = {
        {0, 2147483647.0}, {1, 30.0},
        {2, 60.0},         {3, 300.0},
        {4, 900.0},        {5, 2147483647.0},
        {6, 2147483647.0}, {std::numeric_limits<quint64>::max(), 2147483647.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(VQPreferences::timeIntervalFromMode(c.mode), c.seconds);
    }
}

// The receiver reads mode and interval inside the signal, so each recorded pair shows both were
// already updated when it fired. Setting the current mode 3 and repeating 1 still emit.
TEST_F(VQPreferencesTest, SettingTheAutoLockModeAnnouncesItEvenWhenUnchanged)
{
    VQPreferences &prefs = open();
    QList<QPair<quint64, double>> seen; // mode and interval as a receiver reads them
    QObject::connect(&prefs, &VQPreferences::autoLockModeDidChange, &prefs, [&] {
        seen.append({prefs.autoLockMode(), prefs.autoLockTimeInterval()});
    });

    prefs.setAutoLockMode(3); // the registered mode
    prefs.setAutoLockMode(1);
    prefs.setAutoLockMode(1);
    prefs.setAutoLockMode(0);

    EXPECT_EQ(seen, (QList<QPair<quint64, double>>{{3, 300.0}, {1, 30.0}, {1, 30.0}, {0, 2147483647.0}}));
    EXPECT_EQ(prefs.autoLockMode(), 0u);
}

// A timer holds at most INT_MAX milliseconds: the modes that never lock get no timer rather than one
// of a wrapped length.
TEST_F(VQPreferencesTest, TheAutoLockTimerIsNoneWhenItWouldNeverRunOut)
{
    VQPreferences &prefs = open();
    using Timer = std::optional<std::chrono::milliseconds>;
    const struct
    {
        quint64 mode;
        Timer timer;
    } cases[] = {
        {0, std::nullopt}, {1, 30s}, {2, 60s}, {3, 300s}, {4, 900s}, {5, std::nullopt}, {6, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        prefs.setAutoLockMode(c.mode);
        EXPECT_EQ(prefs.autoLockTimerInterval(), c.timer);
    }

    // With mode 1 set, setAutoLockTimeInterval sets the interval directly. 2147483.647 s is
    // exactly 2147483647 ms and still fits, one millisecond more does not, and zero or negative
    // intervals also give no timer.
    const struct
    {
        double seconds;
        Timer timer;
    } intervals[] = {
        {2147483.647, 2147483647ms},
        {2147483.648, std::nullopt},
        {0.0, std::nullopt},
        {-30.0, std::nullopt},
    };
    prefs.setAutoLockMode(1);
    for (const auto &c : intervals) {
        SCOPED_TRACE(c.seconds);
        prefs.setAutoLockTimeInterval(c.seconds);
        EXPECT_EQ(prefs.autoLockTimerInterval(), c.timer);
    }
}

// The interval is taken from the stored mode when the object is made (mode 4 gives 900 s) and is
// changed afterwards only through setAutoLockMode.
TEST_F(VQPreferencesTest, TheIntervalFollowsTheModeReadAtCreationAndSetHere)
{
    // The file is written before open(), so the mode is already on disk when the preferences are
    // created.
    ASSERT_TRUE(testsupport::writeFile(settingsFile(), "[General]\nAutoLockMode=4\n"));
    VQPreferences &prefs = open();
    EXPECT_EQ(prefs.autoLockTimeInterval(), 900.0);
    // A mode written by another path does not change the interval.
    settings->setValue(QString(kVQPrefsAutoLockMode), 2);
    EXPECT_EQ(prefs.autoLockTimeInterval(), 900.0);
}

TEST_F(VQPreferencesTest, AnEraseModeStoredByHandReadsBackAsStored)
{
    ASSERT_TRUE(testsupport::writeFile(settingsFile(), "[General]\nEraseMode=7\n"));
    const VQPreferences &prefs = open();
    EXPECT_EQ(prefs.secureEraseMode(), 7u); // the eraser treats it as one pass of zeros
    EXPECT_TRUE(prefs.isSecureEraseEnabled());
}

// Every setter is checked in memory first. Only the autohide and erase modes must already be
// visible to a second reader before sync; the rest must appear after settings->sync().
TEST_F(VQPreferencesTest, SettersWriteTheirKeys)
{
    VQPreferences &prefs = open();
    const struct
    {
        QLatin1String key;
        QVariant value;
        std::function<void()> set;
        std::function<QVariant()> get;
        bool syncsAtOnce;
    } cases[] = {
        {kVQPrefsShowStatusBarItem, false, [&] { prefs.setStatusBarIconEnabled(false); },
         [&] { return QVariant(prefs.isStatusBarIconEnabled()); }, false},
        {kVQPrefsAutoLockMode, 2, [&] { prefs.setAutoLockMode(2); },
         [&] { return QVariant(int(prefs.autoLockMode())); }, false},
        {kVQPrefsAutohideMode, 2, [&] { prefs.setAutohideMode(2); },
         [&] { return QVariant(int(prefs.autohideMode())); }, true},
        {kVQPrefsShowTagsGroup, false, [&] { prefs.setTagsGroupVisible(false); },
         [&] { return QVariant(prefs.isTagsGroupVisible()); }, false},
        {kVQPrefsFilesSortingType, 1023, [&] { prefs.setFilesSortingType(1023); },
         [&] { return QVariant(int(prefs.filesSortingType())); }, false},
        {kVQPrefsFilesSortingAscending, false, [&] { prefs.setFilesSortingAscending(false); },
         [&] { return QVariant(prefs.filesSortingAscending()); }, false},
        {kVQPrefsNotesSortingType, 1021, [&] { prefs.setNotesSortingType(1021); },
         [&] { return QVariant(int(prefs.notesSortingType())); }, false},
        {kVQPrefsNotesSortingAscending, true, [&] { prefs.setNotesSortingAscending(true); },
         [&] { return QVariant(prefs.notesSortingAscending()); }, false},
        {kVQPrefsAutoRevealFromMainApp, true, [&] { prefs.setShouldAutoRevealFromMainApp(true); },
         [&] { return QVariant(prefs.shouldAutoRevealFromMainApp()); }, false},
        {kVQPrefsAutoRevealFromMenuApp, true, [&] { prefs.setShouldAutoRevealFromMenuApp(true); },
         [&] { return QVariant(prefs.shouldAutoRevealFromMenuApp()); }, false},
        {kVQPrefsEnableSecureErase, false, [&] { prefs.setSecureEraseEnabled(false); },
         [&] { return QVariant(prefs.isSecureEraseEnabled()); }, false},
        {kVQPrefsSecureEraseMode, 2, [&] { prefs.setSecureEraseMode(2); },
         [&] { return QVariant(int(prefs.secureEraseMode())); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.data());
        c.set();
        EXPECT_EQ(c.get(), c.value);
        if (c.syncsAtOnce) {
            // Values are compared as text because a value read back from the file need not keep
            // the bool or int type it was set with.
            EXPECT_EQ(onDisk(c.key).toString(), c.value.toString());
        }
    }
    settings->sync();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.data());
        EXPECT_EQ(onDisk(c.key).toString(), c.value.toString());
    }
}

// Switching on writes a desktop entry whose Exec line quotes both arguments. Switching off removes
// the file rather than marking it hidden.
TEST_F(VQPreferencesTest, StartAtLoginSwitchesTheAutostartEntry)
{
    VQPreferences &prefs = open();
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    prefs.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(prefs.shouldLaunchAtLogin());
    EXPECT_TRUE(testsupport::readFile(entryPath())
                    .contains("\nExec=\"/usr/bin/velmo\" \"velmo://launchedAtLogin\"\n"));
    prefs.setShouldLaunchAtLogin(false);
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
}

TEST_F(VQPreferencesTest, StartAtLoginChangesNothingWhenTheStateIsAlreadyWanted)
{
    VQPreferences &prefs = open();
    // Capture starts before any change, so the final check covers every call below.
    testsupport::LogCapture log;

    // An entry the user edited stays as it is.
    const QByteArray edited = "[Desktop Entry]\nType=Application\nExec=/usr/bin/velmo --my-flag\n";
    ASSERT_TRUE(testsupport::writeFile(entryPath(), edited));
    prefs.setShouldLaunchAtLogin(true);
    EXPECT_EQ(testsupport::readFile(entryPath()), edited);

    // A hidden entry is off; switching off leaves it, switching on writes ours.
    const QByteArray hidden = "[Desktop Entry]\nExec=/usr/bin/velmo\nHidden=true\n";
    ASSERT_TRUE(testsupport::writeFile(entryPath(), hidden));
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    prefs.setShouldLaunchAtLogin(false);
    EXPECT_EQ(testsupport::readFile(entryPath()), hidden);
    // Switching on over a hidden entry makes it count as on again; only the reported state is
    // checked, not the file's new contents.
    prefs.setShouldLaunchAtLogin(true);
    EXPECT_TRUE(prefs.shouldLaunchAtLogin());

    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Making the autostart folder fails, so the state stays off and exactly one line carrying the
// failure text is logged, not one per attempted step.
TEST_F(VQPreferencesTest, AFailedStartAtLoginChangeKeepsTheStateAndIsLoggedOnce)
{
    // The config home is a regular file, so the autostart folder cannot be made.
    ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("config")), "not a folder"));
    VQPreferences &prefs = open();
    testsupport::LogCapture log;
    prefs.setShouldLaunchAtLogin(true);
    EXPECT_FALSE(prefs.shouldLaunchAtLogin());
    EXPECT_EQ(countLines(log, QStringLiteral("Start at login: cannot")), 1)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Without an explicit entry, the preferences place theirs under XDG_CONFIG_HOME/autostart and
// point it at the running executable. The variable is restored right after the call, before any
// check, so later tests see the original environment.
TEST_F(VQPreferencesTest, TheDefaultEntryStartsThisProgramFromTheUsersAutostartFolder)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.file(QStringLiteral("xdg"))));
    // open() is not used here, so preferences stays null and nothing refers to the settings being
    // replaced.
    settings = std::make_unique<platform::Settings>(settingsFile());
    VQPreferences prefs(*settings);
    prefs.setShouldLaunchAtLogin(true);
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);

    const QByteArray written = testsupport::readFile(dir.file(QStringLiteral("xdg/autostart/velmo.desktop")));
    const QByteArray exec = "\nExec=\"" + QFile::encodeName(QCoreApplication::applicationFilePath()) +
                            "\" \"velmo://launchedAtLogin\"\n";
    EXPECT_TRUE(written.contains(exec)) << written.toStdString();
    EXPECT_EQ(VQPreferences::launchAtLoginHelperApp(),
              QStringLiteral("app.velmo.Velmo.LaunchAtLoginHelper-Site"));
}

// Four threads ask for the instance at once. Each must get the same pointer the main thread gets
// afterwards, and the object must belong to the application's thread even if a worker thread
// created it.
TEST(VQPreferencesSharedInstanceTest, IsMadeOnceAndBelongsToTheMainThread)
{
    // The user's settings of this run live in a folder of the test.
    testsupport::TempDir dir;
    // Pointing the user-scope INI path at the temporary folder keeps the shared instance's
    // settings out of the real profile. It has to happen before the first sharedInstance() call.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    // seen is sized before the threads start, so each thread writes only its own slot and the
    // vector never reallocates while they run.
    std::vector<VQPreferences *> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = VQPreferences::sharedInstance(); });
    for (std::thread &thread : threads)
        thread.join();
    for (VQPreferences *instance : seen)
        EXPECT_EQ(instance, VQPreferences::sharedInstance());
    EXPECT_EQ(VQPreferences::sharedInstance()->thread(), QCoreApplication::instance()->thread());
}
