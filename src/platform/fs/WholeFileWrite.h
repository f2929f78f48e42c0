#pragma once

// Writes a small file whole or not at all: the data goes into a new private file beside it (made
// with O_EXCL, no link followed), which is flushed and then renamed over the file's name, and the
// folder is flushed. A reader sees the old file or the new one, never a part; a failure leaves the
// old file as it was and no temporary file behind.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// `name` is one component inside the folder held open as `folderFd`; `folderPath` serves messages.
// `written`, when given, receives the status of the file written, read through the descriptor it was
// written by once it has its name: what tells that file from whatever the name holds later.
bool writeWholeFileAt(int folderFd, const QString &folderPath, const QString &name, const QByteArray &data,
                      mode_t mode, Error *error = nullptr, struct stat *written = nullptr);

// Whether a folder entry's name is the temporary file of a write that was cut short (".<name>-<id>.new").
bool isWholeFileTemporary(const QString &entryName);

} // namespace platform
