#pragma once

// Writes a small file whole or not at all: the data goes into a new private file beside it (made
// with O_EXCL, no link followed), which is flushed and then renamed over the file's name, and the
// folder is flushed. A reader sees the old file or the new one, never a part; a failure leaves the
// old file as it was and no temporary file behind.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace platform {

// `name` is one component inside the folder held open as `folderFd`; `folderPath` serves messages.
bool writeWholeFileAt(int folderFd, const QString &folderPath, const QString &name, const QByteArray &data,
                      mode_t mode, Error *error = nullptr);

// Whether a folder entry's name is the temporary file of a write that was cut short (".<name>-<id>.new").
bool isWholeFileTemporary(const QString &entryName);

} // namespace platform
