/*
 * Queues one VQFileRemoveOperation per target on a four-wide queue and skips any path whose
 * removal is still queued or running; each operation's completion block forgets its path.
 * securelyRemoveVaultEntry opens the vault's folder and tries to stage the entry into ".VSETemp".
 * It then queues either the staged name or the original one, both bound to the vault folder's
 * identity. stopRemovals waits in two bounded steps, and m_endMutex makes reading the
 * no-overwriting flag and adding a removal one step. A removal queued between those steps
 * therefore either lands in the snapshot or is told at once not to overwrite.
 */
#include "engine/eraser/VQSecureEraser.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "shared/VQPreferences.h"

#include <sys/stat.h>

std::shared_ptr<VQSecureEraser> VQSecureEraser::sharedInstance()
{
    // The lambda reads the preferences on each call, so a changed method reaches every removal
    // that has not started yet.
    static const std::shared_ptr<VQSecureEraser> instance = std::make_shared<VQSecureEraser>([] {
        const VQPreferences &preferences = *VQPreferences::sharedInstance();
        return VQFileRemoveOperation::Method{preferences.isSecureEraseEnabled(),
                                             uint(preferences.secureEraseMode())};
    });
    return instance;
}

VQSecureEraser::VQSecureEraser(VQFileRemoveOperation::MethodSource method)
    : VQSecureEraser(std::move(method), EndLimits())
{}

VQSecureEraser::VQSecureEraser(VQFileRemoveOperation::MethodSource method, EndLimits endLimits)
    : m_method(std::move(method))
    , m_endLimits(endLimits)
    , m_removingQueue(std::make_unique<platform::OperationQueue>(kQueueWidth, QStringLiteral("Eraser")))
{}

VQSecureEraser::~VQSecureEraser()
{
    // Cancelling first drops queued removals and stops running ones at their next entry. The wait
    // keeps operations from outliving the queue, and weakSelf.lock() already fails here, so their
    // completion blocks skip m_queuedPaths.
    cancel();
    m_removingQueue->waitUntilAllOperationsAreFinished();
}

void VQSecureEraser::securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock)
{
    // The short form always passes separate as true.
    securelyRemoveFileAtPath(path, errorBlock, true);
}

void VQSecureEraser::securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock,
                                              bool separate)
{
    queueRemoval(VQFileRemoveOperation::Target::forPath(path), separate, errorBlock);
}

void VQSecureEraser::queueRemoval(const VQFileRemoveOperation::Target &target, bool separate,
                                  const ErrorBlock &errorBlock)
{
    const QString path = target.path();
    {
        std::lock_guard lock(m_mutex);
        // A duplicate returns without calling its errorBlock. Only the handler of the first queued
        // removal hears of failures for that path.
        if (m_queuedPaths.contains(path))
            return;
        m_queuedPaths.insert(path);
    }
    auto operation = std::make_shared<VQFileRemoveOperation>(target, separate, m_method);
    operation->setErrorHandler(errorBlock);
    // Runs however the operation ends, a cancel before it started included, so that no path stays
    // queued for ever. The eraser is not kept alive by it.
    std::weak_ptr<VQSecureEraser> weakSelf = weak_from_this();
    // The path is removed only when the eraser still exists; a cancel before the start runs this
    // block too.
    operation->setCompletionBlock([weakSelf, path] {
        if (const auto self = weakSelf.lock()) {
            std::lock_guard lock(self->m_mutex);
            self->m_queuedPaths.remove(path);
        }
    });
    // The end's flag is read and the removal added in one step: the end's snapshot of the removals
    // either holds it or it was told not to overwrite.
    std::lock_guard end(m_endMutex);
    // The flag is true only between the two waits of stopRemovals.
    if (m_finishingWithoutOverwriting)
        operation->finishWithoutOverwriting();
    m_removingQueue->addOperation(operation);
}

void VQSecureEraser::securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder,
                                              const QString &folderName, const QString &name,
                                              const ErrorBlock &errorBlock)
{
    platform::Error error;
    const platform::ContainedFolder::Ptr folder = vaultFolder.openOwnFolder(folderName, false, 0700, &error);
    // When the folder cannot be opened, nothing is queued and the entry stays where it is.
    if (!folder) {
        if (errorBlock)
            errorBlock(error);
        else
            VLOG_ERROR(QStringLiteral("Eraser: nothing removed: %1").arg(error.toString()));
        return;
    }
    // The removal reaches the vault folder again by its path when it starts, and only that very
    // folder.
    const std::optional<platform::FileIdentity> identity = vaultFolder.identity();
    const QString staging = QString::fromLatin1(VQFileRemoveOperation::kStagingFolderName);
    if (const std::optional<QString> staged =
            VQFileRemoveOperation::stageEntry(vaultFolder, *folder, name, &error)) {
        // The staged name lies in ".VSETemp" below the vault folder, so separate is false; the
        // entry has already been moved aside.
        queueRemoval({vaultFolder.path(), staging, *staged, identity}, false, errorBlock);
        return;
    }
    VLOG_CONSOLE(QStringLiteral("Cant move file to secure temp directory, will erase in default %1")
                     .arg(error.toString()));
    // This is the fallback: the entry is erased in its own folder, still checked against the
    // vault's identity.
    queueRemoval({vaultFolder.path(), folderName, name, identity}, false, errorBlock);
}

bool VQSecureEraser::removeInProgress() const
{
    return m_removingQueue->operationCount() > 0;
}

void VQSecureEraser::cancel()
{
    m_removingQueue->cancelAllOperations();
}

void VQSecureEraser::waitUntilIdle()
{
    m_removingQueue->waitUntilAllOperationsAreFinished();
}

bool VQSecureEraser::stopRemovals()
{
    // Nothing queued or running: the end has nothing to wait for.
    if (!removeInProgress())
        return true;
    VLOG_INFO(QStringLiteral("Eraser: the run ends; the removals overwrite for at most %1 ms more")
                  .arg(m_endLimits.overwriting.count()));
    // True when every removal ends within the first limit; their overwriting was never cut short.
    if (m_removingQueue->waitUntilAllOperationsAreFinished(m_endLimits.overwriting))
        return true;
    VLOG_INFO(QStringLiteral("Eraser: what the removals have not overwritten yet is removed without "
                             "overwriting"));
    std::vector<std::shared_ptr<platform::Operation>> left;
    {
        std::lock_guard end(m_endMutex);
        m_finishingWithoutOverwriting = true;
        // The snapshot is taken under the same lock as the flag, so no removal falls between the
        // two.
        left = m_removingQueue->operations();
    }
    for (const std::shared_ptr<platform::Operation> &operation : left)
        std::static_pointer_cast<VQFileRemoveOperation>(operation)->finishWithoutOverwriting();
    const bool finished = m_removingQueue->waitUntilAllOperationsAreFinished(m_endLimits.removing);
    {
        std::lock_guard end(m_endMutex);
        // Cleared so that removals queued after the end overwrite again.
        m_finishingWithoutOverwriting = false;
    }
    if (!finished) {
        VLOG_ERROR(QStringLiteral("Eraser: removals still run after %1 ms; what they leave is erased at "
                                  "the next opening of its vault")
                       .arg(m_endLimits.removing.count()));
    }
    return finished;
}
