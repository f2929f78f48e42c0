#pragma once

// What the file system keeps about one entry besides its contents: kind, size, permissions, owner
// and group, access and modification times to the nanosecond, inode flags and the user's extended
// attributes. Every field may be missing; only present fields are written back. The binary form
// stored in the vault index is versioned and read as outside input.

#include "platform/Error.h"
#include "platform/fs/ExtendedAttributeSet.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace vault {

// A point in time as the file system keeps it; seconds may be negative (before 1970).
struct FileTime
{
    qint64 seconds = 0;
    quint32 nanoseconds = 0; // below 1,000,000,000

    bool operator==(const FileTime &) const = default;
};

enum class FileType : quint8 {
    Unknown = 0,
    Regular = 1,
    Directory = 2,
    SymbolicLink = 3,
    CharacterSpecial = 4,
    BlockSpecial = 5,
    Fifo = 6,
    Socket = 7,
};

struct FileAttributes
{
    // The attribute that holds the file manager's tags (comma-separated names).
    static constexpr char kTagsAttributeName[] = "user.xdg.tags";
    // The Finder information and the resource fork: carried by the metadata, not in this set.
    static constexpr char kFinderInfoAttributeName[] = "user.com.apple.FinderInfo";
    static constexpr char kResourceForkAttributeName[] = "user.com.apple.ResourceFork";
    // Only attributes of this namespace are captured and written back.
    static constexpr char kUserNamespace[] = "user.";

    std::optional<FileType> type;
    std::optional<quint64> size;
    std::optional<quint32> permissions; // the mode's low twelve bits: set-id, sticky, rwx
    std::optional<quint32> ownerID;
    std::optional<quint32> groupID;
    std::optional<FileTime> accessTime;
    std::optional<FileTime> modificationTime;
    std::optional<quint32> inodeFlags; // as the file system reports them
    platform::ExtendedAttributeMap extendedAttributes;

    bool operator==(const FileAttributes &) const = default;

    // The attributes of `path`, without following a final symbolic link; nullopt when its status
    // cannot be read. The user's extended attributes come without the Finder information and the
    // resource fork, which the metadata keeps on their own; when they cannot be read, none are kept.
    static std::optional<FileAttributes> fromPath(const QString &path);

    // The stored form and back. fromData rejects (nullopt, one log line, *error set) data of
    // another version, with a length or value out of range, or with bytes left over.
    QByteArray toData() const;
    static std::optional<FileAttributes> fromData(const QByteArray &data, platform::Error *error = nullptr);
};

} // namespace vault
