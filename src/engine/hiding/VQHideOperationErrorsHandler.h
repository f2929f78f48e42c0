#pragma once

// Decides what the user is told and what a hide or unhide operation does next after each of its
// failures. Every call is made on the operation's worker thread (or the vault doctor's) and returns
// only once it has its answers; the handler does its interface work on the main thread. The
// operation argument may be null.

#include "platform/Error.h"

#include <QString>
#include <functional>

class VQItem;
class VQItemHideOperation;

class VQHideOperationErrorsHandler
{
public:
    // A new place for a file that cannot go back to its origin (a folder path, or empty for
    // none), or the answer to replace what stands at the origin.
    using RecoveryHandler = std::function<void(const QString &newLocation, bool overwrite)>;

    virtual ~VQHideOperationErrorsHandler() = default;

    // No transfer folder could be made.
    virtual void didFailAccessingTempFolder(VQItemHideOperation *operation, const QString &path,
                                            const platform::Error &error) = 0;
    // The move into the transfer folder failed. `askGrant`: the handler may ask for access.
    // Out: whether the file is missing, whether the move should be tried once more.
    virtual void didFailMovingItemToTempFolder(VQItemHideOperation *operation, VQItem *item,
                                               const platform::Error &error, bool askGrant,
                                               bool *fileIsMissing, bool *repeat) = 0;
    // Putting the file back failed; the handler calls `recovery` once before it returns.
    virtual void didFailMovingItemToOriginLocation(VQItemHideOperation *operation, VQItem *item,
                                                   const platform::Error &error,
                                                   const RecoveryHandler &recovery) = 0;
    virtual void didFailEncryptingItem(VQItemHideOperation *operation, VQItem *item,
                                       const platform::Error &error) = 0;
    virtual void didFailDecryptingItem(VQItemHideOperation *operation, VQItem *item,
                                       const platform::Error &error) = 0;
    // Removing the item's encrypted tree from the data folder failed.
    virtual void didFailRemoveItemFromVault(VQItemHideOperation *operation, VQItem *item,
                                            const platform::Error &error) = 0;
    // A failed or cancelled hide could not put the file back: it was kept at `keptAt`.
    virtual void didLeaveItemInTempFolder(VQItemHideOperation *operation, VQItem *item,
                                          const QString &keptAt) = 0;
    // Removing a transfer copy failed.
    virtual void didFailRemoveItem(VQItemHideOperation *operation, VQItem *item, const QString &tempFolder,
                                   const platform::Error &error) = 0;
};
