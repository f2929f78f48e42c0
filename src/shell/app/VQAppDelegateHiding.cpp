// The application controller as the hide manager's delegate: before each hide and unhide it checks,
// item by item, that the vault is still there, that the item may be hidden, that the target volume
// has room, and that no running program holds the file open. Every refusal is told by an alert of
// the catalogue. Called on the main thread, before the hide manager queues each item.

#include "engine/hiding/VQHideManager.h"
#include "engine/intake/VQItemValidator.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "engine/registry/VQVaultManager.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "shared/AlertDescription.h"
#include "shared/VQAlertManager.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QSet>
#include <QTimer>
#include <QWidget>

namespace {

// The open vault that holds `item`, or null. An item does not keep its vault alive and may outlive
// it, so its vault is looked for among the open ones, never reached through the item.
VQVault::Ptr vaultOf(const VQVaultManager &vaults, const VQItem *item)
{
    const VQVault *parent = item->parentVault();
    if (!parent)
        return nullptr;
    for (const VQVault::Ptr &vault : vaults.vaults()) {
        if (vault.get() == parent)
            return vault;
    }
    return nullptr;
}

} // namespace

void VQAppDelegate::setUpHidingServices()
{
    if (!m_services.hideManager)
        m_services.hideManager = VQHideManager::sharedInstance();
    if (!m_services.freeSpaceForPath)
        m_services.freeSpaceForPath = [](const QString &path) { return platform::freeSpaceForPath(path); };
    if (!m_services.processesHoldingPath) {
        m_services.processesHoldingPath = [this](const QString &path) { return processesHoldingPath(path); };
    }
    if (!m_services.desktopApplications)
        m_services.desktopApplications = std::make_shared<platform::DesktopApplications>();
    if (!m_services.activateApplication) {
        m_services.activateApplication = [this] {
            for (QWidget *window :
                 {m_mainWindowController ? m_mainWindowController->window() : nullptr,
                  m_gateWindowController ? m_gateWindowController->window() : nullptr,
                  m_tutorialWindowController ? m_tutorialWindowController->window() : nullptr}) {
                if (window && window->isVisible()) {
                    window->raise();
                    window->activateWindow();
                    return;
                }
            }
        };
    }
}

// The descriptors of every process are read once for all the items of a batch: the hide manager
// asks about them in one turn of the event loop, and the snapshot is dropped at the next turn (an
// alert's modal loop included, so that what the user closed meanwhile is seen).
QList<platform::OpenFiles::Holder> VQAppDelegate::processesHoldingPath(const QString &path)
{
    if (!m_openFiles) {
        m_openFiles = platform::OpenFiles::read();
        QTimer::singleShot(0, this, [this] { m_openFiles.reset(); });
    }
    return m_openFiles->holdersOf(path);
}

void VQAppDelegate::activateApplication()
{
    m_services.activateApplication();
}

bool VQAppDelegate::checkVaultOfItem(VQItem *item, bool hiding, bool *cancel)
{
    // While its vault loads, the runs a crash cut short are not settled yet: nothing moves until then.
    // The user is told once, and the batch ends: its items are tried again by the user once listed.
    if (const VQVault::Ptr vault = vaultOf(*m_services.vaultManager, item); vault && vault->isLoading()) {
        VLOG_INFO(QStringLiteral("Hide Info: the vault of an item is still loading; the batch ends and the "
                                 "items are left as they are"));
        const QString title = item->title();
        const QString name = title.isEmpty() ? item->storedName() : title;
        if (hiding)
            VQAlertManager::showCantHideItemAlert(name, VQAlertManager::FailureReason::VaultLoading);
        else
            VQAlertManager::showCantUnhideItemAlert(name, VQAlertManager::FailureReason::VaultLoading);
        if (cancel)
            *cancel = true;
        return false;
    }
    // The vault manager deals with a vault folder that has gone (with its own alerts); the batch ends.
    if (m_services.vaultManager->checkVault(vaultOf(*m_services.vaultManager, item)))
        return true;
    VLOG_INFO(QStringLiteral("Hide Info: the vault of an item is gone; the batch ends"));
    if (cancel)
        *cancel = true;
    return false;
}

bool VQAppDelegate::hasRoomFor(const QString &path, quint64 size) const
{
    // A volume that cannot be asked, or that reports no free bytes at all, is not checked.
    const std::optional<quint64> free = m_services.freeSpaceForPath(path);
    return !free || *free == 0 || *free >= size;
}

