/*
 * Runs the doctors of the given vaults in order on a worker thread and reports to the main thread.
 * start() shows the window, links its Cancel to cancel() through a weak pointer, and hands work()
 * a strong pointer so the run lives until its work ends. work() publishes each doctor under the
 * mutex so cancel() can reach it, forwards progress and failures while it treats, and collects
 * what each repair left. It finishes on the main thread, where tellWhatIsLeft() remembers and
 * reports the leftovers.
 */
#include "engine/repair/VaultRepairRun.h"

#include "engine/hiding/VQHideOperationErrorsHandler.h"
#include "engine/repair/RepairLeftovers.h"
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
    // The window's block holds only a weak pointer, so the window, which the run owns, does not
    // keep the run alive.
    std::weak_ptr<VaultRepairRun> weakSelf = weak_from_this();
    m_window->setCancellationBlock([weakSelf] {
        if (const auto self = weakSelf.lock())
            self->cancel();
    });
    // The worker holds a strong pointer, so the run outlives its caller until work() returns.
    platform::WorkerPool::shared().submit([self = shared_from_this()] { self->work(); });
}

void VaultRepairRun::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    // The doctor is stopped under the lock, so work() cannot clear or replace it at the same time.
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
    // A QPointer, so that work posted to the main thread does nothing once the window is gone.
    const QPointer<VQConsistencyWindowController> window = m_window.get();
    bool allRepaired = true;
    QList<Ended> ended;
    for (const Vault &entry : std::as_const(m_vaults)) {
        // Synchronous, so the vault's name is shown before its doctor starts.
        platform::runOnMainQueueSync(window, [&] {
            if (window)
                window->setRepairingVault(entry.displayName);
        });
        VQVaultDoctorInterface *doctor = entry.vault->doctor();
        {
            // A cancel that came before this vault keeps it from starting; one that comes after
            // reaches its doctor.
            std::lock_guard lock(m_mutex);
            // A cancel ends the whole loop, while a vault without a doctor is only skipped and
            // gets no entry in `ended`.
            if (m_cancelled)
                break;
            if (!doctor)
                continue;
            // Publishing the doctor and beginning treatment under one lock means a later cancel()
            // always finds this doctor.
            m_currentDoctor = doctor;
            doctor->beginTreatment();
        }
        doctor->setProgressHandler([window](double percent) {
            // Asynchronous, so the doctor never waits on the main thread to draw its progress.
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
        const bool repaired = doctor->treatVault();
        if (!repaired)
            allRepaired = false;
        // A repaired vault is recorded with empty damage; only a failed one asks its doctor what
        // is left.
        ended.append(
            {entry, repaired ? VQVaultDoctorInterface::DamageLeft() : doctor->damageLeft(), repaired});
        // The handlers are cleared once the vault is done, so this doctor no longer calls into the
        // window or the errors handler.
        doctor->setProgressHandler({});
        doctor->setFailureReporter({});
        std::lock_guard lock(m_mutex);
        // Cleared under the lock, so a cancel after this point reaches no doctor.
        m_currentDoctor = nullptr;
    }
    const bool cancelled = isCancelled();
    // Synchronous on the main thread: the window, the alerts and the finished callback all belong
    // there.
    platform::runOnMainQueueSync(QCoreApplication::instance(), [&] {
        // The block is cleared first, so a Cancel that arrives while the window closes does
        // nothing.
        m_window->setCancellationBlock({});
        m_window->closeWindow();
        // Nothing is told over the gate: an end under the lock is told after the unlock.
        const VQAlertManager::HeldWhileLocked held(m_isLocked && m_isLocked());
        // A repair that could not do everything keeps its vault's mark and claims nothing; what it
        // left is told instead.
        if (!cancelled && allRepaired)
            VQAlertManager::repairingCompleteAlert();
        // Runs even when some vaults were not repaired, because that is what it reports; a cancel
        // skips it.
        if (!cancelled)
            tellWhatIsLeft(ended);
        // The window is a widget: it goes on the main thread.
        m_window.reset();
        // The callback runs after the window is released, as the Finished type states.
        if (m_finished)
            m_finished(cancelled);
    });
}

void VaultRepairRun::tellWhatIsLeft(const QList<Ended> &ended)
{
    using Leftover = VQAlertManager::RepairLeftover;
    for (const Ended &one : ended) {
        const VQVault &vault = *one.vault.vault;
        // A repaired vault loses any leftover remembered for it, so a later failure is offered
        // afresh.
        if (one.repaired) {
            if (m_leftovers)
                m_leftovers->forget(vault);
            continue;
        }
        if (one.left.isEmpty())
            continue; // its failures were told as they came
        // Remembered before it is told: an alert waits for the user, a quit does not.
        bool remembered = false;
        if (m_leftovers) {
            m_leftovers->remember(vault);
            // True only when the item just stored can be read back; a doctor without a fingerprint
            // or a vault without a key leaves it false.
            remembered = m_leftovers->isLeftOver(vault);
        }
        QList<std::pair<Leftover, QString>> left;
        // Each foreign folder gets its own entry with its path; the other kinds of leftover carry
        // no text.
        for (const QString &folder : one.left.foreignFolders)
            left.append({Leftover::ForeignFolder, folder});
        if (one.left.itemsNotRecovered)
            left.append({Leftover::ItemsNotRecovered, {}});
        if (one.left.copiesNotRemoved)
            left.append({Leftover::CopiesNotRemoved, {}});
        if (one.left.filesNotAdopted)
            left.append({Leftover::FilesNotAdopted, {}});
        if (one.left.changesNotSaved)
            left.append({Leftover::ChangesNotSaved, {}});
        VLOG_INFO(QStringLiteral("Vault repair: %1 keeps damage its repair could not mend%2")
                      .arg(vault.description(),
                           remembered ? QStringLiteral("; not offered again until it changes") : QString()));
        VQAlertManager::showRepairIncompleteAlert(one.vault.displayName, left, !remembered);
    }
}

} // namespace engine
