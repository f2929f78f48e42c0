#pragma once

// What the windows observe of the hide or unhide of one item: whether it waits in the queue, runs,
// how far it got, and how it ended. Every item holds one; an item that was never processed holds
// the idle operation (`dummyOperation`), which never runs. The engine's operation that does the
// work derives from this class and sets the state through the protected setters, which announce
// each change on the main thread (the caller waits) in the order of the calls.

#include "platform/ObservableObject.h"

#include <atomic>
#include <memory>

class VQHideOperation : public platform::ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(bool isWaiting READ isWaiting NOTIFY isWaitingChanged)
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY isExecutingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(uint resultState READ resultState NOTIFY resultStateChanged)

public:
    enum Direction : uint { Hide = 0, Unhide = 1 };
    enum ResultState : uint {
        NotFinished = 0,
        Done = 1,
        Cancelled = 2,
        Failed = 3,
        NotPutBack = 4, // cancelled, and the file could not be put back
    };

    explicit VQHideOperation(Direction direction);
    ~VQHideOperation() override;

    // An operation that is never queued: not waiting, not executing, progress 0, result 0.
    static std::shared_ptr<VQHideOperation> dummyOperation();

    Direction direction() const { return m_direction; }
    bool isWaiting() const { return m_waiting.load(); }
    bool isExecuting() const { return m_executing.load(); }
    double progress() const { return m_progress.load(); }
    uint resultState() const { return m_resultState.load(); }
    bool isCancelled() const { return m_cancelled.load(); }

    // Marks the operation cancelled and stops waiting. A second call does nothing. Subclasses also
    // stop their work (and call this).
    virtual void cancel();

Q_SIGNALS:
    void isWaitingChanged();
    void isExecutingChanged();
    void progressChanged();
    void resultStateChanged();

protected:
    void setIsWaiting(bool waiting);
    void setIsExecuting(bool executing);
    void setProgress(double progress);
    void setResultState(uint state);
    // Marks the operation cancelled; false when it already was.
    bool markCancelled();

private:
    const Direction m_direction;
    std::atomic<bool> m_waiting = true;
    std::atomic<bool> m_executing = false;
    std::atomic<double> m_progress = 0.0;
    std::atomic<uint> m_resultState = NotFinished;
    std::atomic<bool> m_cancelled = false;
};
