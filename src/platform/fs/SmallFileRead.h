#pragma once

// Reads a small regular file whole, safely for files that others may have put in its place: a FIFO,
// a socket or a device is refused without being read (opening never blocks), a file larger than the
// limit is refused, and a file that grows while it is read is never read without end.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

enum class FinalLink {
    Follow, // a link is followed to a regular file (desktop entries are often links)
    Refuse  // a link in the last component is an error
};

// The bytes of the regular file at `path`, of at most `maxBytes`; nothing (logged at information
// level when the file exists but is refused, and in `error`) otherwise.
std::optional<QByteArray> readSmallRegularFile(const QString &path, qint64 maxBytes,
                                               FinalLink links = FinalLink::Refuse, Error *error = nullptr);

// The bytes of the regular file open as `fd`, read from where the descriptor stands, of at most
// `maxBytes`; `path` names it in messages. Nothing (logged as above, and in `error`) for anything
// but a regular file, a file larger than the limit, or a read that fails. For a file that must be
// read through the very descriptor it was checked by.
std::optional<QByteArray> readOpenRegularFile(int fd, const QString &path, qint64 maxBytes,
                                              Error *error = nullptr);

} // namespace platform
