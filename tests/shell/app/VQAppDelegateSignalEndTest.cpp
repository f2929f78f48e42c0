// The end of a run nobody can answer (SIGTERM, SIGINT, the end of the session) over a real lock manager,
// a real vault manager and a real hide manager: it ends the run whatever stands. The alert a worker
// waits on, shown by the program's own message boxes, closes with its safe answer; later alerts answer
// so unshown; the wait for work that does not stop has a limit.

#include "AppDelegateFixture.h"
#include "ManualTimers.h"
#include "engine/eraser/VQSecureEraser.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "platform/Log.h"
#include "platform/fs/InodeFlags.h"
#include "platform/process/ProcessEnd.h"
#include "platform/process/TerminationSignals.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQAlertManager.h"
#include "shell/app/VQAppDelegate.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace registrytest;

constexpr int kWaitMs = 30000;

// A hide that takes no notice of its cancel: it runs until the test lets it go.
class StubbornOperation : public VQItemHideOperation
{
public:
    using VQItemHideOperation::VQItemHideOperation;

    uint hide() override
    {
        started.release();
        released.tryAcquire(1, kWaitMs * 4);
        return isCancelled() ? Cancelled : Done;
    }

    QSemaphore started;
    QSemaphore released;
};

// The home lies on the build's disk, whose file system keeps the immutable attribute where any does.
class SignalEndTest : public apptest::AppDelegateFixture
{
protected:
    SignalEndTest()
        : AppDelegateFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        QDir().mkpath(dir.file(QStringLiteral("files")));
        hideManager =
            std::make_unique<VQHideManager>([] { return std::make_unique<platform::ManualTimer>(); });
        settings.setValue(kVQKeepAssistantAlertWasShown, true);
        settings.setValue(kQXAnalyticsEnabledKey, false);
    }

    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hideManager->isProcessing(); }, kWaitMs));
        hideManager.reset();
        lockManager.reset();
        AppDelegateFixture::TearDown();
    }

    // Launched and unlocked, with the application's own end of the run (its event loops end), over a
    // new primary vault or the one at `existingVault`.
    void launchUnlocked(const std::function<void(VQAppDelegate::Services &)> &adjust = {},
                        const QString &existingVault = {})
    {
        if (existingVault.isEmpty())
            makeManagers(true);
        else
            makeManagers(false,
                         [&](VQVaultManager::Services &vs) { vs.documentsDefaultVaultURL = existingVault; });
        VQAppDelegate::Services s = baseServices();
        s.tracker = &tracker;
        s.hideManager = hideManager.get();
        s.trackSynchronousEvent = [](const QVariantMap &) {};
        s.timers = [this] {
            auto timer = std::make_shared<platform::ManualTimer>();
            timers.push_back(timer);
            return std::make_unique<testsupport::TrackedTimer>(timer);
        };
        if (adjust)
            adjust(s);
        app = std::make_unique<VQAppDelegate>(s);
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A visible item of the primary vault over a real file.
    VQItem::Ptr addVisibleItem(const QString &name)
    {
        const QString origin = dir.file(QStringLiteral("files/") + name);
        EXPECT_TRUE(testsupport::writeFile(origin, "visible " + name.toUtf8()));
        VQItem::Ptr item = manager->defaultVault()->addItemWithOriginURL(origin, nullptr, 4096, false);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        return item;
    }

    // The running timer of the limit on the wait for the workers, if any.
    platform::ManualTimer *workersStopLimit() const
    {
        for (const auto &timer : timers) {
            if (timer->isActive() && timer->interval() == VQAppDelegate::kWorkersStopLimit)
                return timer.get();
        }
        return nullptr;
    }

    QXAnalyticsTracker tracker{settings};
    std::unique_ptr<VQHideManager> hideManager;
    std::unique_ptr<VQAppDelegate> app;
    std::vector<std::shared_ptr<platform::ManualTimer>> timers;
};

// Runs the application's event loop, `request` first, until something ends it; true when that came
// before the limit, at which `atLimit` runs and the loop is ended by the test.
bool runEventLoopUntilEnded(const std::function<void()> &request, const std::function<void()> &atLimit,
                            int *status)
{
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        atLimit();
        QCoreApplication::exit(1);
    });
    limit.start(kWaitMs);
    QTimer::singleShot(0, qApp, request);
    *status = QCoreApplication::exec();
    return !timedOut;
}

