// The vault doctor's repair.

#include "crypto/MessageAuthenticator.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileTreeWalk.h"
#include "shared/TKFileSizer.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/doctor/DoctorEntries.h"
#include "vault/doctor/VQVaultDoctor.h"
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

using namespace vault::doctor;
namespace paths = platform::paths;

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
    // A step could not be done: the vault is not marked treated and the repair does not claim success.
    mutable bool failed = false;
    bool unsaved = false; // the vault's index could not be saved
    // The vault folder judged at the opening, held for the repair: the copies and the trees are
    // reached through it ("/proc/self/fd/<n>/..."), whatever becomes of the path above it.
    ContainedFolder::Ptr vaultFolder;

    QString throughVaultFolder(const QString &ownFolder, const QString &relative) const
    {
        return paths::join(vaultFolder->descriptorPathBelow(ownFolder), relative);
    }

    bool cancelled() const { return doctor.isCancelled(); }

    void saveVault()
    {
        if (!vault.save())
            failed = unsaved = true;
    }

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
            if (platform::entryExistsAtPath(location)) {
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
            saveVault();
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
        const QString source = throughVaultFolder(VQVault::kTempFolderName, copy);
        auto encryptor = std::make_shared<VQResourceEncryptor>(
            source, vaultFolder->descriptorPathBelow(VQVault::kDataFolderName), vault.key());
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
        bool encryptionFailed = false;
        platform::Error failure;
        encryptor->setFailureHandler([&](const QString &, const platform::Error &error) {
            std::lock_guard lock(storedMutex);
            encryptionFailed = true;
            failure = error;
        });
        doctor.setEncryptor(encryptor);
        encryptor->process();
        doctor.setEncryptor(nullptr);

        const QString root = VQResourceEncryptor::hiddenSubPath(protector, paths::lastComponent(copy));
        if (!encryptionFailed && !cancelled() && !authenticate(files, &failure))
            encryptionFailed = true;
        if (encryptionFailed || cancelled()) {
            removeDataEntry(root);
            if (encryptionFailed)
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
            failed = unsaved = true;
            return;
        }
        const QString transferFolder = paths::parent(source);
        vault.cleanTempPathForFile(source);
        VQTransferJournal::remove(transferFolder);
    }

    void reportFailure(VQItem *item, const platform::Error &error) const
    {
        failed = true;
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
            const quint64 size =
                TKFileSizer::itemSizeAtPath(throughVaultFolder(VQVault::kTempFolderName, copy));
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
            if (!item) {
                failed = true;
                continue;
            }
            item->clearFilesRecords();
            const quint64 size =
                TKFileSizer::itemSizeAtPath(throughVaultFolder(VQVault::kDataFolderName, relative));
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
                failed = true;
                VLOG_ERROR(QStringLiteral("Vault Doctor: cannot store the records of %1").arg(relative));
                platform::runOnMainQueueSync(&vault, [&] { vault.removeItem(item); });
            }
            item->clearFilesRecords();
        }
        if (!cancelled())
            saveVault();
    }

    // What the eraser was given already; a removal cut short left it in its staging folder.
    void eraseStagingLeftovers() const
    {
        if (found.stagingLeftovers.isEmpty())
            return;
        for (const QString &name : found.stagingLeftovers)
            VQSecureEraserInterface::sharedInstance()->securelyRemoveVaultEntry(
                *vaultFolder, QLatin1String(VQTransferRecovery::kEraserStagingFolderName), name, {});
    }

    bool run()
    {
        tempJunk = found.tempJunkFiles;
        // Nothing is repaired through a folder that no longer lies at the vault's path.
        platform::Error placeError;
        vaultFolder = vault.openVaultFolder(&placeError);
        if (!vaultFolder || !vault.folderInPlace(&placeError)) {
            VLOG_ERROR(QStringLiteral("Vault Doctor: %1 is not repaired: %2")
                           .arg(vault.description(), placeError.toString()));
            if (VQVault::isFolderReplacedError(placeError))
                vault.tellFolderReplacedOnce();
            failed = true;
            return false;
        }
        if (!found.foreignFolders.isEmpty()) {
            // A link or another volume where the vault keeps its own folders is not the repair's to
            // remove: what it leads to is not the vault's. The vault stays marked.
            VLOG_ERROR(QStringLiteral("Vault Doctor: %1 of %2 must be put right by hand; nothing is done "
                                      "through them")
                           .arg(listText(found.foreignFolders), vault.description()));
            failed = true;
        }
        dataFolder = vault.openOwnFolder(VQVault::kDataFolderName);
        settleInconsistentItems();
        const QList<VQItem::Ptr> orphans = settleLostItems();
        removeOrphans(orphans);
        if (cancelled())
            return false;
        saveVault();
        // Copies that no item claims are plain files of the user: they are kept, in the vault.
        for (const QString &copy : std::as_const(tempJunk))
            mapCopy(copy, nullptr);
        recoverCopies();
        if (cancelled())
            return false;
        adoptLostVaultFiles();
        if (cancelled())
            return false;
        eraseStagingLeftovers();
        return !failed;
    }
};

bool VQVaultDoctor::treatVault()
{
    if (!m_vault || m_cancelled)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_accumulated = 0;
        m_left = {};
    }
    Repair repair{*this, *m_vault, findings(), nullptr, {}, {}};
    const bool done = repair.run();
    if (m_cancelled)
        return false;
    // A repair is judged by what a check finds after it, not by its steps alone: a removal that
    // failed quietly is found again, and what is left is what the next check will find.
    const DamageLeft left = checkWhatIsLeft(repair.unsaved);
    if (!left.isEmpty()) {
        VLOG_ERROR(QStringLiteral("Vault Doctor: the treatment of %1 is incomplete; the vault stays marked")
                       .arg(m_vault->description()));
        std::lock_guard lock(m_mutex);
        m_left = left;
        return false;
    }
    // Nothing is left to find; a step that failed was reported as it failed (a copy that could not
    // be encrypted again stays where it was) and the repair claims no success.
    m_vault->markTreated();
    if (!done) {
        VLOG_ERROR(QStringLiteral("Vault Doctor: the treatment of %1 ended with failures that were reported")
                       .arg(m_vault->description()));
        return false;
    }
    VLOG_INFO(QStringLiteral("Vault treatment complete."));
    return true;
}

VQVaultDoctorInterface::DamageLeft VQVaultDoctor::checkWhatIsLeft(bool unsaved)
{
    vaultIsCorrupted();
    const Findings found = findings();
    DamageLeft left;
    left.foreignFolders = found.foreignFolders;
    left.itemsNotRecovered = !found.lostItems.isEmpty();
    left.copiesNotRemoved = !found.inconsistentItems.isEmpty();
    left.filesNotAdopted = !found.lostVaultFiles.isEmpty();
    left.changesNotSaved = unsaved;
    return left;
}
