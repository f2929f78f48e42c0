#pragma once

// The one scheduler of hiding and unhiding. Every hide or unhide goes through it as a batch of
// items: it asks its delegate whether each item may go, makes one operation per item and queues it
// (ten at a time), runs each item's finish work, and then the batch's completion. It folds the
// progress steps of all running operations into one percentage, estimates the remaining time once
// a second while busy, and publishes whether anything is being processed. Each operation weighs by
// its share of the bytes of the busy period: its item's size until the operation tells the total its
// steps measure (the bytes it writes), which then takes the item's size's place in the total. The
// progress never runs ahead of the share of the items done (each item counts one, a running one by
// its own steps): many items hidden at once fill the bar item by item.
//
// Scheduling runs on the main thread (a caller on another thread waits); `processing`, `progress`
// and `remainingTime` are announced there. One lock guards the pushed items, another the progress
// figures; neither is ever held while waiting for the main thread, so the main thread may take the
// second (to rescale the progress when it schedules an item).

#include "engine/hiding/VQErrorsHandler.h"
#include "engine/hiding/VQHideOperationProgressDelegate.h"
#include "platform/ObservableObject.h"
#include "platform/timers/Timer.h"

#include <QList>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
class OperationQueue;
}
namespace shared {
class FolderChooser;
}
class VQHideManagerDelegate;
class VQItem;
class VQItemHideOperation;

class VQHideManager : public platform::ObservableObject, public VQHideOperationProgressDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(quint64 remainingTime READ remainingTime NOTIFY remainingTimeChanged)

public:
    using ItemPtr = std::shared_ptr<VQItem>;
    using Items = QList<ItemPtr>;
    using Completion = std::function<void()>;
    using ItemCompletion = std::function<void(VQItem *item, uint resultState)>;
    // Made for each scheduled item; tests put in operations of their own.
    using OperationFactory =
        std::function<std::shared_ptr<VQItemHideOperation>(const ItemPtr &item, uint direction)>;

    static constexpr int kQueueWidth = 10;
    static constexpr int kPushBatchSize = 10;

    // The shared manager, made on first use on the main thread's side; never destroyed. It makes the
    // secure eraser the eraser of every vault.
    static VQHideManager *sharedInstance();

    // `timers` makes the one-second timer of the remaining time; `folderChooser` is handed to the
    // errors handlers (null: the program's file dialog). Lives on the main thread.
    explicit VQHideManager(platform::TimerFactory timers = platform::qtTimerFactory(),
                           shared::FolderChooser *folderChooser = nullptr, QObject *parent = nullptr);
    ~VQHideManager() override;

    // Tells the errors handlers whether the program is locked, so that the failures of work a lock
    // overtook show nothing over the gate (VQErrorsHandler). Set once, before the first batch.
    void setLockQuery(VQErrorsHandler::LockQuery isLocked);

    VQHideManagerDelegate *delegate() const;
    // Logs a warning when a delegate was already set.
    void setDelegate(VQHideManagerDelegate *delegate);
    void setOperationFactory(OperationFactory factory);

    // A batch of hides or unhides; `sender` (may be null) hears `processingRefused()` for each item
    // skipped or refused, when it has such an invokable method.
    void hideItems(const Items &items, ItemCompletion itemCompletion = {}, Completion completion = {},
                   QObject *sender = nullptr);
    void hideItem(const ItemPtr &item, QObject *sender, Completion completion);
    void unhideItems(const Items &items, ItemCompletion itemCompletion = {}, Completion completion = {},
                     QObject *sender = nullptr);
    void unhideItem(const ItemPtr &item, QObject *sender, Completion completion);

    // Adds an item to the pushed list; ten pushed items are scheduled as one batch.
    void pushToHideQueue(const ItemPtr &item);
    // Schedules the pushed items now as one batch.
    void forceHidePushedItems();

    // Cancels every operation (batch completions still run). With a handler: the handler runs on
    // the main thread once every operation has finished; the main thread is never blocked.
    void cancel(Completion completion = {});

    // The end of the program, once its wait for the cancelled operations is over: the plain copies
    // that unhides still running are decrypting go to the eraser, their decryptors stopped from
    // making anything new (VQItemHideOperation::discardCopyUnderWay), so that the eraser's end
    // removes them. `limit` bounds each wait for a worker.
    static constexpr std::chrono::milliseconds kCopyHandOverLimit{2000};
    void discardCopiesUnderWay(std::chrono::milliseconds limit = kCopyHandOverLimit);

    bool isProcessing() const { return m_processing.load(); }
    double progress() const { return m_progress.load(); }
    quint64 remainingTime() const { return m_remainingTime.load(); }
    quint64 totalOperationsSize() const { return m_totalOperationsSize.load(); }

    // The timer's action: the estimate of the seconds left.
    void recalculateTime();

    void didUpdateProgress(VQItemHideOperation *operation, double step, quint64 operationSize) override;

Q_SIGNALS:
    void isProcessingChanged();
    void progressChanged();
    void remainingTimeChanged();

private:
    struct Batch;
    void scheduleHides(const Items &items, ItemCompletion itemCompletion, Completion completion,
                       QObject *sender);
    void scheduleUnhides(const Items &items, ItemCompletion itemCompletion, Completion completion,
                         QObject *sender);
    void schedule(const ItemPtr &item, uint direction, const std::shared_ptr<Batch> &batch);
    void finishItem(const ItemPtr &item, const std::shared_ptr<VQItemHideOperation> &operation,
                    qint64 scheduledAt, const ItemCompletion &itemCompletion);
    void refuse(VQItem *item, QObject *sender) const;
    void operationCountChanged();
    void setProcessing(bool processing);
    // Changes the progress figures (under the progress lock), then stores the progress they give and
    // announces it on the main thread.
    void changeProgress(const std::function<void()> &change);
    // Under the progress lock: moves the byte share on once a percent has gathered.
    void addNormalizedDelta();
    void setRemainingTime(quint64 seconds);

    std::unique_ptr<platform::OperationQueue> m_processingQueue;
    platform::TimerFactory m_timers;
    std::unique_ptr<platform::Timer> m_timer;
    shared::FolderChooser *m_folderChooser;
    VQErrorsHandler::LockQuery m_isLocked;

    std::mutex m_queueMutex; // the pushed items
    Items m_hideQueue;
    std::mutex m_progressMutex; // the progress figures below
    double m_normalizedDelta = 0.0;
    double m_byteProgress = 0.0; // the share of the bytes done, percent
    // What each running operation of the busy period counts for in the total: its item's size when
    // scheduled, then the total its steps measure against once it tells it; and the percent of its
    // own work its steps told.
    struct Counted
    {
        quint64 size = 0;
        double told = 0.0;
    };
    std::unordered_map<const VQItemHideOperation *, Counted> m_counted;
    int m_itemsCounted = 0;   // the operations scheduled in the busy period
    double m_itemsDone = 0.0; // the items done, the running ones by the share their steps told

    std::atomic<VQHideManagerDelegate *> m_delegate = nullptr;
    OperationFactory m_operationFactory;
    std::atomic<bool> m_processing = false;
    std::atomic<double> m_progress = 0.0;
    std::atomic<quint64> m_remainingTime = 0;
    std::atomic<quint64> m_totalOperationsSize = 0;
    double m_measuredTime = 0.0;
    QList<Completion> m_drainedHandlers; // main thread
};