// The work still running is waited for a limited time only, and only once the password has left
// memory: the run ends when the limit has passed, the worker still running, and tells the program to
// end without freeing what the worker uses.
TEST_F(SignalEndTest, TheWaitForWorkThatDoesNotStopEndsAtItsLimitAfterTheLock)
{
    ASSERT_NO_FATAL_FAILURE(launchUnlocked());
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("busy.txt"));
    std::shared_ptr<StubbornOperation> stubborn;
    hideManager->setOperationFactory([&](const VQItem::Ptr &forItem, uint direction) {
        stubborn = std::make_shared<StubbornOperation>(forItem, manager->defaultVault(),
                                                       VQHideOperation::Direction(direction));
        return stubborn;
    });
    hideManager->hideItems({item});
    hideManager->setOperationFactory({});
    // The operation announces its start on the main thread: served while waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stubborn && stubborn->started.available() > 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hideManager->isProcessing(); }, kWaitMs));
    const auto release = qScopeGuard([&] { stubborn->released.release(); });

    // The limit passes while the end waits.
    bool lockedWhileWaiting = false;
    QTimer limitPasses;
    limitPasses.setInterval(5);
    QObject::connect(&limitPasses, &QTimer::timeout, [&] {
        if (platform::ManualTimer *limit = workersStopLimit()) {
            limitPasses.stop();
            lockedWhileWaiting = lockManager->isLocked();
            limit->fire();
        }
    });
    limitPasses.start();

    int status = -1;
    EXPECT_TRUE(
        runEventLoopUntilEnded([this] { app->terminateWithoutQuestions(QStringLiteral("signal 15")); },
                               [&] { stubborn->released.release(); }, &status))
        << "the end waited for the worker beyond its limit";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lockedWhileWaiting);
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_TRUE(app->workersOutlivedTheRun());
    EXPECT_FALSE(stubborn->isFinished());
}

// Once the run ends without questions, no alert is shown any more, whatever it is (a worker's report,
// a question, one the lock comes over); each answers with its safe answer, closed as for a lock, and
// none is held for an unlock that does not come.
TEST_F(SignalEndTest, AlertsAfterTheEndAnswerWithTheirSafeAnswerUnshown)
{
    ASSERT_NO_FATAL_FAILURE(launchUnlocked([](VQAppDelegate::Services &s) { s.terminate = [] {}; }));
    app->terminateWithoutQuestions(QStringLiteral("signal 15"));
    presenter.shown.clear();

    VQAlertManager::showFileNotPutBackAlert(QStringLiteral("a.txt"), QStringLiteral("/somewhere"));
    QString newPlace;
    bool overwrite = false;
    VQAlertManager::showFileExistAtOriginLocationAlert(QStringLiteral("/home/a.txt"), &newPlace, &overwrite);
    shared::AlertDescription atStart(shared::AlertAtLock::LockComesOver);
    atStart.messageText = QStringLiteral("shown while locked");
    atStart.defaultButton = QStringLiteral("OK");
    const shared::AlertResponse response = VQAlertManager::runAlert(atStart);

    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(newPlace.isEmpty());
    EXPECT_FALSE(overwrite);
    EXPECT_TRUE(response.closedForLock);
    EXPECT_EQ(response.buttonCode, atStart.safeButton);
    EXPECT_FALSE(VQAlertManager::hasAlertsHeldForUnlock());

    // The next run shows its alerts again.
    app.reset();
    VQAlertManager::showFileNotPutBackAlert(QStringLiteral("a.txt"), QStringLiteral("/somewhere"));
    EXPECT_EQ(presenter.shown.size(), 1);
}

// An alert the lock comes over, standing in the program's own message box when the signal comes, closes
// with its safe answer and the run ends.
TEST_F(SignalEndTest, ASignalClosesAStandingAlertThatTheLockComesOver)
{
    ASSERT_NO_FATAL_FAILURE(launchUnlocked());
    VQAlertManager::Services alerts;
    alerts.trackEvent = [](const QVariantMap &) {};
    VQAlertManager::setServices(alerts);

    QTimer signalWhileUp;
    signalWhileUp.setInterval(5);
    QObject::connect(&signalWhileUp, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            signalWhileUp.stop();
            app->terminateWithoutQuestions(QStringLiteral("signal 15"));
        }
    });
    signalWhileUp.start();
    std::optional<shared::AlertResponse> response;
    int status = -1;
    EXPECT_TRUE(runEventLoopUntilEnded(
        [&] {
            shared::AlertDescription atStart(shared::AlertAtLock::LockComesOver);
            atStart.messageText = QStringLiteral("shown while locked");
            atStart.defaultButton = QStringLiteral("OK");
            response = VQAlertManager::runAlert(atStart);
        },
        [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(0);
        },
        &status))
        << "the alert stood on after the signal";
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->closedForLock);
}

