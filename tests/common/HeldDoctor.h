#pragma once

// A doctor whose look stops at a worker hold and then finds damage: a test acts while the look runs.

#include "WorkerHold.h"
#include "vault/VQVaultDoctorInterface.h"

#include <memory>

namespace testsupport {

class HeldDoctor : public VQVaultDoctorInterface
{
public:
    explicit HeldDoctor(std::shared_ptr<WorkerHold> hold)
        : m_hold(std::move(hold))
    {}
    bool vaultIsCorrupted() override
    {
        m_hold->stop();
        return true;
    }

private:
    std::shared_ptr<WorkerHold> m_hold;
};

} // namespace testsupport
