#pragma once

// Moving a file or folder within one file system, and the free space of a volume. A move never
// replaces what exists at the destination and never copies: a move to another file system is an
// error, so that no original is ever removed after a copy that may be incomplete.

#include "platform/Error.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

// Renames `source` to `destination` (renameat2 with RENAME_NOREPLACE; a final symbolic link is
// moved as a link). A missing source or destination folder gives the code 4, an existing
// destination 516, a destination on another file system an error that says so (code 512).
bool moveItemAtPath(const QString &source, const QString &destination, Error *error = nullptr);

class ContainedFolder;

// The folder at the absolute `path`, reached from the root with no link followed at any component
// (a link on the way is an error, ELOOP): for places the program recorded in their real form, such
// as the folder an item came from, which someone else might have swapped for a link meanwhile.
std::shared_ptr<const ContainedFolder> openFolderWithoutLinks(const QString &path, Error *error = nullptr);

// Renames the entry `fromName` of the held folder `from` to `toName` of the held folder `to`
// (renameat2 between their descriptors, RENAME_NOREPLACE): nothing on the way to either folder is
// looked up again, so a folder swapped for a link meanwhile is never entered. Errors as for
// moveItemAtPath.
bool moveEntryBetweenFolders(const ContainedFolder &from, const QByteArray &fromName,
                             const ContainedFolder &to, const QByteArray &toName, Error *error = nullptr);

// Flushes the file or folder at `path` to its disk (fsync): a folder's flush makes the renames and
// creations inside it durable. A final symbolic link is not followed.
bool flushEntryAtPath(const QString &path, Error *error = nullptr);

// Flushes both folders of a move made between them, the destination first: only then is the entry
// on the disk in its new place and gone from the old one. A move whose old place is then erased or
// forgotten needs it, since a flush covers only its own folder. One flush when both are the same
// folder.
bool flushFoldersOfMove(const ContainedFolder &from, const ContainedFolder &to, Error *error = nullptr);

// Whether something is at `path`; a final symbolic link counts as itself and is not followed.
bool entryExistsAtPath(const QString &path);

// The bytes available to the user on the volume holding `path`; nothing when it cannot be read.
std::optional<quint64> freeSpaceForPath(const QString &path);

} // namespace platform