// A line of the plain text of the large file below, found by scanning (the encrypted data never holds it).
constexpr char kPlainLine[] = "plain text of a hidden file, which must not stay behind a run's end\n";

// Whether any regular file under `folder` holds `needle`, read a piece at a time.
QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray carried;
        while (!file.atEnd()) {
            const QByteArray piece = carried + file.read(1 << 20);
            if (piece.contains(needle)) {
                holding.append(file.fileName() + QStringLiteral(" (%1 bytes)").arg(file.size()));
                break;
            }
            carried = piece.right(needle.size() - 1);
        }
    }
    return holding;
}

// Run in a child process by the test below: a hide or an unhide whose worker waits on its alert,
// shown by the program's own message box, when SIGTERM comes. The signal is read in the alert's modal
// loop, as in the program; the run must end, the user's files as they were. A large file's unhide
// leaves its decrypted copy to the eraser as the run ends: once ended, nothing of it is left in the
// vault folder, whatever the overwrite could do in time.
TEST_F(SignalEndTest, DISABLED_ChildEndsOnSigtermWhileAWorkersAlertStands)
{
    const QByteArray which = qgetenv("VELMO_STANDING_ALERT");
    platform::TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    ASSERT_NO_FATAL_FAILURE(launchUnlocked());
    // The program's own message boxes.
    VQAlertManager::Services alerts;
    alerts.trackEvent = [](const QVariantMap &) {};
    VQAlertManager::setServices(alerts);

    const bool large = which == "unhide already exists, large file";
    const VQItem::Ptr item = addVisibleItem(QStringLiteral("a.txt"));
    const QString origin = item->originPath();
    const QByteArray content = large ? QByteArray(kPlainLine).repeated((256 << 20) / int(sizeof kPlainLine))
                                     : QByteArray("visible a.txt");
    std::shared_ptr<VQSecureEraserInterface> previousEraser;
    std::shared_ptr<VQSecureEraser> eraser;
    const auto eraserBack = qScopeGuard([&] {
        if (previousEraser)
            VQSecureEraserInterface::setSharedInstance(previousEraser);
    });
    if (large) {
        ASSERT_TRUE(testsupport::writeFile(origin, content));
        // The program's eraser, told to stop overwriting at once when the run ends.
        previousEraser = VQSecureEraserInterface::sharedInstance();
        eraser = std::make_shared<VQSecureEraser>(
            [] {
                return VQFileRemoveOperation::Method{true, 0};
            },
            VQSecureEraser::EndLimits{std::chrono::milliseconds(0), std::chrono::milliseconds(kWaitMs)});
        VQSecureEraserInterface::setSharedInstance(eraser);
    }
    std::function<void()> start;
    std::optional<platform::InodeFlagsHandle> immutable;
    const auto mutableAgain = qScopeGuard([&] {
        if (immutable)
            immutable->setFlags(immutable->flags().value_or(0) & ~platform::InodeFlag::Immutable);
    });
    if (which == "hide not permitted") {
        immutable.emplace(origin);
        const std::optional<quint32> flags = immutable->flags();
        if (!flags || !immutable->setFlags(*flags | platform::InodeFlag::Immutable))
            GTEST_SKIP() << "the file system of " << dir.path().toStdString()
                         << " keeps no immutable attribute, or this user may not set it";
        start = [&] { hideManager->hideItems({item}); };
    } else {
        ASSERT_TRUE(which == "unhide already exists" || large) << which.toStdString();
        hideManager->hideItems({item});
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return item->isHidden() && !hideManager->isProcessing(); }, kWaitMs * 4));
        ASSERT_TRUE(testsupport::writeFile(origin, "already there"));
        if (large) {
            // The hide's own plain copy is erased first.
            eraser->waitUntilIdle();
            ASSERT_TRUE(filesHolding(documentsVault(), kPlainLine).isEmpty());
        }
        start = [&] { hideManager->unhideItems({item}); };
    }

    QObject::connect(
        &termination, &platform::TerminationSignals::terminationRequested, app.get(),
        [this](int number) { app->terminateWithoutQuestions(QStringLiteral("signal %1").arg(number)); });
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            watch.stop();
            std::fprintf(stderr, "child: the alert stands: %s\n", qPrintable(box->text()));
        }
    });
    watch.start();
    QTimer::singleShot(0, start);
    const int status = QCoreApplication::exec();
    app->applicationWillTerminate();
    platform::Log::flush();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lockManager->isLocked());
    EXPECT_FALSE(app->workersOutlivedTheRun());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hideManager->isProcessing(); }, kWaitMs));
    if (which == "hide not permitted") {
        EXPECT_FALSE(item->isHidden());
        EXPECT_EQ(testsupport::readFile(origin), content);
    } else {
        EXPECT_TRUE(item->isHidden());
        EXPECT_EQ(testsupport::readFile(origin), "already there");
    }
    if (large) {
        const QStringList left = filesHolding(documentsVault(), kPlainLine);
        EXPECT_TRUE(left.isEmpty()) << "plain text left in the vault: "
                                    << left.join(QStringLiteral(", ")).toStdString();
    }
}

