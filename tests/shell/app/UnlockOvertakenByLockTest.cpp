// An unlock overtaken by a lock: whatever step of the unlock serves events when the lock comes (each
// batch of the primary vault's load, the doctor's look and the notes' opening on their workers, the
// keychain's answer, the import's held results or its take-up, in either running mode), the lock wins.
// Its gate stands, no main window is made or shown, nothing held is handed out or acted on, the
// keychain is not written, and the next unlock goes through.

#include "AppDelegateFixture.h"
#include "TestSupport.h"
#include "WorkerHold.h"
#include "engine/hiding/VQHideManager.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/session/FakeSessionEvents.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "shell/app/MigrationCommands.h"
#include "shell/gate/VQGateWindowController.h"
#include "vault/VaultLoad.h"
#include "vault/cryptors/VQKeysMaster.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using registrytest::kPassword;

constexpr int kWaitMs = 30000;
const QByteArray kOlderPassword = "the password before the last change";

// The steps of the load that run on a worker, which a case may hold there while the lock comes.
enum class WorkerStep { None, DoctorLook, NotesOpening };

// A doctor that finds nothing; its look stops at the hold while `held` names it.
class HoldingDoctor : public VQHealthyVaultDoctor
{
public:
    HoldingDoctor(std::shared_ptr<testsupport::WorkerHold> hold,
                  std::shared_ptr<std::atomic<WorkerStep>> held)
        : m_hold(std::move(hold))
        , m_held(std::move(held))
    {}
    bool vaultIsCorrupted() override
    {
        if (*m_held == WorkerStep::DoctorLook)
            m_hold->stop();
        return false;
    }

private:
    std::shared_ptr<testsupport::WorkerHold> m_hold;
    std::shared_ptr<std::atomic<WorkerStep>> m_held;
};

// A keychain whose read runs `during` first, as if a lock came while its service was slow to answer.
class SlowKeychain : public platform::FakeKeychain
{
public:
    platform::Error readPassword(const QString &service, const QString &account, QByteArray *data) override
    {
        ++reads;
        if (during)
            during();
        return FakeKeychain::readPassword(service, account, data);
    }
    std::function<void()> during;
    int reads = 0;
};

// The import's steps of an unlock, each of which may run an alert's event loop: the one named
// `lockAt` locks while it runs. Records every step taken while locked.
class SteppedMigration : public MigrationCommands
{
public:
    bool isVelmo1DataPresent() const override { return false; }
    bool isQuarnestDataPresent() const override { return false; }
    QString velmo1Name() const override { return QStringLiteral("Quarnest"); }
    void migrateFromVelmo1IfNeeded() override { step("offer"); }
    void applicationDidLock() override {}
    void applicationDidUnlock() override { step("held results"); }
    void settleImportedDataFiles() override { step("take-up"); }

    void step(const char *name)
    {
        if (isLocked())
            actedWhileLocked.append(QString::fromLatin1(name));
        taken.append(QString::fromLatin1(name));
        if (lockAt == QLatin1String(name))
            lock();
    }

    std::function<bool()> isLocked;
    std::function<void()> lock;
    QString lockAt;
    QStringList taken;
    QStringList actedWhileLocked;
};

