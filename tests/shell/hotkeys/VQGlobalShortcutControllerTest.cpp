// The hot keys' controller over a fake grabber: defaults, the stored form, what a change writes and
// grabs, restoring the defaults, and the commands a hot key runs.

#include "shell/hotkeys/VQGlobalShortcutController.h"

#include "TestSupport.h"
#include "platform/Settings.h"
#include "platform/hotkeys/FakeHotKeyGrabber.h"
#include "shared/QXAnalyticsTracker.h"
#include "shell/hotkeys/StoredShortcut.h"

#include <QKeySequence>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Control together with Meta is the modifier pair that both default combinations share; the tests
// compare against these combinations rather than against the stored numbers.
constexpr Qt::KeyboardModifiers kControlSuper = Qt::ControlModifier | Qt::MetaModifier;
// With nothing stored, the controller reports this combination for Hide All and the one below for
// Lock.
const QKeyCombination kDefaultHide(kControlSuper, Qt::Key_H);
const QKeyCombination kDefaultLock(kControlSuper, Qt::Key_L);

// The four settings keys are wrapped once as QString so that value, contains and integerValue can
// take them directly; each hot key is kept as a code and a modifier.
const QString kHideCode = QString(kVQGlobalShortcutHideCode);
const QString kHideModifier = QString(kVQGlobalShortcutHideModifier);
const QString kLockCode = QString(kVQGlobalShortcutLockCode);
const QString kLockModifier = QString(kVQGlobalShortcutLockModifier);

class VQGlobalShortcutControllerTest : public ::testing::Test
{
protected:
    // Each test starts with a new controller over an empty settings file in its own temporary
    // directory.
    void SetUp() override { makeController(); }

    // Called again in the middle of a test to stand for the next run, which reads the same
    // settings file that the previous controller wrote.
    void makeController()
    {
        // The controller goes first, so it never outlives the Settings object whose raw pointer it
        // was given.
        controller.reset();
        settings = std::make_unique<platform::Settings>(dir.file(QStringLiteral("settings.ini")));
        VQGlobalShortcutController::Services services;
        services.settings = settings.get();
        // The controller owns the grabber after the move, so `grabber` is only a borrowed pointer
        // and is valid only while `controller` lives.
        auto fake = std::make_unique<platform::FakeHotKeyGrabber>();
        grabber = fake.get();
        services.grabber = std::move(fake);
        // The callbacks only count the commands and collect the analytics events, so tests can
        // check what a hot key or a change caused.
        services.hideAll = [this] { ++hideAlls; };
        services.lock = [this] { ++locks; };
        services.trackEvent = [this](const QVariantMap &parameters) { events.append(parameters); };
        controller = std::make_unique<VQGlobalShortcutController>(std::move(services));
        // The spy is attached after construction, so it counts only writes made by later calls.
        writes = std::make_unique<QSignalSpy>(settings.get(), &platform::Settings::valueChanged);
    }

    QMap<int, QKeyCombination> grabbedNow() const { return grabber->grabbed(); }
    static QMap<int, QKeyCombination> grabs(QKeyCombination hide, QKeyCombination lock)
    {
        return {{VQGlobalShortcutController::HideAllHotKeyId, hide},
                {VQGlobalShortcutController::LockHotKeyId, lock}};
    }

    // Declared first, so it is destroyed last, after the settings and the controller that use its
    // file.
    testsupport::TempDir dir;
    std::unique_ptr<platform::Settings> settings;
    std::unique_ptr<VQGlobalShortcutController> controller;
    platform::FakeHotKeyGrabber *grabber = nullptr;
    std::unique_ptr<QSignalSpy> writes;
    int hideAlls = 0;
    int locks = 0;
    QList<QVariantMap> events;
};

// integerValue answers with the defaults while contains stays false, so the defaults are
// registered, not written.
TEST_F(VQGlobalShortcutControllerTest, FreshAccountRegistersTheDefaultsAndWritesNothing)
{
    EXPECT_EQ(controller->hideAllCombo(), kDefaultHide);
    EXPECT_EQ(controller->lockCombo(), kDefaultLock);
    EXPECT_EQ(settings->integerValue(kHideCode), 4);
    EXPECT_EQ(settings->integerValue(kLockCode), 37);
    EXPECT_EQ(settings->integerValue(kHideModifier), 0x140000);
    EXPECT_EQ(settings->integerValue(kLockModifier), 0x140000);
    // Nothing is grabbed before the launch asks for it.
    EXPECT_EQ(grabber->grabCount(), 0);

    controller->registerGlobalHotKeys();
    EXPECT_EQ(grabbedNow(), grabs(kDefaultHide, kDefaultLock));
    EXPECT_EQ(writes->count(), 0);
    EXPECT_FALSE(settings->contains(kHideCode));
    EXPECT_FALSE(settings->contains(kLockModifier));
}

