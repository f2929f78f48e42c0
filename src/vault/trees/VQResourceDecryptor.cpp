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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The files of one folder a worker takes at once (at most 1 MiB of them).
constexpr size_t kRestoreBatchFiles = 64;
constexpr qint64 kRestoreBatchBytes = 1024 * 1024;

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

// An entry without a record whose name marks it as the file manager's own (resource forks, folder
// settings): left out of the restore.
bool isLeftOutName(const QString &name)
{
    return name.startsWith(QLatin1String("._")) || name.startsWith(QLatin1String("_."));
}

// Flushes the destination's file system again and again on a thread of its own while a run
// writes, so that the disk works while the workers decrypt and the run's own flush at its end finds
// little left. A head start only: what it does not flush, or fails to, the final flush writes and
// reports. (Starting the write-back of each file from the workers cost them a sixth of their time:
// submitting the writes, and waiting for the disk's queue.)
//
// It flushes through a descriptor of its own: the kernel reports a write-back error once to each
// open file, so flushing through the run's descriptor would take the error away from the run's final
// flush, which would then end well on a disk that lost the data. An error it meets is kept too.
class BackgroundFlush
{
public:
    explicit BackgroundFlush(int folderFd)
        : m_fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_thread([this] { run(); })
    {}
    ~BackgroundFlush()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BackgroundFlush(const BackgroundFlush &) = delete;
    BackgroundFlush &operator=(const BackgroundFlush &) = delete;

    // The error (errno) of a flush that failed; 0 when none did.
    int failure() const { return m_failure.load(); }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping && m_fd >= 0) {
            lock.unlock();
            if (::syncfs(m_fd) != 0) {
                int none = 0;
                m_failure.compare_exchange_strong(none, errno);
            }
            lock.lock();
            m_stop.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stopping; });
        }
    }

    const int m_fd;
    std::atomic<int> m_failure{0};
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above are ready
};

} // namespace

// The files one worker restores in one go: files of one folder, all going to one restored folder.
// Their names are kept in one buffer, so that the walk makes a few allocations per batch rather
// than several per file (each freed on another thread, where they wait for the walk's heap).
struct VQResourceDecryptor::FileBatch
{
    // A stretch of `bytes`, followed there by a NUL.
    struct Span
    {
        qsizetype at = 0;
        qsizetype size = 0;
    };
    struct File
    {
        platform::EntryStatus status;
        Span name;
        Span relativePath;
    };

    platform::ContainedFolder::Ptr folder; // holds the encrypted files
    platform::ContainedFolder::Ptr target; // receives the restored files
    QByteArray bytes;
    std::vector<File> files;
    qint64 size = 0;

    Span append(const QByteArray &text)
    {
        const Span span{bytes.size(), text.size()};
        bytes.append(text);
        bytes.append('\0');
        return span;
    }
    // A view of `span` without a copy; it ends in a NUL, as the calls taking C strings need.
    QByteArray view(Span span) const
    {
        return QByteArray::fromRawData(bytes.constData() + span.at, span.size);
    }
};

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

    // Enrolled before the first write, so that the flush at the end answers for every write.
    platform::FileSystemFlush::Writer flushWriter = enrolForFlush(*destination);
    m_key = std::make_shared<const crypto::SecureBytes>(m_source.key);
    // A file waiting holds no descriptor (a worker opens it), so many may wait, in batches large
    // enough that a worker takes most of a folder at once.
    const int pendingLimit = vault::treeWorkerCount() * 2 * int(kRestoreBatchFiles);
    RestoreRun run{queue, PendingFiles(pendingLimit), protector, destination, {}, {}, {}, {}};
    auto backgroundFlush = std::make_optional<BackgroundFlush>(destination->fd());
    const std::optional<platform::TreeWalkFailure> failure = platform::walkTreeBeneath(
        hiddenParent, rootName, [&](platform::TreeWalkEntry &entry) { return restoreEntry(entry, run); });
    if (failure) {
        const QString relativePath = VQPathCryptor::encodePath(QFile::decodeName(failure->relativePath));
        VLOG_CONSOLE(QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath));
        failEncryptionWithPath(relativePath, failure->error);
    }

    handOverBatch(run);
    queue.waitUntilAllOperationsAreFinished();
    const int backgroundFailure = backgroundFlush->failure();
    backgroundFlush.reset();
    applyFolderMetaData(run);
    // The restored tree stands in for the hidden one, which may be erased next: the run ends well
    // only once it is on the disk.
    if (isCancelled() || !flushRun(*destination, run.rootRelativePath, flushWriter))
        return;
    if (backgroundFailure != 0) {
        VLOG_ERROR(QStringLiteral("Vault Error: what was written could not be flushed to the disk"));
        failEncryptionWithPath(
            run.rootRelativePath,
            platform::Error::fromErrno(backgroundFailure, platform::FileAccess::Write, destination->path()));
    }
}