class UnlockOvertakenByLockTest : public apptest::AppDelegateFixture
{
protected:
    UnlockOvertakenByLockTest()
        : AppDelegateFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void TearDown() override
    {
        // A step a failed expectation left at its hold goes on.
        if (hold)
            hold->release();
        VQVaultDoctorInterface::setFactory({});
        vault::VaultLoad::setBatchSizes(64, 512);
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    // The primary vault holds a group with one item and two items of its own; the managers are made
    // anew over it, so that the first unlock loads it (one item a batch). With `onlyLastVisible` every
    // item but the last one made (which comes in the load's last batch) is stored hidden, its file gone.
    void launch(bool trayOnly, int extra = 0, bool onlyLastVisible = false)
    {
        makeManagers(true);
        const VQVault::Ptr primary = manager->defaultVault();
        ASSERT_TRUE(primary);
        const VQCategory::Ptr group = primary->addCategoryWithTitle(QStringLiteral("Group"));
        ASSERT_TRUE(group);
        for (const QString &name :
             {QStringLiteral("grouped.txt"), QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            const QString origin = dir.file(QStringLiteral("files/") + name);
            ASSERT_TRUE(testsupport::writeFile(origin, "x"));
            const VQItem::Ptr item = primary->addItemWithOriginURL(
                origin, name == QLatin1String("grouped.txt") ? group.get() : nullptr, 1, false);
            ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
        }
        for (int i = 0; i < extra; ++i) {
            const QString name = QStringLiteral("c%1.txt").arg(i);
            const QString origin = dir.file(QStringLiteral("files/") + name);
            ASSERT_TRUE(testsupport::writeFile(origin, "x"));
            const VQItem::Ptr item = primary->addItemWithOriginURL(origin, nullptr, 1, false);
            ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
        }
        if (onlyLastVisible) {
            const QList<VQItem::Ptr> items = primary->items();
            ASSERT_EQ(items.size(), 3 + extra);
            const QString last = lastFile(extra);
            for (const VQItem::Ptr &item : items) {
                if (item->originPath() == last)
                    continue;
                ASSERT_TRUE(item->setIsHidden(true));
                ASSERT_TRUE(QFile::remove(item->originPath()));
            }
        }
        // The steps on workers stop at a new hold while `held` names them.
        hold = std::make_shared<testsupport::WorkerHold>();
        *held = WorkerStep::None;
        VQVaultDoctorInterface::setFactory(
            [hold = hold, held = held](VQVault *) { return std::make_unique<HoldingDoctor>(hold, held); });
        makeManagers(false, [hold = hold, held = held](VQVaultManager::Services &s) {
            s.openNotesDatabase = [hold, held](const VQNotesVault::Place &place, const QString &passphrase) {
                if (*held == WorkerStep::NotesOpening)
                    hold->stop();
                return VQNotesVault::openDatabase(place, passphrase);
            };
        });
        vault::VaultLoad::setBatchSizes(1, 1);
        slicesTaken = 0;
        QObject::connect(manager.get(), &platform::ObservableObject::valueDidChange, manager.get(),
                         [this](const QByteArray &key) {
                             if (key != "items" || lockManager->isLocked())
                                 return;
                             if (++slicesTaken == lockAtSlice)
                                 lockManager->setLocked(true);
                         });
        ASSERT_TRUE(
            keychain
                .writePassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, kOlderPassword)
                .isNull());
        settings.setValue(kVQPrefsBackupToKeychain, true);
        preferences.setStatusBarIconEnabled(trayOnly);
        VQAppDelegate::Services s = baseServices();
        s.sessionEvents = &session;
        s.hideManager = &hideManager;
        s.keychain = &keychain;
        s.isTrayAvailable = [trayOnly] { return trayOnly; };
        s.migrationAssistant = [this] { return &migration; };
        s.terminate = [this] { ++terminations; };
        tracker.setEnabled(false, true);
        s.tracker = &tracker;
        s.makeMainWindowController = [this] {
            VQMainWindowController::Services w = windowServices(&hideManager);
            w.addFilesURLs = [this](const QStringList &paths, const VQVault::Ptr &, VQCategory *,
                                    const VQTag *) {
                handedOut.append(paths);
                return QList<VQItem::Ptr>();
            };
            return std::make_unique<VQMainWindowController>(w);
        };
        migration.isLocked = [this] { return lockManager->isLocked(); };
        migration.lock = [this] { lockManager->setLocked(true); };
        app = std::make_unique<VQAppDelegate>(s);
        app->handleURLEvent(trayOnly ? VQPreferences::launchedAtLoginURL() : QString());
        app->applicationDidFinishLaunching();
        ASSERT_EQ(app->appRunningState(),
                  trayOnly ? VQAppDelegate::MenuBarOnly : VQAppDelegate::DockApplication);
    }

    // The file of the item made last: the last batch of the load brings it.
    QString lastFile(int extra) const
    {
        return dir.file(QStringLiteral("files/") +
                        (extra > 0 ? QStringLiteral("c%1.txt").arg(extra - 1) : QStringLiteral("b.txt")));
    }

    // How many of the launched items' files are at their place (not hidden).
    int visibleFiles(int extra) const
    {
        QStringList names{QStringLiteral("grouped.txt"), QStringLiteral("a.txt"), QStringLiteral("b.txt")};
        for (int i = 0; i < extra; ++i)
            names.append(QStringLiteral("c%1.txt").arg(i));
        int visible = 0;
        for (const QString &name : std::as_const(names))
            visible += QFileInfo::exists(dir.file(QStringLiteral("files/") + name)) ? 1 : 0;
        return visible;
    }

    QStringList alertsShown() const
    {
        QStringList texts;
        for (const auto &shown : presenter.shown)
            texts.append(shown.alert.messageText);
        return texts;
    }

    QByteArray keychainItem()
    {
        QByteArray stored;
        EXPECT_TRUE(keychain
                        .FakeKeychain::readPassword(VQKeysMaster::kKeychainService,
                                                    VQKeysMaster::kKeychainAccount, &stored)
                        .isNull());
        return stored;
    }

    // The windows shown, the gate's aside.
    QList<QWidget *> shownWindowsButTheGate() const
    {
        QList<QWidget *> shown;
        QWidget *gate = app->gateWindowController() ? app->gateWindowController()->window() : nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window != gate)
                shown.append(window);
        }
        return shown;
    }

    // What the unlock left for the event loop has run (the keychain's read, when `read` says it
    // comes) and the dropped windows are gone.
    void settle(bool read, int readsBefore)
    {
        QCoreApplication::processEvents();
        if (read)
            EXPECT_TRUE(QTest::qWaitFor([&] { return keychain.reads > readsBefore; }, kWaitMs));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    platform::FakeSessionEvents session;
    SlowKeychain keychain;
    SteppedMigration migration;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    QXAnalyticsTracker tracker{settings}; // decided: a quit asks no consent
    std::unique_ptr<VQAppDelegate> app;
    QStringList handedOut;
    int terminations = 0;
    int slicesTaken = 0; // batches of the load taken into the manager
    int lockAtSlice = 0; // the batch after which a lock comes, if any
    std::shared_ptr<testsupport::WorkerHold> hold;
    std::shared_ptr<std::atomic<WorkerStep>> held =
        std::make_shared<std::atomic<WorkerStep>>(WorkerStep::None);
};

