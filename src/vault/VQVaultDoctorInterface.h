#pragma once

// The check and repair of a vault's health. Loading makes each vault's doctor through the factory:
// the real doctor (VQVaultDoctor) unless another factory was installed (tests install their own).

#include "platform/Error.h"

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
