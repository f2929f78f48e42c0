#include "engine/eraser/VQSecureEraser.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "shared/VQPreferences.h"

#include <sys/stat.h>

std::shared_ptr<VQSecureEraser> VQSecureEraser::sharedInstance()
{
    static const std::shared_ptr<VQSecureEraser> instance = std::make_shared<VQSecureEraser>([] {
        const VQPreferences &preferences = *VQPreferences::sharedInstance();
        return VQFileRemoveOperation::Method{preferences.isSecureEraseEnabled(),
                                             uint(preferences.secureEraseMode())};
    });
    return instance;
}

VQSecureEraser::VQSecureEraser(VQFileRemoveOperation::MethodSource method)
    : m_method(std::move(method))
    , m_removingQueue(std::make_unique<platform::OperationQueue>(kQueueWidth, QStringLiteral("Eraser")))
{}

VQSecureEraser::~VQSecureEraser()
{
    cancel();
    m_removingQueue->waitUntilAllOperationsAreFinished();
}

void VQSecureEraser::securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock)
{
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
        if (m_queuedPaths.contains(path))
            return;
        m_queuedPaths.insert(path);
    }
    auto operation = std::make_shared<VQFileRemoveOperation>(target, separate, m_method);
    operation->setErrorHandler(errorBlock);
    // Runs however the operation ends, a cancel before it started included, so that no path stays
    // queued for ever. The eraser is not kept alive by it.
    std::weak_ptr<VQSecureEraser> weakSelf = weak_from_this();
    operation->setCompletionBlock([weakSelf, path] {
        if (const auto self = weakSelf.lock()) {
            std::lock_guard lock(self->m_mutex);
            self->m_queuedPaths.remove(path);
        }
    });
    m_removingQueue->addOperation(operation);
}

void VQSecureEraser::securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder,
                                              const QString &folderName, const QString &name,
                                              const ErrorBlock &errorBlock)
{
    platform::Error error;
    const platform::ContainedFolder::Ptr folder = vaultFolder.openOwnFolder(folderName, false, 0700, &error);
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
        queueRemoval({vaultFolder.path(), staging, *staged, identity}, false, errorBlock);
        return;
    }
    VLOG_CONSOLE(QStringLiteral("Cant move file to secure temp directory, will erase in default %1")
                     .arg(error.toString()));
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

void VQSecureEraser::stopRemovals()
{
    if (!removeInProgress())
        return;
    VLOG_INFO(QStringLiteral("Eraser: stopping the removals; what they leave is erased at the next opening"));
    cancel();
    waitUntilIdle();
}
