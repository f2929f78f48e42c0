#pragma once

// Walks of a file tree on the calling thread, built on fts(3). Neither walk crosses into another
// file system mounted inside the tree: a mount point is reported as a folder, its contents are not.

#include <QString>
#include <QtGlobal>
#include <functional>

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

} // namespace platform
