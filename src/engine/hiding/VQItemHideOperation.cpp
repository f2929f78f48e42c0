#include "engine/hiding/VQItemHideOperation.h"

#include "engine/hiding/VQHideOperationErrorsHandler.h"
#include "engine/hiding/VQHideOperationProgressDelegate.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "vault/VQItem.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/metadata/VQFileMetaData.h"
#include "vault/transfers/VQTransferJournal.h"
#include "vault/transfers/VQTransferRecovery.h"
#include "vault/trees/VQResourceDecryptor.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A key that names one entry below the data folder: not empty, relative, no "." or "..".
bool isEntryKey(const QString &key)
{
    return !key.isEmpty() && platform::paths::isContainedRelativePath(key);
}

platform::Error appError(int code, const QString &text)
{
    return platform::Error::app(code, text);
}

} // namespace

// The queue's view of the operation. A cancel from the queue cancels the operation but lets it run,
// so that it ends (and announces) "cancelled" like every other cancelled operation.
class VQItemHideOperation::QueueOperation : public platform::Operation
{
public:
    explicit QueueOperation(std::weak_ptr<VQItemHideOperation> owner)
        : m_owner(std::move(owner))
    {}

protected:
    bool acceptCancel() override
    {
        if (auto owner = m_owner.lock())
            owner->cancel();
        return false;
    }
    void main() override
    {
        if (auto owner = m_owner.lock())
            owner->start();
    }

public:
    std::shared_ptr<VQItemHideOperation> owner() const { return m_owner.lock(); }

private:
    std::weak_ptr<VQItemHideOperation> m_owner;
};

VQItemHideOperation::VQItemHideOperation(const std::shared_ptr<VQItem> &item,
                                         const std::shared_ptr<VQVault> &vault, Direction direction)
    : VQHideOperation(direction)
    , m_item(item)
    , m_vault(vault)
{}

VQItemHideOperation::~VQItemHideOperation() = default;

VQItemHideOperation::Ptr VQItemHideOperation::initForHideWithItem(const std::shared_ptr<VQItem> &item,
                                                                  const std::shared_ptr<VQVault> &vault)
{
    return std::make_shared<VQItemHideOperation>(item, vault, Hide);
}

VQItemHideOperation::Ptr VQItemHideOperation::initForUnhideWithItem(const std::shared_ptr<VQItem> &item,
                                                                    const std::shared_ptr<VQVault> &vault)
{
    return std::make_shared<VQItemHideOperation>(item, vault, Unhide);
}

void VQItemHideOperation::setProgressDelegate(VQHideOperationProgressDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    m_progressDelegate = delegate;
}

void VQItemHideOperation::setErrorsHandler(std::shared_ptr<VQHideOperationErrorsHandler> handler)
{
    std::lock_guard lock(m_mutex);
    m_errorsHandler = std::move(handler);
}

void VQItemHideOperation::setStartBlock(StartBlock block)
{
    std::lock_guard lock(m_mutex);
    m_startBlock = std::move(block);
}

void VQItemHideOperation::setStepHook(StepHook hook)
{
    std::lock_guard lock(m_mutex);
    m_stepHook = std::move(hook);
}

std::shared_ptr<platform::Operation> VQItemHideOperation::queueOperation()
{
    std::lock_guard lock(m_mutex);
    if (!m_queueOperation)
        m_queueOperation = std::make_shared<QueueOperation>(shared_from_this());
    return m_queueOperation;
}

bool VQItemHideOperation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void VQItemHideOperation::step(const char *name) const
{
    StepHook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_stepHook;
    }
    if (hook)
        hook(name);
}

VQHideOperationErrorsHandler *VQItemHideOperation::handler() const
{
    std::lock_guard lock(m_mutex);
    return m_errorsHandler.get();
}

void VQItemHideOperation::setResourceCryptor(std::shared_ptr<VQResourceCryptor> cryptor)
{
    std::lock_guard lock(m_mutex);
    m_resourceCryptor = std::move(cryptor);
    if (m_resourceCryptor && isCancelled())
        m_resourceCryptor->cancel();
}

void VQItemHideOperation::start()
{
    setIsWaiting(false);
    setIsExecuting(true);
    if (isCancelled()) {
        finishWithState(Cancelled);
        return;
    }
    StartBlock startBlock;
    {
        std::lock_guard lock(m_mutex);
        startBlock = m_startBlock;
    }
    if (startBlock)
        startBlock();
    if (isCancelled()) {
        finishWithState(Cancelled);
        return;
    }
    const uint state = direction() == Hide ? hide() : unhide();
    // The vault folder is let go with the run (a drive vault's volume is not kept busy by it).
    m_runFolder.reset();
    finishWithState(state);
}

