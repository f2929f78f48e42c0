#pragma once

// The one policy after a failure of a hide or unhide: logs the failure, maps its error code to an
// alert of the catalogue, asks the drive-access check when a permission is missing, and hands the
// operation its answers (the file is missing, try the move again, where to put a file that cannot
// go back). It holds no state. Alerts and the folder chooser run on the main thread while the
// calling worker waits, except the out-of-space alert of an encryption, which does not hold it.

#include "engine/hiding/VQHideOperationErrorsHandler.h"

namespace shared {
class FolderChooser;
}

class VQErrorsHandler : public VQHideOperationErrorsHandler
{
public:
    // `folderChooser`: asks for a folder after the out-of-space alert of an unhide; null for the
    // program's file dialog. Not owned.
    explicit VQErrorsHandler(shared::FolderChooser *folderChooser = nullptr);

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
    shared::FolderChooser *m_folderChooser;
};
