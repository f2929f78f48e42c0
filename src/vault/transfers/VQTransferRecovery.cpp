#include "vault/transfers/VQTransferRecovery.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/WholeFileWrite.h"
#include "vault/VQItem.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"
#include "vault/transfers/VQTransferJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace {

bool isTransferFolderName(const QString &name)
{
    return !QUuid::fromString(name).isNull();
}

bool isEmptyFolder(const QString &path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool exists(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

void erase(const QString &path)
{
    if (exists(path))
        VQSecureEraserInterface::sharedInstance()->securelyRemoveFileAtPath(path, {});
}

// The top folder of a run's encrypted output, never the data folder itself.
void removeRunOutput(const VQVault &vault, const QString &protector)
{
    if (!platform::paths::isContainedRelativePath(protector))
        return;
    const QString output = platform::paths::join(vault.vaultDataURL(), protector);
    platform::Error error;
    if (exists(output) && !VQPlainEraser::removeTree(output, &error))
        VLOG_ERROR(QStringLiteral("Vault Recovery: cannot remove %1: %2").arg(output, error.toString()));
}

// Puts the copy in `transferFolder` back at `origin`, never replacing; the origin's folder is
// reached with no link followed, since someone who may write a folder above it could have swapped a
// folder on the way for a link meanwhile.
bool putBack(const QString &transferFolder, const QString &origin, platform::Error *error)
{
    const platform::ContainedFolder::Ptr from = platform::ContainedFolder::open(transferFolder, error);
    const platform::ContainedFolder::Ptr to =
        from ? platform::openFolderWithoutLinks(platform::paths::parent(origin), error) : nullptr;
    const QByteArray name = QFile::encodeName(platform::paths::lastComponent(origin));
    return to && platform::moveEntryBetweenFolders(*from, name, *to, name, error);
}

class Recovery
{
public:
    explicit Recovery(VQVault &vault)
        : m_vault(vault)
    {}

    bool run()
    {
        const QString temp = m_vault.tempStorageURL();
        // Every run by its transfer folder's name: the folder, its journal, or both (an unhide that
        // moved its copy back has erased its folder already).
        QSet<QString> runs;
        const qsizetype suffix = qstrlen(VQTransferJournal::kSuffix);
        for (const QFileInfo &entry : QDir(temp).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot)) {
            const QString name = entry.fileName();
            if (entry.isDir() && !entry.isSymLink() && isTransferFolderName(name))
                runs.insert(name);
            else if (name.endsWith(QLatin1String(VQTransferJournal::kSuffix)) &&
                     isTransferFolderName(name.chopped(suffix)))
                runs.insert(name.chopped(suffix));
            else if (platform::isWholeFileTemporary(name))
                QFile::remove(entry.filePath()); // a journal whose write was cut short
        }
        for (const QString &run : std::as_const(runs))
            settleFolder(platform::paths::join(temp, run), run);
        const QString staging = platform::paths::join(
            m_vault.vaultPath(), QLatin1String(VQTransferRecovery::kEraserStagingFolderName));
        for (const QFileInfo &entry : QDir(staging).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                  QDir::System | QDir::NoDotAndDotDot))
            erase(entry.filePath());
        return m_settled;
    }

private:
    void leave(const QString &why)
    {
        VLOG_ERROR(QStringLiteral("Vault Recovery: %1 in %2").arg(why, m_vault.description()));
        m_settled = false;
    }

    VQItem::Ptr committedItemOf(const QString &protector) const
    {
        for (const VQItem::Ptr &item : m_vault.items()) {
            if (platform::paths::firstComponent(item->vaultResourceKey()) == protector)
                return item;
        }
        return nullptr;
    }

    void settleFolder(const QString &folder, const QString &protector)
    {
        platform::Error error;
        const auto cryptor = m_vault.valueCryptor();
        const std::optional<VQTransferJournal> journal =
            cryptor ? VQTransferJournal::read(folder, *cryptor, &error) : std::nullopt;
        if (!journal) {
            if (!error.isNull())
                leave(QStringLiteral("the journal of %1 cannot be read (%2); the folder stays")
                          .arg(folder, error.toString()));
            else
                settleWithoutJournal(folder, protector);
            return;
        }
        if (journal->direction == 0)
            settleHide(*journal, folder, protector);
        else
            settleUnhide(*journal, folder);
    }

    // A folder without a journal: the plain copy of a committed hide whose erasure was cut short, or
    // an empty folder.
    void settleWithoutJournal(const QString &folder, const QString &protector)
    {
        if (!exists(folder) || committedItemOf(protector) || isEmptyFolder(folder))
            erase(folder);
        else
            leave(QStringLiteral("%1 is accounted for by no item; it stays").arg(folder));
    }

    void settleHide(const VQTransferJournal &journal, const QString &folder, const QString &protector)
    {
        const VQItem::Ptr item = m_vault.itemWithObjectID(journal.itemURI);
        if (item && platform::paths::firstComponent(item->vaultResourceKey()) == protector) {
            // Committed: the copy here is the plain original of a hidden item.
            if (!item->isHidden())
                item->setIsHidden(true);
            erase(folder);
            VQTransferJournal::remove(folder);
            return;
        }
        removeRunOutput(m_vault, protector);
        const QString copy =
            platform::paths::join(folder, platform::paths::lastComponent(journal.originPath));
        if (exists(copy)) {
            platform::Error error;
            if (!putBack(folder, journal.originPath, &error)) {
                leave(QStringLiteral("the file of a hide cut short cannot go back to %1 (%2); it stays at %3")
                          .arg(journal.originPath, error.toString(), copy));
                return;
            }
            VLOG_INFO(QStringLiteral("Vault Recovery: %1 is back at its origin").arg(journal.originPath));
        }
        erase(folder);
        VQTransferJournal::remove(folder);
    }

    void settleUnhide(const VQTransferJournal &journal, const QString &folder)
    {
        const QString copy =
            platform::paths::join(folder, platform::paths::lastComponent(journal.originPath));
        if (journal.phase == VQTransferJournal::Decrypted && !exists(copy) && exists(journal.originPath)) {
            // The copy went back to the origin: finish the unhide.
            removeRunOutput(m_vault, platform::paths::firstComponent(journal.vaultResourceKey));
            const VQItem::Ptr item = m_vault.itemWithObjectID(journal.itemURI);
            // An item hidden again since (its tree under another key) is not this run's to change.
            const QString key = item ? item->vaultResourceKey() : QString();
            if (item && (key.isEmpty() || key == journal.vaultResourceKey)) {
                item->clearPersistentFileRecords();
                if (item->isHidden())
                    item->setIsHidden(false);
            }
            VLOG_INFO(QStringLiteral("Vault Recovery: the unhide of %1 is finished").arg(journal.originPath));
        }
        // Otherwise the tree is still whole in the vault and the copy here goes.
        erase(folder);
        VQTransferJournal::remove(folder);
    }

    VQVault &m_vault;
    bool m_settled = true;
};

} // namespace

bool VQTransferRecovery::recoverVault(VQVault &vault)
{
    return Recovery(vault).run();
}