void VQItemHideOperation::cancel()
{
    if (!markCancelled())
        return;
    std::shared_ptr<VQResourceCryptor> cryptor;
    {
        std::lock_guard lock(m_mutex);
        cryptor = m_resourceCryptor;
    }
    if (cryptor)
        cryptor->cancel();
    if (isWaiting())
        setIsWaiting(false);
}

void VQItemHideOperation::discardCopyUnderWay(std::chrono::milliseconds limit)
{
    std::unique_lock copyLock(m_copyMutex, std::defer_lock);
    if (!copyLock.try_lock_for(limit)) {
        // The run is handing its copy to the eraser itself and is stuck there (a file system that
        // does not answer): the next load of the vault erases what it leaves.
        VLOG_ERROR(QStringLiteral("Hide Operation: the run still handles its decrypted copy after %1 ms; the "
                                  "copy is left to the next opening of the vault")
                       .arg(limit.count()));
        return;
    }
    if (!m_copyUnderWay)
        return;
    const CopyUnderWay copy = std::move(*m_copyUnderWay);
    m_copyUnderWay.reset();
    cancel();
    copy.decryptor->stopWriting(limit);
    const std::shared_ptr<VQVault> vault = this->vault();
    if (!vault)
        return;
    VLOG_INFO(QStringLiteral("Hide Operation: the run ends while an unhide decrypts; its copy goes to the "
                             "eraser"));
    vault->cleanTempPathForFile(copy.transferFile);
}

VQItemHideOperation::Ptr
VQItemHideOperation::ofQueueOperation(const std::shared_ptr<platform::Operation> &operation)
{
    const auto queued = std::dynamic_pointer_cast<QueueOperation>(operation);
    return queued ? queued->owner() : nullptr;
}

std::optional<uint> VQItemHideOperation::beginRun(std::shared_ptr<VQItem> *item,
                                                  std::shared_ptr<VQVault> *vault, QString *transferFile)
{
    if (isCancelled())
        return Cancelled;
    *item = this->item();
    *vault = this->vault();
    if (!*item || !*vault)
        return Failed;
    // The run reaches the vault only through the folder judged when the vault was opened, held for
    // the run, and only while the vault's path still leads to it: a folder above it swapped since
    // fails the run before anything is moved, and nothing is written anywhere else.
    platform::Error placeError;
    m_runFolder = (*vault)->openVaultFolder(&placeError);
    if (m_runFolder && !(*vault)->folderInPlace(&placeError))
        m_runFolder.reset();
    if (!m_runFolder) {
        VLOG_ERROR(QStringLiteral("Hide Operation: the vault %1 cannot be reached: %2")
                       .arg((*vault)->vaultPath(), placeError.toString()));
        if (VQHideOperationErrorsHandler *errors = handler())
            errors->didFailAccessingTempFolder(this, {}, placeError);
        return Failed;
    }
    {
        const std::optional<platform::FileIdentity> identity = m_runFolder->identity();
        std::lock_guard lock(m_mutex);
        m_vaultFolder = identity;
        m_toldVaultFolderMoved = false;
    }
    // An unhide takes the tree back under the name it was stored under (the move back names it as the
    // origin does), also when the origin holds no name.
    QString name = platform::paths::lastComponent((*item)->originPath());
    if (direction() == Unhide) {
        const QString stored = (*item)->hiddenTreeName();
        name = stored.isEmpty() ? (*item)->storedName() : stored;
    }
    *transferFile = (*vault)->generateTempURLForFileName(name, m_runFolder.get());
    if (transferFile->isEmpty()) {
        if (VQHideOperationErrorsHandler *errors = handler())
            errors->didFailAccessingTempFolder(this, {}, {});
        return Failed;
    }
    return std::nullopt;
}