bool VQResourceDecryptor::restoreEntry(platform::TreeWalkEntry &entry, RestoreRun &run)
{
    if (isCancelled()) {
        run.queue.cancelAllOperations();
        return false;
    }
    if (entry.isRoot())
        run.rootRelativePath = VQPathCryptor::encodePath(QFile::decodeName(entry.relativePath));
    run.restored.resize(entry.depth);
    const platform::ContainedFolder::Ptr target = entry.isRoot() ? run.destination : run.restored.back();

    if (entry.kind == platform::FTSEntryKind::Other && S_ISREG(entry.status.mode))
        return gatherFile(entry, target, run) && !isCancelled();

    const QString scrambled = QFile::decodeName(entry.relativePath);
    const QString relativePath = VQPathCryptor::encodePath(scrambled);

    platform::Error error;
    if (!vault::nameIsCarried(entry.name, entry.path(), &error) ||
        (entry.kind == platform::FTSEntryKind::Other &&
         !(error = vault::notCarriedError(entry.path(), entry.status.mode)).isNull())) {
        VLOG_CONSOLE(QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath));
        failEncryptionWithPath(relativePath, error);
        return false;
    }

    std::optional<VQFileMetaData> metaData;
    const QString name = platform::paths::lastComponent(relativePath);
    switch (lookUpEntry(scrambled, run.protector, name, &metaData, &error)) {
    case Recorded::Unreadable:
        failEncryptionWithPath(relativePath, error);
        return false;
    case Recorded::LeaveOut:
        entry.skipContents = true; // left out with everything in it
        return true;
    case Recorded::Restore:
        break;
    }

    const QByteArray targetName = QFile::encodeName(name);
    const OutputChange change(*this);
    if (!change.allowed()) {
        failEncryptionWithPath(relativePath, writingStoppedError(target->pathOf(targetName)));
        return false;
    }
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
            run.pendingFolders.emplace_back(QFile::encodeName(relativePath), std::move(*metaData));
        break;
    }
    case platform::FTSEntryKind::Other:
        break; // a special file fails the run above; a regular file went to the workers
    }
    return !isCancelled();
}

bool VQResourceDecryptor::gatherFile(const platform::TreeWalkEntry &entry,
                                     const platform::ContainedFolder::Ptr &target, RestoreRun &run)
{
    // Files of one folder go to one worker together: workers creating files in the same folder at
    // once would wait for each other on its lock.
    if (run.batch && (run.batch->target != target || run.batch->folder != entry.folder ||
                      run.batch->files.size() >= kRestoreBatchFiles || run.batch->size >= kRestoreBatchBytes))
        handOverBatch(run);
    if (!run.pending.acquire(*this))
        return false;
    if (!run.batch) {
        run.batch = std::make_shared<FileBatch>();
        run.batch->folder = entry.folder;
        run.batch->target = target;
        run.batch->files.reserve(kRestoreBatchFiles);
        run.batch->bytes.reserve(qsizetype(kRestoreBatchFiles) * (entry.relativePath.size() + 1) * 3 / 2);
    }
    FileBatch &batch = *run.batch;
    batch.files.push_back({entry.status, batch.append(entry.name), batch.append(entry.relativePath)});
    batch.size += std::max<qint64>(entry.status.size, 0);
    return true;
}

void VQResourceDecryptor::handOverBatch(RestoreRun &run)
{
    if (!run.batch)
        return;
    run.queue.addOperation([this, &run, batch = std::move(run.batch)] {
        for (const FileBatch::File &file : batch->files) {
            if (isCancelled())
                run.queue.cancelAllOperations();
            else
                restoreFile({*batch->folder, batch->view(file.name), batch->view(file.relativePath),
                             file.status, *batch->target},
                            run.protector);
            run.pending.release();
        }
    });
    run.batch.reset();
}

