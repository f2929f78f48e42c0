/*
 * Runs the vault check and keeps what it found for other threads. vaultIsCorrupted opens the vault
 * folder, lets Check match data-folder entries to item keys, look for lost items and list transfer
 * and staging leftovers, logs, then stores the findings and their keyed fingerprint together under
 * m_mutex. The mutex guards findings, fingerprint, handlers, the encryptor and the progress sum;
 * m_cancelled is atomic and cleared outside it. A cancel reaches an encryptor whether it arrives
 * before or after setEncryptor installs it.
 */
#include "vault/doctor/VQVaultDoctor.h"

#include "crypto/KeyedDigest.h"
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
#include "vault/metadata/VQFileMetaData.h"
#include "vault/transfers/VQTransferJournal.h"
#include "vault/transfers/VQTransferRecovery.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vault::doctor;
namespace paths = platform::paths;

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

VQVaultDoctorInterface::DamageLeft VQVaultDoctor::damageLeft() const
{
    std::lock_guard lock(m_mutex);
    return m_left;
}

QByteArray VQVaultDoctor::damageFingerprint() const
{
    std::lock_guard lock(m_mutex);
    return m_fingerprint;
}

// One line per finding, sorted, so that the same damage found in another order gives the same
// fingerprint. Items are told by their key, hidden state and origin.
QByteArray VQVaultDoctor::fingerprintOf(const Findings &found) const
{
    // No vault, or nothing to repair and no damage found on load, gives an empty fingerprint.
    if (!m_vault || (!found.needsRepair() && !m_vault->damageFoundOnLoad()))
        return {};
    // For example a lost hidden item adds "lost\thidden\t<key>\t<origin>" and a foreign folder
    // adds "folder\t<name>"; transfer and staging leftovers add nothing, so they alone never
    // change the fingerprint.
    QStringList lines;
    for (const QString &folder : found.foreignFolders)
        lines.append(QStringLiteral("folder\t") + folder);
    for (const VQItem::Ptr &item : found.inconsistentItems)
        lines.append(QStringLiteral("copy\t") + item->vaultResourceKey());
    for (const VQItem::Ptr &item : found.lostItems)
        lines.append(QStringLiteral("lost\t%1\t%2\t%3")
                         .arg(item->isHidden() ? QStringLiteral("hidden") : QStringLiteral("visible"),
                              item->vaultResourceKey(), item->originPath()));
    for (const QString &file : found.lostVaultFiles)
        lines.append(QStringLiteral("file\t") + file);
    if (m_vault->damageFoundOnLoad())
        lines.append(QStringLiteral("load"));
    // Sorting makes the text, and so the digest, independent of the order in which the walk met
    // the damage.
    lines.sort();
    const QByteArray text = QByteArrayLiteral("vault damage\n") + lines.join(QLatin1Char('\n')).toUtf8();
    // Keyed by the vault key, so the same damage in vaults with different keys gives different
    // fingerprints.
    return crypto::keyedDigest(m_vault->key(), text);
}

void VQVaultDoctor::beginTreatment()
{
    // Only clears the flag, so a cancel from an earlier treatment does not carry over; no
    // encryptor is touched.
    m_cancelled = false;
}

void VQVaultDoctor::cancelTreating()
{
    std::shared_ptr<VQResourceEncryptor> encryptor;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        // Copied under the lock and cancelled outside it, so the encryptor's cancel never runs
        // while m_mutex is held, and the shared pointer keeps it alive if setEncryptor replaces it
        // meanwhile.
        encryptor = m_encryptor;
    }
    if (encryptor)
        encryptor->cancel();
}

void VQVaultDoctor::setEncryptor(std::shared_ptr<VQResourceEncryptor> encryptor)
{
    std::lock_guard lock(m_mutex);
    m_encryptor = std::move(encryptor);
    // A cancel that came before the encryptor existed is applied as soon as it is installed.
    if (m_encryptor && m_cancelled)
        m_encryptor->cancel();
}

void VQVaultDoctor::addProgress(quint64 bytes, quint64 total)
{
    ProgressHandler handler;
    double percent = 0;
    {
        std::lock_guard lock(m_mutex);
        // A zero total reports and accumulates nothing, which also keeps the division below from
        // dividing by zero.
        if (total == 0)
            return;
        m_accumulated += double(bytes);
        percent = m_accumulated / double(total) * 100.0;
        // Small steps are summed until they pass one percent: with a total of 1000 and 5 bytes per
        // call, 0.5 and 1.0 are held, and the third call reports 1.5 and resets the sum, so each
        // report is a step, not a running total.
        if (percent <= 1.0)
            return;
        m_accumulated = 0;
        handler = m_progressHandler;
    }
    // Called outside the lock, so the handler may call back into the doctor.
    if (handler)
        handler(percent);
}

