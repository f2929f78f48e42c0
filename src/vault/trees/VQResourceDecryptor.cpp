#include "vault/trees/VQResourceDecryptor.h"

#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/Paths.h"
#include "platform/fs/FileTreeWalk.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/trees/TreeEntryFiles.h"

#include <QFile>
#include <unistd.h>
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
    platform::OperationQueue queue(4, QStringLiteral("VQResourceDecryptor"));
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

    const QString dataPath = platform::paths::withoutTrailingSeparators(m_source.vaultDataPath);
    const QString root = dataPath + QLatin1Char('/') + m_source.vaultResourceKey;
    // Everything of a hidden sub-path before the root's own scrambled name: the protector folder.
    const qsizetype protectorLength = m_source.vaultResourceKey.lastIndexOf(QLatin1Char('/')) + 1;
    std::vector<std::pair<QString, VQFileMetaData>> pendingFolders;

    platform::FTSEnumerateAtURL(root, [&](const QString &path, bool, platform::FTSEntryKind kind, qint64,
                                          bool *stop) {
        if (isCancelled()) {
            *stop = true;
            queue.cancelAllOperations();
            return;
        }
        const QString subPath = path.mid(dataPath.size() + 1);
        const QString relativePath = VQPathCryptor::encodePath(subPath.mid(protectorLength));
        const QString target =
            relativePath.isEmpty() ? QString() : m_destinationPath + QLatin1Char('/') + relativePath;
        const QString failurePath = relativePath.isEmpty() ? subPath : relativePath;

        platform::Error refusal;
        if (!vault::nameRoundTrips(path, &refusal) ||
            (kind == platform::FTSEntryKind::Other && !(refusal = vault::specialFileError(path)).isNull())) {
            VLOG_CONSOLE(QStringLiteral("Failed to decrypt file with relative path %1").arg(failurePath));
            failEncryptionWithPath(failurePath, refusal);
            *stop = true;
            return;
        }

        std::shared_ptr<VQFileMetaData> metaData;
        const auto record = m_source.fileRecords.constFind(subPath);
        if (record != m_source.fileRecords.cend()) {
            if (m_source.valueCryptor)
                metaData = std::make_shared<VQFileMetaData>(record->toMetaData(*m_source.valueCryptor));
        } else {
            const QString name = platform::paths::lastComponent(relativePath);
            if (name.startsWith(QLatin1String("._")) || name.startsWith(QLatin1String("_.")))
                return;
        }

        switch (kind) {
        case platform::FTSEntryKind::SymbolicLink: {
            platform::Error error;
            if (target.isEmpty() || !vault::copySymbolicLink(path, target, &error)) {
                failEncryptionWithPath(failurePath, error);
                *stop = true;
            }
            break;
        }
        case platform::FTSEntryKind::Folder: {
            platform::Error error;
            if (target.isEmpty() || !vault::createFolder(target, &error)) {
                failEncryptionWithPath(failurePath, error);
                *stop = true;
            } else if (metaData) {
                pendingFolders.emplace_back(target, *metaData);
            }
            break;
        }
        case platform::FTSEntryKind::Other:
            if (target.isEmpty()) {
                failEncryptionWithPath(failurePath, {});
                *stop = true;
                break;
            }
            queue.addOperation([this, &queue, path, target, relativePath, metaData] {
                if (isCancelled()) {
                    queue.cancelAllOperations();
                    return;
                }
                decryptFile(path, target, relativePath, metaData);
            });
            break;
        }
    });

    queue.waitUntilAllOperationsAreFinished();

    // Deepest first, so that a folder made read-only or immutable cannot stand in the way of the
    // folders inside it.
    for (auto it = pendingFolders.crbegin(); it != pendingFolders.crend(); ++it)
        it->second.applyToFileAtPath(it->first);
}

void VQResourceDecryptor::decryptFile(const QString &path, const QString &target, const QString &relativePath,
                                      const std::shared_ptr<VQFileMetaData> &metaData)
{
    const QString failureLine =
        QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath);
    platform::Error error;
    std::unique_ptr<vault::TreeFile> input = vault::openRegularFileForReading(path, &error);
    if (!input) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(relativePath, error);
        return;
    }
    std::unique_ptr<vault::TreeFile> output = vault::openFileForWriting(target, &error);
    if (!output) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(relativePath, error);
        return;
    }

    VQStreamCryptor cryptor(input.get(), output.get(), m_source.key, m_source.key, VQStreamCryptor::Decrypt);
    cryptor.setCancellationHandler([this] { return isCancelled(); });
    if (progressHandler())
        cryptor.setProgressHandler([this](qint64 bytes) { reportProgress(quint64(bytes), m_source.size); });
    const VQStreamCryptor::Result result = cryptor.process();
    output->close();
    platform::Error failure;
    if (result == VQStreamCryptor::Done) {
        failure = lengthMismatch(path, cryptor.bytesWritten(), metaData.get());
        if (failure.isNull()) {
            if (metaData)
                metaData->applyToFileAtPath(target);
            return;
        }
    } else if (result != VQStreamCryptor::Cancelled) {
        failure = vault::streamFailure(cryptor, *input, *output);
    }
    // Whatever was written is partial, unauthenticated or cut: it must not pass for the file.
    ::unlink(QFile::encodeName(target).constData());
    if (!failure.isNull()) {
        VLOG_CONSOLE(failureLine);
        failEncryptionWithPath(relativePath, failure);
    }
}
