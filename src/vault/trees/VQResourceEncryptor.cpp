#include "vault/trees/VQResourceEncryptor.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/fs/FileTreeWalk.h"
#include "shared/TKFileSizer.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/trees/TreeEntryFiles.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <memory>
#include <unistd.h>

namespace {

void removeQuietly(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

using FolderMetaData = QHash<QString, std::shared_ptr<VQFileMetaData>>;

// The metadata of every folder of the tree at `root`, by path. Each folder is captured before the
// walk reads it, since reading a folder moves its access time.
FolderMetaData captureFolders(const QString &root, const VQResourceCryptor &worker)
{
    FolderMetaData folders;
    platform::FTSEnumerateAtURL(
        root, [&](const QString &path, bool, platform::FTSEntryKind kind, qint64, bool *stop) {
            if (worker.isCancelled())
                *stop = true;
            else if (kind == platform::FTSEntryKind::Folder)
                folders.insert(path, std::make_shared<VQFileMetaData>(path));
        });
    return folders;
}

} // namespace

VQResourceEncryptor::VQResourceEncryptor(const QString &sourcePath, const QString &destinationPath,
                                         crypto::SecureBytes key)
    : m_sourcePath(platform::paths::withoutTrailingSeparators(sourcePath))
    , m_destinationPath(platform::paths::withoutTrailingSeparators(destinationPath))
    , m_key(std::move(key))
{}

void VQResourceEncryptor::calculateSize()
{
    setSize(TKFileSizer::itemSizeAtPath(m_sourcePath));
}

void VQResourceEncryptor::setCompletionHandler(CompletionHandler handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_completionHandler = std::move(handler);
}

VQResourceEncryptor::CompletionHandler VQResourceEncryptor::completionHandler() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_completionHandler;
}

QString VQResourceEncryptor::hiddenSubPath(const QString &protector, const QString &relativePath)
{
    if (relativePath.isEmpty())
        return {};
    const QString scrambled = VQPathCryptor::encodePath(relativePath);
    return protector.isEmpty() ? scrambled : protector + QLatin1Char('/') + scrambled;
}

void VQResourceEncryptor::reportEntry(const QString &hiddenSubPath, const VQFileMetaData &metaData,
                                      bool isRoot) const
{
    if (const CompletionHandler handler = completionHandler())
        handler(hiddenSubPath, metaData, isRoot);
}

void VQResourceEncryptor::process()
{
    platform::OperationQueue queue(4, QStringLiteral("VQResourceEncryptor"));
    // Measuring the tree reads every folder: their metadata is taken first, with the access times
    // they had before.
    FolderMetaData folders;
    if (size() == 0) {
        folders = captureFolders(m_sourcePath, *this);
        calculateSize();
    }
    if (isCancelled())
        return;

    if (!m_protector.isEmpty()) {
        platform::Error error;
        if (!vault::createFolder(m_destinationPath + QLatin1Char('/') + m_protector, &error)) {
            reportFailureWithoutCancel(QString(), error);
            return;
        }
    }

    const qsizetype slash = m_sourcePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype parentLength = slash < 0 ? -1 : slash; // the "/" after the parent is at parentLength

    platform::FTSEnumerateAtURL(m_sourcePath, [&](const QString &path, bool isRoot,
                                                  platform::FTSEntryKind kind, qint64, bool *stop) {
        if (isCancelled()) {
            *stop = true;
            queue.cancelAllOperations();
            return;
        }
        const QString relativePath = path.size() > parentLength + 1 ? path.mid(parentLength + 1) : QString();
        const QString subPath = hiddenSubPath(m_protector, relativePath);
        if (subPath.isEmpty()) {
            failEncryptionWithPath(subPath, {});
            return;
        }
        platform::Error refusal;
        if (!vault::nameRoundTrips(path, &refusal) ||
            (kind == platform::FTSEntryKind::Other && !(refusal = vault::specialFileError(path)).isNull())) {
            VLOG_CONSOLE(QStringLiteral("Failed to encrypt file with relative path %1").arg(subPath));
            failEncryptionWithPath(subPath, refusal);
            return;
        }
        const QString target = m_destinationPath + QLatin1Char('/') + subPath;

        std::shared_ptr<VQFileMetaData> metaData =
            kind == platform::FTSEntryKind::Folder ? folders.take(path) : nullptr;
        if (!metaData)
            metaData = std::make_shared<VQFileMetaData>(path);
        if (isRoot) {
            metaData->setCalculatedSize(size());
            reportEntry(subPath, *metaData, true);
        }

        switch (kind) {
        case platform::FTSEntryKind::SymbolicLink: {
            platform::Error error;
            if (vault::copySymbolicLink(path, target, &error)) {
                if (!isRoot)
                    reportEntry(subPath, *metaData, false);
            } else {
                failEncryptionWithPath(subPath, error);
            }
            break;
        }
        case platform::FTSEntryKind::Folder: {
            platform::Error error;
            if (vault::createFolder(target, &error)) {
                if (!isRoot)
                    reportEntry(subPath, *metaData, false);
            } else {
                failEncryptionWithPath(subPath, error);
            }
            break;
        }
        case platform::FTSEntryKind::Other:
            queue.addOperation([this, &queue, path, target, subPath, metaData, isRoot] {
                if (isCancelled()) {
                    queue.cancelAllOperations();
                    return;
                }
                encryptFile(path, target, subPath, *metaData, isRoot);
            });
            break;
        }
    });

    queue.waitUntilAllOperationsAreFinished();
}

void VQResourceEncryptor::encryptFile(const QString &path, const QString &target, const QString &subPath,
                                      const VQFileMetaData &metaData, bool isRoot)
{
    const QString failureLine = QStringLiteral("Failed to encrypt file with relative path %1").arg(subPath);
    platform::Error error;
    std::unique_ptr<vault::TreeFile> input = vault::openRegularFileForReading(path, &error);
    if (!input) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, error);
        return;
    }
    std::unique_ptr<vault::TreeFile> output = vault::openFileForWriting(target, &error);
    if (!output) {
        VLOG_CONSOLE(QString::fromUtf8("Output stream openinиg failed."));
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, error);
        return;
    }

    VQStreamCryptor cryptor(input.get(), output.get(), m_key, m_key, VQStreamCryptor::Encrypt);
    cryptor.setCancellationHandler([this] { return isCancelled(); });
    if (progressHandler())
        cryptor.setProgressHandler([this](qint64 bytes) { reportProgress(quint64(bytes), size()); });
    const VQStreamCryptor::Result result = cryptor.process();
    output->close();
    switch (result) {
    case VQStreamCryptor::Done:
        if (!isRoot)
            reportEntry(subPath, metaData, false);
        break;
    case VQStreamCryptor::Cancelled:
        removeQuietly(target);
        break;
    default:
        removeQuietly(target);
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, vault::streamFailure(cryptor, *input, *output));
        break;
    }
}
