#include "platform/OperationQueue.h"

#include <algorithm>
#include <thread>

namespace platform {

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
    m_dependencies.push_back(other);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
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

// ---- OperationQueue ----

struct OperationQueue::State
{
    QString name;
    int width = 1;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<std::shared_ptr<Operation>> operations; // added, not finished; in order
    std::vector<std::thread> workers;
    bool stopping = false;
};

OperationQueue::OperationQueue(int width, QString name, QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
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
    int count = 0;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->operations.push_back(operation);
        count = int(m_state->operations.size());
        // Workers are made on demand, up to the width, and live as long as the queue.
        if (int(m_state->workers.size()) < m_state->width)
            m_state->workers.emplace_back([this] { workerLoop(); });
    }
    // A dependency on another queue's operation wakes this queue when it finishes.
    std::weak_ptr<State> weakState = m_state;
    for (const auto &dependency : operation->dependencies()) {
        dependency->whenFinished([weakState] {
            if (auto state = weakState.lock()) {
                std::lock_guard lock(state->mutex);
                state->wake.notify_all();
            }
        });
    }
    m_state->wake.notify_all();
    Q_EMIT operationCountChanged(count);
}

std::shared_ptr<Operation> OperationQueue::addOperation(Operation::Block body)
{
    auto operation = std::make_shared<Operation>(std::move(body));
    addOperation(operation);
    return operation;
}

void OperationQueue::cancelAllOperations()
{
    for (const auto &operation : operations())
        operation->cancel();
    wake();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->operations.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->operations;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->operations.size());
}

void OperationQueue::wake()
{
    std::lock_guard lock(m_state->mutex);
    m_state->wake.notify_all();
}

void OperationQueue::workerLoop()
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    for (;;) {
        std::shared_ptr<Operation> next;
        bool runBody = false;
        state.wake.wait(lock, [&] {
            if (state.stopping)
                return true;
            for (const auto &operation : state.operations) {
                if (operation->isReady() && operation->begin(runBody)) {
                    next = operation;
                    return true;
                }
            }
            return false;
        });
        if (!next)
            return; // stopping
        lock.unlock();
        next->execute(runBody);
        lock.lock();
        state.operations.erase(std::find(state.operations.begin(), state.operations.end(), next));
        const int count = int(state.operations.size());
        if (state.operations.empty())
            state.idle.notify_all();
        state.wake.notify_all();
        lock.unlock();
        Q_EMIT operationCountChanged(count);
        next.reset();
        lock.lock();
    }
}

} // namespace platform
