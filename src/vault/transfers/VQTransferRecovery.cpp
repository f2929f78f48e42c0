#include "vault/transfers/VQTransferRecovery.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/WholeFileWrite.h"
#include "vault/VQItem.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/transfers/VQTransferJournal.h"

#include <QFile>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ContainedFolder;

bool isTransferFolderName(const QString &name)
{
    return !QUuid::fromString(name).isNull();
}

// Everything is reached from the vault folder, held for the run, through descriptors: the vault's
// own folders must be real folders on its volume (a link or another mount in their place is left
// alone and reported), and every entry below them is reached without following a link.
class Recovery
{
public:
    explicit Recovery(VQVault &vault)
        : m_vault(vault)
    {}

    bool run()
    {
        platform::Error error;
        m_vaultFolder = m_vault.openVaultFolder(&error);
        if (!m_vaultFolder) {
            leave(QStringLiteral("the vault folder cannot be opened (%1)").arg(error.toString()));
            return m_settled;
        }
        // A data folder that is not the vault's own is never written to or removed from.
        checkOwnFolder(VQVault::kDataFolderName);
        if (const ContainedFolder::Ptr temp = checkOwnFolder(VQVault::kTempFolderName))
            settleTransfers(*temp);
        const QString staging = QLatin1String(VQTransferRecovery::kEraserStagingFolderName);
        if (const ContainedFolder::Ptr folder = checkOwnFolder(staging)) {
            for (const QString &name : folder->entryNames())
                erase(staging, name);
        }
        return m_settled;
    }

private:
    void leave(const QString &why)
    {
        VLOG_ERROR(QStringLiteral("Vault Recovery: %1 in %2").arg(why, m_vault.description()));
        m_settled = false;
    }

    // The vault's own folder `name`, open; none when it is missing or is not the vault's own (a link,
    // another kind of entry, another mount), which is reported.
    ContainedFolder::Ptr checkOwnFolder(const QString &name)
    {
        platform::Error error;
        ContainedFolder::Ptr folder = m_vaultFolder->openOwnFolder(name, false, 0700, &error);
        if (!folder && error.posixErrno() != ENOENT)
            leave(QStringLiteral("%1 is not a folder of the vault (%2); nothing is erased or moved through "
                                 "it")
                      .arg(m_vaultFolder->pathOf(name), error.toString()));
        return folder;
    }

    void erase(const QString &folderName, const QString &name)
    {
        VQSecureEraserInterface::sharedInstance()->securelyRemoveVaultEntry(*m_vaultFolder, folderName, name,
                                                                            {});
    }

    bool exists(const ContainedFolder &folder, const QString &name) const
    {
        return platform::statusBeneath(folder.fd(), QFile::encodeName(name)).has_value();
    }

    void settleTransfers(const ContainedFolder &temp)
    {
        // Every run by its transfer folder's name: the folder, its journal, or both (an unhide that
        // moved its copy back has erased its folder already).
        QSet<QString> runs;
        const qsizetype suffix = qstrlen(VQTransferJournal::kSuffix);
        for (const QString &name : temp.entryNames()) {
            const std::optional<platform::EntryStatus> status =
                platform::statusBeneath(temp.fd(), QFile::encodeName(name));
            if (!status)
                continue;
            if (S_ISDIR(status->mode) && isTransferFolderName(name))
                runs.insert(name);
            else if (name.endsWith(QLatin1String(VQTransferJournal::kSuffix)) &&
                     isTransferFolderName(name.chopped(suffix)))
                runs.insert(name.chopped(suffix));
            else if (S_ISREG(status->mode) && platform::isWholeFileTemporary(name))
                ::unlinkat(temp.fd(), QFile::encodeName(name).constData(), 0); // a journal cut short
        }
        for (const QString &run : std::as_const(runs))
            settleFolder(temp, run);
    }

    VQItem::Ptr committedItemOf(const QString &protector) const
    {
        for (const VQItem::Ptr &item : m_vault.items()) {
            if (platform::paths::firstComponent(item->vaultResourceKey()) == protector)
                return item;
        }
        return nullptr;
    }

    void settleFolder(const ContainedFolder &temp, const QString &run)
    {
        platform::Error error;
        const auto cryptor = m_vault.valueCryptor();
        const std::optional<VQTransferJournal> journal =
            cryptor ? VQTransferJournal::read(temp, run, *cryptor, &error) : std::nullopt;
        if (!journal) {
            if (!error.isNull())
                leave(QStringLiteral("the journal of %1 cannot be read (%2); the folder stays")
                          .arg(temp.pathOf(run), error.toString()));
            else
                settleWithoutJournal(temp, run);
            return;
        }
        if (journal->direction == 0)
            settleHide(*journal, temp, run);
        else
            settleUnhide(*journal, temp, run);
    }

