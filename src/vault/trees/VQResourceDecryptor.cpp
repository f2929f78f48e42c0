#include "vault/trees/VQResourceDecryptor.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/fs/FileTreeWalk.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/trees/TreeEntryFiles.h"
#include "vault/trees/TreeWorkers.h"

#include <QFile>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A damaged-file error when the plain file restored from `storedPath` (`restored` bytes) is not as
// long as its record says; a null error when it is, or when there is no recorded size. A stored
// file of at most 32 bytes is copied, not decrypted, so a message cut that short would otherwise
// pass, as would one cut to nothing.
platform::Error lengthMismatch(const QString &storedPath, qint64 restored, const VQFileMetaData *metaData)
{
    if (!metaData || !metaData->attributes() || !metaData->attributes()->size ||
        *metaData->attributes()->size == quint64(restored))
        return {};
    const platform::Error error(QString::fromLatin1(platform::kFileErrorDomain),
                                platform::ErrorCode::FileReadCorruptFile,
                                QStringLiteral("%1 is damaged: it gives %2 bytes where its record says %3")
                                    .arg(storedPath)
                                    .arg(restored)
                                    .arg(*metaData->attributes()->size));
    VLOG_WARN(QStringLiteral("Vault Error: %1").arg(error.description()));
    return error;
}

} // namespace

VQResourceDecryptor::VQResourceDecryptor(VQRestoreSource source, const QString &destinationPath)
    : m_source(std::move(source))
    , m_destinationPath(platform::paths::withoutTrailingSeparators(destinationPath))
{}

void VQResourceDecryptor::process()
{
    platform::OperationQueue queue(vault::treeWorkerCount(), QStringLiteral("VQResourceDecryptor"));
    if (m_source.vaultResourceKey.isEmpty()) {
        reportFailureWithoutCancel(m_source.description,
                                   platform::Error::app(-1, QStringLiteral("The item has no hidden tree")));
        return;
    }
    if (!platform::paths::isContainedRelativePath(m_source.vaultResourceKey)) {
        // The key is stored in plain; one that could lead out of the data folder is never followed.
        reportFailureWithoutCancel(
            m_source.description,
            platform::Error::app(-1, QStringLiteral("The item's hidden tree lies outside its vault")));
        return;
    }

    // The hidden tree is reached from the vault folder without following a link: the data folder,
    // the protector folder and every entry below. The destination is the caller's folder; all that
    // is made below it is made through descriptors, new.
    const qsizetype protectorLength = m_source.vaultResourceKey.lastIndexOf(QLatin1Char('/')) + 1;
    const QString protector = m_source.vaultResourceKey.left(std::max<qsizetype>(protectorLength - 1, 0));
    const QByteArray rootName = QFile::encodeName(m_source.vaultResourceKey.mid(protectorLength));
    platform::Error error;
    platform::ContainedFolder::Ptr hiddenParent =
        platform::ContainedFolder::openLastBeneathParent(m_source.vaultDataPath, &error);
    if (hiddenParent && !protector.isEmpty())
        hiddenParent = hiddenParent->openFolder(protector, &error);
    const platform::ContainedFolder::Ptr destination =
        hiddenParent ? platform::ContainedFolder::open(m_destinationPath, &error) : nullptr;
    if (!destination) {
        VLOG_CONSOLE(
            QStringLiteral("Failed to decrypt file with relative path %1").arg(m_source.vaultResourceKey));
        failEncryptionWithPath(m_source.description, error);
        return;
    }

    RestoreRun run{queue, PendingFiles(vault::treePendingFileLimit()), protector, destination, {}, {}, {}};
    const std::optional<platform::TreeWalkFailure> failure = platform::walkTreeBeneath(
        hiddenParent, rootName, [&](platform::TreeWalkEntry &entry) { return restoreEntry(entry, run); });
    if (failure) {
        const QString relativePath = VQPathCryptor::encodePath(QFile::decodeName(failure->relativePath));
        VLOG_CONSOLE(QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath));
        failEncryptionWithPath(relativePath, failure->error);
    }

    flushFiles(queue, run.pending);
    queue.waitUntilAllOperationsAreFinished();
    applyFolderMetaData(run);
    // The restored tree stands in for the hidden one, which may be erased next: the run ends well
    // only once it is on the disk.
    if (!isCancelled())
        flushRun(*destination, run.rootRelativePath);
}

