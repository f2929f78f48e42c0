/*
 * Packs a folder's device and inode into 17 bytes, a version byte and then both numbers
 * little-endian, and reads them back.
 */
#include "vault/index/FolderIdentity.h"

#include <QtEndian>

namespace vault {

namespace {
constexpr char kVersion = 1;
constexpr qsizetype kLength = 1 + 8 + 8;
} // namespace

QByteArray FolderIdentity::toData() const
{
    QByteArray data(kLength, '\0');
    data[0] = kVersion;
    qToLittleEndian<quint64>(device, data.data() + 1);
    qToLittleEndian<quint64>(inode, data.data() + 9);
    return data;
}

std::optional<FolderIdentity> FolderIdentity::fromData(const QByteArray &data)
{
    // Data of any other size or first byte yields nothing, so truncated or differently versioned
    // data never becomes a partial identity.
    if (data.size() != kLength || data[0] != kVersion)
        return std::nullopt;
    return FolderIdentity{qFromLittleEndian<quint64>(data.constData() + 1),
                          qFromLittleEndian<quint64>(data.constData() + 9)};
}

} // namespace vault