uint VQItemHideOperation::hide()
{
    std::shared_ptr<VQItem> item;
    std::shared_ptr<VQVault> vault;
    QString transferFile;
    if (const std::optional<uint> ended = beginRun(&item, &vault, &transferFile))
        return *ended;
    VQHideOperationErrorsHandler *errors = handler();
    const QString transferFolder = platform::paths::parent(transferFile);
    const QString protector = platform::paths::lastComponent(transferFolder);
    if (!isEntryKey(protector))
        return Failed;
    // What the run is about goes to disk first, so that a run cut short is undone at the next load.
    VQTransferJournal journal{
        Hide, VQTransferJournal::Hiding, item->managedObjectID().toString(), item->originPath(), {}};
    if (!writeJournal(journal, transferFolder, *vault)) {
        vault->cleanTempPathForFile(transferFile);
        return Failed;
    }

    platform::Error moveError;
    bool moved = moveIntoTransfer(*item, transferFile, &moveError);
    if (!moved) {
        bool fileIsMissing = false;
        bool repeat = false;
        if (errors)
            errors->didFailMovingItemToTempFolder(this, item.get(), moveError, true, &fileIsMissing, &repeat);
        bool triedAgain = false;
        if (!fileIsMissing && repeat) {
            triedAgain = true;
            moved = moveIntoTransfer(*item, transferFile, &moveError);
        }
        if (!moved) {
            if (fileIsMissing) {
                platform::runOnMainQueueSync(vault.get(), [&] { vault->removeItem(item); });
            } else if (triedAgain && errors) {
                bool ignoredMissing = false;
                bool ignoredRepeat = false;
                errors->didFailMovingItemToTempFolder(this, item.get(), moveError, false, &ignoredMissing,
                                                      &ignoredRepeat);
            }
            vault->cleanTempPathForFile(transferFile);
            VQTransferJournal::remove(transferFolder);
            return Failed;
        }
    }
    step(kStepMovedToTransfer);

    item->removeBookmark();
    if (isCancelled()) {
        if (!moveItemFromTempFolderToOriginLocation(transferFile)) {
            reportLeftBehind(transferFile); // the journal stays: the next load tries again
            return NotPutBack;
        }
        if (m_moveBackFlushError.isNull())
            VQTransferJournal::remove(transferFolder);
        return Cancelled;
    }
    item->clearPersistentFileRecords();

    auto encryptor = std::make_shared<VQResourceEncryptor>(
        transferFile, m_runFolder->descriptorPathBelow(VQVault::kDataFolderName), vault->key());
    encryptor->setSize(item->size());
    encryptor->setProtector(protector);
    encryptor->setProgressHandler(progressWithSteps());
    std::weak_ptr<VQItem> weakItem = item;
    std::atomic<bool> reportedFirstEntry = false;
    encryptor->setCompletionHandler(
        [&, weakItem](const QString &hiddenSubPath, const VQFileMetaData &metaData, bool isRoot) {
            const std::shared_ptr<VQItem> entryItem = weakItem.lock();
            if (!entryItem)
                return;
            if (isRoot) {
                // A tag chosen when the item was added goes onto the stored root entry.
                const QString tag = entryItem->externalTagBuffer();
                if (tag.isEmpty()) {
                    entryItem->setRelatedFileRecordWithSubpath(hiddenSubPath, metaData);
                } else {
                    VQFileMetaData tagged = metaData;
                    tagged.updateAttributes(VQFileMetaData::addTag(tag, metaData.attributes()));
                    entryItem->setRelatedFileRecordWithSubpath(hiddenSubPath, tagged);
                }
            } else if (entryItem->addChildFileRecordWithSubpath(hiddenSubPath, metaData)) {
                step(kStepRecordsStored);
            }
            if (!reportedFirstEntry.exchange(true))
                step(kStepEncrypting);
        });
    uint state = Done;
    std::mutex stateMutex;
    encryptor->setFailureHandler([&, weakItem](const QString &, const platform::Error &error) {
        if (errors)
            errors->didFailEncryptingItem(this, weakItem.lock().get(), error);
        std::lock_guard lock(stateMutex);
        state = Failed;
    });
    setResourceCryptor(encryptor);
    encryptor->process();
    setResourceCryptor(nullptr);
    step(kStepEncrypted);

    if (isCancelled()) {
        state = (state == Failed) ? Failed : Cancelled;
        state = undoHide(transferFile, protector, state);
    } else if (state == Done) {
        // Every stored file was read back and authenticated by the encryptor, and the run flushed.
        step(kStepBeforeCommit);
        if (isCancelled()) {
            state = undoHide(transferFile, protector, Cancelled);
        } else if (!commitRecords(*item, QDateTime::currentDateTime())) {
            const platform::Error commitError = appError(
                platform::ErrorCode::FileWriteUnknown,
                QStringLiteral("The records of %1 could not be saved in the vault index").arg(item->title()));
            if (errors)
                errors->didFailEncryptingItem(this, item.get(), commitError);
            state = undoHide(transferFile, protector, Failed);
        } else {
            step(kStepAfterCommit);
            vault->cleanTempPathForFile(transferFile);
        }
    } else {
        state = undoHide(transferFile, protector, Failed);
    }
    // Records of batches that cannot be taken out of the index keep the journal, so that the next
    // load removes them.
    const bool recordsSettled = item->clearFilesRecords();
    if (state != NotPutBack && recordsSettled && m_moveBackFlushError.isNull() &&
        vaultFolderFate() != VaultFolderFate::Gone && VQTransferJournal::remove(transferFolder) &&
        state == Done)
        step(kStepJournalRemoved);
    return state;
}

