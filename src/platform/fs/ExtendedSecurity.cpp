/*
 * Captures a file's access and default ACLs, owner and group into the fixed-size blob laid out in
 * the header, and re-applies such a blob. Both directions open the path once through PathHandle
 * without following a final link. libacl's path-based calls then go through the descriptor's own
 * name, and owner and group through the descriptor, so a path swapped after the open is not
 * followed. Capture stores each ACL in libacl's external form behind a u32 length. parse checks
 * every length and offset of a stored blob before any part of it is applied.
 */
#include "platform/fs/ExtendedSecurity.h"

#include "platform/Log.h"
#include "platform/fs/HeldEntry.h"

#include <QFile>
#include <acl/libacl.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/acl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace platform {
namespace {

// Offsets of the blob fields as the header lays them out. kMaxDataSize is the room left for list
// data after the fixed part: 4160 - 64 = 4096 bytes.
constexpr int kLengthOffset = 0;
constexpr int kMasksOffset = 4;
constexpr int kReferenceOffset = 24;
constexpr int kOwnerOffset = 32;
constexpr int kGroupOffset = 48;
constexpr int kDataOffset = 64;
constexpr qint64 kMaxDataSize = kExtendedSecurityBlobSize - kDataOffset;

struct AclDeleter
{
    // Releases a list obtained from acl_get_file or acl_copy_int through acl_free, libacl's own
    // release call.
    void operator()(std::remove_pointer_t<acl_t> *acl) const { ::acl_free(acl); }
};
using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, AclDeleter>;

// A descriptor of the path itself (O_PATH, never through a final symbolic link), closed on scope exit.
class PathHandle
{
public:
    // m_errno holds the failure of the open, or of fstat when the open worked. isValid is true
    // only when both succeeded, and only then is status() filled. With O_PATH, O_NOFOLLOW opens a
    // final link itself instead of failing.
    explicit PathHandle(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC))
    {
        if (m_fd < 0)
            m_errno = errno;
        else if (::fstat(m_fd, &m_status) != 0)
            m_errno = errno;
    }
    ~PathHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PathHandle(const PathHandle &) = delete;
    PathHandle &operator=(const PathHandle &) = delete;

    bool isValid() const { return m_errno == 0; }
    int error() const { return m_errno; }
    int fd() const { return m_fd; }
    const struct stat &status() const { return m_status; }
    bool isSymbolicLink() const { return S_ISLNK(m_status.st_mode); }
    bool isFolder() const { return S_ISDIR(m_status.st_mode); }
    // A name that reaches the very file this descriptor holds, for the libacl calls taking paths.
    QByteArray procPath() const { return descriptorPath(m_fd, QByteArray()); }

private:
    int m_fd = -1;
    int m_errno = 0;
    struct stat m_status = {};
};

// Copies through memcpy, so any offset in the byte buffer works whatever its alignment. Values
// stay in host byte order, as the layout states.
template<typename T> T readField(const char *buffer, qint64 offset)
{
    T value;
    std::memcpy(&value, buffer + offset, sizeof(T));
    return value;
}

template<typename T> void writeField(char *buffer, qint64 offset, T value)
{
    std::memcpy(buffer + offset, &value, sizeof(T));
}

void appendU32(QByteArray &data, quint32 value)
{
    data.append(reinterpret_cast<const char *>(&value), qsizetype(sizeof value));
}

QByteArray externalForm(acl_t acl)
{
    // acl_size gives the byte count of the external form. A failure (-1) or zero yields an empty
    // array, which the capture treats as a failure.
    const ssize_t size = ::acl_size(acl);
    if (size <= 0)
        return {};
    QByteArray ext(qsizetype(size), '\0');
    if (::acl_copy_ext(ext.data(), acl, size) < 0)
        return {};
    return ext;
}

