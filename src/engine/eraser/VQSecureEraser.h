#pragma once

// Erases what vaults no longer need (the plain copies in transfer folders) in the background: each
// path is moved aside into the staging folder ".VSETemp", then overwritten by the method of the
// preferences and removed, four removals at a time on low-priority threads. A path already queued
// is not queued again. The end of the run lets them overwrite a little longer, then removes what is
// left without overwriting (stopRemovals): nothing plain stays reachable by a path once it returns.
//
// Overwriting is best effort: on copy-on-write file systems (btrfs, ZFS) and on flash storage with
// wear levelling or TRIM the old blocks may survive an overwrite; the files are removed all the same.

#include "engine/eraser/VQFileRemoveOperation.h"
#include "vault/VQSecureEraserInterface.h"

#include <QSet>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace platform {
class OperationQueue;
}

class VQSecureEraser : public VQSecureEraserInterface, public std::enable_shared_from_this<VQSecureEraser>
{
public:
    static constexpr int kQueueWidth = 4;

    // How long the end of the run waits: first for the removals to finish as they are, then for what
    // they left to go without overwriting.
    struct EndLimits
    {
        std::chrono::milliseconds overwriting{2000};
        std::chrono::milliseconds removing{10000};
    };

    // The shared eraser; reads the method from VQPreferences.
    static std::shared_ptr<VQSecureEraser> sharedInstance();

    // `method` is asked by every removal when it starts.
    explicit VQSecureEraser(VQFileRemoveOperation::MethodSource method);
    VQSecureEraser(VQFileRemoveOperation::MethodSource method, EndLimits endLimits);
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
    // The end of the run: the removals go on overwriting for at most `overwriting`; then every one
    // left, queued or running, stops overwriting before its next chunk and truncates and unlinks what
    // remains, for at most `removing`. True when none runs any more; false (logged) when one still
    // does at the limit: the process must end without waiting for it, and its vault's next opening
    // erases what it leaves.
    bool stopRemovals() override;

private:
    void queueRemoval(const VQFileRemoveOperation::Target &target, bool separate,
                      const ErrorBlock &errorBlock);

    VQFileRemoveOperation::MethodSource m_method;
    EndLimits m_endLimits;
    // While the end removes what is left: a removal queued meanwhile does not overwrite either.
    std::mutex m_endMutex; // the flag below and the adding of a removal
    bool m_finishingWithoutOverwriting = false;
    std::unique_ptr<platform::OperationQueue> m_removingQueue;
    mutable std::mutex m_mutex; // the queued paths
    QSet<QString> m_queuedPaths;
};
