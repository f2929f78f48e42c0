#include "platform/SerialQueue.h"

#include "TestSupport.h"
#include "platform/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::SerialQueue;

namespace {

// Generous: on a busy machine a worker may wait long for its turn.
constexpr auto kPatience = std::chrono::seconds(30);

} // namespace

TEST(SerialQueueTest, AsyncTasksRunInOrderOneAtATime)
{
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        SerialQueue queue(QStringLiteral("test"));
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
    } // the destructor runs what is queued
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueueTest, SyncRunsOnCallersThreadAfterEarlierWork)
{
    SerialQueue queue(QStringLiteral("test"));
    std::atomic<bool> earlierRan{false};
    queue.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        earlierRan = true;
    });
    std::thread::id ranOn;
    bool sawEarlier = false;
    bool wasCurrent = false;
    queue.sync([&] {
        ranOn = std::this_thread::get_id();
        sawEarlier = earlierRan;
        wasCurrent = queue.isCurrent();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(sawEarlier);
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, NestedSyncRunsInlineInsteadOfDeadlocking)
{
    SerialQueue queue(QStringLiteral("test"));
    int depth = 0;
    queue.sync([&] { queue.sync([&] { depth = 2; }); });
    EXPECT_EQ(depth, 2);

    std::atomic<bool> ran{false};
    queue.async([&] { queue.sync([&] { ran = true; }); });
    queue.sync([] {});
    EXPECT_TRUE(ran);
}

TEST(SerialQueueTest, SyncCallersFromManyThreadsAreSerialised)
{
    SerialQueue queue(QStringLiteral("test"));
    int counter = 0; // unguarded on purpose: the queue is the guard
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (i % 2)
                    queue.sync([&] { ++counter; });
                else
                    queue.async([&] { ++counter; });
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    queue.sync([] {});
    EXPECT_EQ(counter, 8 * 500);
}

TEST(SerialQueueTest, ManyIdleQueuesHoldNoThreads)
{
    const int before = platform::WorkerPool::shared().threadCount();
    std::vector<std::unique_ptr<SerialQueue>> queues;
    for (int i = 0; i < 2000; ++i)
        queues.push_back(std::make_unique<SerialQueue>(QStringLiteral("item")));
    std::atomic<int> ran{0};
    for (auto &queue : queues)
        queue->sync([&] { ++ran; }); // an idle queue runs a synchronous call without any worker
    EXPECT_EQ(ran, 2000);
    EXPECT_EQ(platform::WorkerPool::shared().threadCount(), before);
}

TEST(SerialQueueTest, ATaskMayWaitForAnotherQueueWithoutStarvingIt)
{
    // Every task blocks on a second queue: with a fixed pool this could use up every worker.
    std::vector<std::unique_ptr<SerialQueue>> outer;
    SerialQueue inner(QStringLiteral("inner"));
    std::atomic<int> done{0};
    for (int i = 0; i < 64; ++i) {
        outer.push_back(std::make_unique<SerialQueue>(QStringLiteral("outer")));
        outer.back()->async([&] {
            std::atomic<bool> innerRan{false};
            inner.async([&] { innerRan = true; });
            while (!innerRan)
                std::this_thread::yield();
            ++done;
        });
    }
    outer.clear(); // each destructor waits for its task
    EXPECT_EQ(done, 64);
}

// Destroying a queue from its own task cannot wait for that task: the error is logged, the destructor
// returns, and what was queued behind the task still runs.
TEST(SerialQueueTest, DestroyingAQueueFromItsOwnTaskIsAnErrorNotAHang)
{
    testsupport::LogCapture log;
    std::promise<void> gatePromise;
    std::shared_future<void> gate = gatePromise.get_future().share();
    std::promise<void> laterRan;
    auto *queue = new SerialQueue(QStringLiteral("doomed"));
    queue->async([queue, gate] {
        gate.wait(); // until the next task is queued
        delete queue;
    });
    queue->async([&] { laterRan.set_value(); });
    gatePromise.set_value();
    EXPECT_EQ(laterRan.get_future().wait_for(kPatience), std::future_status::ready);

    // From inside a synchronous call as well.
    auto *other = new SerialQueue(QStringLiteral("doomed too"));
    bool ranAfter = false;
    other->sync([&] {
        delete other;
        ranAfter = true;
    });
    EXPECT_TRUE(ranAfter);
    EXPECT_EQ(log.lines().filter(QStringLiteral("is destroyed by one of its own tasks")).size(), 2);
}

// A pool that cannot start a thread leaves no queue stuck: from a thread outside the pool the submitter
// runs the waiting work itself; from a worker the work waits for that worker.
TEST(SerialQueueTest, AFailedThreadStartLeavesNoQueueStuck)
{
    testsupport::LogCapture log;
    {
        platform::WorkerPool pool([](const std::function<void()> &) { return false; });
        SerialQueue queue(QStringLiteral("no threads"), pool);
        bool ran = false;
        queue.async([&] { ran = true; });
        EXPECT_TRUE(ran); // run by this thread
        queue.sync([] {});
        EXPECT_EQ(pool.threadCount(), 0);
    } // the destructor has nothing to wait for
    EXPECT_TRUE(log.contains(QStringLiteral("the submitting thread runs the waiting jobs")));

    // One thread starts, later ones do not.
    std::atomic<int> started{0};
    platform::WorkerPool pool([&](std::function<void()> body) {
        if (started.fetch_add(1) > 0)
            return false;
        std::thread(std::move(body)).detach();
        return true;
    });
    SerialQueue first(QStringLiteral("first"), pool);
    SerialQueue second(QStringLiteral("second"), pool);
    SerialQueue third(QStringLiteral("third"), pool);
    std::promise<std::thread::id> firstThread;
    std::promise<std::thread::id> thirdThread;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    first.async([&] {
        firstThread.set_value(std::this_thread::get_id());
        released.wait();
        // Submitted from the pool's only worker: it waits for this worker.
        third.async([&] { thirdThread.set_value(std::this_thread::get_id()); });
    });
    std::future<std::thread::id> worker = firstThread.get_future();
    ASSERT_EQ(worker.wait_for(kPatience), std::future_status::ready);
    // The worker is busy: another queue's task runs on this thread instead of waiting for it.
    std::thread::id secondThread;
    second.async([&] { secondThread = std::this_thread::get_id(); });
    EXPECT_EQ(secondThread, std::this_thread::get_id());
    release.set_value();
    std::future<std::thread::id> thirdRanOn = thirdThread.get_future();
    ASSERT_EQ(thirdRanOn.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(thirdRanOn.get(), worker.get());
    EXPECT_TRUE(log.contains(QStringLiteral("the job waits for the thread that submitted it")));
}
