#include "engine/repair/VaultRepairRun.h"

#include "engine/hiding/VQHideOperationErrorsHandler.h"
#include "engine/repair/VQConsistencyWindowController.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/WorkerPool.h"
#include "shared/VQAlertManager.h"

#include <QCoreApplication>

namespace engine {

VaultRepairRun::VaultRepairRun(QList<Vault> vaults, std::shared_ptr<VQConsistencyWindowController> window,
                               std::shared_ptr<VQHideOperationErrorsHandler> errorsHandler, Finished finished)
    : m_vaults(std::move(vaults))
    , m_window(std::move(window))
    , m_errorsHandler(std::move(errorsHandler))
    , m_finished(std::move(finished))
{}

void VaultRepairRun::start()
{
    m_window->showWindow();
    std::weak_ptr<VaultRepairRun> weakSelf = weak_from_this();
    m_window->setCancellationBlock([weakSelf] {
        if (const auto self = weakSelf.lock())
            self->cancel();
    });
    platform::WorkerPool::shared().submit([self = shared_from_this()] { self->work(); });
}

void VaultRepairRun::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_currentDoctor)
        m_currentDoctor->cancelTreating();
}

bool VaultRepairRun::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void VaultRepairRun::work()
{
    const QPointer<VQConsistencyWindowController> window = m_window.get();
    bool allRepaired = true;
    for (const Vault &entry : std::as_const(m_vaults)) {
        platform::runOnMainQueueSync(window, [&] {
            if (window)
                window->setRepairingVault(entry.displayName);
        });
        VQVaultDoctorInterface *doctor = entry.vault->doctor();
        {
            // A cancel that came before this vault keeps it from starting; one that comes after
            // reaches its doctor.
            std::lock_guard lock(m_mutex);
            if (m_cancelled)
                break;
            if (!doctor)
                continue;
            m_currentDoctor = doctor;
            doctor->beginTreatment();
        }
        doctor->setProgressHandler([window](double percent) {
            platform::runOnMainQueueAsync(window, [window, percent] {
                if (window)
                    window->updateProgress(percent);
            });
        });
        const std::shared_ptr<VQHideOperationErrorsHandler> errors = m_errorsHandler;
        doctor->setFailureReporter([errors](VQItem *item, const platform::Error &error) {
            if (errors)
                errors->didFailEncryptingItem(nullptr, item, error);
        });
        if (!doctor->treatVault())
            allRepaired = false;
        doctor->setProgressHandler({});
        doctor->setFailureReporter({});
        std::lock_guard lock(m_mutex);
        m_currentDoctor = nullptr;
    }
    const bool cancelled = isCancelled();
    platform::runOnMainQueueSync(QCoreApplication::instance(), [&] {
        m_window->setCancellationBlock({});
        m_window->closeWindow();
        // A repair that could not do everything keeps its vault's mark and claims nothing.
        if (!cancelled && allRepaired)
            VQAlertManager::repairingCompleteAlert();
        // The window is a widget: it goes on the main thread.
        m_window.reset();
        if (m_finished)
            m_finished(cancelled);
    });
}

} // namespace engine