constexpr char kEndVaultVariable[] = "VELMO_END_VAULT";
// The files of the folder item below, each several pieces of the decryption long.
constexpr int kPlainFiles = 3;
QByteArray plainFileContent()
{
    return QByteArray(kPlainLine).repeated((4 << 20) / int(sizeof kPlainLine));
}

// Run in a child process by the test below, over the vault it names: the unhide of its one item, a
// folder, is held in the middle of a file when SIGTERM comes, and stays held. The run ends as the
// program's does: its wait for the worker reaches its limit, and the process ends at once, the
// worker still running.
TEST_F(SignalEndTest, DISABLED_ChildEndsWhileAnUnhideDecrypts)
{
    const QString vaultPath = qEnvironmentVariable(kEndVaultVariable);
    ASSERT_FALSE(vaultPath.isEmpty());
    std::printf("child: home %s\n", qPrintable(dir.path()));
    std::fflush(stdout);
    platform::TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    ASSERT_NO_FATAL_FAILURE(launchUnlocked({}, vaultPath));
    // The program's eraser, told to stop overwriting at once when the run ends.
    VQSecureEraserInterface::setSharedInstance(std::make_shared<VQSecureEraser>(
        [] {
            return VQFileRemoveOperation::Method{true, 0};
        },
        VQSecureEraser::EndLimits{std::chrono::milliseconds(0), std::chrono::milliseconds(kWaitMs)}));
    // The unlock loads the vault (the runs cut short settled first).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const VQVault::Ptr vault = manager->defaultVault();
            return vault && !vault->isLoading() && vault->items().size() == 1;
        },
        kWaitMs));
    const VQItem::Ptr item = manager->defaultVault()->items().first();
    ASSERT_TRUE(item->isHidden());

    // The first piece written holds its worker; the other workers go on.
    std::atomic<bool> held = false;
    QSemaphore hold;
    hideManager->setOperationFactory([&](const VQItem::Ptr &forItem, uint direction) {
        auto operation = std::make_shared<VQItemHideOperation>(forItem, manager->defaultVault(),
                                                               VQHideOperation::Direction(direction));
        operation->setStepHook([&](const char *step) {
            if (std::strcmp(step, VQItemHideOperation::kStepPieceWritten) != 0 || held.exchange(true))
                return;
            std::printf("child: decrypting\n");
            std::fflush(stdout);
            hold.tryAcquire(1, kWaitMs * 4);
        });
        return operation;
    });
    QObject::connect(
        &termination, &platform::TerminationSignals::terminationRequested, app.get(),
        [this](int number) { app->terminateWithoutQuestions(QStringLiteral("signal %1").arg(number)); });
    // The limit of the wait for the workers passes at once.
    QTimer limitPasses;
    limitPasses.setInterval(5);
    QObject::connect(&limitPasses, &QTimer::timeout, [&] {
        if (platform::ManualTimer *limit = workersStopLimit()) {
            limitPasses.stop();
            limit->fire();
        }
    });
    limitPasses.start();
    QTimer::singleShot(0, [&] { hideManager->unhideItems({item}); });
    const int status = QCoreApplication::exec();
    app->applicationWillTerminate();
    platform::Log::flush();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(lockManager->isLocked());
    ASSERT_TRUE(app->workersOutlivedTheRun());
    ASSERT_TRUE(held.load());
    std::printf("child: the run ended, its worker still running\n");
    std::fflush(stdout);
    std::fflush(stderr);
    platform::endProcessAtOnce(status);
}

