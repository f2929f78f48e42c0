#include "vault/trees/VQResourceEncryptor.h"

#include "crypto/MessageAuthenticator.h"
#include "crypto/MessageFormat.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/fs/FileTreeWalk.h"
#include "shared/TKFileSizer.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/trees/TreeEntryFiles.h"
#include "vault/trees/TreeWorkers.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/statvfs.h>
#include <vector>

namespace {

// The metadata of every folder of the tree at `root`, by path. Each folder is captured before the
// walk reads it, since reading a folder moves its access time.
VQResourceEncryptor::FolderMetaData captureFolders(const QString &root, const VQResourceCryptor &worker)
{
    VQResourceEncryptor::FolderMetaData folders;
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

quint64 VQResourceEncryptor::progressTotal() const
{
    const quint64 stored = m_storedBytes.load();
    return stored > 0 ? stored : size();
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

std::optional<platform::TreeWalkFailure>
VQResourceEncryptor::refusalInTree(const platform::ContainedFolder::Ptr &source, const QByteArray &rootName,
                                   StoredLength *length) const
{
    std::optional<platform::TreeWalkFailure> refusal;
    const std::optional<platform::TreeWalkFailure> failure =
        platform::walkTreeBeneath(source, rootName, [&](platform::TreeWalkEntry &entry) {
            platform::Error error;
            if (!vault::nameIsCarried(entry.name, entry.path(), &error) ||
                (entry.kind == platform::FTSEntryKind::Other &&
                 !(error = vault::notCarriedError(entry.path(), entry.status.mode)).isNull())) {
                refusal = platform::TreeWalkFailure{entry.relativePath, error};
                return false;
            }
            ++length->entries;
            if (entry.kind == platform::FTSEntryKind::Other && entry.status.size > 0)
                length->messageBytes += crypto::format::keyBasedMessageSize(quint64(entry.status.size));
            return !isCancelled();
        });
    return refusal ? refusal : failure;
}

bool VQResourceEncryptor::hasRoomFor(const platform::ContainedFolder &data, const StoredLength &length,
                                     platform::Error *error)
{
    struct statvfs volume;
    if (::fstatvfs(data.fd(), &volume) != 0) {
        // A volume that cannot be asked is not checked; a write that finds no room still fails.
        VLOG_INFO(QStringLiteral("Tree Encryptor: the free space of %1 cannot be read: %2")
                      .arg(data.path(), QString::fromLocal8Bit(std::strerror(errno))));
        return true;
    }
    const quint64 block = volume.f_frsize ? quint64(volume.f_frsize) : 4096;
    const quint64 available = quint64(volume.f_bavail) * block;
    const quint64 needed = length.messageBytes + length.entries * block;
    if (needed <= available)
        return true;
    platform::setError(
        error, platform::Error::app(platform::ErrorCode::FileWriteOutOfSpace,
                                    QStringLiteral("The vault's volume has %1 bytes free; the item needs %2")
                                        .arg(available)
                                        .arg(needed)));
    return false;
}

void VQResourceEncryptor::process()
{
    platform::OperationQueue queue(vault::treeWorkerCount(), QStringLiteral("VQResourceEncryptor"));
    // The walks below read every folder: their metadata is taken first, with the access times they
    // had before.
    FolderMetaData folders = captureFolders(m_sourcePath, *this);
    if (size() == 0)
        calculateSize();
    if (isCancelled())
        return;

    // The item is reached through its parent folder, as the caller named it; the item and all below
    // it only through descriptors.
    const QString parentPath = platform::paths::parent(m_sourcePath);
    const QByteArray rootName = QFile::encodeName(platform::paths::lastComponent(m_sourcePath));
    const QString rootSubPath = hiddenSubPath(m_protector, QFile::decodeName(rootName));
    platform::Error error;
    const platform::ContainedFolder::Ptr source =
        platform::ContainedFolder::open(parentPath.isEmpty() ? QStringLiteral(".") : parentPath, &error);
    if (!source) {
        failEncryptionWithPath(rootSubPath, error);
        return;
    }

    if (!vault::nameRoundTrips(*source, platform::paths::lastComponent(m_sourcePath), &error)) {
        VLOG_CONSOLE(QStringLiteral("Failed to encrypt file with relative path %1").arg(rootSubPath));
        failEncryptionWithPath(rootSubPath, error);
        return;
    }
    // Nothing is written before the whole tree is known to be carried whole: no other volume
    // mounted inside, no special file, no name that could not come back.
    StoredLength length;
    if (const std::optional<platform::TreeWalkFailure> refusal = refusalInTree(source, rootName, &length)) {
        const QString subPath = hiddenSubPath(m_protector, QFile::decodeName(refusal->relativePath));
        VLOG_CONSOLE(QStringLiteral("Failed to encrypt file with relative path %1").arg(subPath));
        failEncryptionWithPath(subPath, refusal->error);
        return;
    }
    if (isCancelled())
        return;
    m_storedBytes = length.messageBytes;

    // The data folder is reached from its vault folder without following a link, and so is
    // everything written below it.
    const platform::ContainedFolder::Ptr data =
        platform::ContainedFolder::openLastBeneathParent(m_destinationPath, &error);
    const platform::ContainedFolder::Ptr top =
        !data || m_protector.isEmpty() ? data : data->makeFolder(m_protector, 0700, false, &error);
    if (!top) {
        reportFailureWithoutCancel(QString(), error);
        return;
    }
    // The room is that of the messages written, not of the blocks the plain tree holds: a sparse
    // file's holes are written out in full.
    if (!hasRoomFor(*data, length, &error)) {
        VLOG_CONSOLE(QStringLiteral("Failed to encrypt file with relative path %1").arg(rootSubPath));
        failEncryptionWithPath(rootSubPath, error);
        return;
    }

    // Enrolled before the first write, so that the flush at the end answers for every write.
    platform::FileSystemFlush::Writer flushWriter = enrolForFlush(*top);
    StoreRun run{queue, PendingFiles(vault::treePendingFileLimit()), top, {}, std::move(folders)};
    const std::optional<platform::TreeWalkFailure> failure = platform::walkTreeBeneath(
        source, rootName, [&](platform::TreeWalkEntry &entry) { return storeEntry(entry, run); });
    if (failure) {
        const QString subPath = hiddenSubPath(m_protector, QFile::decodeName(failure->relativePath));
        VLOG_CONSOLE(QStringLiteral("Failed to encrypt file with relative path %1").arg(subPath));
        failEncryptionWithPath(subPath, failure->error);
    }

    flushFiles(queue, run.pending);
    queue.waitUntilAllOperationsAreFinished();
    // Every file and folder is stored: the run ends well only once they are on the disk.
    if (!isCancelled())
        flushRun(*top, rootSubPath, flushWriter);
}

bool VQResourceEncryptor::storeEntry(platform::TreeWalkEntry &entry, StoreRun &run)
{
    if (isCancelled()) {
        run.queue.cancelAllOperations();
        return false;
    }
    const bool isRoot = entry.isRoot();
    const QString subPath = hiddenSubPath(m_protector, QFile::decodeName(entry.relativePath));
    platform::Error error;
    if (!vault::nameIsCarried(entry.name, entry.path(), &error) ||
        (entry.kind == platform::FTSEntryKind::Other &&
         !(error = vault::notCarriedError(entry.path(), entry.status.mode)).isNull())) {
        VLOG_CONSOLE(QStringLiteral("Failed to encrypt file with relative path %1").arg(subPath));
        failEncryptionWithPath(subPath, error);
        return false;
    }
    run.stored.resize(entry.depth);
    const platform::ContainedFolder::Ptr target = isRoot ? run.top : run.stored.back();
    const QByteArray targetName =
        QFile::encodeName(VQPathCryptor::encodeString(QFile::decodeName(entry.name)));

    // Captured through the folder's descriptor, so that it is the metadata of this very entry; a
    // file's, other than the root's, by the operation that stores it.
    std::shared_ptr<VQFileMetaData> metaData =
        entry.kind == platform::FTSEntryKind::Folder ? run.folders.take(entry.path()) : nullptr;
    if (!metaData && (isRoot || entry.kind != platform::FTSEntryKind::Other))
        metaData = std::make_shared<VQFileMetaData>(entry.folder->descriptorPathOf(entry.name));
    if (isRoot) {
        metaData->setCalculatedSize(size());
        reportEntry(subPath, *metaData, true);
    }

    switch (entry.kind) {
    case platform::FTSEntryKind::SymbolicLink:
        if (!vault::copySymbolicLink(*entry.folder, entry.name, *target, targetName, &error)) {
            failEncryptionWithPath(subPath, error);
            return false;
        }
        if (!isRoot)
            reportEntry(subPath, *metaData, false);
        break;
    case platform::FTSEntryKind::Folder: {
        platform::ContainedFolder::Ptr folder = target->makeFolder(targetName, 0700, true, &error);
        if (!folder) {
            failEncryptionWithPath(subPath, error);
            return false;
        }
        run.stored.push_back(std::move(folder));
        if (!isRoot)
            reportEntry(subPath, *metaData, false);
        break;
    }
    case platform::FTSEntryKind::Other: {
        const bool queued =
            queueFile(run.queue, run.pending, entry.status.size,
                      [this, folder = entry.folder, name = entry.name, status = entry.status, target,
                       targetName, subPath, metaData] {
                          encryptFile(*folder, name, status, *target, targetName, subPath, metaData);
                      });
        if (!queued)
            return false;
        break;
    }
    }
    return !isCancelled();
}

void VQResourceEncryptor::encryptFile(const platform::ContainedFolder &folder, const QByteArray &name,
                                      const platform::EntryStatus &status,
                                      const platform::ContainedFolder &target, const QByteArray &targetName,
                                      const QString &subPath, std::shared_ptr<VQFileMetaData> metaData)
{
    const QString failureLine = QStringLiteral("Failed to encrypt file with relative path %1").arg(subPath);
    const bool isRoot = metaData != nullptr; // only the root's was captured by the walk
    platform::Error error;
    // The file the walk checked, and nothing in its place.
    std::unique_ptr<vault::TreeFile> input =
        vault::fileForReading(folder.openCheckedFile(name, status, &error), folder.pathOf(name), &error);
    if (!input) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, error);
        return;
    }
    if (!metaData) // before the file is read, which may move its access time
        metaData = std::make_shared<VQFileMetaData>(folder.descriptorPathOf(name));
    std::unique_ptr<vault::TreeFile> output = vault::createFileForWriting(target, targetName, &error);
    if (!output) {
        VLOG_CONSOLE(QString::fromUtf8("Output stream openinиg failed."));
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, error);
        return;
    }

