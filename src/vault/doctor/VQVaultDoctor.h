#pragma once

// Checks one vault's index against its data folder, its transfer folders, the eraser's staging
// folder and the places its visible items came from, and repairs what it finds when the user
// accepts: a visible item whose encrypted copy is in the vault, an item whose data is missing, the
// plain copy of an interrupted hide left in a transfer folder, encrypted files and folders that no
// item claims. Nothing the user may still need is erased before what stands in for it is stored:
// a recovered copy goes only once its encrypted tree is authenticated and its records are saved.
//
// Thread-safety: the check runs on the thread that loads the vault, the repair on a background
// thread (it waits for the main thread to change the vault's item list); cancelTreating() and the
// findings may be called from any thread.

#include "vault/VQItem.h"
#include "vault/VQVaultDoctorInterface.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class VQResourceEncryptor;
class VQVault;

class VQVaultDoctor : public VQVaultDoctorInterface
{
public:
    // What the last check found.
    struct Findings
    {
        QList<VQItem::Ptr> inconsistentItems; // visible items that still have an entry in the data folder
        QList<VQItem::Ptr> lostItems;         // hidden items without data, visible items without origin
        QStringList lostVaultFiles;           // below the data folder: encrypted entries no item claims
        QStringList tempJunkFiles;            // below ".vvault_temp": what transfer folders still hold
        QStringList stagingLeftovers;         // entries of the eraser's staging folder ".VSETemp"
        // The vault's own folders (data, transfer, staging) in whose place stands a link, another kind
        // of entry or another mount: nothing is erased or moved through them, and the repair cannot
        // mend them.
        QStringList foreignFolders;

        bool needsRepair() const
        {
            return !inconsistentItems.isEmpty() || !lostItems.isEmpty() || !lostVaultFiles.isEmpty() ||
                   !foreignFolders.isEmpty();
        }
        bool isEmpty() const
        {
            return !needsRepair() && tempJunkFiles.isEmpty() && stagingLeftovers.isEmpty();
        }
    };

    // `vault` must outlive the doctor (the vault owns it).
    explicit VQVaultDoctor(VQVault *vault);
    ~VQVaultDoctor() override;

    // True when an inconsistent item, a lost item or a lost vault file was found. Leftovers in the
    // transfer and staging folders are reported but do not make the vault need a repair on their own.
    bool vaultIsCorrupted() override;
    void beginTreatment() override;
    bool treatVault() override;
    void cancelTreating() override;
    void setProgressHandler(ProgressHandler handler) override;
    void setFailureReporter(FailureReporter reporter) override;
    DamageLeft damageLeft() const override;
    QByteArray damageFingerprint() const override;

    Findings findings() const;
    bool isCancelled() const { return m_cancelled.load(); }
    // "<Class VQVaultDoctor : 0x... Vault: ... Temp ...>".
    QString description() const;

private:
    struct Check;
    struct Repair;

    // The keyed fingerprint of what needs a repair in `found`, with the damage the vault's loading found.
    QByteArray fingerprintOf(const Findings &found) const;
    // What a repair that ended left, by a new check; `unsaved`: the repair could not save the index.
    DamageLeft checkWhatIsLeft(bool unsaved);

    // Progress of `bytes` out of `total`, reported in steps of a little over one percent.
    void addProgress(quint64 bytes, quint64 total);
    void setEncryptor(std::shared_ptr<VQResourceEncryptor> encryptor);

    VQVault *m_vault;
    QString m_tempURL;

    mutable std::mutex m_mutex; // the fields below
    Findings m_findings;
    QByteArray m_fingerprint; // of m_findings
    DamageLeft m_left;        // of the last repair
    std::shared_ptr<VQResourceEncryptor> m_encryptor;
    ProgressHandler m_progressHandler;
    FailureReporter m_failureReporter;
    double m_accumulated = 0;

    std::atomic<bool> m_cancelled = false;
};
