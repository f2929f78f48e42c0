#include "engine/eraser/VQSecureEraser.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "shared/VQPreferences.h"

#include <QFile>
#include <QUuid>
#include <cstdio>
#include <fcntl.h>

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
    {
        std::lock_guard lock(m_mutex);
        if (m_queuedPaths.contains(path))
            return;
        m_queuedPaths.insert(path);
    }
    auto operation = std::make_shared<VQFileRemoveOperation>(path, separate, m_method);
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

void VQSecureEraser::securelyRemoveEntryInFolder(const platform::ContainedFolder &folder, const QString &name,
                                                 const ErrorBlock &errorBlock)
{
    const QByteArray entry = QFile::encodeName(name);
    platform::Error error;
    const platform::ContainedFolder::Ptr above =
        platform::ContainedFolder::open(platform::paths::parent(folder.path()), &error);
    const platform::ContainedFolder::Ptr staging =
        above ? above->makeFolder(QByteArray(VQFileRemoveOperation::kStagingFolderName), 0700, false, &error)
              : nullptr;
    const QByteArray stagedName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    if (staging && ::renameat2(folder.fd(), entry.constData(), staging->fd(), stagedName.constData(),
                               RENAME_NOREPLACE) == 0) {
        securelyRemoveFileAtPath(staging->pathOf(stagedName), errorBlock, false);
        return;
    }
    VLOG_CONSOLE(QStringLiteral("Cant move file to secure temp directory, will erase in default %1")
                     .arg(folder.pathOf(entry)));
    if (!VQPlainEraser::removeEntryInFolder(folder, entry, &error) && errorBlock)
        errorBlock(error);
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