// The list from its external form, or null when the form is damaged. libacl trusts the size that
// the form records, so it has to match the bytes we actually hold before libacl reads them.
AclPtr aclFromExternalForm(const QByteArray &ext)
{
    // Example: a 40-byte piece must begin with the ssize_t value 40. A piece shorter than that
    // field is refused before it is read.
    if (ext.size() < qsizetype(sizeof(ssize_t)))
        return nullptr;
    if (readField<ssize_t>(ext.constData(), 0) != ssize_t(ext.size()))
        return nullptr;
    AclPtr acl(::acl_copy_int(ext.constData()));
    // acl_valid also refuses a list that decodes but breaks the ACL rules, such as one lacking a
    // required base entry.
    if (!acl || ::acl_valid(acl.get()) != 0)
        return nullptr;
    return acl;
}

void logCaptureFailure(const QString &path, int errnum)
{
    VLOG_INFO(
        QStringLiteral("Error getting extended security options for path %1 errno %2").arg(path).arg(errnum));
}

bool isUnsupported(int errnum)
{
    // Either errno means the file system has no ACL support. The capture treats that as "no list"
    // rather than a failure.
    return errnum == ENOTSUP || errnum == EOPNOTSUPP;
}

// What a checked blob asks for.
struct Request
{
    bool hasList = false;
    AclPtr access;
    AclPtr defaults; // null: the folder had no default ACL
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
};

// Parses `blob`; nullopt with `*reason` when any part of it is out of range or damaged.
std::optional<Request> parse(const QByteArray &input, QString *reason)
{
    auto fail = [reason](const QString &why) {
        *reason = why;
        return std::nullopt;
    };
    if (input.size() != kExtendedSecurityBlobSize)
        return fail(QStringLiteral("size %1 instead of %2").arg(input.size()).arg(kExtendedSecurityBlobSize));
    // Copied into a fixed array of exactly the blob size. Every offset read below is checked to
    // lie inside it first.
    std::array<char, kExtendedSecurityBlobSize> buffer;
    std::memcpy(buffer.data(), input.constData(), buffer.size());
    const char *blob = buffer.data();
    const qint64 recorded = readField<quint32>(blob, kLengthOffset);
    // The recorded length must cover at least the fixed 64-byte part and at most the whole blob.
    // It bounds where the list data may sit.
    if (recorded < kDataOffset || recorded > kExtendedSecurityBlobSize)
        return fail(QStringLiteral("recorded length %1").arg(recorded));

    Request request;
    const quint32 mask = readField<quint32>(blob, kMasksOffset);
    // The offset is signed and counted from kReferenceOffset; qint64 holds start + length without
    // overflow. Example: offset 40 and length 100 give bytes 64 to 164.
    const qint64 listOffset = readField<qint32>(blob, kReferenceOffset);
    const qint64 listLength = readField<quint32>(blob, kReferenceOffset + 4);
    // With no list flag or an empty list, the Request has hasList false and is applied as nothing.
    // Owner and group are then not even read.
    if (!(mask & ExtendedSecurityMask::AccessControlList) || listLength == 0)
        return request;

    const qint64 start = kReferenceOffset + listOffset;
    if (start < kDataOffset || start + listLength > recorded)
        return fail(QStringLiteral("list reference %1+%2 outside %3..%4")
                        .arg(start)
                        .arg(listLength)
                        .arg(kDataOffset)
                        .arg(recorded));

    qint64 at = start;
    const qint64 end = start + listLength;
    // Reads a u32 length and then that many bytes, advancing `at` past both. It fails when fewer
    // than 4 bytes remain or the length runs past `end`.
    auto nextPiece = [&](QByteArray *piece) {
        if (end - at < 4)
            return false;
        const qint64 length = readField<quint32>(blob, at);
        at += 4;
        if (length > end - at)
            return false;
        *piece = QByteArray(blob + at, qsizetype(length));
        at += length;
        return true;
    };
    QByteArray accessForm;
    QByteArray defaultForm;
    // Exactly two pieces must fill the list reference with nothing left over. Example: listLength
    // 100 = 4 + 60 (access) + 4 + 32 (default).
    if (!nextPiece(&accessForm) || !nextPiece(&defaultForm) || at != end)
        return fail(QStringLiteral("list lengths do not add up to %1").arg(listLength));

    request.hasList = true;
    request.access = aclFromExternalForm(accessForm);
    if (!request.access)
        return fail(QStringLiteral("damaged access list"));
    // An empty default piece means "no default ACL". defaults stays null, and applying the blob
    // then deletes a folder's default ACL.
    if (!defaultForm.isEmpty()) {
        request.defaults = aclFromExternalForm(defaultForm);
        if (!request.defaults)
            return fail(QStringLiteral("damaged default list"));
    }
    // Read only once a list has been found, so a blob without a list never changes owner or group.
    if (mask & ExtendedSecurityMask::Owner)
        request.owner = uid_t(readField<quint32>(blob, kOwnerOffset));
    if (mask & ExtendedSecurityMask::Group)
        request.group = gid_t(readField<quint32>(blob, kGroupOffset));
    return request;
}

} // namespace

