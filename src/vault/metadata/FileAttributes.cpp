/*
 * Converts one file-system entry's attributes to and from the versioned binary form kept in the
 * vault index. fromPath fills a FileAttributes from statx, the inode flags and the user-namespace
 * extended attributes. toData writes a presence bitmask and then only the present fields, in bit
 * order. fromData reads them back in that same order and checks every range. It turns down the
 * whole record on the first bad value, so a damaged record never gives a half-filled result.
 */
#include "vault/metadata/FileAttributes.h"

#include "platform/Log.h"
#include "platform/archive/ByteReader.h"
#include "platform/archive/ByteWriter.h"
#include "platform/fs/InodeFlags.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace vault {
namespace {

// Stored form, little-endian:
//   "VQFA" | u8 version (1) | u16 fields present (bit per field, in the order below)
//   u8 type | u64 size | u32 permissions | u32 owner | u32 group
//   i64 + u32 access time | i64 + u32 modification time | u32 inode flags
//   u32 attribute count, then per attribute: u32 name length, name, u32 value length, value
constexpr char kMagic[] = "VQFA";
// The single version fromData accepts; any other version byte is rejected, not guessed at.
constexpr quint8 kVersion = 1;

// Bit order is also the write and read order of the fields, so toData and fromData must list them
// in the same sequence.
enum Field : quint16 {
    HasType = 1 << 0,
    HasSize = 1 << 1,
    HasPermissions = 1 << 2,
    HasOwner = 1 << 3,
    HasGroup = 1 << 4,
    HasAccessTime = 1 << 5,
    HasModificationTime = 1 << 6,
    HasInodeFlags = 1 << 7,
    // The mask of all known bits; fromData rejects a record with any bit above it, e.g. fields
    // 0x0100 against AllFields 0x00FF.
    AllFields = (1 << 8) - 1,
};

constexpr quint32 kNanosecondsPerSecond = 1000000000;

// Only the file-type bits of the mode are compared; a type outside the seven known ones maps to
// Unknown.
FileType typeOfMode(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return FileType::Regular;
    case S_IFDIR:
        return FileType::Directory;
    case S_IFLNK:
        return FileType::SymbolicLink;
    case S_IFCHR:
        return FileType::CharacterSpecial;
    case S_IFBLK:
        return FileType::BlockSpecial;
    case S_IFIFO:
        return FileType::Fifo;
    case S_IFSOCK:
        return FileType::Socket;
    default:
        return FileType::Unknown;
    }
}

void putTime(platform::ByteWriter &writer, const FileTime &time)
{
    writer.put<qint64>(time.seconds);
    writer.put<quint32>(time.nanoseconds);
}

bool getTime(platform::ByteReader &reader, FileTime *time)
{
    // A nanosecond part of 1,000,000,000 or more is treated as damage, matching FileTime's stated
    // range.
    return reader.get(&time->seconds) && reader.get(&time->nanoseconds) &&
           time->nanoseconds < kNanosecondsPerSecond;
}

// A byte string of at most `maxLength` bytes, copied out of the input.
bool getBytes(platform::ByteReader &reader, QByteArray *bytes, qsizetype maxLength)
{
    // The view points into the input buffer, so the bytes are copied before the reader moves on.
    QByteArrayView view;
    if (!reader.getLengthPrefixed(&view, maxLength))
        return false;
    *bytes = view.toByteArray();
    return true;
}

bool isStorableAttributeName(const QByteArray &name)
{
    // Requires a name strictly longer than "user." (5 bytes), so "user.a" passes and a bare
    // "user." does not; the same rule guards writing in VQFileMetaData.
    return name.size() > qsizetype(sizeof FileAttributes::kUserNamespace - 1) &&
           name.size() <= platform::kExtendedAttributeNameMax && !name.contains('\0') &&
           name.startsWith(FileAttributes::kUserNamespace);
}

} // namespace

std::optional<FileAttributes> FileAttributes::fromPath(const QString &path)
{
    struct statx status = {};
    const unsigned mask =
        STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_ATIME | STATX_MTIME | STATX_SIZE;
    // An empty path is refused before statx; AT_SYMLINK_NOFOLLOW reports on a final link itself.
    if (path.isEmpty() ||
        ::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, mask, &status) != 0)
        return std::nullopt;

    FileAttributes attributes;
    attributes.type = typeOfMode(status.stx_mode);
    // Keeps the low twelve mode bits: set-user-id, set-group-id, sticky and rwx.
    attributes.permissions = quint32(status.stx_mode & 07777);
    attributes.ownerID = status.stx_uid;
    attributes.groupID = status.stx_gid;
    attributes.size = status.stx_size;
    // Times are kept only when statx confirms it filled them, so an unreported time stays absent
    // instead of zero.
    if (status.stx_mask & STATX_ATIME)
        attributes.accessTime = FileTime{status.stx_atime.tv_sec, status.stx_atime.tv_nsec};
    if (status.stx_mask & STATX_MTIME)
        attributes.modificationTime = FileTime{status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec};
    // Inode flags are read only for regular files and folders.
    if (*attributes.type == FileType::Regular || *attributes.type == FileType::Directory)
        attributes.inodeFlags = platform::inodeFlagsForPath(path);

    if (std::optional<platform::ExtendedAttributeMap> all =
            platform::extendedAttributes(path, kUserNamespace)) {
        // These two are kept by VQFileMetaData on their own, so they are dropped here to avoid
        // storing them twice. When the attributes cannot be read at all, the map stays empty.
        all->remove(kFinderInfoAttributeName);
        all->remove(kResourceForkAttributeName);
        attributes.extendedAttributes = std::move(*all);
    }
    return attributes;
}

