#pragma once

// Reading and writing one extended attribute of a file. Neither call follows a final symbolic link:
// an attribute of a link is the link's own.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace platform {

// The value of the attribute `key` (a UTF-8 name such as "user.xdg.tags") of `path`; an empty array
// when the attribute is missing or empty, or cannot be read. When the attribute shrinks between the
// size query and the read, the shorter value is returned; when it grows, nothing is.
QByteArray externalAttributeValue(const QString &path, const char *key);

// Creates or replaces the attribute `key` of `path` with `value`. Empty data writes nothing and
// leaves an existing attribute as it is (true). A failed write is logged once and gives false.
bool setExternalAttributeValue(const QString &path, const char *key, const QByteArray &value,
                               Error *error = nullptr);

namespace detail {
// The signature of lgetxattr(2); lets the tests step between the size query and the read.
using GetAttributeFunction =
    std::function<ssize_t(const char *path, const char *name, void *value, size_t size)>;

QByteArray externalAttributeValue(const QString &path, const char *key, const GetAttributeFunction &get);
} // namespace detail

} // namespace platform
