// Scheduling cost of the operation queue when many operations wait on dependencies.
//
//   velmo-bench-queues [rounds (default 3)]
//
// Three shapes, each with 1,000 to 8,000 operations of empty bodies on a queue of width 4:
//   independent  operations without dependencies (the baseline);
//   waiting      as many operations as are timed wait on a gate operation of another queue, which is
//                held; the time is that of the independent operations added after them;
//   chain        operation i depends on operation i+1 and they are added from 0 upwards, so the only
//                ready operation is always the one added last.
// Prints one "name: value" line per shape and size: the milliseconds from the moment the work can
// start until every operation has finished, the best of the rounds.

#include "BenchSupport.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::Operation;
using platform::OperationQueue;

constexpr int kWidth = 4;

std::vector<std::shared_ptr<Operation>> makeOperations(int count)
{
    std::vector<std::shared_ptr<Operation>> operations;
    operations.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        operations.push_back(std::make_shared<Operation>([] {}));
    return operations;
}

qint64 independent(int count)
{
    OperationQueue queue(kWidth);
    const auto operations = makeOperations(count);
    QElapsedTimer timer;
    timer.start();
    for (const auto &operation : operations)
        queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    return timer.nsecsElapsed();
}

qint64 waiting(int count)
{
    OperationQueue gateQueue(1);
    OperationQueue queue(kWidth);
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    auto gate = std::make_shared<Operation>([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
    });
    gateQueue.addOperation(gate);
    for (const auto &operation : makeOperations(count)) {
        operation->addDependency(gate);
        queue.addOperation(operation);
    }
    std::latch done(count);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        queue.addOperation([&] { done.count_down(); });
    done.wait();
    const qint64 elapsed = timer.nsecsElapsed();
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    queue.waitUntilAllOperationsAreFinished();
    return elapsed;
}

qint64 chain(int count)
{
    OperationQueue queue(kWidth);
    const auto operations = makeOperations(count);
    for (int i = 0; i + 1 < count; ++i)
        operations[size_t(i)]->addDependency(operations[size_t(i) + 1]);
    QElapsedTimer timer;
    timer.start();
    for (const auto &operation : operations)
        queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    return timer.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const struct
    {
        const char *name;
        qint64 (*run)(int);
    } shapes[] = {{"independent", independent}, {"waiting", waiting}, {"chain", chain}};
    for (const auto &shape : shapes) {
        for (const int count : {1000, 2000, 4000, 8000}) {
            qint64 fastest = -1;
            for (int round = 0; round < rounds; ++round)
                fastest = bench::best(fastest, shape.run(count));
            const std::string name = std::string(shape.name) + "_" + std::to_string(count) + "_ms";
            bench::print(name.c_str(), double(fastest) / 1e6);
        }
    }
    return 0;
}
