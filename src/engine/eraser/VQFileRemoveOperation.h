#pragma once

// The removal of one file or folder tree by the secure eraser: optionally moved aside into the
// staging folder ".VSETemp" first, then overwritten by the chosen method (or not, when secure
// erasing is off) and unlinked. A cancel stops the walk at its next entry, and an overwrite before its
// next chunk; what is left stays (the staging folder is erased when its vault is next opened). The
// end of the run asks for the rest without overwriting instead: the overwrite stops before its next
// chunk, and what is left is emptied and unlinked.
//
// A removal names its entry as the entry `name` of the folder `folderName` of a holding folder
// (a vault folder) at `holderPath`. Only the holding folder is reached by its path, when the
// removal starts: the folder below it must be a real folder on the holder's volume, and the
// staging folder too; nothing is reached through a link or on another mount, and no descriptor is
// held while the removal waits in the queue.

#include "platform/Error.h"
#include "platform/OperationQueue.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/TreeRemoval.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

class VQFileRemoveOperation : public platform::Operation
{
public:
    // How to erase: read anew by every removal when it starts.
    struct Method
    {
        bool secure = true;
        uint mode = 0; // 0 one pass of zeros, 1 one random pass, 2 three passes; others as 0
    };
    using MethodSource = std::function<Method()>;
    using ErrorHandler = std::function<void(const platform::Error &error)>;

    // The entry a removal erases.
    struct Target
    {
        QString holderPath; // reached as named
        QString folderName; // one component: a folder of the holder on its volume
        QString name;       // one component: the entry of that folder
        // The holder as it was when the removal was queued (a vault folder judged at its opening):
        // reached again by its path, it must be that very folder, else nothing is removed.
        std::optional<platform::FileIdentity> holderIdentity;

        // "holder/folder/name", for messages and to tell queued removals apart.
        QString path() const;
        // The target of a path: its folder's folder holds the staging folder.
        static Target forPath(const QString &path);
    };

    static constexpr char kStagingFolderName[] = ".VSETemp";

    VQFileRemoveOperation(Target target, bool separate, MethodSource method);

    QString path() const { return m_target.path(); }
    // No more overwriting: a running overwrite stops before its next chunk, and the files left (all
    // of them, for a removal not started yet) are truncated and unlinked; a file with a name outside
    // the tree is only unlinked. From any thread.
    void finishWithoutOverwriting();
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    // The staging folder of `path`: two levels above it, "/.VSETemp".
    static QString stagingFolderForPath(const QString &path);
    // Moves the entry `name` of `folder` into the staging folder of `holder` (made when missing,
    // 0700) under a new name, between descriptors and without replacing anything; the new name, or
    // nothing with *error (a staging folder that is a link or on another mount is never used).
    static std::optional<QString> stageEntry(const platform::ContainedFolder &holder,
                                             const platform::ContainedFolder &folder, const QString &name,
                                             platform::Error *error = nullptr);
    // How many passes over the tree `mode` takes (3 for mode 2, else 1).
    static int passesForMode(uint mode);
    // Pass `pass` of `mode` over the regular file open on `fd` (the caller flushes): only where it
    // holds data, unless the caller knows that it has no hole (`fullyAllocated`). Once `stop` is set it
    // ends before its next chunk: false, with no error.
    static bool overwrite(int fd, quint64 size, uint mode, int pass, platform::Error *error,
                          bool fullyAllocated = false, const std::atomic<bool> *stop = nullptr);

protected:
    void main() override;
    // Stops a running removal at its next entry (and lets the queue drop one not started).
    bool acceptCancel() override;

private:
    bool remove(platform::Error *error);
    platform::TreeRemovalOptions overwritingOptions(const Method &method);
    static platform::TreeRemovalOptions emptyingOptions();

    Target m_target;
    bool m_separate;
    MethodSource m_method;
    ErrorHandler m_errorHandler;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_withoutOverwriting = false;
};
