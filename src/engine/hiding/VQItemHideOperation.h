#pragma once

// The hide or the unhide of one item. Hiding moves the item's file or folder into a fresh transfer
// folder of its vault, encrypts the tree from there into the data folder (the encryptor reads back
// and authenticates every file it stores, and flushes), commits the item's file records to the index
// and only then hands the plain copy to the eraser.
// Unhiding decrypts the tree into a fresh transfer folder, moves it back to the item's origin and
// then removes the encrypted tree. When something fails the user's file is put back where it was,
// asking the errors handler for a new place when the old one cannot take it.
//
// The operation runs once, on the worker thread of the queue that runs `queueOperation()`; its
// observable state (see VQHideOperation) is announced on the main thread. It refers to its item and
// vault without keeping them alive: a run whose item or vault is gone does nothing.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"
#include "platform/fs/HeldEntry.h"
#include "vault/VQHideOperation.h"
#include "vault/trees/VQResourceCryptor.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class ContainedFolder;
class Operation;
} // namespace platform
class VQHideOperationErrorsHandler;
class VQHideOperationProgressDelegate;
class VQItem;
class VQVault;
struct VQTransferJournal;

class VQItemHideOperation : public VQHideOperation, public std::enable_shared_from_this<VQItemHideOperation>
{
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<VQItemHideOperation>;
    using StartBlock = std::function<void()>;
    // Called at each named step of a run (see the steps below); tests stop a run there.
    using StepHook = std::function<void(const char *step)>;

    // The named steps, in the order a hide or an unhide reaches them.
    static constexpr char kStepMovedToTransfer[] = "movedToTransfer";
    static constexpr char kStepEncrypting[] = "encrypting";
    // A piece of a file was written (stored or restored): reached many times, from the workers that
    // carry the tree's files at once, while the others go on.
    static constexpr char kStepPieceWritten[] = "pieceWritten";
    // A batch of the tree's records reached the index file (the item still visible): reached every
    // few thousand entries of a large tree, from the workers.
    static constexpr char kStepRecordsStored[] = "recordsStored";
    static constexpr char kStepEncrypted[] = "encrypted";
    static constexpr char kStepBeforeCommit[] = "beforeCommit";
    static constexpr char kStepAfterCommit[] = "afterCommit";
    static constexpr char kStepDecrypting[] = "decrypting";
    static constexpr char kStepDecrypted[] = "decrypted";
    static constexpr char kStepMovedBack[] = "movedBack";
    // The journal of a run that ended well is gone; the item's hidden state is not yet announced.
    static constexpr char kStepJournalRemoved[] = "journalRemoved";

    VQItemHideOperation(const std::shared_ptr<VQItem> &item, const std::shared_ptr<VQVault> &vault,
                        Direction direction);
    ~VQItemHideOperation() override;
    static Ptr initForHideWithItem(const std::shared_ptr<VQItem> &item,
                                   const std::shared_ptr<VQVault> &vault);
    static Ptr initForUnhideWithItem(const std::shared_ptr<VQItem> &item,
                                     const std::shared_ptr<VQVault> &vault);

    std::shared_ptr<VQItem> item() const { return m_item.lock(); }
    std::shared_ptr<VQVault> vault() const { return m_vault.lock(); }

    // Set before the operation is queued.
    void setProgressDelegate(VQHideOperationProgressDelegate *delegate);
    void setErrorsHandler(std::shared_ptr<VQHideOperationErrorsHandler> handler);
    void setStartBlock(StartBlock block);
    void setStepHook(StepHook hook);

    // The queue operation that runs this operation; made once. Cancelling it cancels this
    // operation, which still runs and ends at once with "cancelled".
    std::shared_ptr<platform::Operation> queueOperation();

    // The whole job on the calling thread; ends with finishWithState.
    void start();
    // Cancels the run and its tree worker; from any thread.
    void cancel() override;
    bool isFinished() const;
    // The end of the program, whose wait for this run's worker is over: the plain copy an unhide is
    // decrypting (or has decrypted and not yet begun to move back) is taken from the run, which then
    // ends cancelled. Its decryptor stops writing (no entry is made any more, see
    // VQResourceCryptor::stopWriting), and the transfer folder goes to the eraser, whose own end
    // removes what it has not overwritten. Nothing when no copy is under way (a hide: its plain
    // original is the user's file, which the next load puts back). `limit` bounds each wait for the
    // worker (a copy being handed to the eraser, an entry being made). From any thread.
    void discardCopyUnderWay(std::chrono::milliseconds limit);
    // The operation a queue operation of queueOperation() runs; null for any other.
    static Ptr ofQueueOperation(const std::shared_ptr<platform::Operation> &operation);

