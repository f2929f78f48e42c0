/*
 * Turns the failures that VQItemHideOperation reports into log lines and user alerts. Each
 * callback logs first, then picks an alert by error code. Most alerts run synchronously on the
 * main thread through onMainThread, which holds them back while the lock query says locked.
 * Callbacks that need an answer write it through out parameters or a recovery handler, so the
 * reporting worker waits for the user. reasonFor maps the remaining codes to a FailureReason for
 * the generic can't-hide and can't-unhide alerts.
 */
#include "engine/hiding/VQErrorsHandler.h"

#include "engine/VQDriveAccessController.h"
#include "engine/hiding/VQItemHideOperation.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "shared/FileDialogFolderChooser.h"
#include "shared/VQAlertManager.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QCoreApplication>
#include <QUrl>
#include <cerrno>

namespace {

namespace code = platform::ErrorCode;
constexpr int kPermissionDenied = 13;      // the system's error number, as a code
constexpr int kPermissionFailure = 100013; // the same, as some failures report it

// Used only in log lines, so a null item still gives readable text.
QString itemText(VQItem *item)
{
    return item ? item->description() : QStringLiteral("(null)");
}

// The item's origin as the alerts name it: its stored name alone when the origin names no place.
QString originOf(VQItem *item)
{
    // With no item, the alerts get an empty origin.
    if (!item)
        return QString();
    return item->hasUsableOrigin() ? item->originPath() : item->storedName();
}

// The not-permitted alert takes a list; this wraps one path as a file URL.
QList<QUrl> oneEntry(const QString &path)
{
    return {QUrl::fromLocalFile(path)};
}

using Reason = VQAlertManager::FailureReason;

// Why a hide or unhide failed, as the user is told it. `inTree`: the failure came from an entry
// inside the item (a tree worker's), not from the item as a whole.
Reason reasonFor(const platform::Error &error, bool inTree)
{
    // EXDEV is checked before the code, so a cross-device error wins whatever code it carries. For
    // example, inTree true gives EntryNotCarried, and false gives OtherFileSystem.
    if (error.posixErrno() == EXDEV)
        return inTree ? Reason::EntryNotCarried : Reason::OtherFileSystem;
    switch (error.code()) {
    case code::FileWriteVolumeReadOnly:
        return Reason::ReadOnlyVolume;
    case kPermissionDenied:
    case kPermissionFailure:
    case code::FileReadNoPermission:
    case code::FileWriteNoPermission:
        return Reason::NoPermission;
    case code::FileWriteOutOfSpace:
        return Reason::OutOfSpace;
    case code::FileReadInvalidFileName:
    case code::FileWriteInvalidFileName:
        return inTree ? Reason::EntryNotCarried : Reason::Unexpected;
    case code::FileReadUnknown:
        // The tree workers refuse special files with this code.
        return inTree ? Reason::EntryNotCarried : Reason::Unexpected;
    case code::FileWriteUnknown:
        // What the tree workers write lies in the vault (its data or transfer folder).
        return inTree ? Reason::VaultNotWritable : Reason::Unexpected;
    default:
        return Reason::Unexpected;
    }
}

// The name the alerts give the item.
QString nameOf(VQItem *item)
{
    if (!item)
        return QString();
    const QString title = item->title();
    // An item without a title is named by its stored name.
    return title.isEmpty() ? item->storedName() : title;
}

} // namespace

VQErrorsHandler::VQErrorsHandler(shared::FolderChooser *folderChooser, LockQuery isLocked)
    : m_folderChooser(folderChooser)
    , m_isLocked(std::move(isLocked))
{}

bool VQErrorsHandler::isLocked() const
{
    // Without a lock query, the alerts are never held.
    return m_isLocked && m_isLocked();
}

void VQErrorsHandler::onMainThread(const std::function<void()> &alert) const
{
    // The call is synchronous, so the by-reference captures of the callers stay valid. The holder
    // lives exactly as long as the alert call.
    platform::runOnMainQueueSync(QCoreApplication::instance(), [&] {
        const VQAlertManager::HeldWhileLocked held(isLocked());
        alert();
    });
}