// --- the check ---

struct VQVaultDoctor::Check
{
    // `working` starts as every item and shrinks to those whose data the walk did not find;
    // lostVisible and lostHidden split the lost items for the log only.
    VQVault &vault;
    Findings found;
    QList<VQItem::Ptr> working;
    QList<VQItem::Ptr> lostVisible;
    QList<VQItem::Ptr> lostHidden;

    void walkDataFolder(const ContainedFolder::Ptr &vaultFolder, const QList<VQItem::Ptr> &items)
    {
        // A multi-hash because several items may share a key; items with an empty key are never
        // matched here.
        QMultiHash<QString, VQItem::Ptr> byKey;
        byKey.reserve(items.size());
        // Looked up per entry of the walk: sets, so that a vault of many items is walked in linear time.
        QSet<const VQItem *> claimed;
        QSet<const VQItem *> inconsistent;
        for (const VQItem::Ptr &item : items) {
            const QString key = item->vaultResourceKey();
            if (!key.isEmpty())
                byKey.insert(key, item);
        }
        // Drives carry the bookkeeping files other systems leave; the primary vault's are tested.
        const bool primary = vault.isDefault();
        const crypto::SecureBytes key = vault.key();
        // The length of the data folder's name plus its slash, cut from each walked path so that
        // "<data>/t/abc" becomes the item key "t/abc".
        const qsizetype prefix = VQVault::kDataFolderName.size() + 1;
        const std::optional<platform::TreeWalkFailure> failure = platform::walkTreeBeneath(
            vaultFolder, QFile::encodeName(VQVault::kDataFolderName), [&](platform::TreeWalkEntry &entry) {
                if (entry.isRoot())
                    return true;
                const QString name = QFile::decodeName(entry.name);
                if (name == kDSStore)
                    return true;
                const QString relative = QFile::decodeName(entry.relativePath).mid(prefix);
                if (const auto match = byKey.constFind(relative); match != byKey.constEnd()) {
                    // An item's own entry is not walked into, so nothing below it is reported
                    // lost; every item with this key is claimed, and each visible one is noted as
                    // inconsistent once.
                    entry.skipContents = true;
                    for (auto it = match; it != byKey.constEnd() && it.key() == relative; ++it) {
                        const VQItem::Ptr &item = it.value();
                        if (!item->isHidden() && !inconsistent.contains(item.get())) {
                            inconsistent.insert(item.get());
                            found.inconsistentItems.append(item);
                        }
                        claimed.insert(item.get());
                    }
                    return true;
                }
                // Unclaimed entries directly below the data folder are never reported themselves;
                // only what lies deeper is judged.
                if (entry.depth < 2)
                    return true; // a transfer folder: walked into
                entry.skipContents = true;
                // On a vault that is not the default, names shorter than three characters or
                // starting with "._" are skipped untested.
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
        // A failure with no relative path is not logged here.
        if (failure && !failure->relativePath.isEmpty())
            VLOG_ERROR(QStringLiteral("Vault Doctor: cannot walk %1: %2")
                           .arg(QFile::decodeName(failure->relativePath), failure->error.toString()));
        // Items whose data was found are settled; the others go on to the search for lost items.
        if (!claimed.isEmpty())
            working.removeIf([&](const VQItem::Ptr &item) { return claimed.contains(item.get()); });
    }

    // A hidden item is lost only when its data is known to be gone: an entry (or the data folder)
    // that cannot be reached for another reason (a link in its place, a read error) is not taken
    // for lost, since a repair forgets lost items.
    void findLostItems(const ContainedFolder::Ptr &dataFolder, bool dataFolderMissing)
    {
        for (const VQItem::Ptr &item : std::as_const(working)) {
            if (item->isHidden()) {
                const QString key = item->vaultResourceKey();
                // Starts at ENOENT so that an empty key or a data folder that is not there makes
                // the item lost; when the data folder exists but could not be opened, nothing is
                // checked and the item is not lost.
                int failure = ENOENT;
                if (key.isEmpty() || dataFolderMissing ||
                    (dataFolder && !reachEntry(dataFolder, key, &failure))) {
                    if (failure == ENOENT) {
                        found.lostItems.append(item);
                        lostHidden.append(item);
                    } else {
                        VLOG_ERROR(
                            QStringLiteral("Vault Doctor: cannot check the data of %1: %2")
                                .arg(item->description(), QString::fromLocal8Bit(std::strerror(failure))));
                    }
                }
                continue;
            }
            // A moved file is followed to where its bookmark leads.
            item->synchronizeOriginLocation();
            if (!platform::entryExistsAtPath(item->originPath())) {
                found.lostItems.append(item);
                lostVisible.append(item);
            }
        }
    }

    void listTransferFolders(const ContainedFolder::Ptr &temp)
    {
        if (!temp)
            return;
        for (const QString &transfer : temp->entryNames()) {
            const std::optional<platform::EntryStatus> status =
                platform::statusBeneath(temp->fd(), QFile::encodeName(transfer));
            // Only folders are listed; any other entry in the temp folder is passed over.
            if (!status || !S_ISDIR(status->mode))
                continue; // journals live beside their folders
            const ContainedFolder::Ptr folder = temp->openOwnFolder(transfer);
            if (!folder)
                continue;
            // Each leftover is named "<transfer>/<entry>"; an unopenable transfer folder is passed
            // over silently.
            for (const QString &name : folder->entryNames())
                found.tempJunkFiles.append(transfer + QLatin1Char('/') + name);
        }
    }

    // The vault's own folder `name`; none when it is missing or not the vault's own (noted).
    ContainedFolder::Ptr openOwnFolder(const ContainedFolder &vaultFolder, const QString &name,
                                       platform::Error *error)
    {
        ContainedFolder::Ptr folder = vaultFolder.openOwnFolder(name, false, 0700, error);
        // Only a foreign entry is noted, which makes needsRepair true; any other failure just
        // gives none. `error` must not be null, since it is read here.
        if (!folder && ContainedFolder::isForeignEntryError(*error)) {
            VLOG_ERROR(QStringLiteral("Vault Doctor: %1").arg(error->toString()));
            found.foreignFolders.append(name);
        }
        return folder;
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
        if (!found.foreignFolders.isEmpty())
            VLOG_INFO(QStringLiteral("Vault Doctor: folders of the vault that are links or other volumes %1")
                          .arg(listText(found.foreignFolders)));
    }
};

bool VQVaultDoctor::vaultIsCorrupted()
{
    if (!m_vault)
        return false;
    const QList<VQItem::Ptr> items = m_vault->items();
    // `working` starts as a copy of all items and the findings start empty.
    Check check{*m_vault, {}, items, {}, {}};
    platform::Error error;
    const ContainedFolder::Ptr vaultFolder = m_vault->openVaultFolder(&error);
    if (!vaultFolder)
        VLOG_ERROR(
            QStringLiteral("Vault Doctor: cannot open %1: %2").arg(m_vault->vaultPath(), error.toString()));
    const ContainedFolder::Ptr dataFolder =
        vaultFolder ? check.openOwnFolder(*vaultFolder, VQVault::kDataFolderName, &error) : nullptr;
    // Without its data folder a vault's hidden items are lost only when the folder is not there at all.
    const bool dataFolderMissing = vaultFolder && !dataFolder && error.posixErrno() == ENOENT;
    if (vaultFolder && !dataFolder && !dataFolderMissing)
        VLOG_ERROR(QStringLiteral("Vault Doctor: cannot open the data folder of %1: %2")
                       .arg(m_vault->vaultPath(), error.toString()));
    // The walk is given the vault folder and descends from the data folder's name within it.
    if (dataFolder)
        check.walkDataFolder(vaultFolder, items);
    check.findLostItems(dataFolder, dataFolderMissing);
    if (vaultFolder) {
        // The temp and staging folders go through the same noting open, so a link in their place
        // is recorded as a foreign folder.
        check.listTransferFolders(check.openOwnFolder(*vaultFolder, VQVault::kTempFolderName, &error));
        if (const ContainedFolder::Ptr staging = check.openOwnFolder(
                *vaultFolder, QLatin1String(VQTransferRecovery::kEraserStagingFolderName), &error))
            check.found.stagingLeftovers = staging->entryNames();
    }
    check.log();
    const bool corrupted = check.found.needsRepair();
    // Computed before taking the lock; findings and fingerprint are then stored under one lock so
    // readers never see the findings of one check with the fingerprint of another.
    const QByteArray fingerprint = fingerprintOf(check.found);
    std::lock_guard lock(m_mutex);
    m_findings = std::move(check.found);
    m_fingerprint = fingerprint;
    return corrupted;
}