VQItemHideOperation::VaultFolderFate VQItemHideOperation::vaultFolderFate() const
{
    const std::shared_ptr<VQVault> vault = this->vault();
    std::optional<platform::FileIdentity> held;
    {
        std::lock_guard lock(m_mutex);
        held = m_vaultFolder;
    }
    if (!held || !vault)
        return VaultFolderFate::InPlace;
    const QString path = vault->vaultPath();
    if (platform::FileIdentity::ofEntryAt(path) == held)
        return VaultFolderFate::InPlace;
    // Not at its path: where the kernel says the folder held lies now leads to it while it is on a
    // mounted volume (a folder of a volume unmounted since lies nowhere the process can reach).
    const QString now = m_runFolder ? m_runFolder->currentPath() : QString();
    if (!now.isEmpty() && platform::FileIdentity::ofEntryAt(now) == held)
        return VaultFolderFate::Moved;
    return VaultFolderFate::Gone;
}

void VQItemHideOperation::tellVaultFolderMoved()
{
    const std::shared_ptr<VQVault> vault = this->vault();
    {
        std::lock_guard lock(m_mutex);
        if (std::exchange(m_toldVaultFolderMoved, true))
            return;
    }
    const QString path = vault ? vault->vaultPath() : QString();
    VLOG_ERROR(QStringLiteral("Hide Operation: the vault folder %1 was moved or replaced during the run; "
                              "the run is undone through the folder it holds")
                   .arg(path));
    if (VQHideOperationErrorsHandler *errors = handler())
        errors->didFailAccessingTempFolder(this, {}, VQVault::folderReplacedError(path));
}

void VQItemHideOperation::reportLeftBehind(const QString &runPath)
{
    const auto item = this->item();
    const auto vault = this->vault();
    // Told as the user knows the place, not through the run's descriptor: where the vault folder
    // lies now when it was moved, else at the vault's path.
    QString transferFile = vault ? vault->displayPath(runPath) : runPath;
    const std::optional<platform::DescriptorPathParts> through = platform::splitDescriptorPath(runPath);
    if (through && m_runFolder && through->fd == m_runFolder->fd() &&
        vaultFolderFate() == VaultFolderFate::Moved)
        transferFile = platform::paths::join(m_runFolder->currentPath(), through->relativePath);
    if (VQHideOperationErrorsHandler *errors = handler())
        errors->didLeaveItemInTempFolder(this, item.get(), transferFile);
    else if (item)
        VLOG_ERROR(QStringLiteral("Hide Operation: %1 could not be put back; it stays at %2")
                       .arg(item->description(), transferFile));
}

bool VQItemHideOperation::writeJournal(const VQTransferJournal &journal, const QString &transferFolder,
                                       const VQVault &vault)
{
    platform::Error error;
    const auto cryptor = vault.valueCryptor();
    if (cryptor && journal.write(transferFolder, *cryptor, &error))
        return true;
    VLOG_ERROR(QStringLiteral("Hide Operation: cannot write the journal of %1: %2")
                   .arg(transferFolder, error.toString()));
    if (VQHideOperationErrorsHandler *errors = handler())
        errors->didFailAccessingTempFolder(this, transferFolder, error);
    return false;
}

uint VQItemHideOperation::undoHide(const QString &transferFile, const QString &protector, uint state)
{
    const VaultFolderFate fate = vaultFolderFate();
    if (fate == VaultFolderFate::Moved)
        tellVaultFolderMoved(); // the file goes back through the folder held
    if (fate == VaultFolderFate::Gone) {
        // Whether cancelled or failed, the file is not back: the user is told where it waits.
        VLOG_ERROR(QStringLiteral("Hide Operation: the volume of the vault went during the hide; %1 stays "
                                  "on it at %2 and goes back when the vault is loaded again")
                       .arg(platform::paths::lastComponent(transferFile), transferFile));
        reportLeftBehind(transferFile);
        return NotPutBack;
    }
    removeRunOutput(protector);
    if (moveItemFromTempFolderToOriginLocation(transferFile))
        return state;
    reportLeftBehind(transferFile);
    return NotPutBack;
}

