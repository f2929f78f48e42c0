#pragma once

// The catalogue of the program's modal alerts: one class operation per situation, each reading its row
// of one table of fixed texts (English keys of the translations), buttons, safe answer (Escape and the
// close button), result and analytics event. Alerts are shown through an AlertPresenter and events go
// to the analytics tracker; both can be replaced (tests). Every operation runs on the main thread and
// blocks it until the user answers.

#include "shared/AlertDescription.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <utility>

namespace shared {
class AlertPresenter;
class FolderChooser;
} // namespace shared

class VQAlertManager
{
public:
    VQAlertManager() = delete;

    // Why an item cannot be hidden or unhidden, or a vault moved: the informative sentence of the
    // failure alerts. Some name an entry (`detail`): the one in the way, or the code of an
    // unexpected error.
    enum class FailureReason {
        OtherFileSystem,  // the item cannot be moved into its vault
        ReadOnlyVolume,   // the item's drive is read-only
        NoPermission,     // the item or its folder may not be changed
        NameExists,       // `detail` stands where the item should go
        InvalidName,      // `detail` inside the item has a name that is not UTF-8
        SpecialFile,      // `detail` inside the item is a pipe, a socket or a device
        MountInside,      // another volume is mounted at `detail` inside the item
        HardLinkOutside,  // `detail` has another name outside the item
        EntryNotCarried,  // one of the above inside the item, unnamed
        VaultNotWritable, // the vault could not be written
        OutOfSpace,       // the drive is full
        FolderMissing,    // the chosen folder is gone
        OtherDrive,       // a vault moves only within its drive
        Unexpected,       // any other failure; `detail` is its code
        NoDriveVault,     // no vault was made on the item's drive (the user declined it)
        VaultReplaced,    // the vault's folder no longer lies at its path
        VaultLoading,     // the item's vault is still being opened
        Count
    };

    // What the catalogue shows alerts, chooses folders and records events with. A member left empty
    // means the program's own: QMessageBox, QFileDialog, QXAnalyticsTracker::defaultTracker().
    struct Services
    {
        shared::AlertPresenter *presenter = nullptr;
        shared::FolderChooser *folderChooser = nullptr;
        std::function<void(const QVariantMap &)> trackEvent;
    };
    // Replaces the services; returns the previous ones so that they can be put back.
    static Services setServices(const Services &services);

    // Runs a prepared alert (one of the four below, with a suppression checkbox added by the caller).
    static shared::AlertResponse runAlert(const shared::AlertDescription &alert);

    // Every alert declares how it meets a lock (shared::AlertAtLock), and none holds a lock off. At the
    // lock (the vault manager forgets the password) the questions and reports up are closed unanswered:
    // their operations answer as the safe button would and record nothing. Their callers take the
    // request as not done and ask again where it is still needed; a report is held and shown again by
    // showAlertsHeldForUnlock().
    static void closeAlertsGivingWayToLock();
    // Whether an alert of the catalogue takes the input now (it never holds a lock off).
    static bool isAlertInFront();
    // After an unlock: shows the reports the last locks closed, once each, in their order.
    static void showAlertsHeldForUnlock();
    static bool hasAlertsHeldForUnlock();

    // For the alerts that end work a lock may have overtaken (their own loops let it in): while one
    // made with `locked` lives, an alert that gives way is not shown over the gate, where it would
    // take the password typed there. It meets the lock as one standing at it would: a report is held
    // for showAlertsHeldForUnlock(), a question answers with its safe button, closed for the lock.
    class HeldWhileLocked
    {
    public:
        explicit HeldWhileLocked(bool locked);
        ~HeldWhileLocked();
        HeldWhileLocked(const HeldWhileLocked &) = delete;
        HeldWhileLocked &operator=(const HeldWhileLocked &) = delete;

    private:
        bool m_locked;
    };

    // While one lives the run is ending (a signal, the end of the session): the alerts up close with
    // their safe answer, as a lock closes them (those the lock comes over too), and every later alert
    // answers so at once without being shown. Nothing is held for an unlock.
    class ClosedForEnd
    {
    public:
        ClosedForEnd();
        ~ClosedForEnd();
        ClosedForEnd(const ClosedForEnd &) = delete;
        ClosedForEnd &operator=(const ClosedForEnd &) = delete;
    };

    // Every alert of the catalogue, its placeholders unfilled (the rules over the whole catalogue).
    static QList<shared::AlertDescription> everyAlert();

    // Refusals while taking items in.
    static void showIgnoredFilesAlert(const QList<QUrl> &urls);
    static void showApplicationsAlert();
    static void showNotPermittedFilesAlert(const QList<QUrl> &urls);
    static void showAlreadyExistAlert(const QList<QUrl> &urls);
    static void showSuperpathHiddenAlert(const QList<QUrl> &urls);
    static void showSubpathHiddenAlert(const QList<QUrl> &urls);
    static void showContainsVaultAlert(const QUrl &url);

    // Hiding.
    static void showFileIsMissingAlert(const QString &itemTitle);
    // A group whose removal was asked left the list before the answer (its drive went, or it was removed).
    static void showGroupNoLongerListedAlert();
    static void showOutOfSpaceToHideAlert(const QString &originPath);
    static shared::AlertDescription hugeFolderHideWarning();
    static shared::AlertDescription itemMayBeUsedAlertWithFile(const QString &fileName,
                                                               const QString &appName);