bool extendedSecurityOptionsCarryList(const QByteArray &blob)
{
    // Empty means nothing was captured. A wrong-sized value counts as carrying a list so that it
    // is kept, and parse refuses it where it is applied.
    if (blob.isEmpty())
        return false;
    if (blob.size() != kExtendedSecurityBlobSize)
        return true;
    return (readField<quint32>(blob.constData(), kMasksOffset) & ExtendedSecurityMask::AccessControlList) !=
           0;
}

QByteArray getExtendedSecurityOptionsForPath(const QString &path)
{
    // An empty path is logged as ENOENT without any open.
    if (path.isEmpty()) {
        logCaptureFailure(path, ENOENT);
        return {};
    }
    const PathHandle handle(path);
    if (!handle.isValid()) {
        logCaptureFailure(path, handle.error());
        return {};
    }

    QByteArray data;
    // A symbolic link gets no list data. Its blob records only the owner and group from the fstat
    // of the link itself.
    if (!handle.isSymbolicLink()) {
        const QByteArray target = handle.procPath();
        AclPtr access(::acl_get_file(target.constData(), ACL_TYPE_ACCESS));
        // On a file system without ACLs the capture goes on with no list instead of failing.
        if (!access && !isUnsupported(errno)) {
            logCaptureFailure(path, errno);
            return {};
        }
        AclPtr defaults;
        // The default ACL is read only for folders. One with no entries counts as none.
        if (access && handle.isFolder()) {
            defaults.reset(::acl_get_file(target.constData(), ACL_TYPE_DEFAULT));
            if (!defaults) {
                logCaptureFailure(path, errno);
                return {};
            }
            if (::acl_entries(defaults.get()) <= 0)
                defaults.reset();
        }
        // Example: a plain 0644 file whose ACL has just its three base entries gives
        // acl_equiv_mode 0 and, not being a folder with defaults, no list.
        const bool hasList = access && (::acl_equiv_mode(access.get(), nullptr) != 0 || defaults);
        if (hasList) {
            const QByteArray accessForm = externalForm(access.get());
            const QByteArray defaultForm = defaults ? externalForm(defaults.get()) : QByteArray();
            if (accessForm.isEmpty() || (defaults && defaultForm.isEmpty())) {
                // errno may still be 0 when acl_size returned 0, so EINVAL is logged instead.
                logCaptureFailure(path, errno ? errno : EINVAL);
                return {};
            }
            // 8 covers the two u32 length fields. All of it must fit the 4096 bytes after the
            // fixed part.
            if (8 + accessForm.size() + defaultForm.size() > kMaxDataSize) {
                logCaptureFailure(path, E2BIG);
                return {};
            }
            appendU32(data, quint32(accessForm.size()));
            data += accessForm;
            appendU32(data, quint32(defaultForm.size()));
            data += defaultForm;
        }
    }

    std::array<char, kExtendedSecurityBlobSize> blob = {};
    // Owner and group are always marked; the list is marked only when list data exists.
    quint32 mask = ExtendedSecurityMask::Owner | ExtendedSecurityMask::Group;
    if (!data.isEmpty())
        mask |= ExtendedSecurityMask::AccessControlList;
    writeField<quint32>(blob.data(), kLengthOffset, quint32(kDataOffset + data.size()));
    writeField<quint32>(blob.data(), kMasksOffset, mask);
    // 64 - 24 = 40, so the list starts right after the fixed part; parse computes 24 + 40 = 64
    // back.
    writeField<qint32>(blob.data(), kReferenceOffset, kDataOffset - kReferenceOffset);
    writeField<quint32>(blob.data(), kReferenceOffset + 4, quint32(data.size()));
    writeField<quint32>(blob.data(), kOwnerOffset, quint32(handle.status().st_uid));
    writeField<quint32>(blob.data(), kGroupOffset, quint32(handle.status().st_gid));
    // Everything past the data stays zero from the array's initialiser.
    std::memcpy(blob.data() + kDataOffset, data.constData(), size_t(data.size()));
    return QByteArray(blob.data(), qsizetype(blob.size()));
}

