#pragma once

// Which folder an item was hidden from, beyond its path: the device and inode of the folder that
// held it. An unhide puts the item back only into that very folder, so that a folder swapped for
// another (or for a link) by someone who may write its parent never receives the plain copy.
// Stored with the item (encrypted) in a small versioned form of our own; read back as outside input.

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace vault {

struct FolderIdentity
{
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FolderIdentity &) const = default;

    QByteArray toData() const;
    // Nothing for data of another length or version.
    static std::optional<FolderIdentity> fromData(const QByteArray &data);
};

} // namespace vault