uint VQItemHideOperation::unhide()
{
    std::shared_ptr<VQItem> item;
    std::shared_ptr<VQVault> vault;
    QString transferFile;
    if (const std::optional<uint> ended = beginRun(&item, &vault, &transferFile))
        return *ended;
    VQHideOperationErrorsHandler *errors = handler();
    const QString transferFolder = platform::paths::parent(transferFile);
    VQTransferJournal journal{Unhide, VQTransferJournal::Decrypting, item->managedObjectID().toString(),
                              item->originPath(), item->vaultResourceKey()};
    if (!writeJournal(journal, transferFolder, *vault)) {
        vault->cleanTempPathForFile(transferFile);
        return Failed;
    }
    // The decrypted copy (whole or not) goes with its folder; then the journal.
    const auto discardCopy = [&](uint result) {
        vault->cleanTempPathForFile(transferFile);
        VQTransferJournal::remove(transferFolder);
        return result;
    };
    // The decryptor reads the stored records as the restore reaches them (restoreSource); the item
    // holds none of them in hand: they all go once the tree is back.
    auto decryptor = std::make_shared<VQResourceDecryptor>(
        item->restoreSource(m_runFolder->descriptorPathBelow(VQVault::kDataFolderName), vault->key()),
        platform::paths::parent(transferFile));
    decryptor->setProgressHandler(progressWithSteps());
    uint state = Done;
    std::mutex stateMutex;
    std::weak_ptr<VQItem> weakItem = item;
    decryptor->setFailureHandler([&, weakItem](const QString &, const platform::Error &error) {
        if (errors)
            errors->didFailDecryptingItem(this, weakItem.lock().get(), error);
        std::lock_guard lock(stateMutex);
        state = Failed;
    });
    step(kStepDecrypting);
    {
        std::lock_guard copyLock(m_copyMutex);
        m_copyUnderWay = CopyUnderWay{transferFile, decryptor};
    }
    setResourceCryptor(decryptor);
    decryptor->process();
    setResourceCryptor(nullptr);
    decryptor.reset(); // its snapshot of the records is not needed past the restore
    step(kStepDecrypted);

    {
        // The copy is taken back: from here on the end of the program no longer touches it. A copy
        // that goes is handed to the eraser under the lock, so that the end, which waits for the
        // lock, finds the removal queued.
        std::unique_lock copyLock(m_copyMutex);
        const bool takenAtEnd = !m_copyUnderWay;
        m_copyUnderWay.reset();
        if (takenAtEnd) {
            VQTransferJournal::remove(transferFolder);
            return Cancelled;
        }
        if (isCancelled())
            return discardCopy(state == Failed ? Failed : Cancelled);
        if (state != Done)
            return discardCopy(Failed);
    }
    journal.phase = VQTransferJournal::Decrypted;
    if (!writeJournal(journal, transferFolder, *vault))
        return discardCopy(Failed);
    if (!moveItemFromTempFolderToOriginLocation(transferFile))
        return discardCopy(Failed);
    if (!m_moveBackFlushError.isNull()) {
        // The tree is back but not on the disk: nothing is committed or erased, and the journal
        // stays, so that the next load finishes the unhide.
        if (errors)
            errors->didFailDecryptingItem(this, item.get(), m_moveBackFlushError);
        return Failed;
    }
    step(kStepMovedBack);
    // The records go and the item is stored as visible in one index write (on the disk once it
    // answers); until then the journal stays, so that a run cut short is finished at the next load
    // (which also erases the hidden tree). The tree goes to the eraser after that write, so that
    // its overwriting does not compete with the write for the disk, and only when the write
    // succeeded: otherwise the index still names it, and the next load finishes the unhide.
    // The origin's new bookmark and the moment the unhide finished go in the same write.
    const QString hiddenTree = item->vaultResourceKey(); // the commit forgets it
    const QDateTime now = QDateTime::currentDateTime();
    const bool stored = item->commitUnhiddenState(now, item->makeOriginBookmark());
    if (stored) {
        {
            std::lock_guard lock(m_mutex);
            m_storedFinish = now;
        }
        cleanVault(hiddenTree);
    }
    if (stored && VQTransferJournal::remove(transferFolder))
        step(kStepJournalRemoved);
    return Done;
}