bool VQResourceDecryptor::restoreEntry(platform::TreeWalkEntry &entry, RestoreRun &run)
{
    if (isCancelled()) {
        run.queue.cancelAllOperations();
        return false;
    }
    const QString scrambled = QFile::decodeName(entry.relativePath);
    const QString subPath =
        run.protector.isEmpty() ? scrambled : run.protector + QLatin1Char('/') + scrambled;
    const QString relativePath = VQPathCryptor::encodePath(scrambled);
    if (entry.isRoot())
        run.rootRelativePath = relativePath;

    platform::Error error;
    if (!vault::nameIsCarried(entry.name, entry.path(), &error) ||
        (entry.kind == platform::FTSEntryKind::Other &&
         !(error = vault::notCarriedError(entry.path(), entry.status.mode)).isNull())) {
        VLOG_CONSOLE(QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath));
        failEncryptionWithPath(relativePath, error);
        return false;
    }

    std::shared_ptr<VQFileMetaData> metaData;
    std::optional<VQFileRecordValues> record;
    if (m_source.records) {
        if (!m_source.records->find(subPath, &record, &error)) {
            failEncryptionWithPath(relativePath, error);
            return false;
        }
    } else if (const auto found = m_source.fileRecords.constFind(subPath);
               found != m_source.fileRecords.cend()) {
        record = *found;
    }
    if (record) {
        if (m_source.valueCryptor)
            metaData = std::make_shared<VQFileMetaData>(record->toMetaData(*m_source.valueCryptor));
    } else {
        const QString name = platform::paths::lastComponent(relativePath);
        if (name.startsWith(QLatin1String("._")) || name.startsWith(QLatin1String("_."))) {
            entry.skipContents = true; // left out with everything in it
            return true;
        }
    }

    run.restored.resize(entry.depth);
    const platform::ContainedFolder::Ptr target = entry.isRoot() ? run.destination : run.restored.back();
    const QByteArray targetName = QFile::encodeName(platform::paths::lastComponent(relativePath));
    switch (entry.kind) {
    case platform::FTSEntryKind::SymbolicLink:
        if (!vault::copySymbolicLink(*entry.folder, entry.name, *target, targetName, &error)) {
            failEncryptionWithPath(relativePath, error);
            return false;
        }
        break;
    case platform::FTSEntryKind::Folder: {
        // The recorded metadata, when there is any, sets the final permissions.
        platform::ContainedFolder::Ptr folder = target->makeFolder(targetName, 0777, true, &error);
        if (!folder) {
            failEncryptionWithPath(relativePath, error);
            return false;
        }
        run.restored.push_back(std::move(folder));
        if (metaData)
            run.pendingFolders.emplace_back(QFile::encodeName(relativePath), *metaData);
        break;
    }
    case platform::FTSEntryKind::Other: {
        const bool queued =
            queueFile(run.queue, run.pending, entry.status.size,
                      [this, folder = entry.folder, name = entry.name, status = entry.status, target,
                       targetName, relativePath, metaData] {
                          decryptFile(*folder, name, status, *target, targetName, relativePath, metaData);
                      });
        if (!queued)
            return false;
        break;
    }
    }
    return !isCancelled();
}

void VQResourceDecryptor::applyFolderMetaData(const RestoreRun &run) const
{
    // Deepest first, so that a folder made read-only or immutable cannot stand in the way of the
    // folders inside it. Each is reached from the destination without following a link.
    for (auto it = run.pendingFolders.crbegin(); it != run.pendingFolders.crend(); ++it) {
        const QByteArray &relativePath = it->first;
        const qsizetype slash = relativePath.lastIndexOf('/');
        platform::Error error;
        const platform::ContainedFolder::Ptr parent =
            slash < 0 ? run.destination : run.destination->openFolder(relativePath.left(slash), &error);
        if (parent)
            it->second.applyToFileAtPath(parent->descriptorPathOf(relativePath.mid(slash + 1)));
        else
            VLOG_ERROR(QStringLiteral("Vault Error: cannot restore the metadata of %1: %2")
                           .arg(run.destination->pathOf(relativePath), error.toString()));
    }
}

void VQResourceDecryptor::decryptFile(const platform::ContainedFolder &folder, const QByteArray &name,
                                      const platform::EntryStatus &status,
                                      const platform::ContainedFolder &target, const QByteArray &targetName,
                                      const QString &relativePath,
                                      const std::shared_ptr<VQFileMetaData> &metaData)
{
    const QString failureLine =
        QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath);
    platform::Error error;
    // The encrypted file the walk checked, and nothing in its place.
    std::unique_ptr<vault::TreeFile> input =
        vault::fileForReading(folder.openCheckedFile(name, status, &error), folder.pathOf(name), &error);
    if (!input) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(relativePath, error);
        return;
    }
    std::unique_ptr<vault::TreeFile> output = vault::createFileForWriting(target, targetName, &error);
    if (!output) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(relativePath, error);
        return;
    }
    // Runs of zeros come back as holes: a sparse file takes no more room than it did.
    output->setLeavesHoles(true);

    VQStreamCryptor cryptor(input.get(), output.get(), m_source.key, m_source.key, VQStreamCryptor::Decrypt);
    cryptor.setCancellationHandler([this] { return isCancelled(); });
    if (progressHandler())
        cryptor.setProgressHandler([this](qint64 bytes) { reportProgress(quint64(bytes), m_source.size); });
    const VQStreamCryptor::Result result = cryptor.process();
    if (result == VQStreamCryptor::Done)
        output->startWriteBack();
    output->close();
    platform::Error failure;
    if (result == VQStreamCryptor::Done && !output->lastError().isNull()) {
        failure = output->lastError(); // the length after a final hole could not be set
    } else if (result == VQStreamCryptor::Done) {
        failure = lengthMismatch(folder.pathOf(name), cryptor.bytesWritten(), metaData.get());
        if (failure.isNull()) {
            if (metaData)
                metaData->applyToFileAtPath(target.descriptorPathOf(targetName));
            return;
        }
    } else if (result != VQStreamCryptor::Cancelled) {
        failure = vault::streamFailure(cryptor, *input, *output);
    }
    // Whatever was written is partial, unauthenticated or cut: it must not pass for the file.
    vault::removeLeftFile(target, targetName);
    if (!failure.isNull()) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(relativePath, failure);
    }
}
