#pragma once

// The room left for the user on the volume that holds a path: the blocks available to an
// unprivileged user (statvfs f_bavail) times the fragment size (f_frsize).

#include "platform/Error.h"

#include <QString>
#include <functional>
#include <optional>

namespace platform {

// The free bytes of the volume holding `path`; nothing (with an information line and `error`) when
// the volume cannot be asked, as for a path that does not exist.
std::optional<quint64> freeSpaceForPath(const QString &path, Error *error = nullptr);

// What callers hold, so that tests can give volumes of their own.
using FreeSpaceForPath = std::function<std::optional<quint64>(const QString &path)>;

} // namespace platform