    // The folder of a run, open; none when it is gone (or is not a folder: left and reported).
    ContainedFolder::Ptr openRunFolder(const ContainedFolder &temp, const QString &run)
    {
        platform::Error error;
        ContainedFolder::Ptr folder = temp.openOwnFolder(run, false, 0700, &error);
        if (!folder && error.posixErrno() != ENOENT)
            leave(QStringLiteral("%1 cannot be settled (%2); it stays")
                      .arg(temp.pathOf(run), error.toString()));
        return folder;
    }

    void eraseRun(const ContainedFolder &temp, const QString &run)
    {
        if (exists(temp, run))
            erase(VQVault::kTempFolderName, run);
    }

    // A folder without a journal: the plain copy of a committed hide whose erasure was cut short, or
    // an empty folder.
    void settleWithoutJournal(const ContainedFolder &temp, const QString &run)
    {
        const ContainedFolder::Ptr folder = openRunFolder(temp, run);
        if (!folder)
            return;
        if (committedItemOf(run) || folder->entryNames().isEmpty())
            eraseRun(temp, run);
        else
            leave(QStringLiteral("%1 is accounted for by no item; it stays").arg(folder->path()));
    }

    // The top folder of a run's encrypted output, never the data folder itself.
    void removeRunOutput(const QString &protector)
    {
        platform::Error error;
        if (!protector.isEmpty() && !m_vault.removeDataFolderEntry(protector, &error))
            VLOG_ERROR(
                QStringLiteral("Vault Recovery: cannot remove %1: %2").arg(protector, error.toString()));
    }

    void settleHide(const VQTransferJournal &journal, const ContainedFolder &temp, const QString &run)
    {
        const VQItem::Ptr item = m_vault.itemWithObjectID(journal.itemURI);
        if (item && platform::paths::firstComponent(item->vaultResourceKey()) == run) {
            // Committed: the copy here is the plain original of a hidden item.
            if (!item->isHidden())
                item->setIsHidden(true);
            eraseRun(temp, run);
            VQTransferJournal::remove(temp, run);
            return;
        }
        removeRunOutput(run);
        // Records of the run's batches that reached the index before it ended; while they cannot
        // go, the journal stays for the next load.
        const bool recordsGone = m_vault.removeFileRecordsOfRun(run);
        if (!recordsGone)
            leave(QStringLiteral("the records of the run %1 stay in the index").arg(run));
        const QString name = platform::paths::lastComponent(journal.originPath);
        if (const ContainedFolder::Ptr folder = exists(temp, run) ? openRunFolder(temp, run) : nullptr) {
            if (exists(*folder, name) && !moveBack(*folder, name, journal.originPath))
                return;
        } else if (exists(temp, run)) {
            return; // not a folder of the vault: left and reported
        }
        eraseRun(temp, run);
        if (recordsGone)
            VQTransferJournal::remove(temp, run);
    }

    // Moves the copy `name` of the run's folder back to `origin`, never replacing what stands there.
    bool moveBack(const ContainedFolder &folder, const QString &name, const QString &origin)
    {
        platform::Error error;
        // The origin's folder is reached with no link followed: someone who may write a folder above
        // it could have swapped a folder on the way for a link meanwhile.
        const std::shared_ptr<const ContainedFolder> target =
            platform::openFolderWithoutLinks(platform::paths::parent(origin), &error);
        const QByteArray from = QFile::encodeName(name);
        const QByteArray to = QFile::encodeName(platform::paths::lastComponent(origin));
        if (!target || !platform::moveEntryBetweenFolders(folder, from, *target, to, &error)) {
            leave(QStringLiteral("the file of a hide cut short cannot go back to %1 (%2); it stays at %3")
                      .arg(origin, error.toString(), folder.pathOf(name)));
            return false;
        }
        // The run's folder and journal go next: the file must be on the disk at its origin first.
        if (!platform::flushFoldersOfMove(folder, *target, &error)) {
            leave(QStringLiteral("%1 is back at its origin but not on the disk (%2); the run's journal stays")
                      .arg(origin, error.toString()));
            return false;
        }
        VLOG_INFO(QStringLiteral("Vault Recovery: %1 is back at its origin").arg(origin));
        return true;
    }