bool setExtendedSecurityOptions(const QByteArray &blob, const QString &path)
{
    QString reason;
    const std::optional<Request> request = parse(blob, &reason);
    if (!request) {
        VLOG_WARN(
            QStringLiteral(
                "Error setting extended security options for path %1: damaged data (%2), nothing applied")
                .arg(path, reason));
        return false;
    }
    // A blob without a list returns true without even opening the path.
    if (!request->hasList)
        return true;

    const PathHandle handle(path);
    auto logListFailure = [&](int errnum) {
        VLOG_INFO(QStringLiteral("Error setting extended security options for path %1 errno %2")
                      .arg(path)
                      .arg(errnum));
    };
    if (!handle.isValid()) {
        logListFailure(handle.error());
        return false;
    }
    // A link carries no ACL, so a blob with a list is refused for it with ELOOP.
    if (handle.isSymbolicLink()) {
        logListFailure(ELOOP);
        return false;
    }

    bool ok = true;
    const QByteArray target = handle.procPath();
    // Each step below runs even if an earlier one failed; `ok` collects the failures.
    if (::acl_set_file(target.constData(), ACL_TYPE_ACCESS, request->access.get()) != 0) {
        logListFailure(errno);
        ok = false;
    }
    // A folder's default ACL is set or deleted to match the blob. A non-folder given defaults
    // fails with ENOTDIR instead.
    if (handle.isFolder()) {
        const int result = request->defaults
                               ? ::acl_set_file(target.constData(), ACL_TYPE_DEFAULT, request->defaults.get())
                               : ::acl_delete_def_file(target.constData());
        if (result != 0) {
            logListFailure(errno);
            ok = false;
        }
    } else if (request->defaults) {
        logListFailure(ENOTDIR);
        ok = false;
    }
    // AT_EMPTY_PATH with "" acts on the O_PATH descriptor itself, and -1 leaves the other id as it
    // is. Owner and group are set separately, so a failure of one does not stop the other.
    if (request->owner && ::fchownat(handle.fd(), "", *request->owner, gid_t(-1), AT_EMPTY_PATH) != 0) {
        const int errnum = errno;
        VLOG_INFO(QStringLiteral("Error setting owner UUID for path %1 errno %2").arg(path).arg(errnum));
        ok = false;
    }
    if (request->group && ::fchownat(handle.fd(), "", uid_t(-1), *request->group, AT_EMPTY_PATH) != 0) {
        const int errnum = errno;
        VLOG_INFO(QStringLiteral("Error setting group UUID for path %1 errno %2").arg(path).arg(errnum));
        ok = false;
    }
    return ok;
}

} // namespace platform