TEST_F(VQGlobalShortcutControllerTest, TheSameCombinationAgainWritesAndGrabsNothing)
{
    // All later grab counts are measured against this point, after the first registration.
    controller->registerGlobalHotKeys();
    const int grabsBefore = grabber->grabCount();
    // Once while the defaults are only registered, once after a change was stored.
    EXPECT_TRUE(controller->updateHideAllCombo(kDefaultHide));
    EXPECT_TRUE(controller->updateLockCombo(kDefaultLock));
    EXPECT_EQ(writes->count(), 0);
    EXPECT_EQ(grabber->grabCount(), grabsBefore);
    EXPECT_TRUE(events.isEmpty());

    // The first update is a real change; the spy and the events are then cleared so that the
    // repeat is measured on its own.
    const QKeyCombination other(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
    ASSERT_TRUE(controller->updateLockCombo(other));
    writes->clear();
    events.clear();
    const int grabsAfterChange = grabber->grabCount();
    EXPECT_TRUE(controller->updateLockCombo(other));
    EXPECT_EQ(writes->count(), 0);
    EXPECT_EQ(grabber->grabCount(), grabsAfterChange);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(VQGlobalShortcutControllerTest, AChangeIsStoredInTheStoredFormAndRegrabsBoth)
{
    controller->registerGlobalHotKeys();
    const int grabsBefore = grabber->grabCount();
    // All four modifiers with K, to check the stored modifier value and the event label for a full
    // set.
    const QKeyCombination lock(Qt::ShiftModifier | Qt::AltModifier | kControlSuper, Qt::Key_K);
    ASSERT_TRUE(controller->updateLockCombo(lock));

    EXPECT_EQ(settings->value(kLockCode), QVariant(40));
    EXPECT_EQ(settings->integerValue(kLockModifier), 0x1e0000);
    EXPECT_FALSE(settings->contains(kHideCode));
    // Both hot keys are grabbed again, Hide All unchanged.
    EXPECT_EQ(grabber->grabCount(), grabsBefore + 2);
    EXPECT_EQ(grabbedNow(), grabs(kDefaultHide, lock));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(kQXAnalyticsEventCategoryKey), QStringLiteral("Preferences"));
    EXPECT_EQ(events[0].value(kQXAnalyticsEventActionKey), QStringLiteral("Shortcut \u2013 Lock Velmo"));
    // The label is the QKeySequence text of the new combination, with the modifiers in the order
    // Meta, Ctrl, Alt, Shift.
    EXPECT_EQ(events[0].value(kQXAnalyticsEventLabelKey).toString(), QStringLiteral("Meta+Ctrl+Alt+Shift+K"));

    // What was written is what the next run reads.
    settings->sync();
    // The sync above puts the values into the file, and the new Settings object reads them from
    // there.
    makeController();
    EXPECT_EQ(controller->lockCombo(), lock);
    EXPECT_EQ(controller->hideAllCombo(), kDefaultHide);
}

TEST_F(VQGlobalShortcutControllerTest, CombinationsThatCannotBeHotKeysAreRefused)
{
    controller->registerGlobalHotKeys();
    const int grabsBefore = grabber->grabCount();
    const QKeyCombination refused[] = {
        QKeyCombination(Qt::ControlModifier, Qt::Key_VolumeUp), // no stored form
        QKeyCombination(Qt::NoModifier, Qt::Key_H),             // would take H from all typing
        QKeyCombination(Qt::ShiftModifier, Qt::Key_H),
    };
    // A new LogCapture for each combination, so each refusal must log its own message.
    for (const QKeyCombination combination : refused) {
        testsupport::LogCapture log;
        // The streamed text names the combination when the expectation fails.
        EXPECT_FALSE(controller->updateHideAllCombo(combination))
            << QKeySequence(combination).toString().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("cannot be a hot key")));
    }
    // Checked after the loop: no refused combination wrote, grabbed or replaced the default.
    EXPECT_EQ(writes->count(), 0);
    EXPECT_EQ(grabber->grabCount(), grabsBefore);
    EXPECT_EQ(controller->hideAllCombo(), kDefaultHide);

    // A function key alone is allowed.
    EXPECT_TRUE(controller->updateHideAllCombo(QKeyCombination(Qt::NoModifier, Qt::Key_F5)));
    // F5 without modifiers passes the check, and its code is written at once.
    EXPECT_EQ(settings->value(kHideCode), QVariant(96));
}