bool VQItemHideOperation::moveItemFromTempFolderToOriginLocation(const QString &transferFile)
{
    const std::shared_ptr<VQItem> item = this->item();
    const std::shared_ptr<VQVault> vault = this->vault();
    if (!item || !vault)
        return false;
    VQHideOperationErrorsHandler *errors = handler();
    platform::Error current = appError(platform::ErrorCode::FileNoSuchFile, QStringLiteral("No such file"));
    bool chosenPlace = false; // the origin is a place the user chose, not the item's own folder
    for (;;) {
        const QString origin = item->originPath();
        // An origin that names no place (empty, relative, with "." or ".." components) goes
        // straight to the question where to put the item.
        if (current.code() != platform::ErrorCode::FileWriteOutOfSpace && item->hasUsableOrigin() &&
            platform::paths::components(origin).size() != 1) {
            current = platform::Error();
            platform::Error flushError;
            if (moveToOrigin(*item, transferFile, origin, chosenPlace, &flushError, &current)) {
                // A move back that is not on the disk keeps the transfer folder and the run's
                // journal (and an unhide its hidden tree): the next load settles the run.
                m_moveBackFlushError = flushError;
                if (flushError.isNull())
                    vault->cleanTempPathForFile(transferFile);
                return true;
            }
        }
        if (!errors)
            return false;
        // A file on a volume that went cannot be moved anywhere: nobody is asked.
        if (vaultFolderFate() == VaultFolderFate::Gone) {
            VLOG_ERROR(QStringLiteral("Hide Operation: the volume of the vault went; %1 cannot be put back")
                           .arg(transferFile));
            return false;
        }
        bool stop = true;
        errors->didFailMovingItemToOriginLocation(
            this, item.get(), current, [&](const QString &newLocation, bool overwrite) {
                if (!newLocation.isEmpty()) {
                    const quint64 free = platform::freeSpaceForPath(newLocation).value_or(0);
                    if (free < item->size()) {
                        current = appError(platform::ErrorCode::FileWriteOutOfSpace,
                                           QStringLiteral("Not enough space in %1").arg(newLocation));
                    } else {
                        // Kept where the place really is, so that the next unhide finds it
                        // with no link on the way.
                        const QString real = QFileInfo(newLocation).canonicalFilePath();
                        const QString newOrigin =
                            platform::paths::join(real.isEmpty() ? newLocation : real, item->storedName());
                        platform::runOnMainQueueSync(item.get(), [&] { item->setOriginPath(newOrigin); });
                        chosenPlace = true;
                        current = platform::Error();
                    }
                    stop = false;
                } else if (overwrite) {
                    // What stands at the origin goes only from the folder the move would use.
                    platform::Error removeError;
                    const QString standing = item->originPath();
                    const platform::ContainedFolder::Ptr folder =
                        openOriginFolder(*item, standing, chosenPlace, &removeError);
                    if (folder && VQPlainEraser::removeEntryInFolder(
                                      *folder, QFile::encodeName(platform::paths::lastComponent(standing)),
                                      &removeError))
                        stop = false;
                    else
                        VLOG_ERROR(
                            QStringLiteral("Hide Operation: Error! Cant perform deleting for overwrite %1")
                                .arg(removeError.toString()));
                }
            });
        if (stop)
            return false;
    }
}

bool VQItemHideOperation::moveIntoTransfer(VQItem &item, const QString &transferFile,
                                           platform::Error *error) const
{
    const QString origin = item.originPath();
    const platform::ContainedFolder::Ptr from =
        platform::ContainedFolder::open(platform::paths::parent(origin), error);
    const platform::ContainedFolder::Ptr to =
        from ? platform::ContainedFolder::open(platform::paths::parent(transferFile), error) : nullptr;
    if (!to)
        return false;
    const std::optional<platform::FileIdentity> folder = from->identity();
    if (!folder) {
        platform::setError(error,
                           platform::Error::fromErrno(errno, platform::FileAccess::Read, from->path()));
        return false;
    }
    if (!platform::moveEntryBetweenFolders(
            *from, QFile::encodeName(platform::paths::lastComponent(origin)), *to,
            QFile::encodeName(platform::paths::lastComponent(transferFile)), error))
        return false;
    item.setOriginFolder(vault::FolderIdentity{folder->device, folder->inode});
    return true;
}