// The hide manager asks before each item, also after a lock: while locked its alerts are not shown
// over the gate (they meet the lock as if it had closed them, the question with its safe answer).
bool VQAppDelegate::allowItemHide(VQHideManager *, VQItem *item, bool *cancel)
{
    const VQAlertManager::HeldWhileLocked held(m_services.lockManager->isLocked());
    if (!checkVaultOfItem(item, true, cancel))
        return false;

    VQItemValidator validator(m_services.vaultManager);
    if (!validator.validateUnhiddenItem(*item))
        return false;

    const VQVault::Ptr vault = vaultOf(*m_services.vaultManager, item);
    if (vault && !hasRoomFor(vault->vaultDataURL(), item->size())) {
        VLOG_INFO(QStringLiteral("Hide Info: not enough free space on the vault's volume"));
        activateApplication();
        VQAlertManager::showOutOfSpaceToHideAlert(item->originPath());
        return false;
    }

    // Files without an extension are not asked about.
    if (platform::paths::extension(item->originPath()).isEmpty())
        return true;
    if (settings().boolValue(kVQDontShowItemMayBeUsedAlert))
        return true;
    return askAboutFileInUse(item);
}

// The file-in-use question. The running programs that hold the file (or anything in the folder) open
// stand for the applications using it; each program is asked about once, in process order, and the
// last answer counts. A program is named by the desktop entry of the file's default application when
// it is that application's program, else by an installed entry of its program, else by its command.
bool VQAppDelegate::askAboutFileInUse(VQItem *item)
{
    const QString origin = item->originPath();
    const QList<platform::OpenFiles::Holder> holders = m_services.processesHoldingPath(origin);
    if (holders.isEmpty())
        return true;
    const platform::DesktopApplications &applications = *m_services.desktopApplications;
    const std::optional<platform::DesktopApplication> defaultApplication =
        applications.defaultApplicationForFile(origin);

    bool outcome = true;
    QSet<QString> askedPrograms;
    for (const platform::OpenFiles::Holder &holder : holders) {
        const QString program = holder.executable.isEmpty() ? QString::number(holder.pid) : holder.executable;
        if (askedPrograms.contains(program))
            continue;
        askedPrograms.insert(program);

        QString name = holder.name;
        if (!holder.executable.isEmpty()) {
            if (defaultApplication && defaultApplication->executable == holder.executable &&
                !defaultApplication->name.isEmpty()) {
                name = defaultApplication->name;
            } else if (const auto entry = applications.applicationForExecutable(holder.executable);
                       entry && !entry->name.isEmpty()) {
                name = entry->name;
            }
        }

        activateApplication();
        const VQVault::Ptr vault = vaultOf(*m_services.vaultManager, item);
        shared::AlertDescription alert = VQAlertManager::itemMayBeUsedAlertWithFile(item->title(), name);
        alert.showsSuppressionButton = true;
        const shared::AlertResponse response = VQAlertManager::runAlert(alert);
        outcome = response.buttonCode == shared::kAlertDefaultReturn;
        // The vault may have been locked away or unmounted while the question was up.
        if (!vault || !vault->isLoaded())
            outcome = false;
        const bool dontAskAgain = outcome && response.suppressionChecked;
        if (dontAskAgain)
            settings().setValue(kVQDontShowItemMayBeUsedAlert, true);
        trackEvent(QStringLiteral("Alert"), QString::fromUtf8(u8"Hide – File in Use"),
                   dontAskAgain ? QString::fromUtf8(u8"Hide Anyway – Don’t Ask Again")
                   : outcome    ? QStringLiteral("Hide Anyway")
                                : QStringLiteral("Cancel"));
    }
    return outcome;
}

bool VQAppDelegate::allowItemUnhide(VQHideManager *, VQItem *item, bool *cancel)
{
    const VQAlertManager::HeldWhileLocked held(m_services.lockManager->isLocked());
    if (!checkVaultOfItem(item, false, cancel))
        return false;
    // Room where the item comes back to; nothing is brought forward for this alert.
    const QString origin = item->originPath();
    if (!hasRoomFor(platform::paths::parent(origin), item->size())) {
        VLOG_INFO(QStringLiteral("Hide Info: not enough free space to unhide an item"));
        VQAlertManager::showOutOfSpaceToUnhideAlert(origin);
        return false;
    }
    return true;
}

// What the hide manager tells of items that started, were refused, failed or came back needs
// nothing more here: the alerts were shown where the cause was found.
void VQAppDelegate::didStartHideItem(VQHideManager *, VQItem *) {}

void VQAppDelegate::didRefusedHideItem(VQHideManager *, VQItem *) {}

void VQAppDelegate::didFailHideItem(VQHideManager *, VQItem *) {}

void VQAppDelegate::didFinishUnhideItem(VQHideManager *, VQItem *) {}
