#pragma once

// The inode flags of a file (chattr(1): immutable, append-only, no-dump, ...), read and written
// through FS_IOC_GETFLAGS and FS_IOC_SETFLAGS. Only regular files and folders are opened for them,
// never through a final symbolic link, never a device or a pipe.

#include "platform/Error.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

namespace InodeFlag {
inline constexpr quint32 SecureRemoval = 0x00000001;
inline constexpr quint32 Undelete = 0x00000002;
inline constexpr quint32 Compress = 0x00000004;
inline constexpr quint32 Synchronous = 0x00000008;
inline constexpr quint32 Immutable = 0x00000010;
inline constexpr quint32 AppendOnly = 0x00000020;
inline constexpr quint32 NoDump = 0x00000040;
inline constexpr quint32 NoAccessTime = 0x00000080;
inline constexpr quint32 NoTailMerge = 0x00008000;
inline constexpr quint32 DirectorySynchronous = 0x00010000;
inline constexpr quint32 TopDirectory = 0x00020000;
inline constexpr quint32 NoCopyOnWrite = 0x00800000;
inline constexpr quint32 NoCompress = 0x00000400;
inline constexpr quint32 ProjectInherit = 0x20000000;

// The flags that a user (or, for immutable and append-only, root) may set. The others describe how
// the file system stores the file (extents, inline data, encryption, ...) and are never written.
inline constexpr quint32 Settable = SecureRemoval | Undelete | Compress | Synchronous | Immutable |
                                    AppendOnly | NoDump | NoAccessTime | NoTailMerge | DirectorySynchronous |
                                    TopDirectory | NoCopyOnWrite | NoCompress | ProjectInherit;
// The flags that forbid changing the file afterwards; they are written last.
inline constexpr quint32 Locking = Immutable | AppendOnly;
} // namespace InodeFlag

// A regular file or folder opened for its inode flags (read-only, without following a final
// symbolic link); closed when dropped. Opening first and changing the flags later lets a caller
// take away the file's permissions in between.
class InodeFlagsHandle
{
public:
    // Opens `path`; not valid when it is neither a regular file nor a folder, or cannot be opened.
    explicit InodeFlagsHandle(const QString &path);
    // Works on `fd`, a regular file or folder the caller holds open (and keeps open while the handle
    // lives, then closes); `path` names it in messages.
    InodeFlagsHandle(int fd, const QString &path);
    ~InodeFlagsHandle();
    InodeFlagsHandle(const InodeFlagsHandle &) = delete;
    InodeFlagsHandle &operator=(const InodeFlagsHandle &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // errno of the failed open, or 0 (also 0 when the entry was of another kind).
    int openError() const { return m_errno; }

    // The flags; nullopt when the file system keeps none (quietly) or the read fails (logged).
    std::optional<quint32> flags() const;
    // Writes `flags` (all of them: callers merge with flags()). A failure is logged and gives false.
    bool setFlags(quint32 flags, Error *error = nullptr) const;

private:
    QString m_path;
    int m_fd = -1;
    int m_errno = 0;
    bool m_ownsDescriptor = true;
};

// The flags of `path`; nullopt when it has none to tell (see InodeFlagsHandle).
std::optional<quint32> inodeFlagsForPath(const QString &path);

} // namespace platform
