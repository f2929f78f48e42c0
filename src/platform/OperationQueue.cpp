#include "platform/OperationQueue.h"

#include "platform/Log.h"

#include <algorithm>
#include <map>
#include <thread>

namespace platform {

// The shared state of a queue; operations reach it through a weak pointer, so that a cancel or a
// finished dependency can hand an operation to its queue.
struct OperationQueueState
{
    QString name;
    int width = 1;
    std::mutex mutex;
    std::condition_variable wake; // an operation became ready, or the queue stops
    std::condition_variable idle; // no operation left
    quint64 nextSequence = 0;
    // Added and not finished, by the order they were added.
    std::map<quint64, std::shared_ptr<Operation>> operations;
    // Nothing holds these back any more (dependencies finished, or cancelled); not started yet.
    std::map<quint64, std::shared_ptr<Operation>> ready;
    std::vector<std::thread> workers;
    bool stopping = false;
    // The count announcements: one thread announces at a time, and announces again while the count
    // changed under it.
    bool announcing = false;
    bool countChanged = false;
    int announcedCount = 0;

    // Lock order: a queue's mutex before an operation's, never the other way round.
    void makeReady(quint64 sequence)
    {
        std::lock_guard lock(mutex);
        const auto found = operations.find(sequence);
        if (found == operations.end())
            return;
        {
            std::lock_guard operationLock(found->second->m_mutex);
            if (found->second->m_state != Operation::State::Pending)
                return;
        }
        if (ready.emplace(sequence, found->second).second)
            wake.notify_one();
    }
};

// ---- Operation ----

Operation::Operation(Block body)
    : m_body(std::move(body))
{}

Operation::~Operation() = default;

void Operation::addDependency(const std::shared_ptr<Operation> &other)
{
    if (!other || other.get() == this)
        return;
    std::lock_guard lock(m_mutex);
    if (m_added) {
        VLOG_ERROR(QStringLiteral(
            "Operation Queue Error: a dependency added after the operation was queued is refused"));
        return;
    }
    m_dependencies.push_back(other);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::cancel()
{
    if (!acceptCancel())
        return;
    std::shared_ptr<OperationQueueState> queue;
    quint64 sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_state != State::Pending)
            return;
        queue = m_queue.lock();
        sequence = m_sequence;
    }
    // A queued operation no longer waits for its dependencies: it finishes as soon as a worker is free.
    if (queue)
        queue->makeReady(sequence);
}

bool Operation::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Finished;
}

bool Operation::isReady() const
{
    const auto deps = dependencies();
    if (isCancelled())
        return true;
    return std::all_of(deps.begin(), deps.end(), [](const auto &dep) { return dep->isFinished(); });
}

void Operation::setCompletionBlock(Block block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::waitUntilFinished() const
{
    std::unique_lock lock(m_mutex);
    m_finishedCondition.wait(lock, [&] { return m_state == State::Finished; });
}

void Operation::main()
{
    if (m_body)
        m_body();
}

bool Operation::begin(bool &runBody)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Pending)
        return false;
    runBody = !m_cancelled;
    m_state = State::Executing;
    return true;
}

void Operation::execute(bool runBody)
{
    if (runBody)
        main();

    Block completion;
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Finished;
        completion = std::move(m_completion);
        m_completion = nullptr;
        observers.swap(m_finishObservers);
    }
    m_finishedCondition.notify_all();
    if (completion)
        completion();
    for (auto &observer : observers)
        observer();
}

void Operation::whenFinished(std::function<void()> callback)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Finished) {
            m_finishObservers.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void Operation::releaseOne()
{
    std::shared_ptr<OperationQueueState> queue;
    quint64 sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        --m_unfinishedDependencies;
        if (m_unfinishedDependencies > 0 && !m_cancelled)
            return;
        queue = m_queue.lock();
        sequence = m_sequence;
    }
    if (queue)
        queue->makeReady(sequence);
}

// ---- OperationQueue ----

OperationQueue::OperationQueue(int width, QString name, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<OperationQueueState>())
{
    m_state->name = std::move(name);
    m_state->width = std::max(1, width);
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    for (auto &worker : m_state->workers)
        worker.join();
}