TEST_F(UnlockOvertakenByLockTest, ALockAtAnyStepOfTheUnlockWinsAndTheNextUnlockGoesThrough)
{
    struct Case
    {
        const char *name;
        bool trayOnly;
        int slice;                          // the batch of the load after which the lock comes, or 0
        QString lockAt;                     // else a step of the import, or empty for the keychain's read
        WorkerStep held = WorkerStep::None; // or a step on a worker, held there while the lock comes
    };
    const std::vector<Case> cases = {
        {"the load's first batch", false, 1, {}},
        {"the load's second batch", false, 2, {}},
        {"the load's last batch", false, 3, {}},
        {"the keychain's read", false, 0, {}},
        {"the import's held results", false, 0, QStringLiteral("held results")},
        {"the import's take-up", false, 0, QStringLiteral("take-up")},
        {"the load's first batch, tray only", true, 1, {}},
        {"the keychain's read, tray only", true, 0, {}},
        {"the import's held results, tray only", true, 0, QStringLiteral("held results")},
        {"the doctor's look", false, 0, {}, WorkerStep::DoctorLook},
        {"the notes' opening", false, 0, {}, WorkerStep::NotesOpening},
        {"the notes' opening, tray only", true, 0, {}, WorkerStep::NotesOpening},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch(c.trayOnly);
        const QString file = dir.file(QStringLiteral("files/held.txt"));
        if (!c.trayOnly)
            app->openFiles({file});
        lockAtSlice = c.slice;
        migration.lockAt = c.lockAt;
        *held = c.held;
        const bool lockInRead = c.slice == 0 && c.lockAt.isEmpty() && c.held == WorkerStep::None;
        keychain.during = lockInRead ? std::function<void()>([this] { lockManager->setLocked(true); })
                                     : std::function<void()>();

        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        if (c.slice)
            EXPECT_TRUE(QTest::qWaitFor([&] { return lockManager->isLocked(); }, kWaitMs));
        if (c.held != WorkerStep::None) {
            // The lock comes from the event loop while the step waits on its worker.
            ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));
            lockManager->setLocked(true);
            EXPECT_TRUE(hold->isWaiting());
            *held = WorkerStep::None;
            hold->release();
            EXPECT_TRUE(QTest::qWaitFor([&] { return hold->passed() == 1; }, kWaitMs));
        }
        settle(lockInRead, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs));
        QCoreApplication::processEvents();
        EXPECT_TRUE(lockManager->isLocked());
        // The keychain is read once the unlock is over: the held files were handed out before the lock.
        const QStringList handedBeforeTheLock = lockInRead && !c.trayOnly ? QStringList{file} : QStringList();
        if (!c.trayOnly) {
            ASSERT_TRUE(app->gateWindowController());
            EXPECT_TRUE(app->gateWindowController()->window()->isVisible());
            EXPECT_EQ(app->filesToHideOnUnlock(), lockInRead ? QStringList() : QStringList{file});
        }
        EXPECT_FALSE(app->mainWindowController());
        EXPECT_TRUE(shownWindowsButTheGate().isEmpty());
        EXPECT_EQ(handedOut, handedBeforeTheLock);
        handedOut.clear();
        EXPECT_TRUE(migration.actedWhileLocked.isEmpty())
            << migration.actedWhileLocked.join(u',').toStdString();
        EXPECT_EQ(keychainItem(), kOlderPassword);
        EXPECT_EQ(terminations, 0);

        // The next unlock goes through, with nothing in the way, and loads every item.
        lockAtSlice = 0;
        migration.lockAt.clear();
        keychain.during = {};
        migration.taken.clear();
        const int reads = keychain.reads;
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        settle(true, reads);
        EXPECT_FALSE(lockManager->isLocked());
        EXPECT_TRUE(QTest::qWaitFor([&] { return keychainItem() == kPassword.toUtf8(); }, kWaitMs));
        EXPECT_TRUE(migration.taken.contains(QStringLiteral("held results")));
        EXPECT_EQ(manager->items().size(), 3);
        if (!c.trayOnly) {
            ASSERT_TRUE(app->mainWindowController());
            EXPECT_TRUE(app->mainWindowController()->window()->isVisible());
            EXPECT_FALSE(app->gateWindowController());
            EXPECT_EQ(handedOut, lockInRead ? QStringList() : QStringList{file});
        }
        EXPECT_TRUE(migration.actedWhileLocked.isEmpty());
        EXPECT_EQ(terminations, 0);

        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        handedOut.clear();
        migration.actedWhileLocked.clear();
        keychain.reads = 0;
    }
}

