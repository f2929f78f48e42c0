/*
 * Tests VQPasswordLockManager against a fake authority, manual timers, a switchable "application
 * active" flag and an analytics sink, all owned by the fixture. The fake authority and the
 * manager's signal observers write into one shared log, so each test can check the exact order of
 * password wipes, vault closes and announcements. Tests drive the manager with lock calls, focus
 * changes and timer firings, then compare the log, the running timers and the recorded events.
 * Each manager is built after SetUp sets auto-lock mode 3.
 */
#include "engine/lock/VQPasswordLockManager.h"

#include "ManualTimers.h"
#include "TestSupport.h"
#include "engine/lock/VQPasswordAuthority.h"
#include "engine/registry/VaultPlace.h"
#include "platform/Settings.h"
#include "platform/autostart/AutostartEntry.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One log of what happened, in order: the manager's signals (with the state each observer saw)
// and the authority's calls.
using Log = std::vector<std::string>;

// Logs every call as a line of text. validateDefaultPassword accepts only rightPassword, and the
// create and change calls return the shared `answer`, so a test can make them fail.
class FakeAuthority : public VQPasswordAuthority
{
public:
    explicit FakeAuthority(Log &log)
        : m_log(log)
    {}

    bool validateDefaultPassword(const QString &password) override
    {
        m_log.push_back("validate " + password.toStdString());
        return password == rightPassword;
    }
    bool createDefaultVaultAtURL(const QString &path, const QString &password, platform::Error *) override
    {
        m_log.push_back("create " + path.toStdString() + " with " + password.toStdString());
        // `answer` starts true; a test sets it false to check that a failure reaches the manager's
        // caller unchanged.
        return answer;
    }
    bool createDefaultVaultInPlace(const engine::VaultPlace &, const QString &name, const QString &password,
                                   platform::Error *) override
    {
        m_log.push_back("create " + name.toStdString() + " in the place with " + password.toStdString());
        return answer;
    }
    bool changePassphraseTo(const QString &password) override
    {
        m_log.push_back("change to " + password.toStdString());
        return answer;
    }
    void forgetPassword() override { m_log.push_back("forget"); }
    void closeBeforeLock() override { m_log.push_back("close"); }

    QString rightPassword = QStringLiteral("right");
    bool answer = true;

private:
    // Refers to the fixture's log, so authority calls and signal records interleave in the order
    // they happened.
    Log &m_log;
};

class VQPasswordLockManagerTest : public ::testing::Test
{
protected:
    // Mode 3 is the starting mode; the countdown tests expect it to give a 300-second interval.
    void SetUp() override
    {
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.conf")));
        preferences = std::make_unique<VQPreferences>(
            *settings, platform::AutostartEntry(dir.file(QStringLiteral("autostart/velmo.desktop")),
                                                QStringLiteral("Velmo"), {QStringLiteral("velmo")}));
        preferences->setAutoLockMode(3);
    }

    // Each timer the manager asks for is a fresh ManualTimer, and its shared handle stays in
    // `timers` so the test can inspect and fire it. The activity callback reads applicationActive
    // at call time, and analytics events are appended to `events`.
    VQPasswordLockManager &make()
    {
        manager = std::make_unique<VQPasswordLockManager>(
            authority, *preferences,
            [this] {
                auto timer = std::make_shared<platform::ManualTimer>();
                timers.push_back(timer);
                return std::make_unique<testsupport::TrackedTimer>(timer);
            },
            [this] { return applicationActive; },
            [this](const QVariantMap &event) { events.push_back(event); });
        QObject::connect(manager.get(), &VQPasswordLockManager::willUnlock,
                         [this] { record("will unlock"); });
        QObject::connect(manager.get(), &VQPasswordLockManager::didUnlock, [this] { record("did unlock"); });
        // After recording, runs onWillLock if set, so a test can act from inside the willLock
        // announcement.
        QObject::connect(manager.get(), &VQPasswordLockManager::willLock, [this] {
            record("will lock");
            if (onWillLock)
                onWillLock();
        });
        QObject::connect(manager.get(), &VQPasswordLockManager::didLock, [this] { record("did lock"); });
        return *manager;
    }

    // A new manager starts locked; unlocking it here and clearing the log keeps that unlock's
    // announcements out of each test's expectations.
    VQPasswordLockManager &makeUnlocked()
    {
        make().setLocked(false);
        log.clear();
        return *manager;
    }

    void record(const std::string &name)
    {
        // The suffix is the state at the moment the observer runs. For example, "will unlock
        // (locked)" shows that willUnlock is sent before the state changes.
        log.push_back(name + (manager->isLocked() ? " (locked)" : " (unlocked)"));
    }

    // The timers that are counting down now.
    std::vector<platform::ManualTimer *> running() const
    {
        std::vector<platform::ManualTimer *> result;
        // `timers` holds every timer ever made, so inactive ones are filtered out.
        for (const auto &timer : timers)
            if (timer->isActive())
                result.push_back(timer.get());
        return result;
    }

    // Lets every running countdown run out.
    void fireAll()
    {
        // Works on a snapshot taken before any fire, so a timer started by a firing is not fired
        // in the same pass.
        for (platform::ManualTimer *timer : running())
            timer->fire();
    }

