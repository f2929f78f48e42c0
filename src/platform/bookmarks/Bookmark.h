#pragma once

// A bookmark of a file or folder: its path with the identity of the entry (device and inode) and
// the UUID of its file system when one is known. Resolving answers the recorded path while an
// entry is there; whether it is still the same entry is reported as staleness. Access needs no
// start or stop here.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

class Bookmark
{
public:
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    QString fileSystemUuid; // empty when the file system has none

    // The bookmark of the entry at `path` (not following a final link); nothing with the reason
    // when the entry cannot be read.
    static std::optional<Bookmark> forPath(const QString &path, Error *error = nullptr);

    // The stored form, and back; data that is not a bookmark gives nothing.
    QByteArray toData() const;
    static std::optional<Bookmark> fromData(const QByteArray &data, Error *error = nullptr);

    // The path the bookmark leads to: the recorded path while something is there. `isStale` tells
    // whether that is no longer the recorded entry. Nothing (a "no such file" error) otherwise.
    static std::optional<QString> resolve(const QByteArray &data, bool *isStale = nullptr,
                                          Error *error = nullptr);

    bool operator==(const Bookmark &) const = default;
};

} // namespace platform
