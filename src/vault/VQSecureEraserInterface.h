#pragma once

// Removal of what a vault no longer needs (a transfer folder). The engine's secure eraser replaces
// the default, which removes the tree without overwriting and without following links. No removal
// crosses into another file system: a volume mounted inside what is removed (a bind mount included)
// is left as it is, with an error that says so.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QString>
#include <functional>
#include <memory>

class VQSecureEraserInterface
{
public:
    using ErrorBlock = std::function<void(const platform::Error &error)>;
    virtual ~VQSecureEraserInterface() = default;
    virtual void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock) = 0;
    // Removes the entry `name` of the vault's own folder `folderName` ("Radezuza", ".vvault_temp",
    // ".VSETemp") and everything below it: how everything inside a vault is removed. The folder is
    // reached from the held `vaultFolder` through descriptors and must be a real folder on the
    // vault's volume (ContainedFolder::openOwnFolder); a link, another kind of entry or another
    // mount in its place removes nothing and goes to the error block. Nothing is reached by path
    // but the vault folder itself.
    virtual void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder,
                                          const QString &folderName, const QString &name,
                                          const ErrorBlock &errorBlock) = 0;
    // The end of the run: finishes or stops every removal, so that nothing plain stays reachable by a
    // path, and returns once none runs (true) or at the end's limit (false: one still runs, and the
    // process must end without freeing what it uses; its vault's next opening erases what it leaves).
    // Removals on the caller's thread (the default) have nothing to stop.
    virtual bool stopRemovals() { return true; }

    // The eraser vaults use; the default one until another is installed.
    static std::shared_ptr<VQSecureEraserInterface> sharedInstance();
    static void setSharedInstance(std::shared_ptr<VQSecureEraserInterface> eraser);
};

// Removes a file or a folder tree at once on the caller's thread, through descriptors: symbolic
// links are removed, never followed, and nothing on another mount than the folder that holds the
// entry is entered or removed. As much as can be is removed; the first failure goes to the error
// block (or the log without one).
class VQPlainEraser : public VQSecureEraserInterface
{
public:
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock) override;
    void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder, const QString &folderName,
                                  const QString &name, const ErrorBlock &errorBlock) override;
    // The path's parent folder is reached as named; its last component and all below through
    // descriptors.
    static bool removeTree(const QString &path, platform::Error *error = nullptr);
    static bool removeEntryInFolder(const platform::ContainedFolder &folder, const QByteArray &name,
                                    platform::Error *error = nullptr);
};