    // The application loses its focus to another one.
    void deactivate()
    {
        // The flag changes before the call, so the manager's activity query agrees with the resign
        // it is told of.
        applicationActive = false;
        manager->appResignKey();
    }
    void activate()
    {
        applicationActive = true;
        manager->appBecomeKey();
    }

    testsupport::TempDir dir;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<VQPreferences> preferences;
    Log log;
    // Declared after `log`, so the reference it takes is to a member that is already constructed.
    FakeAuthority authority{log};
    std::vector<std::shared_ptr<platform::ManualTimer>> timers;
    std::vector<QVariantMap> events;
    bool applicationActive = true;
    std::function<void()> onWillLock;
    // Declared last and therefore destroyed first, before the authority, preferences and callback
    // targets it uses.
    std::unique_ptr<VQPasswordLockManager> manager;
};

} // namespace

TEST_F(VQPasswordLockManagerTest, UnlocksOnlyWithTheRightPasswordAnnouncingWillThenDid)
{
    VQPasswordLockManager &lock = make();
    ASSERT_TRUE(lock.isLocked());

    // A wrong password reaches only the authority: no signal is sent and the state stays locked.
    EXPECT_FALSE(lock.unlockWithPassword(QStringLiteral("wrong")));
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(log, Log({"validate wrong"}));

    log.clear();
    EXPECT_TRUE(lock.unlockWithPassword(QStringLiteral("right")));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(log, Log({"validate right", "will unlock (locked)", "did unlock (unlocked)"}));

    // Unlocking what is unlocked posts nothing.
    log.clear();
    lock.setLocked(false);
    EXPECT_EQ(log, Log());
}

TEST_F(VQPasswordLockManagerTest, EveryLockWipesTheHeldPasswordBeforeAnnouncingIt)
{
    VQPasswordLockManager &lock = makeUnlocked();
    // What the password keys is saved and closed after the windows stored their editing and before
    // anyone is told of the lock.
    lock.setLocked(true);
    // The password is wiped before anyone is told of the lock, and the vault is closed between the
    // will and did announcements.
    EXPECT_EQ(log, Log({"forget", "will lock (unlocked)", "close", "did lock (locked)"}));

    // Locking what is locked posts nothing (the password is wiped all the same).
    log.clear();
    lock.setLocked(true);
    EXPECT_EQ(log, Log({"forget"}));

    // A silent lock posts nothing either, and leaves a running countdown alone.
    lock.setLocked(false);
    deactivate();
    log.clear();
    // A silent lock still wipes and closes, but sends no signal and leaves the countdown started
    // by the deactivate running.
    lock.silentlyLock();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(log, Log({"forget", "close"}));
    EXPECT_EQ(running().size(), 1u);

    // The countdown's lock of a silently locked application: the event, no announcement.
    log.clear();
    // The still-running countdown fires on an already locked manager.
    fireAll();
    EXPECT_EQ(log, Log({"forget"}));
    EXPECT_EQ(events.size(), 1u);

    // The countdown's lock of an unlocked application.
    lock.setLocked(false);
    deactivate();
    log.clear();
    fireAll();
    EXPECT_EQ(log, Log({"forget", "will lock (unlocked)", "close", "did lock (locked)"}));

    // An observer of willLock() that locks (a check that finds the primary vault gone): one lock,
    // announced once.
    lock.setLocked(false);
    log.clear();
    // The inner lock happens while the outer one is announcing; it only wipes the password, and
    // the outer lock sends the single close and didLock.
    onWillLock = [&] { lock.setLocked(true); };
    lock.setLocked(true);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(log, Log({"forget", "will lock (unlocked)", "forget", "close", "did lock (locked)"}));
}

TEST_F(VQPasswordLockManagerTest, PasswordWorkGoesToTheAuthorityAndLeavesTheState)
{
    VQPasswordLockManager &lock = make();
    EXPECT_TRUE(lock.setupPassword(QStringLiteral("first"), QStringLiteral("/home/u/Vault.vvault")));
    const std::optional<engine::VaultPlace> place = engine::VaultPlace::open(QDir::tempPath());
    ASSERT_TRUE(place);
    EXPECT_TRUE(lock.setupPassword(QStringLiteral("second"), *place, QStringLiteral("Mine.vvault")));
    EXPECT_TRUE(lock.isPasswordCorrect(QStringLiteral("right")));
    EXPECT_FALSE(lock.isPasswordCorrect(QStringLiteral("wrong")));
    EXPECT_TRUE(lock.changePasswordTo(QStringLiteral("next")));
    // The later setup and change calls must now report failure.
    authority.answer = false;
    EXPECT_FALSE(lock.setupPassword(QStringLiteral("again"), QStringLiteral("/elsewhere")));
    EXPECT_FALSE(lock.changePasswordTo(QStringLiteral("other")));

    // None of these password operations changes the lock state.
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(log, Log({"create /home/u/Vault.vvault with first",
                        "create Mine.vvault in the place with second", "validate right", "validate wrong",
                        "change to next", "create /elsewhere with again", "change to other"}));
}

