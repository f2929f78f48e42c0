#pragma once

// Erases what vaults no longer need (the plain copies in transfer folders) in the background: each
// path is moved aside into the staging folder ".VSETemp", then overwritten by the method of the
// preferences and removed, four removals at a time on low-priority threads. A path already queued
// is not queued again. The end of the run stops them (stopRemovals) before the process ends.
//
// Overwriting is best effort: on copy-on-write file systems (btrfs, ZFS) and on flash storage with
// wear levelling or TRIM the old blocks may survive an overwrite; the files are removed all the same.

#include "engine/eraser/VQFileRemoveOperation.h"
#include "vault/VQSecureEraserInterface.h"

#include <QSet>
#include <memory>
#include <mutex>

namespace platform {
class OperationQueue;
}

class VQSecureEraser : public VQSecureEraserInterface, public std::enable_shared_from_this<VQSecureEraser>
{
public:
    static constexpr int kQueueWidth = 4;

    // The shared eraser; reads the method from VQPreferences.
    static std::shared_ptr<VQSecureEraser> sharedInstance();

    // `method` is asked by every removal when it starts.
    explicit VQSecureEraser(VQFileRemoveOperation::MethodSource method);
    ~VQSecureEraser() override;

    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock) override;
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock, bool separate);
    // Moves the entry at once into the vault's staging folder (between descriptors, never through
    // a link), then erases it there in the background. Where it cannot be moved (logged) it is
    // erased where it is, in the background.
    void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder, const QString &folderName,
                                  const QString &name, const ErrorBlock &errorBlock) override;

    // Whether any removal is queued or running.
    bool removeInProgress() const;
    // Drops the removals not started; running ones stop at their next entry.
    void cancel();
    // Blocks until every removal has ended (tests, the end of the program).
    void waitUntilIdle();
    // cancel(), then waitUntilIdle(): running removals stop before their next chunk of overwrite.
    void stopRemovals() override;

private:
    void queueRemoval(const VQFileRemoveOperation::Target &target, bool separate,
                      const ErrorBlock &errorBlock);

    VQFileRemoveOperation::MethodSource m_method;
    std::unique_ptr<platform::OperationQueue> m_removingQueue;
    mutable std::mutex m_mutex; // the queued paths
    QSet<QString> m_queuedPaths;
};
