#include "vault/doctor/VQVaultDoctor.h"

#include "crypto/MessageAuthenticator.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/FileTreeWalk.h"
#include "shared/TKFileSizer.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/metadata/VQFileMetaData.h"
#include "vault/transfers/VQTransferJournal.h"
#include "vault/transfers/VQTransferRecovery.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QFile>
#include <QSet>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ContainedFolder;
namespace paths = platform::paths;

const QString kDSStore = QStringLiteral(".DS_Store");

// The names in the open `folder`, "." and ".." left out; empty when it cannot be read.
QStringList entryNames(const ContainedFolder &folder)
{
    QStringList names;
    const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

// The folder holding `relativePath` below `root` and the entry's status; nothing when either
// cannot be reached (no link is followed on the way).
struct ReachedEntry
{
    ContainedFolder::Ptr parent;
    QByteArray name;
    platform::EntryStatus status;
};

std::optional<ReachedEntry> reachEntry(const ContainedFolder::Ptr &root, const QString &relativePath)
{
    if (!root || !paths::isContainedRelativePath(relativePath))
        return std::nullopt;
    const QString parentPath = paths::parent(relativePath);
    const ContainedFolder::Ptr parent =
        parentPath.isEmpty() || parentPath == QStringLiteral(".") ? root : root->openFolder(parentPath);
    if (!parent)
        return std::nullopt;
    const QByteArray name = QFile::encodeName(paths::lastComponent(relativePath));
    const std::optional<platform::EntryStatus> status = platform::statusBeneath(parent->fd(), name);
    if (!status)
        return std::nullopt;
    return ReachedEntry{parent, name, *status};
}

bool existsAtPath(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Whether the regular file `name` of `folder`, checked as `status`, is a message of the package
// whose HMAC matches under `key`.
bool isAuthenticMessage(const ContainedFolder &folder, const QByteArray &name,
                        const platform::EntryStatus &status, const crypto::SecureBytes &key)
{
    if (!S_ISREG(status.mode) || status.size == 0)
        return false;
    const platform::FileDescriptor fd = folder.openCheckedFile(name, status);
    return fd.isValid() && crypto::authenticateMessageFile(fd.get(), key);
}

// Whether the folder `name` of `folder` holds at least one message of the package under `key`.
bool holdsMessage(const ContainedFolder::Ptr &folder, const QByteArray &name, const crypto::SecureBytes &key)
{
    bool found = false;
    platform::walkTreeBeneath(folder, name, [&](platform::TreeWalkEntry &entry) {
        if (entry.kind == platform::FTSEntryKind::Other &&
            isAuthenticMessage(*entry.folder, entry.name, entry.status, key))
            found = true;
        return !found;
    });
    return found;
}

// The entry's key in the data folder: its transfer folder's name and its scrambled name.
QString plainNameOfKey(const QString &key)
{
    return VQPathCryptor::encodeString(paths::lastComponent(key));
}

QStringList originPaths(const QList<VQItem::Ptr> &items)
{
    QStringList origins;
    for (const VQItem::Ptr &item : items)
        origins.append(item->originPath());
    return origins;
}

QStringList descriptions(const QList<VQItem::Ptr> &items)
{
    QStringList texts;
    for (const VQItem::Ptr &item : items)
        texts.append(item->description());
    return texts;
}

QString listText(const QStringList &list)
{
    return QStringLiteral("(%1)").arg(list.join(QStringLiteral(", ")));
}

} // namespace

VQVaultDoctor::VQVaultDoctor(VQVault *vault)
    : m_vault(vault)
    , m_tempURL(vault ? vault->tempStorageURL() : QString())
{}

VQVaultDoctor::~VQVaultDoctor() = default;

QString VQVaultDoctor::description() const
{
    return QStringLiteral("<Class VQVaultDoctor : %1 Vault: %2 Temp %3>")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)),
             m_vault ? m_vault->description() : QString(), m_tempURL);
}

VQVaultDoctor::Findings VQVaultDoctor::findings() const
{
    std::lock_guard lock(m_mutex);
    return m_findings;
}