    // What is written is read back and authenticated as it goes, through a descriptor of the check's
    // own (the stream closes the output's when it ends).
    crypto::WrittenMessageAuthenticator check(
        platform::FileDescriptor(::fcntl(output->handle(), F_DUPFD_CLOEXEC, 0)), m_key);
    VQStreamCryptor cryptor(input.get(), output.get(), m_key, m_key, VQStreamCryptor::Encrypt);
    cryptor.setCancellationHandler([this] { return isCancelled(); });
    qint64 written = 0;
    cryptor.setProgressHandler([&](qint64 bytes) {
        reportProgress(quint64(bytes), progressTotal());
        written += bytes;
        check.written(written);
    });
    VQStreamCryptor::Result result = cryptor.process();
    output->close();
    if (result == VQStreamCryptor::Done && !check.finish(cryptor.bytesWritten(), &error)) {
        VLOG_ERROR(QStringLiteral("Vault Error: the stored copy of %1 does not authenticate: %2")
                       .arg(subPath, error.toString()));
        vault::removeLeftFile(target, targetName);
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, error);
        return;
    }
    switch (result) {
    case VQStreamCryptor::Done:
        if (!isRoot)
            reportEntry(subPath, *metaData, false);
        break;
    case VQStreamCryptor::Cancelled:
        vault::removeLeftFile(target, targetName);
        break;
    default:
        vault::removeLeftFile(target, targetName);
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(subPath, vault::streamFailure(cryptor, *input, *output));
        break;
    }
}