TEST_F(VQGlobalShortcutControllerTest, AClearedCombinationTurnsItsHotKeyOff)
{
    controller->registerGlobalHotKeys();
    // An empty combination is accepted and turns the hot key off rather than being refused.
    ASSERT_TRUE(controller->updateHideAllCombo(QKeyCombination()));
    EXPECT_EQ(settings->value(kHideCode), QVariant(-1));
    EXPECT_TRUE(shell::isNoShortcut(controller->hideAllCombo()));
    // Only Lock is still grabbed; the cleared Hide All is released.
    EXPECT_EQ(grabbedNow(),
              (QMap<int, QKeyCombination>{{VQGlobalShortcutController::LockHotKeyId, kDefaultLock}}));
}

TEST_F(VQGlobalShortcutControllerTest, RestoringTheDefaults)
{
    // Already the defaults: nothing written, no event, both grabbed.
    controller->restoreDefaults();
    EXPECT_EQ(writes->count(), 0);
    EXPECT_TRUE(events.isEmpty());
    // Both are grabbed here although this test never called registerGlobalHotKeys, so
    // restoreDefaults grabs on its own.
    EXPECT_EQ(grabbedNow(), grabs(kDefaultHide, kDefaultLock));

    ASSERT_TRUE(controller->updateHideAllCombo(QKeyCombination(Qt::AltModifier, Qt::Key_J)));
    ASSERT_TRUE(controller->updateLockCombo(QKeyCombination(Qt::AltModifier, Qt::Key_K)));
    events.clear();
    // After two changes, restoreDefaults writes both defaults back.
    controller->restoreDefaults();
    EXPECT_EQ(controller->hideAllCombo(), kDefaultHide);
    EXPECT_EQ(controller->lockCombo(), kDefaultLock);
    EXPECT_EQ(settings->value(kLockCode), QVariant(37));
    EXPECT_EQ(settings->value(kHideCode), QVariant(4));
    EXPECT_EQ(grabbedNow(), grabs(kDefaultHide, kDefaultLock));
    // One event per hot key put back, Lock's first and then Hide All's.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value(kQXAnalyticsEventActionKey), QStringLiteral("Shortcut \u2013 Lock Velmo"));
    EXPECT_EQ(events[1].value(kQXAnalyticsEventActionKey), QStringLiteral("Shortcut \u2013 Hide All Files"));
}

TEST_F(VQGlobalShortcutControllerTest, AHotKeyRunsItsCommand)
{
    controller->registerGlobalHotKeys();
    // press returns true only when a grabbed combination ran its command.
    ASSERT_TRUE(grabber->press(kDefaultHide));
    EXPECT_EQ(hideAlls, 1);
    EXPECT_EQ(locks, 0);
    ASSERT_TRUE(grabber->press(kDefaultLock));
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(hideAlls, 1);
    // Each press adds one Workflow event, labelled as coming from a shortcut.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].value(kQXAnalyticsEventCategoryKey), QStringLiteral("Workflow"));
    EXPECT_EQ(events[0].value(kQXAnalyticsEventActionKey), QStringLiteral("Hide All Files"));
    EXPECT_EQ(events[0].value(kQXAnalyticsEventLabelKey), QStringLiteral("Shortcut"));
    EXPECT_EQ(events[1].value(kQXAnalyticsEventActionKey), QStringLiteral("Lock Velmo"));
}

TEST_F(VQGlobalShortcutControllerTest, AHotKeyTakenByAnotherProgramLeavesTheOtherWorking)
{
    // Marked as taken before registration, so grabbing Hide All fails while Lock is still grabbed.
    grabber->setTaken(kDefaultHide);
    controller->registerGlobalHotKeys();
    EXPECT_EQ(grabbedNow(),
              (QMap<int, QKeyCombination>{{VQGlobalShortcutController::LockHotKeyId, kDefaultLock}}));
    // A combination that was never grabbed reaches no command, and press reports false.
    EXPECT_FALSE(grabber->press(kDefaultHide));
    EXPECT_TRUE(grabber->press(kDefaultLock));
    EXPECT_EQ(locks, 1);
}

} // namespace
