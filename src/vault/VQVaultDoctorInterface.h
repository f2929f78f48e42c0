#pragma once

// The check and repair of a vault's health. Loading makes each vault's doctor through the factory:
// the real doctor (VQVaultDoctor) unless another factory was installed (tests install their own).

#include "platform/Error.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <memory>

class VQItem;
class VQVault;

class VQVaultDoctorInterface
{
public:
    // Receives the repair's progress in percent since the previous report.
    using ProgressHandler = std::function<void(double percent)>;
    // Told when a recovered copy cannot be encrypted back into the vault (the repair goes on).
    using FailureReporter = std::function<void(VQItem *item, const platform::Error &error)>;

    // What a repair that reached its end could not mend: what a new check still finds, and what could
    // not be written.
    struct DamageLeft
    {
        QStringList foreignFolders; // the vault's own folders with a link, a file or a drive in their place
        bool itemsNotRecovered = false; // items whose data is missing and could not be recovered
        bool copiesNotRemoved = false;  // encrypted copies of visible items that could not be removed
        bool filesNotAdopted = false;   // encrypted entries of no item that could not be taken in
        bool changesNotSaved = false;   // the vault's index could not be saved
        bool isEmpty() const
        {
            return foreignFolders.isEmpty() && !itemsNotRecovered && !copiesNotRemoved && !filesNotAdopted &&
                   !changesNotSaved;
        }
    };

    virtual ~VQVaultDoctorInterface() = default;
    // Examines the vault; true when something needs a repair. On the thread that loads the vault.
    virtual bool vaultIsCorrupted() = 0;
    // Starts a repair: forgets the cancel of an earlier one. The repair flow calls it before
    // treatVault() under its own lock, so that a cancel that comes after it is never lost.
    virtual void beginTreatment() {}
    // Repairs what the last check found; returns when done or cancelled. On a background thread.
    // True only when everything found was repaired (the vault is then marked treated).
    virtual bool treatVault() { return true; }
    // Stops a running repair at its next check point; from any thread.
    virtual void cancelTreating() {}
    // What the last repair left unmended; empty after a repair that mended everything, or that was
    // cancelled.
    virtual DamageLeft damageLeft() const { return {}; }
    // A fingerprint of the damage the last check found (after a repair: what it left), keyed with the
    // vault's key so that it tells nothing of the vault's files in the clear; empty when nothing was
    // found, or when the doctor does not tell. Equal fingerprints mean the same damage.
    virtual QByteArray damageFingerprint() const { return {}; }
    virtual void setProgressHandler(ProgressHandler handler) { (void)handler; }
    virtual void setFailureReporter(FailureReporter reporter) { (void)reporter; }

    // Makes the doctor of a vault being loaded.
    using Factory = std::function<std::unique_ptr<VQVaultDoctorInterface>(VQVault *vault)>;
    // An empty factory restores the real doctor.
    static void setFactory(Factory factory);
    static std::unique_ptr<VQVaultDoctorInterface> makeForVault(VQVault *vault);
};

// A doctor that finds nothing wrong and repairs nothing.
class VQHealthyVaultDoctor : public VQVaultDoctorInterface
{
public:
    bool vaultIsCorrupted() override { return false; }
};