QByteArray FileAttributes::toData() const
{
    // Each present optional sets its bit; an absent field costs no bytes beyond its bit.
    quint16 fields = 0;
    fields |= type ? HasType : 0;
    fields |= size ? HasSize : 0;
    fields |= permissions ? HasPermissions : 0;
    fields |= ownerID ? HasOwner : 0;
    fields |= groupID ? HasGroup : 0;
    fields |= accessTime ? HasAccessTime : 0;
    fields |= modificationTime ? HasModificationTime : 0;
    fields |= inodeFlags ? HasInodeFlags : 0;

    platform::ByteWriter writer;
    writer.putRaw(QByteArrayView(kMagic, 4));
    writer.put<quint8>(kVersion);
    writer.put<quint16>(fields);
    if (type)
        writer.put<quint8>(quint8(*type));
    if (size)
        writer.put<quint64>(*size);
    if (permissions)
        writer.put<quint32>(*permissions);
    if (ownerID)
        writer.put<quint32>(*ownerID);
    if (groupID)
        writer.put<quint32>(*groupID);
    if (accessTime)
        putTime(writer, *accessTime);
    if (modificationTime)
        putTime(writer, *modificationTime);
    if (inodeFlags)
        writer.put<quint32>(*inodeFlags);
    // The attribute count is always written, even as zero, because fromData always reads it.
    writer.put<quint32>(quint32(extendedAttributes.size()));
    for (auto it = extendedAttributes.cbegin(); it != extendedAttributes.cend(); ++it) {
        writer.putLengthPrefixed(it.key());
        writer.putLengthPrefixed(it.value());
    }
    return writer.data();
}

std::optional<FileAttributes> FileAttributes::fromData(const QByteArray &data, platform::Error *error)
{
    // Every rejection goes through here, setting *error and logging once.
    auto fail = [&](const QString &why) -> std::optional<FileAttributes> {
        platform::setError(error,
                           platform::Error::app(0, QStringLiteral("damaged file attributes: %1").arg(why)));
        VLOG_WARN(QStringLiteral("Vault Error: cannot read stored file attributes: %1").arg(why));
        return std::nullopt;
    };

    platform::ByteReader reader(data);
    // Checking the magic on the raw data first guarantees at least four bytes, so the unchecked
    // read of the magic cannot run short.
    if (!data.startsWith(QByteArray::fromRawData(kMagic, 4)))
        return fail(QStringLiteral("unknown format"));
    quint32 magic = 0;
    quint8 version = 0;
    quint16 fields = 0;
    reader.get(&magic);
    if (!reader.get(&version) || version != kVersion)
        return fail(QStringLiteral("unknown version %1").arg(version));
    if (!reader.get(&fields) || (fields & ~AllFields))
        return fail(QStringLiteral("unknown fields 0x%1").arg(fields, 0, 16));

    FileAttributes attributes;
    // Generic reader for an optional field: it reads the optional's value type only when the
    // field's bit is set. It assigns only after the validity check passes, and a missing bit
    // leaves the target absent.
    auto read = [&](quint16 field, auto &target, auto valid) {
        if (!(fields & field))
            return true;
        typename std::remove_reference_t<decltype(target)>::value_type value{};
        if (!reader.get(&value) || !valid(value))
            return false;
        target = value;
        return true;
    };
    auto any = [](auto) { return true; };
    quint8 rawType = 0;
    if (fields & HasType) {
        // Values above Socket (7) have no FileType and are rejected.
        if (!reader.get(&rawType) || rawType > quint8(FileType::Socket))
            return fail(QStringLiteral("bad type"));
        attributes.type = FileType(rawType);
    }
    if (!read(HasSize, attributes.size, any))
        return fail(QStringLiteral("bad size"));
    if (!read(HasPermissions, attributes.permissions, [](quint32 mode) { return mode <= 07777; }))
        return fail(QStringLiteral("bad permissions"));
    if (!read(HasOwner, attributes.ownerID, any) || !read(HasGroup, attributes.groupID, any))
        return fail(QStringLiteral("bad owner or group"));
    FileTime time;
    if (fields & HasAccessTime) {
        if (!getTime(reader, &time))
            return fail(QStringLiteral("bad access time"));
        attributes.accessTime = time;
    }
    if (fields & HasModificationTime) {
        if (!getTime(reader, &time))
            return fail(QStringLiteral("bad modification time"));
        attributes.modificationTime = time;
    }
    if (!read(HasInodeFlags, attributes.inodeFlags, any))
        return fail(QStringLiteral("bad inode flags"));

    quint32 count = 0;
    // Each attribute takes at least 8 bytes (two u32 lengths). A count of 3 with fewer than 24
    // bytes left is rejected before any allocation.
    if (!reader.get(&count) || qint64(count) * 8 > reader.left())
        return fail(QStringLiteral("bad attribute count"));
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        QByteArray value;
        if (!getBytes(reader, &name, platform::kExtendedAttributeNameMax) || !isStorableAttributeName(name))
            return fail(QStringLiteral("bad attribute name"));
        if (!getBytes(reader, &value, platform::kExtendedAttributeValueMax))
            return fail(QStringLiteral("bad value of attribute \"%1\"").arg(QString::fromUtf8(name)));
        // A name repeated in the data is damage, not an overwrite.
        if (attributes.extendedAttributes.contains(name))
            return fail(QStringLiteral("attribute \"%1\" twice").arg(QString::fromUtf8(name)));
        attributes.extendedAttributes.insert(name, value);
    }
    // Trailing bytes mean the record does not match its own fields, so it is rejected.
    if (reader.left() != 0)
        return fail(QStringLiteral("%1 bytes left over").arg(reader.left()));
    return attributes;
}

} // namespace vault
