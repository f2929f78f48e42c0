#pragma once

// Background work in the manner of a fixed-width operation queue: operations run on worker threads,
// at most `width` at a time, in the order they were added once their dependencies have finished.
// An operation can be cancelled (it then ends without running, or its body checks `isCancelled`);
// its completion block runs on the thread that finished it. The queue announces its operation count.

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class OperationQueue;
struct OperationQueueState;

class Operation : public std::enable_shared_from_this<Operation>
{
public:
    using Block = std::function<void()>;

    explicit Operation(Block body = {});
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // This operation starts only after `other` has finished (or was cancelled). Dependencies are
    // added before the operation is queued; one added later is refused with a log line.
    void addDependency(const std::shared_ptr<Operation> &other);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Marks the operation cancelled. One that has not started finishes without running its body, as
    // soon as its queue has a free worker, whatever its dependencies; a running body sees `isCancelled()`.
    // A subclass may refuse the cancel (acceptCancel).
    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    // All dependencies finished, or the operation was cancelled.
    bool isReady() const;

    // Runs on the finishing thread once the operation has finished (also after a cancel).
    void setCompletionBlock(Block block);

    void waitUntilFinished() const;

protected:
    // The work; the default runs the body given to the constructor.
    virtual void main();
    // Called, outside every lock, when a cancel reaches the operation (its own cancel or its queue's
    // cancelAllOperations). An operation that answers false is not cancelled and runs its body
    // anyway: one that must run whatever happens, or one that ends its own way when cancelled.
    virtual bool acceptCancel() { return true; }

private:
    friend class OperationQueue;
    friend struct OperationQueueState;
    enum class State { Pending, Executing, Finished };

    // Takes a pending operation for running; false when it was already taken. `runBody` tells
    // whether the body runs (not when cancelled).
    bool begin(bool &runBody);
    // Runs the body when asked, then finishes: completion block and observers on this thread.
    void execute(bool runBody);
    // Called with `callback` when the operation finishes; at once if it already has.
    void whenFinished(std::function<void()> callback);
    // One dependency (or the queue's own hold while it registers them) is done; hands the operation
    // to its queue when nothing holds it back any more.
    void releaseOne();

    Block m_body;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedCondition;
    State m_state = State::Pending;
    bool m_cancelled = false;
    Block m_completion;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::function<void()>> m_finishObservers;
    // Set once, when the operation is added to a queue.
    bool m_added = false;
    std::weak_ptr<OperationQueueState> m_queue;
    quint64 m_sequence = 0;
    int m_unfinishedDependencies = 0;
};

class OperationQueue : public QObject
{
    Q_OBJECT

public:
    explicit OperationQueue(int width, QString name = {}, QObject *parent = nullptr);
    // Cancels what has not started and waits for the running operations.
    ~OperationQueue() override;

    const QString &name() const;
    int maxConcurrentOperationCount() const;

    // An operation is added to one queue, once; adding it again (to any queue, also after it has
    // finished) is refused with a log line.
    void addOperation(const std::shared_ptr<Operation> &operation);
    std::shared_ptr<Operation> addOperation(Operation::Block body);

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();
    // The same for at most `limit`: true when none is left.
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds limit);

    // Operations added and not yet finished, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

Q_SIGNALS:
    // The count has changed. Emitted on a thread that changed it (an adding or a finishing thread),
    // one announcement at a time and in order: each carries the count when it is emitted, equal counts
    // are not announced twice, and the last announcement is always the current count.
    void operationCountChanged(int count);

private:
    void workerLoop();
    void announceCount();

    std::shared_ptr<OperationQueueState> m_state;
};

} // namespace platform