platform::ContainedFolder::Ptr VQItemHideOperation::openOriginFolder(const VQItem &item,
                                                                     const QString &origin, bool chosenPlace,
                                                                     platform::Error *error) const
{
    const QString folderPath = platform::paths::parent(origin);
    platform::Error openError;
    const platform::ContainedFolder::Ptr folder =
        chosenPlace ? platform::ContainedFolder::open(folderPath, &openError)
                    : platform::openFolderWithoutLinks(folderPath, &openError);
    bool sameFolder = folder != nullptr;
    if (folder && !chosenPlace) {
        if (const std::optional<vault::FolderIdentity> recorded = item.originFolder()) {
            const std::optional<platform::FileIdentity> status = folder->identity();
            sameFolder = status && status->inode == recorded->inode;
            if (sameFolder && status->device != recorded->device) {
                // A drive mounted anew may carry another device number: its vault's counts as well.
                const std::shared_ptr<VQVault> vault = this->vault();
                const std::optional<platform::FileIdentity> vaultFolder =
                    vault ? platform::FileIdentity::ofPath(vault->vaultPath()) : std::nullopt;
                sameFolder = vaultFolder && vaultFolder->device == status->device;
            }
        }
    }
    if (sameFolder)
        return folder;
    const int errnum = openError.posixErrno();
    if (folder || errnum == ELOOP || errnum == ENOTDIR || errnum == ENOENT) {
        // Not the folder the item came from (replaced, a link on the way, or gone): the user is
        // asked for a place, as for a missing origin.
        VLOG_ERROR(
            QStringLiteral("Hide Operation: %1 is not the folder %2 was hidden from%3")
                .arg(folderPath, item.title(),
                     openError.isNull() ? QString() : QStringLiteral(" (%1)").arg(openError.toString())));
        platform::setError(
            error,
            appError(platform::ErrorCode::FileNoSuchFile,
                     QStringLiteral("%1 is not the folder %2 came from").arg(folderPath, item.title())));
    } else {
        platform::setError(error, openError);
    }
    return nullptr;
}

bool VQItemHideOperation::moveToOrigin(const VQItem &item, const QString &transferFile, const QString &origin,
                                       bool chosenPlace, platform::Error *flushError,
                                       platform::Error *error) const
{
    const platform::ContainedFolder::Ptr folder = openOriginFolder(item, origin, chosenPlace, error);
    if (!folder)
        return false;
    const platform::ContainedFolder::Ptr source =
        platform::ContainedFolder::open(platform::paths::parent(transferFile), error);
    if (!source || !platform::moveEntryBetweenFolders(
                       *source, QFile::encodeName(platform::paths::lastComponent(transferFile)), *folder,
                       QFile::encodeName(platform::paths::lastComponent(origin)), error))
        return false;
    // The transfer folder is erased next, and an unhide then erases the hidden tree: the entry
    // must be on the disk in the origin's folder, and gone from the transfer folder, first.
    if (!platform::flushFoldersOfMove(*source, *folder, flushError))
        VLOG_ERROR(QStringLiteral("Hide Operation: %1 is back at %2 but not on the disk: %3")
                       .arg(item.title(), origin, flushError->toString()));
    return true;
}

void VQItemHideOperation::cleanVault()
{
    if (const std::shared_ptr<VQItem> item = this->item())
        cleanVault(item->vaultResourceKey());
}

void VQItemHideOperation::cleanVault(const QString &key)
{
    const std::shared_ptr<VQItem> item = this->item();
    const std::shared_ptr<VQVault> vault = this->vault();
    if (!item || !vault)
        return;
    // An empty key (or one that leads out) would name the whole data folder: never removed.
    if (!isEntryKey(key)) {
        VLOG_ERROR(
            QStringLiteral("Hide Operation: %1 has no usable resource key; nothing removed from the vault")
                .arg(item->description()));
        return;
    }
    VQHideOperationErrorsHandler *errors = handler();
    // The tree goes with its top folder (the transfer folder's name): moved aside into the vault's
    // staging folder in one step and erased in the background, all of it reached from the vault
    // folder through descriptors. A data folder that is not the vault's own (a link, another
    // volume) is never reached through.
    const QStringList components = platform::paths::components(key);
    platform::Error error;
    const auto vaultFolder = vault->openVaultFolder(&error);
    const auto data =
        vaultFolder ? vaultFolder->openOwnFolder(VQVault::kDataFolderName, false, 0700, &error) : nullptr;
    if (data && components.size() > 2)
        error = appError(platform::ErrorCode::FileWriteInvalidFileName,
                         QStringLiteral("%1 is not where the vault keeps a hidden tree").arg(key));
    if (!data || components.size() > 2) {
        VLOG_ERROR(QStringLiteral("Hide Operation: nothing of %1 removed from the vault: %2")
                       .arg(item->description(), error.toString()));
        if (errors)
            errors->didFailRemoveItemFromVault(this, item.get(), error);
        return;
    }
    if (!platform::statusBeneath(data->fd(), QFile::encodeName(components.first())))
        return; // gone already
    VQSecureEraserInterface::sharedInstance()->securelyRemoveVaultEntry(
        *vaultFolder, VQVault::kDataFolderName, components.first(), {});
}