void VQVaultDoctor::setProgressHandler(ProgressHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_progressHandler = std::move(handler);
}

void VQVaultDoctor::setFailureReporter(FailureReporter reporter)
{
    std::lock_guard lock(m_mutex);
    m_failureReporter = std::move(reporter);
}

void VQVaultDoctor::beginTreatment()
{
    m_cancelled = false;
}

void VQVaultDoctor::cancelTreating()
{
    std::shared_ptr<VQResourceEncryptor> encryptor;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        encryptor = m_encryptor;
    }
    if (encryptor)
        encryptor->cancel();
}

void VQVaultDoctor::setEncryptor(std::shared_ptr<VQResourceEncryptor> encryptor)
{
    std::lock_guard lock(m_mutex);
    m_encryptor = std::move(encryptor);
    if (m_encryptor && m_cancelled)
        m_encryptor->cancel();
}

void VQVaultDoctor::addProgress(quint64 bytes, quint64 total)
{
    ProgressHandler handler;
    double percent = 0;
    {
        std::lock_guard lock(m_mutex);
        if (total == 0)
            return;
        m_accumulated += double(bytes);
        percent = m_accumulated / double(total) * 100.0;
        if (percent <= 1.0)
            return;
        m_accumulated = 0;
        handler = m_progressHandler;
    }
    if (handler)
        handler(percent);
}

// --- the check ---

struct VQVaultDoctor::Check
{
    VQVault &vault;
    Findings found;
    QList<VQItem::Ptr> working;
    QList<VQItem::Ptr> lostVisible;
    QList<VQItem::Ptr> lostHidden;

    void walkDataFolder(const ContainedFolder::Ptr &vaultFolder, const QList<VQItem::Ptr> &items)
    {
        QMultiHash<QString, VQItem::Ptr> byKey;
        for (const VQItem::Ptr &item : items) {
            const QString key = item->vaultResourceKey();
            if (!key.isEmpty())
                byKey.insert(key, item);
        }
        // Drives carry the bookkeeping files other systems leave; the primary vault's are tested.
        const bool primary = vault.isDefault();
        const crypto::SecureBytes key = vault.key();
        const qsizetype prefix = VQVault::kDataFolderName.size() + 1;
        const std::optional<platform::TreeWalkFailure> failure = platform::walkTreeBeneath(
            vaultFolder, QFile::encodeName(VQVault::kDataFolderName), [&](platform::TreeWalkEntry &entry) {
                if (entry.isRoot())
                    return true;
                const QString name = QFile::decodeName(entry.name);
                if (name == kDSStore)
                    return true;
                const QString relative = QFile::decodeName(entry.relativePath).mid(prefix);
                if (byKey.contains(relative)) {
                    entry.skipContents = true;
                    for (const VQItem::Ptr &item : byKey.values(relative)) {
                        if (!item->isHidden() && !found.inconsistentItems.contains(item))
                            found.inconsistentItems.append(item);
                        working.removeAll(item);
                    }
                    return true;
                }
                if (entry.depth < 2)
                    return true; // a transfer folder: walked into
                entry.skipContents = true;
                if (!primary && (name.size() < 3 || name.startsWith(QLatin1String("._"))))
                    return true;
                // A lost file is a message of the vault key; a lost folder holds at least one.
                const bool lost = entry.kind == platform::FTSEntryKind::Folder
                                      ? holdsMessage(entry.folder, entry.name, key)
                                      : isAuthenticMessage(*entry.folder, entry.name, entry.status, key);
                if (lost)
                    found.lostVaultFiles.append(relative);
                return true;
            });
        if (failure && !failure->relativePath.isEmpty())
            VLOG_ERROR(QStringLiteral("Vault Doctor: cannot walk %1: %2")
                           .arg(QFile::decodeName(failure->relativePath), failure->error.toString()));
    }

