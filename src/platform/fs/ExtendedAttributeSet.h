#pragma once

// Every extended attribute of a file at once, and the write of one attribute whose value may be
// empty. No call follows a final symbolic link.

#include "platform/Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace platform {

// Attribute name (as the kernel spells it, "user.xdg.tags") to its value.
using ExtendedAttributeMap = QMap<QByteArray, QByteArray>;

// Longest name and value the kernel accepts (XATTR_NAME_MAX, XATTR_SIZE_MAX).
inline constexpr int kExtendedAttributeNameMax = 255;
inline constexpr int kExtendedAttributeValueMax = 65536;

// The attributes of `path` whose names begin with `prefix`, empty values included. A file system
// without extended attributes gives an empty map; nullopt when the list cannot be read (logged). An
// attribute that vanishes while it is read is left out; one that cannot be read makes the whole
// read fail, so that a caller never takes a partial set for the whole.
std::optional<ExtendedAttributeMap> extendedAttributes(const QString &path, const QByteArray &prefix,
                                                       Error *error = nullptr);

// Creates or replaces the attribute `name` of `path` with `value`, also when `value` is empty. A
// failure is logged once and gives false.
bool writeExtendedAttribute(const QString &path, const QByteArray &name, const QByteArray &value,
                            Error *error = nullptr);
// The same for the file open as `fd` (a regular file or folder); `path` names it in messages.
bool writeExtendedAttribute(int fd, const QString &path, const QByteArray &name, const QByteArray &value,
                            Error *error = nullptr);

} // namespace platform