const QString &OperationQueue::name() const
{
    return m_state->name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    return m_state->width;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation> &operation)
{
    if (!operation)
        return;
    std::vector<std::shared_ptr<Operation>> dependencies;
    {
        std::lock_guard lock(operation->m_mutex);
        if (operation->m_added) {
            VLOG_ERROR(QStringLiteral("Operation Queue Error: queue \"%1\" refuses an operation that was "
                                      "already added to a queue")
                           .arg(m_state->name));
            return;
        }
        operation->m_added = true;
        dependencies = operation->m_dependencies;
        // Each unfinished dependency holds the operation back, and so does this call until every
        // dependency has been looked at.
        operation->m_unfinishedDependencies = int(dependencies.size()) + 1;
    }
    {
        std::lock_guard lock(m_state->mutex);
        const quint64 sequence = m_state->nextSequence++;
        m_state->operations.emplace(sequence, operation);
        {
            std::lock_guard operationLock(operation->m_mutex);
            operation->m_queue = m_state;
            operation->m_sequence = sequence;
        }
        // Workers are made on demand, up to the width, and live as long as the queue.
        if (int(m_state->workers.size()) < m_state->width)
            m_state->workers.emplace_back([this] { workerLoop(); });
    }
    // A dependency that finishes (on this queue or another) releases the operation; the observer does
    // not keep the operation alive.
    const std::weak_ptr<Operation> weakOperation = operation;
    for (const auto &dependency : dependencies) {
        dependency->whenFinished([weakOperation] {
            if (auto dependent = weakOperation.lock())
                dependent->releaseOne();
        });
    }
    operation->releaseOne();
    announceCount();
}

std::shared_ptr<Operation> OperationQueue::addOperation(Operation::Block body)
{
    auto operation = std::make_shared<Operation>(std::move(body));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations()
{
    OperationQueueState &state = *m_state;
    // Each operation is asked first, with no lock held (it may refuse, or do work of its own).
    std::vector<std::pair<quint64, std::shared_ptr<Operation>>> operations;
    {
        std::lock_guard lock(state.mutex);
        operations.assign(state.operations.begin(), state.operations.end());
    }
    std::vector<std::pair<quint64, std::shared_ptr<Operation>>> accepted;
    for (const auto &entry : operations) {
        if (entry.second->acceptCancel())
            accepted.push_back(entry);
    }
    // Then all of them at once, under the queue's lock, so that no worker starts one of them while
    // the others are not cancelled yet.
    std::lock_guard lock(state.mutex);
    for (const auto &[sequence, operation] : accepted) {
        std::lock_guard operationLock(operation->m_mutex);
        operation->m_cancelled = true;
        if (operation->m_state == Operation::State::Pending && state.operations.count(sequence))
            state.ready.emplace(sequence, operation);
    }
    state.wake.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->operations.empty(); });
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->idle.wait_for(lock, limit, [&] { return m_state->operations.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<std::shared_ptr<Operation>> result;
    result.reserve(m_state->operations.size());
    for (const auto &[sequence, operation] : m_state->operations)
        result.push_back(operation);
    return result;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->operations.size());
}

void OperationQueue::announceCount()
{
    OperationQueueState &state = *m_state;
    std::unique_lock lock(state.mutex);
    state.countChanged = true;
    if (state.announcing)
        return; // the thread announcing now announces this change too
    state.announcing = true;
    while (state.countChanged) {
        state.countChanged = false;
        const int count = int(state.operations.size());
        if (count == state.announcedCount)
            continue;
        state.announcedCount = count;
        lock.unlock();
        Q_EMIT operationCountChanged(count);
        lock.lock();
    }
    state.announcing = false;
}

void OperationQueue::workerLoop()
{
    OperationQueueState &state = *m_state;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&] { return state.stopping || !state.ready.empty(); });
        if (state.ready.empty())
            return; // stopping
        const auto first = state.ready.begin();
        const quint64 sequence = first->first;
        std::shared_ptr<Operation> next = std::move(first->second);
        state.ready.erase(first);
        if (!state.ready.empty())
            state.wake.notify_one();
        bool runBody = false;
        if (!next->begin(runBody))
            continue;
        lock.unlock();
        next->execute(runBody);
        next.reset();
        lock.lock();
        auto finished = state.operations.extract(sequence);
        if (state.operations.empty())
            state.idle.notify_all();
        lock.unlock();
        finished = {}; // the operation and what its body holds go outside the lock
        announceCount();
        lock.lock();
    }
}

} // namespace platform
