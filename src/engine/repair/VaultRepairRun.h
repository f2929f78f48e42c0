#pragma once

// One run of the vault repair: the doctors of the given vaults, one after another on a background
// thread, under the progress window. Cancel (from the window, on the main thread) stops the doctor
// at work and keeps the run from starting another vault; the current doctor and the cancelled
// flag are shared with the background thread under one lock. At its end the run closes the window
// and, unless it was cancelled, shows the completion alert, or, for each vault whose repair left
// damage it could not mend, what is left (once: the leftovers are remembered, so that the same
// repair is not offered again). A lock does not stop it: the window steps aside while the doctors
// go on (shared::setStepsAsideAtLock), and what the run tells at an end under the lock is held for
// the unlock.

#include "vault/VQVault.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

class VQConsistencyWindowController;
class VQHideOperationErrorsHandler;

namespace engine {

class RepairLeftovers;

class VaultRepairRun : public std::enable_shared_from_this<VaultRepairRun>
{
public:
    struct Vault
    {
        VQVault::Ptr vault;
        QString displayName;
    };
    // Runs on the main thread once the window is closed; `cancelled`: the run was cancelled.
    using Finished = std::function<void(bool cancelled)>;
    // Whether the program is locked now (asked on the main thread); empty: never locked.
    using LockQuery = std::function<bool()>;

    VaultRepairRun(QList<Vault> vaults, std::shared_ptr<VQConsistencyWindowController> window,
                   std::shared_ptr<VQHideOperationErrorsHandler> errorsHandler, Finished finished);

    // Where the run remembers what repairs left, and forgets the vaults it repaired; none: nowhere.
    // Before start().
    void setLeftovers(RepairLeftovers *leftovers) { m_leftovers = leftovers; }
    // Before start().
    void setLockQuery(LockQuery isLocked) { m_isLocked = std::move(isLocked); }
    // Shows the window and starts the work; main thread.
    void start();
    // Cancels the doctor at work and every vault not started; any thread.
    void cancel();
    bool isCancelled() const;
    VQConsistencyWindowController *window() const { return m_window.get(); }

private:
    // A vault's repair that ended, with what it left.
    struct Ended
    {
        Vault vault;
        VQVaultDoctorInterface::DamageLeft left;
        bool repaired = false;
    };

    void work();
    // Remembers what the ended repairs left and tells it; main thread, once the window is closed.
    void tellWhatIsLeft(const QList<Ended> &ended);

    QList<Vault> m_vaults;
    std::shared_ptr<VQConsistencyWindowController> m_window;
    std::shared_ptr<VQHideOperationErrorsHandler> m_errorsHandler;
    Finished m_finished;
    RepairLeftovers *m_leftovers = nullptr;
    LockQuery m_isLocked;

    mutable std::mutex m_mutex; // the fields below
    VQVaultDoctorInterface *m_currentDoctor = nullptr;
    bool m_cancelled = false;
};

} // namespace engine
