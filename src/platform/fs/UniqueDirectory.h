#pragma once

// Uniquely named scratch folders.

#include "platform/Error.h"

#include <QString>

namespace platform {

// `parent` joined with a new UUID in upper-case canonical form (8-4-4-4-12). With `create` the folder
// is made, with any missing parent folders; a failure is logged and gives an empty string. Without
// `create` only the path is returned and nothing is made.
QString createUniqueDirectoryAtPath(const QString &parent, bool create = true, Error *error = nullptr);

} // namespace platform