void VQItemHideOperation::removeRunOutput(const QString &protector)
{
    const std::shared_ptr<VQVault> vault = this->vault();
    if (!vault || !isEntryKey(protector))
        return;
    platform::Error error;
    if (!vault->removeDataFolderEntry(protector, &error)) {
        const auto item = this->item();
        if (VQHideOperationErrorsHandler *errors = handler())
            errors->didFailRemoveItemFromVault(this, item.get(), error);
    }
}

VQResourceCryptor::ProgressHandler VQItemHideOperation::progressWithSteps()
{
    const VQResourceCryptor::ProgressHandler report = progressHandler();
    return [this, report](quint64 bytes, quint64 total) {
        report(bytes, total);
        step(kStepPieceWritten);
    };
}

VQResourceCryptor::ProgressHandler VQItemHideOperation::progressHandler()
{
    // The figures are shared under m_progressMutex; one thread at a time tells them on (the
    // observers and the delegate answer on the main thread), without the lock, so that the other
    // workers keep counting instead of waiting for the main thread.
    struct Figures
    {
        double accumulated = 0.0;
        bool zeroSizeReported = false;
        bool telling = false;
    };
    auto figures = std::make_shared<Figures>();
    std::weak_ptr<VQItemHideOperation> weakSelf = shared_from_this();
    return [weakSelf, figures](quint64 bytes, quint64 total) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        std::unique_lock lock(self->m_progressMutex);
        double step = 0.0;
        if (total == 0) {
            // Nothing to measure against: the item counts as done once, at its first report.
            if (std::exchange(figures->zeroSizeReported, true))
                return;
            step = 100.0;
        } else {
            figures->accumulated += double(bytes);
            step = figures->accumulated / double(total) * 100.0;
            if (step <= 1.0 || figures->telling)
                return; // the thread telling takes this share with it when it is done
        }
        figures->telling = true;
        while (step > 0.0) {
            figures->accumulated = 0.0;
            lock.unlock();
            self->setProgress(self->progress() + step);
            VQHideOperationProgressDelegate *delegate = nullptr;
            {
                std::lock_guard fieldsLock(self->m_mutex);
                delegate = self->m_progressDelegate;
            }
            if (delegate)
                delegate->didUpdateProgress(self.get(), step, total);
            lock.lock();
            // What the other threads counted meanwhile.
            step = total == 0 ? 0.0 : figures->accumulated / double(total) * 100.0;
            if (step <= 1.0)
                step = 0.0;
        }
        figures->telling = false;
    };
}

bool VQItemHideOperation::commitRecords(VQItem &item, const QDateTime &now)
{
    // The end of the run goes with its records: the item stored as hidden and the moment the
    // hide finished, in one write of the index.
    bool finalStateStored = false;
    if (!item.commitFilesRecordsToContext(now, &finalStateStored))
        return false;
    if (finalStateStored) {
        std::lock_guard lock(m_mutex);
        m_storedFinish = now;
    }
    return true;
}

bool VQItemHideOperation::storedFinalState() const
{
    std::lock_guard lock(m_mutex);
    return m_storedFinish.has_value();
}

void VQItemHideOperation::finishWithState(uint state)
{
    std::optional<QDateTime> stored;
    {
        std::lock_guard lock(m_mutex);
        stored = m_storedFinish;
    }
    if (const auto item = this->item()) {
        if (stored && state == Done)
            item->noteStoredLastUsedDate(*stored);
        else
            item->setLastUsedDate(QDateTime::currentDateTime());
    }
    setResultState(state);
    setIsExecuting(false);
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    setIsWaiting(false);
}