    void findLostItems(const ContainedFolder::Ptr &dataFolder)
    {
        for (const VQItem::Ptr &item : std::as_const(working)) {
            if (item->isHidden()) {
                const QString key = item->vaultResourceKey();
                if (key.isEmpty() || !reachEntry(dataFolder, key)) {
                    found.lostItems.append(item);
                    lostHidden.append(item);
                }
                continue;
            }
            // A moved file is followed to where its bookmark leads.
            item->synchronizeOriginLocation();
            if (!existsAtPath(item->originPath())) {
                found.lostItems.append(item);
                lostVisible.append(item);
            }
        }
    }

    void listTransferFolders(const ContainedFolder::Ptr &vaultFolder)
    {
        const ContainedFolder::Ptr temp =
            vaultFolder ? vaultFolder->openFolder(VQVault::kTempFolderName) : nullptr;
        if (!temp)
            return;
        for (const QString &transfer : entryNames(*temp)) {
            const std::optional<platform::EntryStatus> status =
                platform::statusBeneath(temp->fd(), QFile::encodeName(transfer));
            if (!status || !S_ISDIR(status->mode))
                continue; // journals live beside their folders
            const ContainedFolder::Ptr folder = temp->openFolder(transfer);
            if (!folder)
                continue;
            for (const QString &name : entryNames(*folder))
                found.tempJunkFiles.append(transfer + QLatin1Char('/') + name);
        }
    }

    void listStaging(const ContainedFolder::Ptr &vaultFolder)
    {
        const ContainedFolder::Ptr staging =
            vaultFolder ? vaultFolder->openFolder(QLatin1String(VQTransferRecovery::kEraserStagingFolderName))
                        : nullptr;
        if (staging)
            found.stagingLeftovers = entryNames(*staging);
    }

    void log() const
    {
        VLOG_INFO(QStringLiteral("Vault Doctor: checking [%1]").arg(vault.vaultDataURL()));
        if (!found.inconsistentItems.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: unhidden items with db files %1")
                          .arg(listText(descriptions(found.inconsistentItems))));
        if (!lostVisible.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: unhidden items without origin paths and files in db %1")
                          .arg(listText(originPaths(lostVisible))));
        if (!lostHidden.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: hidden items without files in db %1")
                          .arg(listText(originPaths(lostHidden))));
        if (!found.lostVaultFiles.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: junk files inside vault %1")
                          .arg(listText(found.lostVaultFiles)));
        if (!found.tempJunkFiles.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: files inside temp folder %1")
                          .arg(listText(found.tempJunkFiles)));
        if (!found.stagingLeftovers.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: files inside the eraser's staging folder %1")
                          .arg(listText(found.stagingLeftovers)));
    }
};

bool VQVaultDoctor::vaultIsCorrupted()
{
    if (!m_vault)
        return false;
    const QList<VQItem::Ptr> items = m_vault->items();
    Check check{*m_vault, {}, items, {}, {}};
    platform::Error error;
    const ContainedFolder::Ptr vaultFolder = ContainedFolder::open(m_vault->vaultPath(), &error);
    if (!vaultFolder)
        VLOG_ERROR(
            QStringLiteral("Vault Doctor: cannot open %1: %2").arg(m_vault->vaultPath(), error.toString()));
    const ContainedFolder::Ptr dataFolder =
        vaultFolder ? vaultFolder->openFolder(VQVault::kDataFolderName, &error) : nullptr;
    if (vaultFolder && dataFolder)
        check.walkDataFolder(vaultFolder, items);
    check.findLostItems(dataFolder);
    check.listTransferFolders(vaultFolder);
    check.listStaging(vaultFolder);
    check.log();
    const bool corrupted = check.found.needsRepair();
    std::lock_guard lock(m_mutex);
    m_findings = std::move(check.found);
    return corrupted;
}

// --- the repair ---

struct VQVaultDoctor::Repair
{
    VQVaultDoctor &doctor;
    VQVault &vault;
    Findings found;
    ContainedFolder::Ptr dataFolder;
    // Recovered copies (paths below the transfer folders) to encrypt back, with the item each
    // belongs to; none for a copy that no item claims, which is adopted as a new item.
    QList<std::pair<QString, VQItem::Ptr>> copies;
    QStringList tempJunk;

    bool cancelled() const { return doctor.isCancelled(); }