    void settleUnhide(const VQTransferJournal &journal, const ContainedFolder &temp, const QString &run)
    {
        const ContainedFolder::Ptr folder = exists(temp, run) ? openRunFolder(temp, run) : nullptr;
        if (!folder && exists(temp, run))
            return; // not a folder of the vault: left and reported
        // The copy is decrypted under the name the tree was stored under, which an origin set later
        // (or a damaged one) may not share.
        const QString treeName =
            VQPathCryptor::encodeString(platform::paths::lastComponent(journal.vaultResourceKey));
        const QString originName = platform::paths::lastComponent(journal.originPath);
        QStringList copies;
        for (const QString &name : {originName, treeName}) {
            if (folder && !name.isEmpty() && !copies.contains(name) && exists(*folder, name))
                copies.append(name);
        }
        const bool decrypted = journal.phase == VQTransferJournal::Decrypted;
        // A power cut right after the move back can leave the restored file under both names (one
        // file, two links, once a file system replays its log): the name here is then the restored
        // file itself, not a copy, and never goes to the eraser.
        // The origin's folder is opened once, with no link followed: the one compared with and the
        // one flushed, whatever is swapped above it meanwhile.
        const std::shared_ptr<const ContainedFolder> originFolder =
            platform::openFolderWithoutLinks(platform::paths::parent(journal.originPath));
        QString restoredHere;
        for (const QString &name : std::as_const(copies)) {
            if (isEntryAtOrigin(*folder, name, originFolder.get(), originName)) {
                restoredHere = name;
                break;
            }
        }
        if (!decrypted && !restoredHere.isEmpty()) {
            leave(QStringLiteral("%1 is the file at %2 although the unhide had not moved it back; it stays")
                      .arg(folder->pathOf(QFile::encodeName(restoredHere)), journal.originPath));
            return;
        }
        if (decrypted && (!restoredHere.isEmpty() ||
                          (copies.isEmpty() && platform::entryExistsAtPath(journal.originPath)))) {
            // The copy went back to the origin: the unhide is finished.
            if (!finishUnhide(journal, originFolder.get(), folder.get(), restoredHere))
                return; // the run stays for the next load
        }
        // Otherwise the tree is still whole in the vault and the copy here goes (a file that stands
        // at the origin meanwhile is any taken name: the next unhide asks the user).
        eraseRun(temp, run);
        VQTransferJournal::remove(temp, run);
    }

    // Whether `name` in the run's folder is the very entry `originName` of the origin's folder
    // (same device and inode), that folder reached with no link followed.
    bool isEntryAtOrigin(const ContainedFolder &folder, const QString &name,
                         const ContainedFolder *originFolder, const QString &originName) const
    {
        const std::optional<platform::EntryStatus> here =
            platform::statusBeneath(folder.fd(), QFile::encodeName(name));
        const std::optional<platform::EntryStatus> there =
            originFolder ? platform::statusBeneath(originFolder->fd(), QFile::encodeName(originName))
                         : std::nullopt;
        return here && there && here->device == there->device && here->inode == there->inode;
    }

    // Finishes an unhide whose copy went back to its origin, once it is on the disk there (flushed
    // through the origin's folder held open): the second name the restored file may still have in
    // the run's folder goes (unlinked: the file stays whole at its origin), the item is stored as visible
    // without its records in one index write, and the hidden tree goes last. False, with the tree and the
    // journal kept for the next load, when any step fails.
    bool finishUnhide(const VQTransferJournal &journal, const ContainedFolder *originFolder,
                      const ContainedFolder *folder, const QString &restoredHere)
    {
        platform::Error error;
        if (!originFolder) {
            leave(QStringLiteral("the unhide of %1 cannot be finished: its folder cannot be reached without "
                                 "following a link")
                      .arg(journal.originPath));
            return false;
        }
        if (!originFolder->flush(&error)) {
            leave(QStringLiteral("the unhide of %1 cannot be finished: its folder cannot be flushed (%2)")
                      .arg(journal.originPath, error.toString()));
            return false;
        }
        if (folder && !restoredHere.isEmpty()) {
            const QByteArray second = QFile::encodeName(restoredHere);
            bool gone = ::unlinkat(folder->fd(), second.constData(), 0) == 0 || errno == ENOENT;
            if (!gone)
                error =
                    platform::Error::fromErrno(errno, platform::FileAccess::Write, folder->pathOf(second));
            else
                gone = folder->flush(&error);
            if (!gone) {
                leave(QStringLiteral("the unhide of %1 cannot be finished: its second name %2 cannot go (%3)")
                          .arg(journal.originPath, folder->pathOf(second), error.toString()));
                return false;
            }
            VLOG_INFO(QStringLiteral("Vault Recovery: %1 was back at its origin with a second name in %2")
                          .arg(journal.originPath, folder->path()));
        }
        const VQItem::Ptr item = m_vault.itemWithObjectID(journal.itemURI);
        // An item hidden again since (its tree under another key) is not this run's to change.
        const QString key = item ? item->vaultResourceKey() : QString();
        if (item && (key.isEmpty() || key == journal.vaultResourceKey)) {
            if (!item->commitUnhiddenState()) {
                leave(
                    QStringLiteral("the unhide of %1 cannot be finished: the vault index cannot be updated; "
                                   "the hidden tree and the journal stay for the next load")
                        .arg(journal.originPath));
                return false;
            }
            if (item->isHidden())
                item->noteStoredHiddenState(false); // stored by the commit
        }
        removeRunOutput(platform::paths::firstComponent(journal.vaultResourceKey));
        VLOG_INFO(QStringLiteral("Vault Recovery: the unhide of %1 is finished").arg(journal.originPath));
        return true;
    }

    VQVault &m_vault;
    ContainedFolder::Ptr m_vaultFolder;
    bool m_settled = true;
};

} // namespace

bool VQTransferRecovery::recoverVault(VQVault &vault)
{
    return Recovery(vault).run();
}
