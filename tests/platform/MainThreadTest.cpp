/*
 * Tests the helpers that run a block on the main thread, and the announcements of
 * ObservableObject. Called on the main thread, both runOnMainQueueSync and runOnMainQueueAsync
 * must run the block before they return. Called from a worker, the block is queued to the main
 * event loop: the sync call waits for it, and the async block is dropped if its owner is destroyed
 * first. A null owner is logged as a warning, and the block still runs. The OnMainThread
 * announcements must arrive on the main thread, in will-then-did order, and emit the property's
 * notify signal.
 */
#include "platform/MainThread.h"

#include "TestSupport.h"
#include "platform/ObservableObject.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using platform::ObservableObject;

namespace {

// Runs `work` on a fresh thread while the main thread serves its event loop; returns when done.
void runOnWorkerServingMainLoop(const std::function<void()> &work)
{
    // Atomic, because the worker sets it while the main thread polls it.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
    });
    // The main thread keeps serving its queue while it waits; otherwise a runOnMainQueueSync call
    // from the worker would wait forever for a block that never runs.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
}

// One int property whose setter announces its change through the main-thread variants;
// levelChanged is the NOTIFY signal the announcement must emit.
class Observed : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level NOTIFY levelChanged)

public:
    int level() const { return m_level; }
    void setLevelFromAnyThread(int value)
    {
        // The value is written on the calling thread, between the two announcements that go to the
        // main thread.
        willChangeValueForKeyOnMainThread("level");
        m_level = value;
        didChangeValueForKeyOnMainThread("level");
    }

Q_SIGNALS:
    void levelChanged();

private:
    int m_level = 0;
};

} // namespace

TEST(MainThreadTest, OnTheMainThreadBothCallsRunTheBlockBeforeReturning)
{
    ASSERT_TRUE(platform::isMainThread());
    QObject owner;
    int ran = 0;
    // On the main thread, even the async call runs the block at once, so the count is 1 before any
    // event is processed.
    platform::runOnMainQueueAsync(&owner, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    platform::runOnMainQueueSync(&owner, [&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

TEST(MainThreadTest, SyncFromAWorkerCompletesWhileTheMainThreadRunsAModalLoop)
{
    QObject owner;
    std::atomic<bool> ranOnMain{false};
    QEventLoop modal;
    std::thread worker([&] {
        // The block runs only when the modal loop serves the main queue, so a sync call that
        // needed the outer loop would hang here.
        platform::runOnMainQueueSync(&owner, [&] { ranOnMain = platform::isMainThread(); });
        // Queued, so that the quit runs on the main thread inside the modal loop.
        QMetaObject::invokeMethod(&modal, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(30000, &modal, &QEventLoop::quit); // a hang fails below instead of blocking the run
    modal.exec();
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThreadTest, AMissingOwnerIsReportedAndTheBlockStillRuns)
{
    testsupport::LogCapture log;
    std::atomic<bool> syncRan{false};
    std::atomic<bool> asyncRan{false};
    runOnWorkerServingMainLoop([&] {
        platform::runOnMainQueueSync(nullptr, [&] { syncRan = true; });
        platform::runOnMainQueueAsync(nullptr, [&] { asyncRan = true; });
    });
    // The async block may still be queued when the worker finishes; this processes it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(syncRan);
    EXPECT_TRUE(asyncRan);
    EXPECT_TRUE(log.contains(QStringLiteral("warning: runOnMainQueueSync: aSender could not be nil!")));
    EXPECT_TRUE(log.contains(QStringLiteral("warning: runOnMainQueueAsync: aSender could not be nil!")));
}

TEST(MainThreadTest, AsyncFromAWorkerRunsLaterOnTheMainThreadUnlessTheOwnerIsGone)
{
    auto owner = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> doomedRan{false};
    std::thread worker([&] {
        platform::runOnMainQueueAsync(owner.get(), [&] { ranOnMain = platform::isMainThread(); });
        // The block for doomed is queued, and its owner is destroyed before the queue is
        // processed.
        platform::runOnMainQueueAsync(doomed.get(), [&] { doomedRan = true; });
    });
    worker.join();
    EXPECT_FALSE(ranOnMain); // queued, not run yet
    // Destroying the owner before the events are processed must cancel its queued block.
    doomed.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ranOnMain);
    EXPECT_FALSE(doomedRan);
}

TEST(ObservableObjectTest, MainThreadAnnouncementsArriveOnTheMainThreadAndEmitNotify)
{
    Observed observed;
    QSignalSpy notify(&observed, &Observed::levelChanged);
    std::vector<QByteArray> order;
    std::atomic<bool> allOnMain{true};
    QObject::connect(&observed, &ObservableObject::valueWillChange, [&](const QByteArray &key) {
        order.push_back("will:" + key);
        allOnMain = allOnMain && platform::isMainThread();
    });
    QObject::connect(&observed, &ObservableObject::valueDidChange, [&](const QByteArray &key) {
        order.push_back("did:" + key);
        allOnMain = allOnMain && platform::isMainThread();
    });

    runOnWorkerServingMainLoop([&] { observed.setLevelFromAnyThread(7); });

    EXPECT_TRUE(allOnMain);
    // Exactly one will and one did, in that order, for one call of the setter.
    EXPECT_EQ(order, (std::vector<QByteArray>{"will:level", "did:level"}));
    EXPECT_EQ(notify.count(), 1);
    EXPECT_EQ(observed.level(), 7);
}

TEST(ObservableObjectTest, ANullKeyAnnouncesNothingAndDoesNotTouchTheMainThread)
{
    Observed observed;
    QSignalSpy will(&observed, &ObservableObject::valueWillChange);
    QSignalSpy indexed(&observed, &ObservableObject::valuesWillChange);
    // The main thread is blocked on the future: a hop to it would never return.
    auto done = std::async(std::launch::async, [&] {
        observed.willChangeValueForKeyOnMainThread(nullptr);
        observed.didChangeValueForKeyOnMainThread(nullptr);
        observed.willChange(ObservableObject::ChangeKind::Insertion, 0, nullptr);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(will.count(), 0);
    EXPECT_EQ(indexed.count(), 0);
}

TEST(ObservableObjectTest, IndexedChangesCarryKindAndIndexes)
{
    Observed observed;
    QSignalSpy will(&observed, &ObservableObject::valuesWillChange);
    QSignalSpy did(&observed, &ObservableObject::valuesDidChange);
    observed.willChange(ObservableObject::ChangeKind::Removal, 3, "items");
    observed.didChange(ObservableObject::ChangeKind::Removal, 3, "items");
    observed.didChange(ObservableObject::ChangeKind::Insertion, ObservableObject::Indexes{1, 2}, "items");
    ASSERT_EQ(will.count(), 1);
    EXPECT_EQ(will.at(0).at(0).value<ObservableObject::ChangeKind>(), ObservableObject::ChangeKind::Removal);
    // The single index 3 arrives as an index set that holds just that one value.
    EXPECT_EQ(will.at(0).at(1).value<ObservableObject::Indexes>(), ObservableObject::Indexes{3});
    EXPECT_EQ(will.at(0).at(2).toByteArray(), QByteArray("items"));
    ASSERT_EQ(did.count(), 2);
    // The second did report keeps both indexes, 1 and 2, as given.
    EXPECT_EQ(did.at(1).at(1).value<ObservableObject::Indexes>(), (ObservableObject::Indexes{1, 2}));
}

#include "MainThreadTest.moc"
