#include "platform/OperationQueue.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <gtest/gtest.h>
#include <thread>

using platform::Operation;
using platform::OperationQueue;
using namespace std::chrono_literals;

TEST(OperationQueueTest, NeverRunsMoreThanItsWidth)
{
    OperationQueue queue(3);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        queue.addOperation([&] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(2ms);
            --running;
            ++done;
        });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done, 20);
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueueTest, DependenciesAcrossQueuesHoldBackAnOperation)
{
    OperationQueue first(1);
    OperationQueue second(4);
    std::atomic<bool> gate{false};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> orderKept{false};

    auto blocker = std::make_shared<Operation>([&] {
        while (!gate)
            std::this_thread::sleep_for(1ms);
        firstDone = true;
    });
    auto dependent = std::make_shared<Operation>([&] { orderKept = firstDone.load(); });
    dependent->addDependency(blocker);
    second.addOperation(dependent);
    first.addOperation(blocker);

    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(dependent->isExecuting() || dependent->isFinished());
    gate = true;
    dependent->waitUntilFinished();
    EXPECT_TRUE(orderKept);
}

TEST(OperationQueueTest, CancelledOperationsFinishWithoutRunningAndCompleteOnTheFinishingThread)
{
    OperationQueue queue(1);
    std::atomic<bool> gate{false};
    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> runningSawCancel{false};
    std::thread::id completionThread;
    std::thread::id bodyThread;

    auto longOne = std::make_shared<Operation>([&] {
        bodyThread = std::this_thread::get_id();
        while (!gate)
            std::this_thread::sleep_for(1ms);
    });
    queue.addOperation(longOne);
    auto pending = std::make_shared<Operation>([&] { cancelledRan = true; });
    pending->setCompletionBlock([&] { completionThread = std::this_thread::get_id(); });
    queue.addOperation(pending);

    while (!longOne->isExecuting())
        std::this_thread::sleep_for(1ms);
    queue.cancelAllOperations();
    runningSawCancel = longOne->isCancelled();
    gate = true;
    queue.waitUntilAllOperationsAreFinished();

    EXPECT_TRUE(runningSawCancel);
    EXPECT_FALSE(cancelledRan);
    EXPECT_TRUE(pending->isFinished());
    EXPECT_NE(completionThread, std::this_thread::get_id());
    EXPECT_EQ(completionThread, bodyThread); // the single worker finished both
}

TEST(OperationQueueTest, AnnouncesItsOperationCount)
{
    OperationQueue queue(2);
    std::mutex mutex;
    std::vector<int> counts; // announced from the adding and the finishing threads
    QObject::connect(
        &queue, &OperationQueue::operationCountChanged, &queue,
        [&](int count) {
            std::lock_guard lock(mutex);
            counts.push_back(count);
        },
        Qt::DirectConnection);
    std::atomic<bool> gate{false};
    queue.addOperation([&] {
        while (!gate)
            std::this_thread::sleep_for(1ms);
    });
    queue.addOperation([] {});
    EXPECT_GE(queue.operationCount(), 1);
    gate = true;
    queue.waitUntilAllOperationsAreFinished();
    for (int i = 0; i < 100; ++i) { // the last announcement follows the finish
        std::lock_guard lock(mutex);
        if (counts.size() == 4)
            break;
        std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts.back(), 0);
}

TEST(OperationQueueTest, DestroyingTheQueueCancelsWhatHasNotStarted)
{
    std::atomic<int> ran{0};
    std::shared_ptr<Operation> last;
    {
        OperationQueue queue(1);
        queue.addOperation([&] {
            std::this_thread::sleep_for(20ms);
            ++ran;
        });
        for (int i = 0; i < 5; ++i)
            last = queue.addOperation([&] { ++ran; });
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(last->isFinished());
    EXPECT_TRUE(last->isCancelled());
}
