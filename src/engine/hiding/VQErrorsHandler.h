#pragma once

// The one policy after a failure of a hide or unhide: logs the failure, maps its error code to an
// alert of the catalogue, asks the drive-access check when a permission is missing, and hands the
// operation its answers (the file is missing, try the move again, where to put a file that cannot
// go back). It holds no state. Alerts and the folder chooser run on the main thread while the
// calling worker waits, except the out-of-space alert of an encryption, which does not hold it.
// Work goes on after a lock: while the program is locked nothing is shown over the gate; the alerts
// meet the lock as if it had closed them (VQAlertManager::HeldWhileLocked), and neither the folder
// chooser nor the drive-access request is opened.

#include "engine/hiding/VQHideOperationErrorsHandler.h"
#include "vault/VQHideOperation.h"

#include <functional>

namespace shared {
class FolderChooser;
}

class VQErrorsHandler : public VQHideOperationErrorsHandler
{
public:
    // Whether the program is locked now (asked on the main thread); empty: never locked.
    using LockQuery = std::function<bool()>;

    // `folderChooser`: asks for a folder after the out-of-space alert of an unhide; null for the
    // program's file dialog. Not owned.
    explicit VQErrorsHandler(shared::FolderChooser *folderChooser = nullptr, LockQuery isLocked = {});

    void didFailAccessingTempFolder(VQItemHideOperation *operation, const QString &path,
                                    const platform::Error &error) override;
    void didFailMovingItemToTempFolder(VQItemHideOperation *operation, VQItem *item,
                                       const platform::Error &error, bool askGrant, bool *fileIsMissing,
                                       bool *repeat) override;
    void didFailMovingItemToOriginLocation(VQItemHideOperation *operation, VQItem *item,
                                           const platform::Error &error,
                                           const RecoveryHandler &recovery) override;
    void didFailEncryptingItem(VQItemHideOperation *operation, VQItem *item,
                               const platform::Error &error) override;
    void didFailDecryptingItem(VQItemHideOperation *operation, VQItem *item,
                               const platform::Error &error) override;
    void didFailRemoveItemFromVault(VQItemHideOperation *operation, VQItem *item,
                                    const platform::Error &error) override;
    void didLeaveItemInTempFolder(VQItemHideOperation *operation, VQItem *item,
                                  const QString &keptAt) override;
    void didFailRemoveItem(VQItemHideOperation *operation, VQItem *item, const QString &tempFolder,
                           const platform::Error &error) override;

private:
    bool isLocked() const;
    // Runs `alert` on the main thread, its alerts held while locked; the calling worker waits.
    void onMainThread(const std::function<void()> &alert) const;
    // Tells the user that `item` could not be hidden (or unhidden), and why.
    void showFailure(VQHideOperation::Direction direction, VQItem *item, const platform::Error &error,
                     bool inTree) const;

    shared::FolderChooser *m_folderChooser;
    LockQuery m_isLocked;
};
