#pragma once

// Capture and re-application of a file's access-control lists, owner and group as one opaque blob,
// which the vault stores with a hidden file's metadata and hands back unchanged on unhide.
//
// Blob layout (exactly kExtendedSecurityBlobSize bytes, host byte order):
//
//   offset  size  field
//        0     4  u32 recorded length: bytes of meaningful data from offset 0, this field included
//        4    20  five u32 masks; the first tells which fields are present:
//                   0x00400000 access-control list, 0x00800000 owner, 0x01000000 group
//       24     8  reference to the list data: i32 offset counted from offset 24, u32 length
//       32    16  owner: uid as u32, the rest zero
//       48    16  group: gid as u32, the rest zero
//       64     …  list data: u32 length + the access ACL in libacl's external form (acl_copy_ext),
//                 then u32 length + the default ACL in that form (length 0: no default ACL)
//   … 4160        unused; readers use only the recorded length
//
// A file "has an access-control list" when its access ACL says more than its mode bits
// (acl_equiv_mode != 0) or it is a folder with a default ACL. Without one the blob marks no list,
// and re-applying it changes nothing, not even owner or group.
//
// Neither call follows a final symbolic link. A link carries no ACL on Linux: its capture records
// its owner and group and no list, so re-applying that blob does nothing; a blob with a list is not
// applied to a link (logged, false).
//
// The blob comes back from disk, so it is checked as outside input: a blob of the wrong size, or
// with any length or offset out of range, or list data that libacl does not accept, is applied in
// no part; one line is logged and false returned.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform {

inline constexpr int kExtendedSecurityBlobSize = 4160;

namespace ExtendedSecurityMask {
inline constexpr std::uint32_t AccessControlList = 0x00400000;
inline constexpr std::uint32_t Owner = 0x00800000;
inline constexpr std::uint32_t Group = 0x01000000;
} // namespace ExtendedSecurityMask

// The blob of `path`; empty when it cannot be read (logged at information level).
QByteArray getExtendedSecurityOptionsForPath(const QString &path);

// Whether `blob` asks for anything when re-applied: false for a blob of the right size whose masks
// mark no list (it would change nothing, not even owner or group), true for any other non-empty
// value, so that what cannot be read as a blob is kept and checked where it is applied.
bool extendedSecurityOptionsCarryList(const QByteArray &blob);

// Re-applies `blob` to `path`: when it carries a list, the access ACL, the default ACL (folders:
// set, or removed when the blob has none), then owner and group. A failed step is logged and the
// following steps still run. True when every step that the blob asks for succeeded (a blob without
// a list asks for none).
bool setExtendedSecurityOptions(const QByteArray &blob, const QString &path);

} // namespace platform
