#pragma once

// The file-system steps that the tree workers share for one entry: opening a plain or encrypted
// file for a stream without ever blocking on a special file or following a final symbolic link,
// copying a symbolic link as it is, and refusing names that cannot be carried byte for byte.

#include "platform/Error.h"

#include <QString>
#include <memory>

class QFile;

namespace vault {

// Opens `path` for reading when it is a regular file: never follows a final symbolic link and never
// waits on a FIFO or device. A special file (FIFO, socket, device) or a folder gives an error that
// says so; nullptr then.
std::unique_ptr<QFile> openRegularFileForReading(const QString &path, platform::Error *error = nullptr);

// Creates or truncates `path` for writing, readable by its owner only (the metadata, when there is
// any, sets the final permissions); never writes through a final symbolic link.
std::unique_ptr<QFile> openFileForWriting(const QString &path, platform::Error *error = nullptr);

// Makes a symbolic link at `target` whose contents are the bytes of the link at `source`.
bool copySymbolicLink(const QString &source, const QString &target, platform::Error *error = nullptr);

// Creates `path` and its missing parents with default permissions; an existing folder is fine.
bool createFolder(const QString &path, platform::Error *error = nullptr);

// The error for an entry that is neither a regular file, a folder nor a symbolic link, when `path`
// is one (lstat); a null error otherwise.
platform::Error specialFileError(const QString &path);

// Whether the last component of `path` is the name of the entry on disk byte for byte. A name that
// is not valid UTF-8 reaches the program with its bad bytes replaced, so it names another entry or
// none; such a name gives false and `error` says why.
bool nameRoundTrips(const QString &path, platform::Error *error = nullptr);

} // namespace vault