    // The job of each direction; the result code 1 to 4.
    virtual uint hide();
    virtual uint unhide();
    // Puts the transfer file back at the item's (possibly changed) origin; true when it is there.
    // Both folders of the move are flushed before the transfer folder is erased; when that flush
    // fails the transfer folder stays and the run keeps its journal.
    bool moveItemFromTempFolderToOriginLocation(const QString &transferFile);
    // Removes the item's encrypted tree and its top folder from the data folder.
    void cleanVault();
    // The same for the tree stored under `key` (the item's, before an unhide's commit forgot it).
    void cleanVault(const QString &key);
    // A progress callback for the tree worker, with its own accumulator.
    VQResourceCryptor::ProgressHandler progressHandler();
    // The same, passing kStepPieceWritten after each piece.
    VQResourceCryptor::ProgressHandler progressWithSteps();
    void finishWithState(uint state);
    // Whether the run's own index commit stored the item's final hidden state and its
    // `lastUsedDate`: the finish then announces them without writing them again.
    bool storedFinalState() const;

private:
    class QueueOperation;

    void step(const char *name) const;
    // The commit of a hide's records, with the item's final state and `now` as its last-used date.
    bool commitRecords(VQItem &item, const QDateTime &now);
    // The start both directions share: the item, the vault and a new transfer file; a result when
    // the run ends here.
    std::optional<uint> beginRun(std::shared_ptr<VQItem> *item, std::shared_ptr<VQVault> *vault,
                                 QString *transferFile);
    // Moves the item out of the folder that holds its origin (as the item names it) into the
    // transfer folder, both held open, and records that folder's identity with the item.
    bool moveIntoTransfer(VQItem &item, const QString &transferFile, platform::Error *error) const;
    // The folder of `origin`, open. The item's own folder is reached with no link followed and must
    // be the folder it was hidden from (when that was recorded; otherwise the error has code 4, as
    // for a missing origin); a place the user chose (`chosenPlace`) is taken as named.
    std::shared_ptr<const platform::ContainedFolder> openOriginFolder(const VQItem &item,
                                                                      const QString &origin, bool chosenPlace,
                                                                      platform::Error *error) const;
    // Moves the transfer file to `origin`, into the folder openOriginFolder gives, never replacing,
    // then flushes both folders (`flushError`: why that failed, the move having been made).
    bool moveToOrigin(const VQItem &item, const QString &transferFile, const QString &origin,
                      bool chosenPlace, platform::Error *flushError, platform::Error *error) const;
    // Tells the errors handler that the file stays in the transfer folder.
    void reportLeftBehind(const QString &transferFile);
    // Writes the run's journal; a failure is logged and told to the errors handler.
    bool writeJournal(const VQTransferJournal &journal, const QString &transferFolder, const VQVault &vault);
    VQHideOperationErrorsHandler *handler() const;
    void setResourceCryptor(std::shared_ptr<VQResourceCryptor> cryptor);
    // What became of the vault folder the run began with (and holds).
    enum class VaultFolderFate {
        InPlace, // its path still leads to it
        // Its path leads elsewhere or nowhere, but it still lies on its mounted volume (renamed, or
        // swapped for another folder): the run goes on, and is undone, through the folder it holds.
        Moved,
        // Its volume went (Linux gives no notice before an unmount), or it was removed. Nothing is
        // then done by path, which would reach whatever lies under the old mount point; the run's
        // journal on the drive settles it when the drive is back.
        Gone,
    };
    VaultFolderFate vaultFolderFate() const;
    // Tells the errors handler, once a run, that the vault folder was moved or replaced.
    void tellVaultFolderMoved();
    // The run's failure path of a hide: the encrypted output goes, the file goes back.
    uint undoHide(const QString &transferFile, const QString &protector, uint state);
    // Removes the data folder's tree of the run `protector` (never the data folder itself).
    void removeRunOutput(const QString &protector);

    std::weak_ptr<VQItem> m_item;
    std::weak_ptr<VQVault> m_vault;

    mutable std::mutex m_mutex; // the fields below
    VQHideOperationProgressDelegate *m_progressDelegate = nullptr;
    std::shared_ptr<VQHideOperationErrorsHandler> m_errorsHandler;
    StartBlock m_startBlock;
    StepHook m_stepHook;
    std::shared_ptr<VQResourceCryptor> m_resourceCryptor;
    std::shared_ptr<platform::Operation> m_queueOperation;
    bool m_finished = false;
    std::optional<platform::FileIdentity> m_vaultFolder; // the vault folder the run began with
    bool m_toldVaultFolderMoved = false;
    // The moment stored as the item's last-used date by the commit that also stored its final
    // hidden state; nothing when no commit did.
    std::optional<QDateTime> m_storedFinish;
    // Why the last move back is not on the disk (null when it is); the worker thread's alone.
    platform::Error m_moveBackFlushError;
    // The vault folder held for the run, which reaches the vault through it ("/proc/self/fd/<n>/...");
    // the worker thread's alone.
    std::shared_ptr<const platform::ContainedFolder> m_runFolder;

    std::mutex m_progressMutex; // the progress steps of the tree worker's threads

    // An unhide's decrypted copy, from the start of the decryption until the run takes it back (to
    // move it to the origin, or to hand it to the eraser) or the end of the program takes it
    // (discardCopyUnderWay): whoever takes it first, under the lock, decides what becomes of it.
    struct CopyUnderWay
    {
        QString transferFile;
        std::shared_ptr<VQResourceCryptor> decryptor;
    };
    std::timed_mutex m_copyMutex;
    std::optional<CopyUnderWay> m_copyUnderWay;
};
