#include "platform/OperationQueue.h"

#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using platform::Operation;
using platform::OperationQueue;
using namespace std::chrono_literals;

namespace {

// Generous: on a busy machine a worker may wait long for its turn.
constexpr auto kPatience = 30s;

// A gate that operation bodies wait at until the test opens it.
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Opens a gate when the test leaves, also through a failed assertion, before the queues that wait on
// it are destroyed (declare it after them).
struct OpenOnExit
{
    Gate &gate;
    ~OpenOnExit() { gate.open(); }
};

// Waits until the queue has no operation left, at most kPatience. A queue that never empties would hang
// in its destructor: it is leaked instead, so that the run reports the fault and goes on.
bool drains(std::unique_ptr<OperationQueue> &queue)
{
    OperationQueue *raw = queue.get();
    auto emptied = std::make_shared<std::promise<void>>();
    std::future<void> future = emptied->get_future();
    std::thread([raw, emptied] {
        raw->waitUntilAllOperationsAreFinished();
        emptied->set_value();
    }).detach();
    if (future.wait_for(kPatience) == std::future_status::ready)
        return true;
    (void)queue.release();
    return false;
}

} // namespace

TEST(OperationQueueTest, NeverRunsMoreThanItsWidth)
{
    OperationQueue queue(3);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int peak = 0;
    int done = 0;
    Gate gate;
    for (int i = 0; i < 20; ++i) {
        queue.addOperation([&] {
            {
                std::lock_guard lock(mutex);
                peak = std::max(peak, ++running);
            }
            changed.notify_all();
            gate.pass();
            std::lock_guard lock(mutex);
            --running;
            ++done;
        });
    }
    bool full = false;
    {
        std::unique_lock lock(mutex);
        full = changed.wait_for(lock, kPatience, [&] { return running == 3; });
    }
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(full);
    EXPECT_EQ(done, 20);
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, DependenciesAcrossQueuesHoldBackAnOperation)
{
    OperationQueue first(1);
    OperationQueue second(4);
    Gate gate;
    std::atomic<bool> firstDone{false};
    std::atomic<bool> orderKept{false};

    auto blocker = std::make_shared<Operation>([&] {
        gate.pass();
        firstDone = true;
    });
    auto dependent = std::make_shared<Operation>([&] { orderKept = firstDone.load(); });
    dependent->addDependency(blocker);
    second.addOperation(dependent);
    first.addOperation(blocker);
    gate.open();
    dependent->waitUntilFinished();
    EXPECT_TRUE(orderKept);
}

// Operations that wait on dependencies are many: each one becomes ready when its last dependency
// finishes, and ready ones start in the order they were added.
TEST(OperationQueueTest, ReadyOperationsStartInTheOrderTheyWereAdded)
{
    OperationQueue gateQueue(1);
    OperationQueue queue(1);
    Gate gate;
    auto held = std::make_shared<Operation>([&] { gate.pass(); });
    gateQueue.addOperation(held);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::shared_ptr<Operation>> operations;
    for (int i = 0; i < 400; ++i) {
        operations.push_back(std::make_shared<Operation>([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        }));
        if (i % 2 == 0)
            operations.back()->addDependency(held); // the even ones wait for the gate
        if (i % 3 == 0 && i > 0)
            operations.back()->addDependency(operations[size_t(i) - 1]); // and on their neighbour
    }
    for (const auto &operation : operations)
        queue.addOperation(operation);
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    ASSERT_EQ(order.size(), 400u);
    std::vector<int> position(400);
    for (size_t i = 0; i < order.size(); ++i)
        position[size_t(order[i])] = int(i);
    for (int i = 0; i < 400; ++i) {
        for (const auto &dependency : operations[size_t(i)]->dependencies()) {
            const auto found = std::find(operations.begin(), operations.end(), dependency);
            if (found != operations.end()) {
                EXPECT_LT(position[size_t(found - operations.begin())], position[size_t(i)]) << i;
            }
        }
    }
}

