#pragma once

// Background work in the manner of a fixed-width operation queue: operations run on worker threads,
// at most `width` at a time, in the order they were added once their dependencies have finished.
// An operation can be cancelled (it then ends without running, or its body checks `isCancelled`);
// its completion block runs on the thread that finished it. The queue announces its operation count.

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation>
{
public:
    using Block = std::function<void()>;

    explicit Operation(Block body = {});
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // This operation starts only after `other` has finished (or was cancelled). Add dependencies
    // before the operation is queued.
    void addDependency(const std::shared_ptr<Operation> &other);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Marks the operation cancelled. One that has not started finishes without running its body;
    // a running body sees `isCancelled()`. Subclasses may do otherwise (an operation that must run
    // whatever happens); they are called outside the queue's lock.
    virtual void cancel();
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

private:
    friend class OperationQueue;
    enum class State { Pending, Executing, Finished };

    // Takes a pending operation for running; false when it was already taken. `runBody` tells
    // whether the body runs (not when cancelled).
    bool begin(bool &runBody);
    // Runs the body when asked, then finishes: completion block and observers on this thread.
    void execute(bool runBody);
    // Called with `callback` when the operation finishes; at once if it already has.
    void whenFinished(std::function<void()> callback);

    Block m_body;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedCondition;
    State m_state = State::Pending;
    bool m_cancelled = false;
    Block m_completion;
    std::vector<std::shared_ptr<Operation>> m_dependencies;
    std::vector<std::function<void()>> m_finishObservers;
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

    void addOperation(const std::shared_ptr<Operation> &operation);
    std::shared_ptr<Operation> addOperation(Operation::Block body);

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

    // Operations added and not yet finished, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    int operationCount() const;

Q_SIGNALS:
    // Emitted on the thread that changed the count (the adding or the finishing thread).
    void operationCountChanged(int count);

private:
    struct State;
    void workerLoop();
    void wake();

    std::shared_ptr<State> m_state;
};

} // namespace platform