// A hide asked while the vault loads is refused, as before, and the user is told why.
TEST_F(UnlockOvertakenByLockTest, AHideAskedWhileTheVaultLoadsIsRefusedAndTold)
{
    launch(false, 20);
    ASSERT_FALSE(HasFatalFailure());
    bool asked = false;
    bool finished = false;
    bool loadingAtHide = false;
    QObject::connect(manager.get(), &platform::ObservableObject::valueDidChange, manager.get(),
                     [&](const QByteArray &key) {
                         if (key != "items" || asked || manager->items().isEmpty())
                             return;
                         asked = true;
                         loadingAtHide = manager->isLoadingVaults();
                         hideManager.hideItems({manager->items().first()}, {}, [&] { finished = true; });
                     });
    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked && !manager->isLoadingVaults(); }, kWaitMs));
    ASSERT_TRUE(loadingAtHide);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.first().alert.messageText.endsWith(QStringLiteral("cannot be hidden.")))
        << presenter.shown.first().alert.messageText.toStdString();
    EXPECT_EQ(presenter.shown.first().alert.informativeText,
              QStringLiteral("Velmo is still opening its vault. Try again once every item is listed."));
    EXPECT_EQ(visibleFiles(20), 23);
}

// A quit asked while the vaults load judges the visible items on the whole list. Only the item the last
// batch brings is visible: the quit, asked after the first batches, is remembered while the main thread
// goes on taking the batches, and once every item is in it hides that item (by the preference, or asked)
// and ends the run. A lock while it waits drops the load: the quit does not happen, and the user is told
// after the unlock. A lock that drops the load before a quit asked while locked (the gate's or the
// tray's Quit) leaves a list that shows nothing visible: that quit does not happen either, and is told
// after the unlock too. A signal or the session's end while it waits ends the run at once.
TEST_F(UnlockOvertakenByLockTest, AQuitDuringTheLoadJudgesTheVisibleItemsOnTheWholeList)
{
    enum class During { Nothing, Lock, LockBeforeQuit, Signal, SessionEnd };
    struct Case
    {
        const char *name;
        quint64 mode; // the autohide mode: 0 asks (answered "Hide and Quit"), 1 hides everything
        bool fromTray;
        During during; // what comes from the event loop while the quit waits (or just before it)
    };
    const Case cases[] = {
        {"hide all on quit", 1, false, During::Nothing},
        {"asked, Hide and Quit", 0, false, During::Nothing},
        {"asked, the tray's Quit", 0, true, During::Nothing},
        {"hide all on quit, a lock while it waits", 1, false, During::Lock},
        {"asked, a lock while it waits", 0, false, During::Lock},
        {"hide all on quit, the gate's Quit after a lock", 1, false, During::LockBeforeQuit},
        {"asked, the gate's Quit after a lock", 0, false, During::LockBeforeQuit},
        {"asked, the tray's Quit after a lock", 0, true, During::LockBeforeQuit},
        {"a signal while it waits", 1, false, During::Signal},
        {"the session's end while it waits", 0, false, During::SessionEnd},
    };
    constexpr int kExtra = 40;
    constexpr int kItems = 3 + kExtra;
    const QString asked = QStringLiteral("Some files remained unhidden.");
    const QString notQuit = QStringLiteral("Velmo did not quit.");
    settings.setValue(kVQKeepAssistantAlertWasShown, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch(false, kExtra, true);
        ASSERT_FALSE(HasFatalFailure());
        const QString last = lastFile(kExtra);
        ASSERT_TRUE(QFileInfo::exists(last));
        preferences.setAutohideMode(c.mode);
        presenter.shown.clear();
        terminations = 0;
        bool quitAsked = false;
        bool quitReturned = false;
        bool lastListedAtQuit = true;
        bool loadingAfterQuit = false;
        bool duringAsked = false;
        bool duringDone = false;
        bool loadingAtDuring = false;
        int terminationsAfterQuit = -1;
        const auto during = [&] {
            loadingAtDuring = manager->isLoadingVaults();
            if (c.during == During::Lock || c.during == During::LockBeforeQuit)
                lockManager->setLocked(true);
            else if (c.during == During::Signal)
                app->terminateWithoutQuestions(QStringLiteral("signal 15"));
            else if (c.during == During::SessionEnd)
                Q_EMIT session.willPowerOff();
            duringDone = true;
        };
        const auto quit = [&] {
            const QList<VQItem::Ptr> listed = manager->items();
            lastListedAtQuit = std::any_of(listed.cbegin(), listed.cend(), [&](const VQItem::Ptr &item) {
                return item->originPath() == last;
            });
            if (c.during == During::LockBeforeQuit) {
                duringAsked = true;
                during();
            }
            if (c.fromTray)
                app->quitFromMenuApp();
            else
                app->terminateApplication();
            // Nothing waited: the load goes on from the event loop.
            loadingAfterQuit = manager->isLoadingVaults();
            terminationsAfterQuit = terminations;
            quitReturned = true;
        };
        // What this case connects and posts goes with it (a failed expectation leaves early): nothing
        // reaches its locals afterwards.
        QObject scope;
        QObject::connect(manager.get(), &platform::ObservableObject::valueDidChange, &scope,
                         [&](const QByteArray &key) {
                             if (key != "items" || lockManager->isLocked())
                                 return;
                             // The quit once the main window shows, from the gate when the notes' opening
                             // keeps it away past the third batch (at most two more are on their way then);
                             // from the next batch on, what comes while it waits. Both from the event loop,
                             // as the user's input.
                             if (!quitAsked && (app->mainWindowController() || slicesTaken >= 3)) {
                                 quitAsked = true;
                                 QMetaObject::invokeMethod(&scope, quit, Qt::QueuedConnection);
                             } else if (quitReturned && c.during != During::Nothing && !duringAsked) {
                                 duringAsked = true;
                                 QMetaObject::invokeMethod(&scope, during, Qt::QueuedConnection);
                             }
                         });
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        ASSERT_TRUE(QTest::qWaitFor([&] { return quitReturned; }, kWaitMs));
        EXPECT_FALSE(lastListedAtQuit) << "the quit came after the last batch";
        // A lock before the quit has dropped the load by then.
        if (c.during != During::LockBeforeQuit) {
            EXPECT_TRUE(loadingAfterQuit);
        }
        EXPECT_EQ(terminationsAfterQuit, 0) << "the quit judged a list the load had not filled";

        switch (c.during) {
        case During::Nothing:
            // The load ends, and the quit goes on: the last item is hidden, asked about first in mode 0.
            ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, kWaitMs));
            EXPECT_EQ(terminations, 1);
            EXPECT_EQ(manager->items().size(), kItems);
            EXPECT_FALSE(QFileInfo::exists(last)) << "the run ended with the last item visible";
            EXPECT_EQ(alertsShown().count(asked), c.mode == 0 ? 1 : 0);
            EXPECT_FALSE(alertsShown().contains(notQuit));
            break;
        case During::Lock:
        case During::LockBeforeQuit:
            // The lock drops the load: the quit does not happen, and says so after the unlock only, whose
            // load lists every item again; the visible file stays visible.
            ASSERT_TRUE(QTest::qWaitFor([&] { return duringDone && !manager->isLoadingVaults(); }, kWaitMs));
            EXPECT_TRUE(loadingAtDuring);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_TRUE(lockManager->isLocked());
            EXPECT_EQ(terminations, 0);
            EXPECT_FALSE(alertsShown().contains(notQuit)) << "shown over the gate";
            ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
            EXPECT_TRUE(QTest::qWaitFor([&] { return alertsShown().contains(notQuit); }, kWaitMs));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs));
            QCoreApplication::processEvents();
            EXPECT_EQ(manager->items().size(), kItems);
            EXPECT_EQ(alertsShown().count(notQuit), 1);
            EXPECT_FALSE(alertsShown().contains(asked));
            EXPECT_EQ(terminations, 0);
            EXPECT_TRUE(QFileInfo::exists(last));
            break;
        case During::Signal:
        case During::SessionEnd:
            // Ended at once, locked, nothing asked or told; the remembered quit does not come back.
            ASSERT_TRUE(QTest::qWaitFor([&] { return terminations > 0; }, kWaitMs));
            EXPECT_TRUE(loadingAtDuring);
            EXPECT_LT(manager->items().size(), kItems);
            EXPECT_TRUE(lockManager->isLocked());
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(terminations, 1);
            EXPECT_FALSE(alertsShown().contains(notQuit));
            EXPECT_FALSE(alertsShown().contains(asked));
            break;
        }
        QObject::disconnect(manager.get(), nullptr, &scope, nullptr);
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
    }
}

