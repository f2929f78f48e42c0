#pragma once

// The check of a vault's health that loading sets up. The real doctor lives in the engine; the
// default finds nothing wrong.

#include <functional>
#include <memory>

class VQVault;

class VQVaultDoctorInterface
{
public:
    virtual ~VQVaultDoctorInterface() = default;
    virtual bool vaultIsCorrupted() = 0;

    // Makes the doctor of a vault being loaded; replaced by the engine at start-up.
    using Factory = std::function<std::unique_ptr<VQVaultDoctorInterface>(VQVault *vault)>;
    static void setFactory(Factory factory);
    static std::unique_ptr<VQVaultDoctorInterface> makeForVault(VQVault *vault);
};

// The doctor used until a real one is installed: every vault is healthy.
class VQHealthyVaultDoctor : public VQVaultDoctorInterface
{
public:
    bool vaultIsCorrupted() override { return false; }
};
