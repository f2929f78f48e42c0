#include "platform/SerialQueue.h"

#include "platform/WorkerPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::SerialQueue;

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