void VQErrorsHandler::showFailure(VQHideOperation::Direction direction, VQItem *item,
                                  const platform::Error &error, bool inTree) const
{
    const Reason reason = reasonFor(error, inTree);
    const QString name = nameOf(item);
    // Only an unexpected reason shows the raw code, so the user still gets something to report.
    const QString detail = reason == Reason::Unexpected ? QString::number(error.code()) : QString();
    onMainThread([&] {
        if (direction == VQHideOperation::Unhide)
            VQAlertManager::showCantUnhideItemAlert(name, reason, detail);
        else
            VQAlertManager::showCantHideItemAlert(name, reason, detail);
    });
}

void VQErrorsHandler::didFailAccessingTempFolder(VQItemHideOperation *operation, const QString &,
                                                 const platform::Error &error)
{
    VLOG_ERROR(
        QStringLiteral("Errors Handler: accessing temp folder failed with error (%1)").arg(error.toString()));
    // The vault's own folder failed the run: the user is told whatever the code.
    const std::shared_ptr<VQItem> item = operation ? operation->item() : nullptr;
    const QString name = nameOf(item.get());
    const bool unhide = operation && operation->direction() == VQHideOperation::Unhide;
    // A replaced vault folder is checked before out of space; every other code reads as a vault
    // that cannot be written.
    const Reason reason = VQVault::isFolderReplacedError(error)       ? Reason::VaultReplaced
                          : error.code() == code::FileWriteOutOfSpace ? Reason::OutOfSpace
                                                                      : Reason::VaultNotWritable;
    onMainThread([&] {
        if (unhide)
            VQAlertManager::showCantUnhideItemAlert(name, reason);
        else
            VQAlertManager::showCantHideItemAlert(name, reason);
    });
}

void VQErrorsHandler::didFailMovingItemToTempFolder(VQItemHideOperation *, VQItem *item,
                                                    const platform::Error &error, bool askGrant,
                                                    bool *fileIsMissing, bool *repeat)
{
    VLOG_ERROR(QStringLiteral("Errors Handler: moving item %1 to temp folder failed with error (%2)")
                   .arg(itemText(item), error.toString()));
    *fileIsMissing = false;
    *repeat = false;
    const QString origin = originOf(item);
    // Both out parameters start false. Only the missing-file case sets fileIsMissing, and only
    // granted access sets repeat.
    switch (error.code()) {
    case code::FileNoSuchFile:
    case code::FileReadNoSuchFile: {
        const QString title = item ? item->title() : QString();
        onMainThread([&] { VQAlertManager::showFileIsMissingAlert(title); });
        *fileIsMissing = true;
        return;
    }
    case code::FileReadNoPermission:
    case code::FileWriteNoPermission:
        if (askGrant) {
            bool granted = false;
            onMainThread([&] {
                // Access is asked for only while unlocked, for the origin's parent folder. When it
                // is granted, repeat tells the worker to try the move again; otherwise the
                // not-permitted alert is shown.
                granted = !isLocked() && VQDriveAccessController::sharedInstance().hasAccessToURL(
                                             platform::paths::parent(origin), true, false, {}, {});
                if (!granted)
                    VQAlertManager::showNotPermittedFilesAlert(oneEntry(origin));
            });
            *repeat = granted;
        } else {
            onMainThread([&] { VQAlertManager::showNotPermittedFilesAlert(oneEntry(origin)); });
        }
        return;
    default:
        // A read-only drive, another file system, or anything else: never a silent failure.
        showFailure(VQHideOperation::Hide, item, error, false);
        return;
    }
}

void VQErrorsHandler::didFailMovingItemToOriginLocation(VQItemHideOperation *, VQItem *item,
                                                        const platform::Error &error,
                                                        const RecoveryHandler &recovery)
{
    VLOG_ERROR(QStringLiteral("Errors Handler: moving item %1 to origin location failed with error (%2)")
                   .arg(itemText(item), error.toString()));
    const QString origin = originOf(item);
    QString newLocation;
    bool overwrite = false;
    // A null error shows no alert, yet the recovery still gets an empty location and overwrite
    // false.
    if (!error.isNull()) {
        onMainThread([&] {
            switch (error.code()) {
            case code::FileNoSuchFile:
                VQAlertManager::showMissingOriginLocationAlert(origin, &newLocation);
                break;
            case code::FileReadNoPermission:
            case code::FileWriteNoPermission:
                VQAlertManager::showNoRightsForOriginLocationAlert(origin, &newLocation);
                break;
            case code::FileWriteFileExists:
                VQAlertManager::showFileExistAtOriginLocationAlert(origin, &newLocation, &overwrite);
                break;
            case code::FileWriteOutOfSpace: {
                VQAlertManager::showOutOfSpaceToUnhideAlert(origin);
                // While locked, no folder dialog opens after the out-of-space alert, so
                // newLocation stays empty.
                if (isLocked())
                    break;
                shared::FileDialogFolderChooser dialog;
                // An injected chooser is used when one was given; otherwise a file dialog is built
                // on the main thread for this one choice.
                shared::FolderChooser *chooser = m_folderChooser ? m_folderChooser : &dialog;
                if (const std::optional<QString> folder = chooser->chooseFolder())
                    newLocation = *folder;
                break;
            }
            default:
                VQAlertManager::showInvalidOriginalLocationAlert(origin, &newLocation);
                break;
            }
        });
    }
    // An empty newLocation means the user picked no new place; overwrite is set only by the
    // file-exists alert.
    if (recovery)
        recovery(newLocation, overwrite);
}

