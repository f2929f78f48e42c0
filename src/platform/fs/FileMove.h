#pragma once

// Moving a file or folder within one file system, and the free space of a volume. A move never
// replaces what exists at the destination and never copies: a move to another file system is an
// error, so that no original is ever removed after a copy that may be incomplete.

#include "platform/Error.h"

#include <QString>
#include <optional>

namespace platform {

// Renames `source` to `destination` (renameat2 with RENAME_NOREPLACE; a final symbolic link is
// moved as a link). A missing source or destination folder gives the code 4, an existing
// destination 516, a destination on another file system an error that says so (code 512).
bool moveItemAtPath(const QString &source, const QString &destination, Error *error = nullptr);

// Whether something is at `path`; a final symbolic link counts as itself and is not followed.
bool entryExistsAtPath(const QString &path);

// The bytes available to the user on the volume holding `path`; nothing when it cannot be read.
std::optional<quint64> freeSpaceForPath(const QString &path);

} // namespace platform