TEST_F(VQPasswordLockManagerTest, LocksAtTheModesIntervalAfterTheApplicationResigned)
{
    VQPasswordLockManager &lock = makeUnlocked();
    deactivate();
    ASSERT_EQ(running().size(), 1u);
    // Mode 3 maps to five minutes.
    EXPECT_EQ(running().front()->interval(), 300s);
    EXPECT_TRUE(lock.isAutoLockCountdownRunning());

    fireAll();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(log, Log({"forget", "will lock (unlocked)", "close", "did lock (locked)"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front(), QVariantMap({{kQXAnalyticsEventCategoryKey, QStringLiteral("Workflow")},
                                           {kQXAnalyticsEventActionKey, QStringLiteral("Lock Velmo")},
                                           {kQXAnalyticsEventLabelKey, QStringLiteral("Auto Lock")},
                                           {kQXAnalyticsEventValueKey, 1}}));
    // A countdown that has run out no longer counts as running.
    EXPECT_FALSE(lock.isAutoLockCountdownRunning());
}

TEST_F(VQPasswordLockManagerTest, AResignRestartsTheOneCountdownAndAnActivationStopsIt)
{
    VQPasswordLockManager &lock = makeUnlocked();
    deactivate();
    // A second resign restarts the countdown instead of adding another timer.
    deactivate();
    EXPECT_EQ(running().size(), 1u);
    activate();
    EXPECT_TRUE(running().empty());
    // Nothing is left to fire, so the lock state must stay unchanged.
    fireAll();
    EXPECT_FALSE(lock.isLocked());

    // The interval is read when the countdown starts over.
    deactivate();
    // The mode changes between resigns, so the restart must read the new interval: mode 1 gives 30
    // seconds.
    preferences->setAutoLockMode(1);
    deactivate();
    ASSERT_EQ(running().size(), 1u);
    EXPECT_EQ(running().front()->interval(), 30s);

    // A mode that never runs out ends the countdown.
    preferences->setAutoLockMode(7);
    deactivate();
    EXPECT_TRUE(running().empty());

    // Auto-lock turned off while a countdown runs: the activation still stops it.
    preferences->setAutoLockMode(3);
    deactivate();
    // The mode is switched off after the countdown started, so the activation alone has to stop
    // it.
    preferences->setAutoLockMode(0);
    activate();
    EXPECT_TRUE(running().empty());
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(log, Log());
}

TEST_F(VQPasswordLockManagerTest, ModesWithoutATimeLimitStartNoCountdown)
{
    struct Case
    {
        quint64 mode;
        bool setBeforeCreation;
    };
    // Modes 0, 5 and 7 are each tried, set either before the manager exists or after it is
    // unlocked.
    for (const Case &c : {Case{0, true}, Case{0, false}, Case{5, false}, Case{7, true}, Case{7, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << (c.setBeforeCreation ? " at creation" : " later"));
        // Each case starts from a new manager and no timers, so no countdown leaks from the
        // previous case.
        manager.reset();
        timers.clear();
        if (c.setBeforeCreation)
            preferences->setAutoLockMode(c.mode);
        makeUnlocked();
        if (!c.setBeforeCreation)
            preferences->setAutoLockMode(c.mode);
        deactivate();
        EXPECT_TRUE(running().empty());
        EXPECT_FALSE(manager->isAutoLockCountdownRunning());
        // Restores the default so the next case, and the check after the loop, start from mode 3.
        preferences->setAutoLockMode(3);
    }

    // Turned on again, the next resign counts down.
    deactivate();
    EXPECT_EQ(running().size(), 1u);
}

TEST_F(VQPasswordLockManagerTest, TheMenuBarPanelHoldsTheCountdownWhileOpen)
{
    VQPasswordLockManager &lock = makeUnlocked();
    deactivate();
    ASSERT_EQ(running().size(), 1u);

    // The panel opens over another application, then closes.
    lock.appBecomeKey();
    EXPECT_TRUE(running().empty());
    lock.appResignKey();
    EXPECT_EQ(running().size(), 1u);

    // Closed while the application itself is active: no countdown.
    activate();
    lock.appBecomeKey();
    // With the application active, the panel's resign starts no countdown.
    lock.appResignKey();
    EXPECT_TRUE(running().empty());
    EXPECT_FALSE(lock.isLocked());
}

TEST_F(VQPasswordLockManagerTest, LockingWhileLockedStopsTheCountdownAndPostsNothing)
{
    VQPasswordLockManager &lock = make();
    // The manager is still locked, yet a resign starts the countdown.
    deactivate();
    ASSERT_EQ(running().size(), 1u);

    // Locking what is already locked stops the countdown and only wipes the password.
    lock.setLocked(true);
    EXPECT_TRUE(running().empty());
    EXPECT_EQ(log, Log({"forget"}));

    // A countdown that runs out while locked records its event and posts nothing.
    deactivate();
    log.clear();
    // The restarted countdown fires while locked: it records one event, wipes the password and
    // announces nothing.
    fireAll();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(log, Log({"forget"}));
    EXPECT_EQ(events.size(), 1u);
}