// An unhide whose worker is still decrypting when the run ends (a signal, and a worker that does not
// stop within the end's wait): the files already whole and the one being written are in the vault's
// transfer folder, in plain. Once the run has ended, nothing of them is left anywhere; the hidden tree
// and the index are as they were, so that the next start finds the item hidden and unhides it whole.
TEST_F(SignalEndTest, AnUnhideStillDecryptingLeavesNoPlainCopyAfterTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(launchUnlocked());
    const QString origin = dir.file(QStringLiteral("files/a folder"));
    const QByteArray content = plainFileContent();
    for (int n = 0; n < kPlainFiles; ++n)
        ASSERT_TRUE(testsupport::writeFile(origin + QStringLiteral("/file-%1").arg(n), content));
    VQItem::Ptr item = manager->defaultVault()->addItemWithOriginURL(
        origin, nullptr, quint64(content.size()) * kPlainFiles, true);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    hideManager->hideItems({item});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return item->isHidden() && !hideManager->isProcessing(); }, kWaitMs * 4));
    if (const auto eraser =
            std::dynamic_pointer_cast<VQSecureEraser>(VQSecureEraserInterface::sharedInstance()))
        eraser->waitUntilIdle();
    ASSERT_TRUE(filesHolding(dir.path(), kPlainLine).isEmpty());
    // The vault is let go, as at the end of a run.
    item.reset();
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lockManager.reset();
    manager.reset();
    VQVault::unloadDefaultVault();

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(kEndVaultVariable), documentsVault());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SignalEndTest.DISABLED_ChildEndsWhileAnUnhideDecrypts"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(kWaitMs));
    QString childHome;
    const auto ended = qScopeGuard([&] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(kWaitMs);
        }
        // The child ends at once, as the program does: its own folder is left to this test.
        if (!childHome.isEmpty())
            QDir(childHome).removeRecursively();
    });
    QByteArray output;
    const QDeadlineTimer ready(kWaitMs * 4);
    while (!output.contains("child: decrypting") && child.state() == QProcess::Running &&
           !ready.hasExpired()) {
        child.waitForReadyRead(1000);
        output += child.readAll();
    }
    const qsizetype home = output.indexOf("child: home ");
    if (home >= 0)
        childHome = QString::fromLocal8Bit(output.mid(home + 12, output.indexOf('\n', home) - home - 12));
    ASSERT_TRUE(output.contains("child: decrypting")) << output.toStdString();
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(kWaitMs * 4)) << "the run did not end\n" << output.toStdString();
    output += child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("child: the run ended, its worker still running")) << output.toStdString();

    // Nothing plain anywhere the program wrote: the vault, the origin's folder, the child's own folder.
    QStringList left = filesHolding(dir.path(), kPlainLine);
    if (!childHome.isEmpty())
        left += filesHolding(childHome, kPlainLine);
    EXPECT_TRUE(left.isEmpty()) << "plain text left after the end: "
                                << left.join(QStringLiteral(", ")).toStdString() << "\n"
                                << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(origin));

    // The next start: the item is hidden, and unhides whole.
    ASSERT_NO_FATAL_FAILURE(launchUnlocked({}, documentsVault()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const VQVault::Ptr vault = manager->defaultVault();
            return vault && !vault->isLoading() && vault->items().size() == 1;
        },
        kWaitMs));
    const VQVault::Ptr vault = manager->defaultVault();
    item = vault->items().first();
    EXPECT_TRUE(item->isHidden());
    EXPECT_FALSE(vault->needTreatment());
    hideManager->unhideItems({item});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !item->isHidden() && !hideManager->isProcessing(); }, kWaitMs * 4));
    for (int n = 0; n < kPlainFiles; ++n)
        EXPECT_EQ(testsupport::readFile(origin + QStringLiteral("/file-%1").arg(n)), content) << n;
}

// Each case in a child process of its own; only the one that needs a right this user lacks skips.
class SignalEndChildTest : public testing::TestWithParam<const char *>
{
};

TEST_P(SignalEndChildTest, SigtermEndsTheRunWhileAWorkersAlertStands)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELMO_STANDING_ALERT"), QString::fromUtf8(GetParam()));
    child.setProcessEnvironment(environment);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=SignalEndTest.DISABLED_ChildEndsOnSigtermWhileAWorkersAlertStands"),
         QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(kWaitMs));
    const auto ended = qScopeGuard([&] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(kWaitMs);
        }
    });
    QByteArray output;
    const QDeadlineTimer ready(kWaitMs * 4);
    while (!output.contains("child: the alert stands") && child.state() == QProcess::Running &&
           !ready.hasExpired()) {
        child.waitForReadyRead(1000);
        output += child.readAll();
    }
    if (output.contains("[  SKIPPED ]"))
        GTEST_SKIP() << output.toStdString();
    ASSERT_TRUE(output.contains("child: the alert stands")) << output.toStdString();
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(kWaitMs * 4)) << "the signal left the run going while the alert stood\n"
                                                    << output.toStdString();
    output += child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(output.contains("quitting without questions: signal 15")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Alerts, SignalEndChildTest,
                         testing::Values("hide not permitted", "unhide already exists",
                                         "unhide already exists, large file"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name;
                             for (const char *c = info.param; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             }
                             return name;
                         });

} // namespace