    QString matchingCopy(const VQItem &item) const
    {
        const QString key = item.vaultResourceKey();
        if (key.isEmpty())
            return {};
        const QString first = paths::firstComponent(key);
        const QString plain = plainNameOfKey(key);
        for (const QString &copy : tempJunk) {
            if (paths::firstComponent(copy) == first && paths::lastComponent(copy) == plain)
                return copy;
        }
        return {};
    }

    void mapCopy(const QString &copy, const VQItem::Ptr &item)
    {
        for (auto &entry : copies) {
            if (entry.first == copy) {
                entry.second = item; // the later item wins
                return;
            }
        }
        copies.append({copy, item});
    }

    bool removeDataEntry(const QString &key) const
    {
        const std::optional<ReachedEntry> entry = reachEntry(dataFolder, key);
        if (!entry)
            return true;
        platform::Error error;
        if (VQPlainEraser::removeEntryInFolder(*entry->parent, entry->name, &error))
            return true;
        VLOG_ERROR(QStringLiteral("Vault Doctor: cant remove junk vault file %1").arg(key));
        return false;
    }

    // Visible items that still have data in the vault.
    void settleInconsistentItems()
    {
        for (const VQItem::Ptr &item : std::as_const(found.inconsistentItems)) {
            QString location = item->originPath();
            const QString resolved = item->accessOriginURL();
            if (!resolved.isEmpty())
                location = resolved;
            const QString key = item->vaultResourceKey();
            if (existsAtPath(location)) {
                // The file is where it belongs: the data is a leftover of a hide that did not end.
                removeDataEntry(key);
                continue;
            }
            const QString copy = matchingCopy(*item);
            if (!copy.isEmpty()) {
                // An interrupted hide: its plain copy is encrypted again, from the start.
                mapCopy(copy, item);
                removeDataEntry(key);
                tempJunk.removeAll(copy);
                continue;
            }
            // The encrypted data is the only copy left.
            item->setIsHidden(true);
            vault.save();
        }
    }

    // Lost items: recovered from a copy, or forgotten when nothing of them is left anywhere.
    QList<VQItem::Ptr> settleLostItems()
    {
        QList<VQItem::Ptr> orphans;
        for (const VQItem::Ptr &item : std::as_const(found.lostItems)) {
            const QString copy = matchingCopy(*item);
            if (copy.isEmpty()) {
                orphans.append(item);
                continue;
            }
            mapCopy(copy, item);
            tempJunk.removeAll(copy);
        }
        return orphans;
    }

    void removeOrphans(const QList<VQItem::Ptr> &orphans)
    {
        for (const VQItem::Ptr &orphan : orphans) {
            if (cancelled())
                return;
            // One hop per item, so that the main thread answers (Cancel included) in between.
            platform::runOnMainQueueSync(&vault, [&] { vault.removeItemSilent(orphan); });
        }
    }

    // Every stored regular file of a run authenticates under the vault key (an empty file is
    // stored empty).
    bool authenticate(const QList<std::pair<QString, quint64>> &files, platform::Error *error) const
    {
        const crypto::SecureBytes key = vault.key();
        for (const auto &[subPath, size] : files) {
            const std::optional<ReachedEntry> entry = reachEntry(dataFolder, subPath);
            if (!entry || !S_ISREG(entry->status.mode)) {
                platform::setError(error,
                                   platform::Error::app(platform::ErrorCode::FileReadCorruptFile,
                                                        QStringLiteral("%1 was not stored").arg(subPath)));
                return false;
            }
            if (size == 0) {
                if (entry->status.size == 0)
                    continue;
                platform::setError(error,
                                   platform::Error::app(platform::ErrorCode::FileReadCorruptFile,
                                                        QStringLiteral("%1 should be empty").arg(subPath)));
                return false;
            }
            const platform::FileDescriptor fd =
                entry->parent->openCheckedFile(entry->name, entry->status, error);
            if (!fd.isValid() || !crypto::authenticateMessageFile(fd.get(), key, error))
                return false;
        }
        return true;
    }

