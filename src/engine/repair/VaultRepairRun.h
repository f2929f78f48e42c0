#pragma once

// One run of the vault repair: the doctors of the given vaults, one after another on a background
// thread, under the progress window. Cancel (from the window, on the main thread) stops the doctor
// at work and keeps the run from starting another vault; the current doctor and the cancelled
// flag are shared with the background thread under one lock. At its end the run closes the window
// and, unless it was cancelled, shows the completion alert.

#include "vault/VQVault.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

class VQConsistencyWindowController;
class VQHideOperationErrorsHandler;

namespace engine {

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

    VaultRepairRun(QList<Vault> vaults, std::shared_ptr<VQConsistencyWindowController> window,
                   std::shared_ptr<VQHideOperationErrorsHandler> errorsHandler, Finished finished);

    // Shows the window and starts the work; main thread.
    void start();
    // Cancels the doctor at work and every vault not started; any thread.
    void cancel();
    bool isCancelled() const;
    VQConsistencyWindowController *window() const { return m_window.get(); }

private:
    void work();

    QList<Vault> m_vaults;
    std::shared_ptr<VQConsistencyWindowController> m_window;
    std::shared_ptr<VQHideOperationErrorsHandler> m_errorsHandler;
    Finished m_finished;

    mutable std::mutex m_mutex; // the fields below
    VQVaultDoctorInterface *m_currentDoctor = nullptr;
    bool m_cancelled = false;
};

} // namespace engine
