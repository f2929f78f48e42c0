#pragma once

// Lets a vault's folder go as soon as no work runs on it (a drive vault, whose drive an open file
// keeps busy): told from any thread that a piece of work ended (a use of the index, an item's work),
// it asks the vault once, on the main thread after what was queued meanwhile, to close its index
// and let its folder go when it is idle. The next use takes the folder again by its path, only when
// it is the folder judged at the opening.

#include <atomic>
#include <memory>

class VQVault;

namespace vault {

class IdleLetGo : public std::enable_shared_from_this<IdleLetGo>
{
public:
    explicit IdleLetGo(std::weak_ptr<VQVault> vault)
        : m_vault(std::move(vault))
    {}

    // Off: work that ends asks nothing.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled.load(); }
    // Any thread. Asks at most once for the work ended before the question runs.
    void workEnded();

private:
    const std::weak_ptr<VQVault> m_vault;
    std::atomic<bool> m_enabled = false;
    std::atomic<bool> m_asked = false;
};

} // namespace vault