TEST(OperationQueueTest, CancelledOperationsFinishWithoutRunningAndCompleteOnTheFinishingThread)
{
    OperationQueue queue(1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> runningSawCancel{false};
    std::thread::id completionThread;
    std::thread::id bodyThread;
    std::promise<void> startedPromise;

    auto longOne = std::make_shared<Operation>([&] {
        bodyThread = std::this_thread::get_id();
        startedPromise.set_value();
        gate.pass();
    });
    queue.addOperation(longOne);
    auto pending = std::make_shared<Operation>([&] { cancelledRan = true; });
    pending->setCompletionBlock([&] { completionThread = std::this_thread::get_id(); });
    queue.addOperation(pending);

    const bool didStart = startedPromise.get_future().wait_for(kPatience) == std::future_status::ready;
    queue.cancelAllOperations();
    runningSawCancel = longOne->isCancelled();
    gate.open();
    queue.waitUntilAllOperationsAreFinished();

    ASSERT_TRUE(didStart);
    EXPECT_TRUE(runningSawCancel);
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(pending->isFinished());
    EXPECT_NE(completionThread, std::this_thread::get_id());
    EXPECT_EQ(completionThread, bodyThread); // the single worker finished both
}

// Cancelling one operation wakes its queue: it finishes at once, though its dependency still waits
// behind a long operation of another queue.
TEST(OperationQueueTest, ACancelledOperationDoesNotWaitForItsDependencies)
{
    Gate gate;
    Gate firstGate;
    OperationQueue busy(1);
    OperationQueue other(1);
    OpenOnExit openGate{gate};
    OpenOnExit openFirstGate{firstGate};
    busy.addOperation([&] { gate.pass(); });
    auto dependency = busy.addOperation([] {});

    std::atomic<bool> bodyRan{false};
    auto dependent = std::make_shared<Operation>([&] { bodyRan = true; });
    dependent->addDependency(dependency);
    std::promise<void> finished;
    dependent->setCompletionBlock([&] { finished.set_value(); });
    // The worker of `other` first runs another operation; when that one has gone (the count falls back
    // to 1) the worker has looked at the dependent and waits.
    std::promise<void> settled;
    bool sawTwo = false;
    QObject::connect(
        &other, &OperationQueue::operationCountChanged, &other,
        [&](int count) {
            if (count == 2)
                sawTwo = true;
            else if (count == 1 && sawTwo)
                settled.set_value();
        },
        Qt::DirectConnection);
    other.addOperation([&] { firstGate.pass(); });
    other.addOperation(dependent);
    firstGate.open();
    ASSERT_EQ(settled.get_future().wait_for(kPatience), std::future_status::ready);

    dependent->cancel();
    const bool finishedAtOnce = finished.get_future().wait_for(kPatience) == std::future_status::ready;
    EXPECT_FALSE(dependency->isFinished());
    gate.open();
    EXPECT_TRUE(finishedAtOnce);
    EXPECT_FALSE(bodyRan);
    EXPECT_TRUE(dependent->isCancelled());
}

// An operation belongs to one queue, once: adding it again is refused with a log line, and neither
// queue waits for it.
TEST(OperationQueueTest, AnOperationIsAddedOnce)
{
    testsupport::LogCapture log;
    auto queue = std::make_unique<OperationQueue>(1);
    auto second = std::make_unique<OperationQueue>(1);
    std::atomic<int> ran{0};

    auto finished = queue->addOperation([&] { ++ran; });
    finished->waitUntilFinished();
    queue->addOperation(finished); // again, after it has finished
    second->addOperation(finished);

    Gate gate;
    auto blocker = queue->addOperation([&] { gate.pass(); });
    auto pending = std::make_shared<Operation>([&] { ++ran; });
    pending->addDependency(blocker);
    queue->addOperation(pending);
    second->addOperation(pending);    // while it waits in the first queue
    pending->addDependency(finished); // too late: it is queued
    EXPECT_EQ(pending->dependencies().size(), 1u);
    EXPECT_EQ(second->operationCount(), 0);
    gate.open();

    EXPECT_TRUE(drains(queue));
    EXPECT_TRUE(drains(second));
    EXPECT_EQ(ran, 2);
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.filter(QStringLiteral("refuses an operation that was already added")).size(), 3)
        << qPrintable(lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(log.contains(QStringLiteral("a dependency added after the operation was queued")));
}

// The count is announced from the adding and the finishing threads. Workers that finish at the same
// moment must not announce out of order: the last announcement is always the count that holds.
TEST(OperationQueueTest, TheLastAnnouncementIsTheCurrentCount)
{
    for (int round = 0; round < 200; ++round) {
        std::mutex mutex;
        std::vector<int> counts;
        std::atomic<bool> go{false};
        {
            OperationQueue queue(4);
            QObject::connect(
                &queue, &OperationQueue::operationCountChanged, &queue,
                [&](int count) {
                    std::lock_guard lock(mutex);
                    counts.push_back(count);
                },
                Qt::DirectConnection);
            for (int i = 0; i < 8; ++i) {
                queue.addOperation([&] {
                    while (!go)
                        std::this_thread::yield();
                });
            }
            go = true;
            queue.waitUntilAllOperationsAreFinished();
        } // the destructor joins the workers: every announcement has been made
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.front(), 1);
        ASSERT_EQ(counts.back(), 0) << "round " << round;
        for (size_t i = 1; i < counts.size(); ++i)
            EXPECT_NE(counts[i], counts[i - 1]) << "round " << round;
    }
}

TEST(OperationQueueTest, DestroyingTheQueueCancelsWhatHasNotStarted)
{
    std::atomic<int> ran{0};
    std::atomic<bool> sawCancel{false};
    std::shared_ptr<Operation> last;
    std::promise<void> started;
    {
        OperationQueue queue(1);
        // The running operation holds the queue until the destructor cancels it.
        Operation *self = nullptr;
        auto body = std::make_shared<Operation>([&] {
            started.set_value();
            while (!self->isCancelled())
                std::this_thread::yield();
            sawCancel = true;
            ++ran;
        });
        self = body.get();
        queue.addOperation(body);
        for (int i = 0; i < 5; ++i)
            last = queue.addOperation([&] { ++ran; });
        ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
    }
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(last->isFinished());
    EXPECT_TRUE(last->isCancelled());
}

namespace {
// An operation that must run whatever happens, and counts the cancels that reached it.
class MustRun : public Operation
{
public:
    using Operation::Operation;
    std::atomic<int> cancelsSeen{0};

protected:
    bool acceptCancel() override
    {
        ++cancelsSeen;
        return false;
    }
};
} // namespace

// An operation may refuse a cancel, from its own cancel or from its queue's: it is told, and it runs.
TEST(OperationQueueTest, AnOperationThatRefusesACancelStillRuns)
{
    auto queue = std::make_unique<OperationQueue>(1);
    Gate gate;
    OpenOnExit opener{gate};
    queue->addOperation(std::make_shared<Operation>([&] { gate.pass(); }));
    std::atomic<bool> ran{false};
    auto mustRun = std::make_shared<MustRun>([&] { ran = true; });
    queue->addOperation(mustRun);
    mustRun->cancel();
    queue->cancelAllOperations();
    gate.open();
    ASSERT_TRUE(drains(queue));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(mustRun->isCancelled());
    EXPECT_EQ(mustRun->cancelsSeen, 2);
}
