/*
 * Builds and drives the repair's progress dialog. The constructor sets it up indeterminate and
 * sends Cancel to cancel() instead of the dialog's own cancel(). showWindow() and closeWindow()
 * show and hide it under the step-aside-at-lock rule. updateProgress() adds percentages onto the
 * bar. cancel() sends the analytics event, then runs the block set by the repair, which is read
 * under the mutex so another thread may set it.
 */
#include "engine/repair/VQConsistencyWindowController.h"

#include "shared/DialogAtLock.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"

#include <QProgressDialog>
#include <QPushButton>

VQConsistencyWindowController::VQConsistencyWindowController(EventTracker trackEvent, QWidget *parent)
    : m_trackEvent(std::move(trackEvent))
    , m_dialog(new QProgressDialog(parent))
{
    // An empty tracker is replaced here, so cancel() can always call m_trackEvent.
    if (!m_trackEvent)
        m_trackEvent = [](const QVariantMap &event) {
            QXAnalyticsTracker::defaultTracker()->trackEventWithParameters(event);
        };
    m_dialog->setWindowTitle(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Vault Repair")));
    m_dialog->setLabelText(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Repairing vaults…")));
    m_dialog->setCancelButtonText(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Cancel")));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // With auto close and auto reset off, reaching the maximum neither hides the dialog nor resets
    // its bar.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    // A minimum duration of 0 shows the dialog at once rather than after a delay.
    m_dialog->setMinimumDuration(0);
    // A range of 0 to 0 turns the bar into a busy indicator, the state isIndeterminate() tests
    // for.
    m_dialog->setRange(0, 0);
    // The window stays until the repair closes it: Cancel only asks the repair to stop.
    disconnect(m_dialog, SIGNAL(canceled()), m_dialog, SLOT(cancel()));
    connect(m_dialog, &QProgressDialog::canceled, this, &VQConsistencyWindowController::cancel);
}

VQConsistencyWindowController::~VQConsistencyWindowController()
{
    // m_dialog is a QPointer: if the parent widget already deleted the dialog, it is null here and
    // the delete does nothing.
    delete m_dialog;
}

void VQConsistencyWindowController::showWindow()
{
    m_dialog->setRange(0, 0);
    m_dialog->setValue(0);
    shared::setStepsAsideAtLock(m_dialog);
    m_dialog->show();
}

void VQConsistencyWindowController::closeWindow()
{
    shared::setStepsAsideAtLock(m_dialog, false);
    m_dialog->hide();
}

void VQConsistencyWindowController::setRepairingVault(const QString &displayName)
{
    m_dialog->setLabelText(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Repairing %@…"))
                               .replace(QStringLiteral("%@"), displayName));
    Q_EMIT repairingVault(displayName);
}

bool VQConsistencyWindowController::isIndeterminate() const
{
    return m_dialog->maximum() == 0;
}

void VQConsistencyWindowController::updateProgress(double percent)
{
    if (isIndeterminate())
        m_dialog->setRange(0, 100);
    // Percentages add up and the bar is capped at 100: 30, 50 and 40 make 120, shown as 100.
    m_progress += percent;
    m_dialog->setValue(int(std::min(100.0, m_progress)));
}

void VQConsistencyWindowController::setCancellationBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_cancellationBlock = std::move(block);
}

std::function<void()> VQConsistencyWindowController::cancellationBlock() const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned, so the caller runs the block without holding the mutex.
    return m_cancellationBlock;
}

void VQConsistencyWindowController::cancel()
{
    QVariantMap event;
    event.insert(kQXAnalyticsEventCategoryKey, QStringLiteral("Alert"));
    event.insert(kQXAnalyticsEventActionKey, QStringLiteral("Vault – Broken – Progress"));
    event.insert(kQXAnalyticsEventLabelKey, QStringLiteral("Cancel"));
    event.insert(kQXAnalyticsEventValueKey, 1);
    m_trackEvent(event);
    // The block is run from a copy outside the lock; an empty block does nothing.
    if (const std::function<void()> block = cancellationBlock())
        block();
}