    // Unhiding. A path out-parameter is written only when the user chose a folder; the overwrite flag
    // only when the user chose "Overwrite".
    static void showNoRightsForOriginLocationAlert(const QString &originPath, QString *newOriginLocation);
    static void showMissingOriginLocationAlert(const QString &originPath, QString *newOriginLocation);
    static void showInvalidOriginalLocationAlert(const QString &originPath, QString *newOriginLocation);
    static void showFileExistAtOriginLocationAlert(const QString &originPath, QString *newOriginLocation,
                                                   bool *overwrite);
    static void showOutOfSpaceToUnhideAlert(const QString &originPath);
    static void showErrorDuringUnhideAlert(const QString &originPath);
    // A hide that failed or was cancelled could not put the file back: says where it was kept.
    static void showFileNotPutBackAlert(const QString &name, const QString &keptAt);
    // An item that cannot be hidden or unhidden, named by `name`, and the reason.
    static void showCantHideItemAlert(const QString &name, FailureReason reason, const QString &detail = {});
    static void showCantUnhideItemAlert(const QString &name, FailureReason reason,
                                        const QString &detail = {});
    // The encrypted copy of an item stays in the vault (the file itself is where it belongs).
    static void showEncryptedCopyLeftAlert(const QString &name);
    // Showing an item in the file manager found neither a file manager nor a folder opener; names the
    // item's folder (the home folder abbreviated to "~").
    static void showNoFileManagerAlert(const QString &folder);
    // A web page (a help page, a link of the About panel) that no browser took; gives its address.
    static void showNoBrowserAlert(const QUrl &url);
    // 1 for "Grant Access", -1 for "Cancel".
    static int askForAccessAtPath(const QString &path);

    // Removing from the lists.
    static bool showDeletingItemAlertCount(quint64 count);
    static bool showDeletingNoteAlertCount(quint64 count);
    // 1 remove the items with the group, 0 keep the items, -1 cancel.
    static int showDeletingCategoryAlert();
    static int showDeletingNotesCategoryAlert();

    // Drives and the primary vault.
    static bool showNewDriveInformationalAlertWithVaultName(const QString &name, bool rootAccess);
    static void showCantCreateVaultOnExternalDriveAlert(const QString &driveTitle);
    static void showExternalVaultLost();
    static bool showDefaultVaultLost();
    // A vault folder that holds hidden items but neither its key file nor its key record.
    static void showVaultKeyLost(const QString &vaultPath);
    // The folder of the loaded vault at `vaultPath` no longer lies there (a folder on its way was
    // moved or swapped since the opening): nothing is written into what is there now.
    static void showVaultFolderReplacedAlert(const QString &vaultPath);
    static void showVaultLocationWasChanged();
    static void showSuccessfullyChangedVaultLocation();
    static void showCantChangeDefaultVaultLocation();
    // The primary vault's folder could not be moved to the place the user chose.
    static void showVaultMoveFailedAlert(FailureReason reason, const QString &detail = {});
    // The vault may not move to the chosen folder; `reason` is the sentence that says why.
    static void showVaultMoveRefusedAlert(const QString &reason);
    // The primary vault's folder was renamed to `vaultPath`, but the rename could not be made durable
    // (nor undone): the move did not finish.
    static void showVaultMoveUnfinishedAlert(const QString &vaultPath);

    // Repair.
    static bool repairVaultAlert(const QString &vaultDisplayName);
    static bool repairVaultsAlert();
    static void repairingCompleteAlert();
    // What a repair could not mend; some name an entry (the detail).
    enum class RepairLeftover {
        ForeignFolder,     // the detail, one of the vault's own folders, is a link, a file or a drive
        ItemsNotRecovered, // items whose data is missing
        CopiesNotRemoved,  // encrypted copies of visible items
        FilesNotAdopted,   // encrypted entries of no item
        ChangesNotSaved,   // the vault's index could not be written
        Count
    };
    // A repair of the vault `vaultDisplayName` ended with damage it could not mend: says what is left,
    // and, unless `offeredAgain`, that the repair is not offered again until the vault changes.
    static void showRepairIncompleteAlert(const QString &vaultDisplayName,
                                          const QList<std::pair<RepairLeftover, QString>> &left,
                                          bool offeredAgain);

    // Password.
    static bool showWeakPasswordAlert();
    static void showPasswordChangeSuccessfulAlert();
    static void showPasswordChangeFailedAlert();
    // The password changed, but its keychain backup could not be written (the backup is now off).
    static void showKeychainBackupFailedAlert();

    // Quitting, the assistant and the satisfaction question.
    static bool showProcessingOnQuitAlert();
    static shared::AlertDescription autohideAlert();
    // A lock came while the visible items were hidden before quitting, and some of them could not be:
    // the application stayed.
    static void showLeftVisibleAtQuitAlert();
    // A lock came while a quit waited for the vaults to load, before the visible items could be looked
    // at: the application stayed.
    static void showQuitStoppedByLockWhileLoadingAlert();
    static shared::AlertDescription secureEraseProcessingAlert();
    static bool showKeepAssistantAlert();
    static bool showUserEnjoyVelmoAlert();

    // The first primary vault: its creation failed (the error's description as the informative text), or
    // the keychain backup of its password did.
    static void showVaultCreationFailedAlert(const QString &errorDescription);
    static void showFirstKeychainBackupFailedAlert();
};