    struct StoredEntry
    {
        QString subPath;
        VQFileMetaData metaData;
        bool isRoot = false;
    };

    // Encrypts the copy back into the vault and stores its records; the copy is erased only once
    // its records are in the index file.
    void recoverCopy(const QString &copy, VQItem::Ptr item, quint64 copySize, quint64 total)
    {
        const QStringList components = paths::components(copy);
        const QString protector = components.size() >= 2 ? components.first() : QString();
        const QString source = paths::join(doctor.m_tempURL, copy);
        auto encryptor = std::make_shared<VQResourceEncryptor>(source, vault.vaultDataURL(), vault.key());
        encryptor->setProtector(protector);
        encryptor->setSize(copySize);
        encryptor->setProgressHandler(
            [this, total](quint64 bytes, quint64) { doctor.addProgress(bytes, total); });
        std::mutex storedMutex;
        QList<StoredEntry> stored;
        QList<std::pair<QString, quint64>> files;
        encryptor->setCompletionHandler(
            [&](const QString &subPath, const VQFileMetaData &metaData, bool isRoot) {
                std::lock_guard lock(storedMutex);
                stored.append({subPath, metaData, isRoot});
                const auto &attributes = metaData.attributes();
                if (attributes && attributes->type == vault::FileType::Regular)
                    files.append({subPath, attributes->size.value_or(0)});
            });
        bool failed = false;
        platform::Error failure;
        encryptor->setFailureHandler([&](const QString &, const platform::Error &error) {
            std::lock_guard lock(storedMutex);
            failed = true;
            failure = error;
        });
        doctor.setEncryptor(encryptor);
        encryptor->process();
        doctor.setEncryptor(nullptr);

        const QString root = VQResourceEncryptor::hiddenSubPath(protector, paths::lastComponent(copy));
        if (!failed && !cancelled() && !authenticate(files, &failure))
            failed = true;
        if (failed || cancelled()) {
            removeDataEntry(root);
            if (failed)
                reportFailure(item.get(), failure);
            return;
        }

        const bool claimed = bool(item);
        if (!claimed) {
            const bool isFolder =
                reachEntry(dataFolder, root) && S_ISDIR(reachEntry(dataFolder, root)->status.mode);
            platform::runOnMainQueueSync(&vault, [&] {
                item = vault.addBrokenHiddenItemWithTitle(paths::lastComponent(copy), isFolder);
            });
            if (!item || !item->isSetted()) {
                removeDataEntry(root);
                reportFailure(
                    item.get(),
                    platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                         QStringLiteral("%1 could not be added to the vault").arg(copy)));
                return;
            }
        }
        item->clearFilesRecords();
        for (const StoredEntry &entry : std::as_const(stored)) {
            if (entry.isRoot)
                item->setRelatedFileRecordWithSubpath(entry.subPath, entry.metaData);
            else
                item->addChildFileRecordWithSubpath(entry.subPath, entry.metaData);
        }
        const bool committed = item->commitFilesRecordsToContext();
        item->clearFilesRecords();
        if (!committed) {
            removeDataEntry(root);
            if (!claimed)
                platform::runOnMainQueueSync(&vault, [&] { vault.removeItem(item); });
            reportFailure(
                item.get(),
                platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                     QStringLiteral("The records of %1 could not be saved in the vault index")
                                         .arg(item->title())));
            return;
        }
        if (!item->isHidden())
            item->setIsHidden(true);
        if (!vault.save()) {
            // The copy stays until the index holds what stands in for it.
            return;
        }
        const QString transferFolder = paths::parent(source);
        vault.cleanTempPathForFile(source);
        VQTransferJournal::remove(transferFolder);
    }

    void reportFailure(VQItem *item, const platform::Error &error) const
    {
        VLOG_ERROR(
            QStringLiteral("Vault Doctor: cannot encrypt %1 again: %2")
                .arg(item ? item->description() : QStringLiteral("a recovered copy"), error.toString()));
        FailureReporter reporter;
        {
            std::lock_guard lock(doctor.m_mutex);
            reporter = doctor.m_failureReporter;
        }
        if (reporter)
            reporter(item, error);
    }

    void recoverCopies()
    {
        quint64 total = 0;
        QList<quint64> sizes;
        for (const auto &[copy, item] : std::as_const(copies)) {
            if (cancelled())
                return;
            if (item)
                item->clearPersistentFileRecords();
            const quint64 size = TKFileSizer::itemSizeAtPath(paths::join(doctor.m_tempURL, copy));
            sizes.append(size);
            total += size;
        }
        for (qsizetype i = 0; i < copies.size(); ++i) {
            if (cancelled())
                return;
            recoverCopy(copies[i].first, copies[i].second, sizes[i], total);
        }
    }

    // Encrypted entries that no item claims become hidden items of their own.
    void adoptLostVaultFiles()
    {
        for (const QString &relative : std::as_const(found.lostVaultFiles)) {
            if (cancelled())
                return;
            const std::optional<ReachedEntry> entry = reachEntry(dataFolder, relative);
            if (!entry)
                continue;
            const bool isFolder = S_ISDIR(entry->status.mode);
            VQItem::Ptr item;
            platform::runOnMainQueueSync(&vault, [&] {
                item = vault.addBrokenHiddenItemWithTitle(plainNameOfKey(relative), isFolder);
            });
            if (!item)
                continue;
            item->clearFilesRecords();
            const quint64 size = TKFileSizer::itemSizeAtPath(paths::join(vault.vaultDataURL(), relative));
            const QString parent = paths::parent(relative);
            platform::walkTreeBeneath(entry->parent, entry->name, [&](platform::TreeWalkEntry &walked) {
                const QString subPath = parent + QLatin1Char('/') + QFile::decodeName(walked.relativePath);
                VQFileMetaData metaData;
                if (walked.isRoot()) {
                    metaData.setCalculatedSize(size);
                    item->setRelatedFileRecordWithSubpath(subPath, metaData);
                } else {
                    item->addChildFileRecordWithSubpath(subPath, metaData);
                }
                return true;
            });
            if (!item->commitFilesRecordsToContext()) {
                VLOG_ERROR(QStringLiteral("Vault Doctor: cannot store the records of %1").arg(relative));
                platform::runOnMainQueueSync(&vault, [&] { vault.removeItem(item); });
            }
            item->clearFilesRecords();
        }
        if (!cancelled())
            vault.save();
    }

    // What the eraser was given already; a removal cut short left it in its staging folder.
    void eraseStagingLeftovers() const
    {
        if (found.stagingLeftovers.isEmpty())
            return;
        const ContainedFolder::Ptr vaultFolder = ContainedFolder::open(vault.vaultPath());
        const ContainedFolder::Ptr staging =
            vaultFolder ? vaultFolder->openFolder(QLatin1String(VQTransferRecovery::kEraserStagingFolderName))
                        : nullptr;
        if (!staging)
            return;
        for (const QString &name : found.stagingLeftovers)
            VQSecureEraserInterface::sharedInstance()->securelyRemoveEntryInFolder(*staging, name, {});
    }

    void run()
    {
        tempJunk = found.tempJunkFiles;
        dataFolder = ContainedFolder::openLastBeneathParent(vault.vaultDataURL());
        settleInconsistentItems();
        const QList<VQItem::Ptr> orphans = settleLostItems();
        removeOrphans(orphans);
        if (cancelled())
            return;
        vault.save();
        // Copies that no item claims are plain files of the user: they are kept, in the vault.
        for (const QString &copy : std::as_const(tempJunk))
            mapCopy(copy, nullptr);
        recoverCopies();
        if (cancelled())
            return;
        adoptLostVaultFiles();
        if (cancelled())
            return;
        eraseStagingLeftovers();
        vault.markTreated();
        VLOG_INFO(QStringLiteral("Vault treatment complete."));
    }
};

void VQVaultDoctor::treatVault()
{
    if (!m_vault || m_cancelled)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_accumulated = 0;
    }
    Repair repair{*this, *m_vault, findings(), nullptr, {}, {}};
    repair.run();
}
