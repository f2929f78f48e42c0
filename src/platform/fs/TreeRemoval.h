#pragma once

// Removes a file or a folder tree through descriptors: no symbolic link is followed (a link is
// removed as a link), the walk never enters another mount (an entry on another device, or the root
// of a bind mount, is left and reported), and what the owner may not change is first given the owner rights
// needed to remove it (read, write and search on folders, write on files), without following links. Each
// regular file may be overwritten before it is unlinked; a file with more than one link is overwritten
// only when all its names lie in the tree (once, at the last), otherwise only unlinked, since its data
// belongs to its other names too.

#include "platform/Error.h"

#include <QString>
#include <atomic>
#include <functional>
#include <sys/stat.h>

namespace platform {

class FileSystemFlush;

struct TreeRemovalOptions
{
    // How many overwrite passes run over the tree before anything is unlinked. Each pass calls
    // `overwrite` once for every regular file whose names all lie in the tree (open for writing on
    // `fd`), and each pass reaches the disk before the next and before the unlinks: a large file
    // (16 MiB and more) is flushed on its own once overwritten (fdatasync), the others by one flush
    // of the file system after the pass (syncfs, through `flush`). A file that cannot be overwritten is
    // logged and removed all the same.
    int passes = 0;
    std::function<bool(int fd, const struct stat &status, int pass, Error *error)> overwrite;
    // How many files are overwritten, or unlinked, at once: above 1, `overwrite` is called from that
    // many threads (which inherit the calling thread's priority), and once the passes are done the
    // files are unlinked by them too, before a last walk on the calling thread removes the folders
    // (and reports what could not be removed). The walks stay on the calling thread.
    int width = 1;
    // Checked before each entry; once set, the walk stops and what is left stays.
    const std::atomic<bool> *stop = nullptr;
    // Whether each pass reaches the disk as said above. A pass that only empties the files (a
    // truncation) needs no flush: nothing of theirs is reachable once it returns.
    bool flushPasses = true;
    // The group flush the passes' flushes of the file system go through, shared with the other
    // writers of that file system (null: FileSystemFlush::shared()); the removal enrols before its
    // first overwrite.
    FileSystemFlush *flush = nullptr;
};

// True when everything is gone; otherwise the first failure (or a cancel, code 3072) in *error,
// after removing as much as possible.
bool removeTree(const QString &path, const TreeRemovalOptions &options = {}, Error *error = nullptr);
// The same for the entry `name` (one component) of the folder open on `folderFd`, which lies at
// `folderPath` (for messages): nothing but what lies below that descriptor is touched.
bool removeTreeAt(int folderFd, const QByteArray &name, const QString &folderPath,
                  const TreeRemovalOptions &options = {}, Error *error = nullptr);

} // namespace platform