void VQErrorsHandler::didFailEncryptingItem(VQItemHideOperation *, VQItem *item, const platform::Error &error)
{
    VLOG_ERROR(QStringLiteral("Errors Handler: encrypting item %1 failed with error (%2)")
                   .arg(itemText(item), error.toString()));
    const QString origin = originOf(item);
    switch (error.code()) {
    case kPermissionDenied:
    case code::FileReadNoPermission:
    case code::FileWriteNoPermission:
    case kPermissionFailure:
        onMainThread([&] { VQAlertManager::showNotPermittedFilesAlert(oneEntry(origin)); });
        return;
    case code::FileWriteOutOfSpace:
        // Shown without holding the worker: the operation puts the file back meanwhile.
        platform::runOnMainQueueAsync(QCoreApplication::instance(), [origin, isLocked = m_isLocked] {
            const VQAlertManager::HeldWhileLocked held(isLocked && isLocked());
            VQAlertManager::showOutOfSpaceToHideAlert(origin);
        });
        return;
    default:
        // Here inTree is true: the failure may come from an entry inside the item, so reasonFor
        // can name entries not carried or an unwritable vault.
        showFailure(VQHideOperation::Hide, item, error, true);
        return;
    }
}

void VQErrorsHandler::didFailDecryptingItem(VQItemHideOperation *, VQItem *item, const platform::Error &error)
{
    VLOG_ERROR(QStringLiteral("Errors Handler: decrypting item %1 failed with error (%2)")
                   .arg(itemText(item), error.toString()));
    const QString origin = originOf(item);
    // A damaged or foreign ciphertext says so too: the user is told why the item stays hidden.
    if (error.isNull() || error.code() == code::FileReadCorruptFile)
        onMainThread([&] { VQAlertManager::showErrorDuringUnhideAlert(origin); });
    else if (error.code() == code::FileWriteOutOfSpace)
        onMainThread([&] { VQAlertManager::showOutOfSpaceToUnhideAlert(origin); });
    else
        showFailure(VQHideOperation::Unhide, item, error, true);
}

void VQErrorsHandler::didFailRemoveItemFromVault(VQItemHideOperation *, VQItem *item,
                                                 const platform::Error &error)
{
    VLOG_ERROR(QStringLiteral("Errors Handler: deleting item %1 from vault failed with error (%2)")
                   .arg(itemText(item), error.toString()));
    const QString name = nameOf(item);
    // Only the user is told; the callback has no out parameter or recovery.
    onMainThread([&] { VQAlertManager::showEncryptedCopyLeftAlert(name); });
}

void VQErrorsHandler::didLeaveItemInTempFolder(VQItemHideOperation *, VQItem *item, const QString &keptAt)
{
    VLOG_ERROR(QStringLiteral("Errors Handler: item %1 could not be put back; it is kept at %2")
                   .arg(itemText(item), keptAt));
    // With no usable origin, originOf gives the stored name, and its last component is what the
    // alert shows.
    const QString name = platform::paths::lastComponent(originOf(item));
    onMainThread([&] { VQAlertManager::showFileNotPutBackAlert(name, keptAt); });
}

void VQErrorsHandler::didFailRemoveItem(VQItemHideOperation *, VQItem *item, const QString &tempFolder,
                                        const platform::Error &error)
{
    // Only a log line follows: a failed delete from the temp folder shows no alert.
    VLOG_ERROR(QStringLiteral("Errors Handler: deleting item %1 from temp folder %2  failed with error (%3)")
                   .arg(itemText(item), tempFolder, error.toString()));
}