// Runs `run` when its high-priority event comes, ahead of the queued calls waiting.
class AheadOfTheQueue : public QObject
{
public:
    std::function<void()> run;
    void customEvent(QEvent *) override
    {
        if (run)
            run();
    }
};

// A lock inside a batch's hand-over leaves the drop of the load to the event loop; the application's
// controller, or the vault manager with it, may go before that drop runs.
TEST_F(UnlockOvertakenByLockTest, WhatOwnsTheLoadMayGoWhileItsDropStillWaits)
{
    for (const bool managerGoes : {false, true}) {
        SCOPED_TRACE(managerGoes ? "the vault manager goes" : "the application's controller goes");
        launch(false, 20);
        ASSERT_FALSE(HasFatalFailure());
        AheadOfTheQueue ahead;
        bool gone = false;
        ahead.run = [&] {
            ASSERT_TRUE(manager->isLoadingVaults());
            app.reset();
            if (managerGoes) {
                lockManager.reset();
                manager.reset();
            }
            gone = true;
        };
        bool locked = false;
        QObject::connect(manager.get(), &platform::ObservableObject::valueDidChange, manager.get(),
                         [&](const QByteArray &key) {
                             if (key != "items" || locked)
                                 return;
                             locked = true;
                             lockManager->setLocked(true);
                             QCoreApplication::postEvent(&ahead, new QEvent(QEvent::User),
                                                         Qt::HighEventPriority);
                         });
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gone; }, kWaitMs));
        if (!managerGoes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs));
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(terminations, 0);
        lockManager.reset();
        manager.reset();
    }
}

} // namespace

namespace {

// Asked for from the tray while the notes still open, the main window comes once they are open, with
// them, and not before.
TEST_F(UnlockOvertakenByLockTest, TheMainWindowAskedForFromTheTrayWaitsForTheNotesToOpen)
{
    launch(true);
    *held = WorkerStep::NotesOpening;
    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->isWaiting(); }, kWaitMs));

    app->showVelmoWindow();
    EXPECT_EQ(app->appRunningState(), VQAppDelegate::DockApplication);
    EXPECT_FALSE(app->mainWindowController());
    EXPECT_TRUE(shownWindowsButTheGate().isEmpty());

    *held = WorkerStep::None;
    hold->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->mainWindowController() != nullptr; }, kWaitMs));
    EXPECT_TRUE(app->mainWindowController()->window()->isVisible());
    ASSERT_TRUE(manager->notesVault());
    EXPECT_TRUE(manager->notesVault()->isLoaded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, kWaitMs));
    EXPECT_FALSE(lockManager->isLocked());
    EXPECT_EQ(manager->items().size(), 3);
}

} // namespace
