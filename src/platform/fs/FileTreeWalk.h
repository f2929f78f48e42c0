#pragma once

// Walks of a file tree on the calling thread. The two path walks are built on fts(3) and do not
// cross into another file system mounted inside the tree: a mount point is reported as a folder,
// its contents are not. The descriptor walk (walkTreeBeneath) reaches every entry through the open
// folder that holds it, for work that must read exactly what it checked: the tree workers.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace platform {

// What the walk with kinds reports of an entry.
enum class FTSEntryKind {
    Other = 0,        // regular files, and every entry that is neither a folder nor a symbolic link
    Folder = 1,       // a folder, reported before its contents
    SymbolicLink = 2, // a symbolic link, whether or not its target exists; never followed
};

// path: the entry's full path; isRoot: true for the first entry only; size: the byte size of the
// entry's status (a link's own size; 0 when the status cannot be read). Setting *stop ends the walk.
using FTSEntryHandler =
    std::function<void(const QString &path, bool isRoot, FTSEntryKind kind, qint64 size, bool *stop)>;

// Reports `root` and everything below it, folders before their contents, in the order the file
// system lists them. Symbolic links are reported, never followed. An entry whose status cannot be
// read is reported with kind Other; so is a folder whose contents cannot be read, a second time
// after its Folder report, so that a caller copying the tree fails on it instead of leaving its
// contents out unnoticed. An empty root does nothing; an empty handler writes a console line and
// the walk runs without calls.
void FTSEnumerateAtURL(const QString &root, const FTSEntryHandler &handler);

// subpath: the entry's path relative to the root; depth: 1 for the root's children, 2 for theirs;
// isFolder: the entry is a folder. Setting *skipDescendants leaves the entry's contents unwalked
// (the flag stays set until the walk leaves a folder); setting *stop ends the walk.
using FTSSubpathHandler = std::function<void(const QString &subpath, unsigned depth, bool isFolder,
                                             bool *skipDescendants, bool *stop)>;

// Reports the entries below `root` down to `maxDepth` levels; the root itself is never reported.
// Symbolic links are followed and reported as their targets (a link that closes a cycle is reported
// as a non-folder and not entered).
void FTSEnumerateSubpathsAtURL(const QString &root, unsigned maxDepth, const FTSSubpathHandler &handler);

// What the descriptor walk reports of one entry.
struct TreeWalkEntry
{
    ContainedFolder::Ptr folder; // the open folder that holds the entry
    QByteArray name;             // the entry's name in that folder, byte for byte
    QByteArray relativePath;     // below the folder the walk started in: the root's name first
    unsigned depth = 0;          // 0 for the root, 1 for its entries, ...
    // Other: a regular file (opened with folder->openCheckedFile(name, status)) or a special file.
    FTSEntryKind kind = FTSEntryKind::Other;
    EntryStatus status;            // as checked, no link followed
    ContainedFolder::Ptr asFolder; // a folder: the folder itself, open; its entries are walked next
    bool skipContents = false;     // set by the handler: a folder's entries are not walked

    bool isRoot() const { return depth == 0; }
    // The entry's full path, for messages.
    QString path() const { return folder->pathOf(name); }
};

// The entry that ended a walk (its relative path as in TreeWalkEntry) and why.
struct TreeWalkFailure
{
    QByteArray relativePath;
    Error error;
};

// Returns whether the walk goes on.
using TreeWalkHandler = std::function<bool(TreeWalkEntry &entry)>;

// Walks the entry `rootName` (one component) of `folder` and everything below it, folders before
// their contents and entries in the order the file system lists them, by descriptors: every entry is
// checked (statx, no link followed) through the open folder that holds it, and every folder is
// opened there (O_DIRECTORY | O_NOFOLLOW) and must be the folder that was checked. So a folder
// swapped for a link while it is walked leads nowhere else: its entries are read from the folder
// that was opened. Symbolic links are reported, never followed; files are reported with their
// checked status, for the handler to open with ContainedFolder::openCheckedFile. These end the walk
// with a failure: an entry that cannot be checked, a folder that cannot be opened or listed, a
// folder replaced between its check and its opening, and any entry on another mount than the root
// (another file system or a bind mount), which is never entered. Returns the failure, or nullopt
// when the walk ran to its end or the handler stopped it.
std::optional<TreeWalkFailure> walkTreeBeneath(const ContainedFolder::Ptr &folder, const QByteArray &rootName,
                                               const TreeWalkHandler &handler);

} // namespace platform