void VQResourceDecryptor::applyFolderMetaData(const RestoreRun &run) const
{
    // Deepest first, so that a folder made read-only or immutable cannot stand in the way of the
    // folders inside it. Each is reached from the destination without following a link.
    for (auto it = run.pendingFolders.crbegin(); it != run.pendingFolders.crend(); ++it) {
        const QByteArray &relativePath = it->first;
        const qsizetype slash = relativePath.lastIndexOf('/');
        const OutputChange change(*this);
        if (!change.allowed())
            return; // the tree is being removed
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

VQResourceDecryptor::Recorded VQResourceDecryptor::lookUpEntry(const QString &scrambled,
                                                               const QString &protector, const QString &name,
                                                               std::optional<VQFileMetaData> *metaData,
                                                               platform::Error *error) const
{
    const QString subPath = protector.isEmpty() ? scrambled : protector + QLatin1Char('/') + scrambled;
    std::optional<VQFileRecordValues> record;
    if (m_source.records) {
        if (!m_source.records->find(subPath, &record, error))
            return Recorded::Unreadable;
    } else if (const auto found = m_source.fileRecords.constFind(subPath);
               found != m_source.fileRecords.cend()) {
        record = *found;
    }
    if (!record)
        return isLeftOutName(name) ? Recorded::LeaveOut : Recorded::Restore;
    if (m_source.valueCryptor)
        *metaData = record->toMetaData(*m_source.valueCryptor);
    return Recorded::Restore;
}

void VQResourceDecryptor::failFile(const WalkedFile &file, const platform::Error &error)
{
    const QString relativePath = VQPathCryptor::encodePath(QFile::decodeName(file.relativePath));
    VLOG_CONSOLE(QStringLiteral("Failed to decrypt file with relative path %1").arg(relativePath));
    failEncryptionWithPath(relativePath, error);
}

void VQResourceDecryptor::restoreFile(const WalkedFile &file, const QString &protector)
{
    const QString scrambled = QFile::decodeName(file.relativePath);
    const auto fail = [&](const platform::Error &error) { failFile(file, error); };
    if (!vault::nameIsCarried(file.name, QString())) {
        platform::Error error;
        vault::nameIsCarried(file.name, file.folder.pathOf(file.name), &error);
        fail(error);
        return;
    }
    const QString name = VQPathCryptor::encodeString(QFile::decodeName(file.name));
    std::optional<VQFileMetaData> metaData;
    platform::Error error;
    switch (lookUpEntry(scrambled, protector, name, &metaData, &error)) {
    case Recorded::Unreadable:
        fail(error);
        return;
    case Recorded::LeaveOut:
        return;
    case Recorded::Restore:
        decryptFile(file, QFile::encodeName(name), metaData ? &*metaData : nullptr);
        return;
    }
}

void VQResourceDecryptor::decryptFile(const WalkedFile &file, const QByteArray &targetName,
                                      const VQFileMetaData *metaData)
{
    const platform::ContainedFolder &folder = file.folder;
    const platform::ContainedFolder &target = file.target;
    const auto fail = [&](const platform::Error &error) { failFile(file, error); };
    platform::Error error;
    // The encrypted file the walk checked, and nothing in its place.
    std::unique_ptr<vault::TreeFile> input = vault::fileForReading(
        folder.openCheckedFile(file.name, file.status, &error), folder.pathOf(file.name), &error);
    if (!input) {
        fail(error);
        return;
    }
    // Opened once: from here on the file is written through its descriptor only, never by its name.
    std::unique_ptr<vault::TreeFile> output;
    {
        const OutputChange change(*this);
        if (change.allowed())
            output = vault::createFileForWriting(target, targetName, &error);
        else
            error = writingStoppedError(target.pathOf(targetName));
    }
    if (!output) {
        fail(error);
        return;
    }
    // The stream closes the file it wrote; a second descriptor of it takes the metadata afterwards
    // without looking its name up again.
    const platform::FileDescriptor written(::fcntl(output->handle(), F_DUPFD_CLOEXEC, 0));
    // Runs of zeros come back as holes: a sparse file takes no more room than it did.
    output->setLeavesHoles(true);

    VQStreamCryptor cryptor(input.get(), output.get(), m_key, m_key, VQStreamCryptor::Decrypt);
    cryptor.setCancellationHandler([this] { return isCancelled(); });
    if (progressHandler())
        cryptor.setProgressHandler([this](qint64 bytes) { reportProgress(quint64(bytes), m_source.size); });
    const VQStreamCryptor::Result result = cryptor.process();
    output->close();
    platform::Error failure;
    if (result == VQStreamCryptor::Done && !output->lastError().isNull()) {
        failure = output->lastError(); // the length after a final hole could not be set
    } else if (result == VQStreamCryptor::Done) {
        failure = lengthMismatch(folder.pathOf(file.name), cryptor.bytesWritten(), metaData);
        if (failure.isNull()) {
            const OutputChange change(*this);
            if (!change.allowed())
                return; // the tree is being removed
            if (metaData && written.isValid())
                metaData->applyToOpenEntry(written.get(), target.descriptorPathOf(targetName));
            else if (metaData)
                metaData->applyToFileAtPath(target.descriptorPathOf(targetName));
            return;
        }
    } else if (result != VQStreamCryptor::Cancelled) {
        failure = vault::streamFailure(cryptor, *input, *output);
    }
    // Whatever was written is partial, unauthenticated or cut: it must not pass for the file.
    vault::removeLeftFile(target, targetName);
    if (!failure.isNull())
        fail(failure);
}
