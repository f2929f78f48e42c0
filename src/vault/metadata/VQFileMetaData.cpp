/*
 * Captures one entry's metadata and writes it back onto a restored entry, and reads or edits the
 * tag list inside an attributes value. The write-back is one template, applyTo, driven by two
 * target types with the same interface. PathTarget works by path without following a final link,
 * and DescriptorTarget works on a descriptor the caller holds open. applyTo runs fixed steps in
 * order: named data, access-control lists, owner and group, mode, unlocking inode flags, times,
 * then locking flags. Each later step must still be allowed after the earlier ones. A failed step
 * is logged and the remaining steps still run.
 */
#include "vault/metadata/VQFileMetaData.h"

#include "platform/Log.h"
#include "platform/fs/ExtendedAttributeSet.h"
#include "platform/fs/ExtendedAttributes.h"
#include "platform/fs/ExtendedSecurity.h"
#include "platform/fs/InodeFlags.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vault::FileAttributes;
using vault::FileTime;

namespace {

// Formats an errno as its number followed by the C library's message text.
QString errnoText(int errnum)
{
    return QStringLiteral("errno %1 (%2)").arg(errnum).arg(QString::fromLocal8Bit(std::strerror(errnum)));
}

void logStepFailure(const QString &step, const QString &path, int errnum)
{
    VLOG_WARN(
        QStringLiteral("Vault Error: cannot restore the %1 of %2: %3").arg(step, path, errnoText(errnum)));
}

// Same rule as the check applied when stored attributes are read: longer than "user." and inside
// that namespace, with no NUL.
bool isWritableAttributeName(const QByteArray &name)
{
    return name.size() > qsizetype(sizeof FileAttributes::kUserNamespace - 1) &&
           name.size() <= platform::kExtendedAttributeNameMax && !name.contains('\0') &&
           name.startsWith(FileAttributes::kUserNamespace);
}

// A tag the comma-separated attribute can hold unchanged.
bool isStorableTag(const QString &tag)
{
    // Rejects what would not read back as the same tag. Leading or trailing blanks are trimmed on
    // read, a comma splits, and an empty part is skipped.
    if (tag.isEmpty() || tag != tag.trimmed() || tag.contains(QLatin1Char(',')))
        return false;
    for (const QChar c : tag) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

struct timespec toTimespec(const std::optional<FileTime> &time)
{
    struct timespec result = {};
    if (!time) {
        // UTIME_OMIT tells utimensat/futimens to leave that time as it is, so an absent time is
        // not reset.
        result.tv_nsec = UTIME_OMIT;
        return result;
    }
    result.tv_sec = time_t(time->seconds);
    result.tv_nsec = long(time->nanoseconds);
    return result;
}

} // namespace

VQFileMetaData::VQFileMetaData(const QString &filePath)
    : m_attributes(FileAttributes::fromPath(filePath))
{
    // When the entry's status cannot be read, nothing else is captured and applyTo later returns
    // true without touching anything.
    if (!m_attributes)
        return;
    m_finderInfo = platform::externalAttributeValue(filePath, FileAttributes::kFinderInfoAttributeName);
    m_resourceFork = platform::externalAttributeValue(filePath, FileAttributes::kResourceForkAttributeName);
    // Kept only when it says more than the attributes do: a blob without a list would change
    // nothing when applied, and would cost every entry's record 4 KiB.
    QByteArray security = platform::getExtendedSecurityOptionsForPath(filePath);
    // The blob is stored only when the helper reports it carries a list.
    if (platform::extendedSecurityOptionsCarryList(security))
        m_extendedSecurityOptions = std::move(security);
}

VQFileMetaData::VQFileMetaData(std::optional<FileAttributes> attributes, QByteArray finderInfo,
                               QByteArray resourceFork, QByteArray extendedSecurityOptions)
    : m_attributes(std::move(attributes))
    , m_finderInfo(std::move(finderInfo))
    , m_resourceFork(std::move(resourceFork))
    , m_extendedSecurityOptions(std::move(extendedSecurityOptions))
{}

namespace {

// The entry that metadata is applied to, reached by its path without following a final link.
class PathTarget
{
public:
    explicit PathTarget(const QString &path)
        : m_path(path)
        , m_nativePath(QFile::encodeName(path))
    {}
    const QString &path() const { return m_path; }
    bool status(struct stat *status) const
    {
        // An empty path fails here without a system call; missingError then reports ENOENT.
        return !m_path.isEmpty() && ::lstat(m_nativePath.constData(), status) == 0;
    }
    // Reads errno, so it must be called right after the failing status call.
    int missingError() const { return m_path.isEmpty() ? ENOENT : errno; }
    void openFlags(std::optional<platform::InodeFlagsHandle> &handle) const { handle.emplace(m_path); }
    bool writeAttribute(const QByteArray &name, const QByteArray &value) const
    {
        return platform::writeExtendedAttribute(m_path, name, value);
    }
    bool changeOwner(uid_t owner, gid_t group) const
    {
        // With AT_SYMLINK_NOFOLLOW a final link itself gets the new owner, not its target.
        return ::fchownat(AT_FDCWD, m_nativePath.constData(), owner, group, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool changeMode(mode_t mode) const
    {
        // applyTo never calls this for a link, since a link has no mode of its own.
        return ::fchmodat(AT_FDCWD, m_nativePath.constData(), mode, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool setTimes(const struct timespec times[2]) const
    {
        return ::utimensat(AT_FDCWD, m_nativePath.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }

private:
    QString m_path;
    QByteArray m_nativePath;
};

// A regular file or folder the caller holds open: every step but the access-control lists works on
// the descriptor, so that no step resolves a path again.
class DescriptorTarget
{
public:
    // Holds the descriptor without closing it; the caller keeps ownership and must keep it open
    // through applyTo.
    DescriptorTarget(int fd, const QString &path)
        : m_fd(fd)
        , m_path(path)
    {}
    const QString &path() const { return m_path; }
    bool status(struct stat *status) const { return m_fd >= 0 && ::fstat(m_fd, status) == 0; }
    // A negative descriptor is reported as EBADF.
    int missingError() const { return m_fd < 0 ? EBADF : errno; }
    void openFlags(std::optional<platform::InodeFlagsHandle> &handle) const { handle.emplace(m_fd, m_path); }
    bool writeAttribute(const QByteArray &name, const QByteArray &value) const
    {
        return platform::writeExtendedAttribute(m_fd, m_path, name, value);
    }
    bool changeOwner(uid_t owner, gid_t group) const { return ::fchown(m_fd, owner, group) == 0; }
    bool changeMode(mode_t mode) const { return ::fchmod(m_fd, mode) == 0; }
    bool setTimes(const struct timespec times[2]) const { return ::futimens(m_fd, times) == 0; }

private:
    int m_fd;
    QString m_path;
};

} // namespace

bool VQFileMetaData::applyToFileAtPath(const QString &path) const
{
    return applyTo(PathTarget(path));
}

bool VQFileMetaData::applyToOpenEntry(int fd, const QString &path) const
{
    return applyTo(DescriptorTarget(fd, path));
}

// Returns true at once when nothing was captured. Otherwise it stats the target once; that status
// decides the link handling and is the owner baseline for step 3.
template<typename Target> bool VQFileMetaData::applyTo(const Target &target) const
{
    if (!m_attributes && m_finderInfo.isEmpty() && m_resourceFork.isEmpty() &&
        m_extendedSecurityOptions.isEmpty())
        return true;

    const QString &path = target.path();
    struct stat status = {};
    if (!target.status(&status)) {
        logStepFailure(QStringLiteral("metadata"), path, target.missingError());
        return false;
    }
    const bool isLink = S_ISLNK(status.st_mode);
    const FileAttributes none;
    // With no attributes captured, an empty value stands in, so every attribute step finds nothing
    // present and is skipped.
    const FileAttributes &attributes = m_attributes ? *m_attributes : none;
    bool ok = true;

    // Opened now, while the entry still has the permissions it was created with. An entry that is
    // already immutable or append-only (metadata applied a second time) is unlocked for the steps
    // below; the flags to keep are set again at the end.
    std::optional<platform::InodeFlagsHandle> flagsHandle;
    std::optional<quint32> currentFlags;
    // The flags handle is opened only for a non-link with captured flags; when it is not opened,
    // steps 5 and 7 are skipped.
    if (!isLink && attributes.inodeFlags) {
        target.openFlags(flagsHandle);
        currentFlags = flagsHandle->flags();
        if (currentFlags && (*currentFlags & platform::InodeFlag::Locking)) {
            // currentFlags is lowered only if unlocking worked, so step 5 compares against the
            // flags actually on the entry.
            if (flagsHandle->setFlags(*currentFlags & ~platform::InodeFlag::Locking))
                *currentFlags &= ~platform::InodeFlag::Locking;
            else
                ok = false;
        }
    }

    // 1. Extended attributes, Finder information and resource fork. A link carries none on Linux.
    const bool hasNamedData =
        !attributes.extendedAttributes.isEmpty() || !m_finderInfo.isEmpty() || !m_resourceFork.isEmpty();
    // Named data on a link cannot be written, so it counts as a failure with EPERM.
    if (isLink && hasNamedData) {
        logStepFailure(QStringLiteral("extended attributes"), path, EPERM);
        ok = false;
    } else if (!isLink) {
        for (auto it = attributes.extendedAttributes.cbegin(); it != attributes.extendedAttributes.cend();
             ++it) {
            if (!isWritableAttributeName(it.key())) {
                VLOG_WARN(QStringLiteral("Vault Error: not restoring the extended attribute \"%1\" of %2: "
                                         "outside the user namespace")
                              .arg(QString::fromUtf8(it.key()), path));
                ok = false;
                continue;
            }
            // ok is combined with &=, so one failed write keeps the result false while the
            // remaining attributes are still written.
            ok &= target.writeAttribute(it.key(), it.value());
        }
        if (!m_finderInfo.isEmpty())
            ok &= target.writeAttribute(FileAttributes::kFinderInfoAttributeName, m_finderInfo);
        if (!m_resourceFork.isEmpty())
            ok &= target.writeAttribute(FileAttributes::kResourceForkAttributeName, m_resourceFork);
    }

    // 2. Access-control lists (and, with them, the owner and group they were captured with).
    bool ownerMayHaveChanged = false;
    // Both targets apply the lists through the path. The lists can change owner and group, so step
    // 3 stats again afterwards.
    if (!m_extendedSecurityOptions.isEmpty()) {
        ok &= platform::setExtendedSecurityOptions(m_extendedSecurityOptions, path);
        ownerMayHaveChanged = true;
    }

    // 3. Owner and group, only when they differ: changing them clears the set-id bits, which step 4
    // puts back, and an unprivileged user may not even give a file to itself again.
    if (attributes.ownerID || attributes.groupID) {
        // Starts from the first status; it is refreshed only when step 2 ran.
        struct stat now = status;
        if (ownerMayHaveChanged && !target.status(&now)) {
            logStepFailure(QStringLiteral("owner and group"), path, errno);
            ok = false;
        } else {
            // A missing owner or group keeps the current one. With only ownerID 1000 captured, the
            // group passed to chown is the entry's present group.
            const uid_t owner = attributes.ownerID ? uid_t(*attributes.ownerID) : now.st_uid;
            const gid_t group = attributes.groupID ? gid_t(*attributes.groupID) : now.st_gid;
            // chown is skipped when nothing differs, which avoids clearing set-id bits and a
            // failure for an unprivileged user.
            if ((owner != now.st_uid || group != now.st_gid) && !target.changeOwner(owner, group)) {
                logStepFailure(QStringLiteral("owner and group"), path, errno);
                ok = false;
            }
        }
    }

    // 4. Permissions; a link has none of its own.
    if (!isLink && attributes.permissions && !target.changeMode(mode_t(*attributes.permissions & 07777))) {
        logStepFailure(QStringLiteral("permissions"), path, errno);
        ok = false;
    }

    // 5. Inode flags except those that would forbid the times: merged into the flags the file
    // system keeps for itself.
    std::optional<quint32> wantedFlags;
    if (flagsHandle) {
        const quint32 captured = *attributes.inodeFlags & platform::InodeFlag::Settable;
        const std::optional<quint32> &current = currentFlags;
        // Flags that could not be read are an error only when there were settable flags to
        // restore. The error is the handle's open error, or ENOTTY when there is none.
        if (!current) {
            if (captured != 0) {
                logStepFailure(QStringLiteral("inode flags"), path,
                               flagsHandle->openError() ? flagsHandle->openError() : ENOTTY);
                ok = false;
            }
        } else {
            // Bits outside Settable that the entry currently has are kept, and the Settable part
            // is replaced by the captured bits. The locking bits are held back here so the times
            // can still be set.
            wantedFlags = (*current & ~platform::InodeFlag::Settable) | captured;
            const quint32 unlocked = *wantedFlags & ~platform::InodeFlag::Locking;
            // No flag write when the unlocked set already equals what is on the entry.
            if (unlocked != *current)
                ok &= flagsHandle->setFlags(unlocked);
        }
    }

    // 6. Access and modification times, to the nanosecond.
    if (attributes.accessTime || attributes.modificationTime) {
        // utimensat and futimens take access time first, then modification time.
        const struct timespec times[2] = {toTimespec(attributes.accessTime),
                                          toTimespec(attributes.modificationTime)};
        if (!target.setTimes(times)) {
            logStepFailure(QStringLiteral("times"), path, errno);
            ok = false;
        }
    }

    // 7. Immutable and append-only, last.
    if (wantedFlags && (*wantedFlags & platform::InodeFlag::Locking))
        ok &= flagsHandle->setFlags(*wantedFlags);
    return ok;
}

void VQFileMetaData::updateAttributes(const std::optional<FileAttributes> &attributes)
{
    // Unlike setAttributes, an empty optional is ignored rather than clearing the captured
    // attributes.
    if (attributes)
        m_attributes = attributes;
}

QStringList VQFileMetaData::tagNames() const
{
    return tagNamesFromAttributes(m_attributes);
}

QStringList VQFileMetaData::tagNamesFromAttributes(const std::optional<FileAttributes> &attributes)
{
    if (!attributes)
        return {};
    const auto found = attributes->extendedAttributes.constFind(FileAttributes::kTagsAttributeName);
    if (found == attributes->extendedAttributes.cend() || found->isEmpty())
        return {};
    // Stateless strict UTF-8 decoding: any invalid sequence sets hasError and yields no tags.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*found);
    if (decoder.hasError() || text.contains(QChar(0))) {
        VLOG_INFO(QStringLiteral("Vault Error: the tags attribute is not valid text; no tags read"));
        return {};
    }
    QStringList tags;
    // Splits on commas, skips empty parts, trims, and keeps the first of each duplicate: "red,
    // blue,,red" gives red, blue.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
    }
    return tags;
}

FileAttributes VQFileMetaData::removeTag(const QString &tagToRemove, const QString &tagToAdd,
                                         const std::optional<FileAttributes> &attributes)
{
    // Absent attributes start from an empty value, so the result always holds the tags attribute.
    FileAttributes changed = attributes.value_or(FileAttributes());
    QStringList tags = tagNamesFromAttributes(attributes);
    // A null string means no removal; an empty but non-null string is a real name to remove.
    // removeAll drops every occurrence.
    if (!tagToRemove.isNull())
        tags.removeAll(tagToRemove);
    if (!tagToAdd.isNull() && !tags.contains(tagToAdd)) {
        if (!isStorableTag(tagToAdd)) {
            VLOG_WARN(
                QStringLiteral("Vault Error: the tag \"%1\" cannot be stored (empty, blanks around it, a "
                               "comma or a control character); not added")
                    .arg(tagToAdd));
        } else {
            QStringList withNew = tags;
            withNew.append(tagToAdd);
            // Checks the size of the joined UTF-8 text with the new tag against the largest value
            // an attribute may hold, before the tag is accepted.
            if (withNew.join(QLatin1Char(',')).toUtf8().size() > platform::kExtendedAttributeValueMax)
                VLOG_WARN(
                    QStringLiteral("Vault Error: too many tags to add \"%1\"; not added").arg(tagToAdd));
            else
                tags = withNew;
        }
    }
    // Written even when no tags remain, leaving the attribute present with an empty value.
    changed.extendedAttributes.insert(FileAttributes::kTagsAttributeName,
                                      tags.join(QLatin1Char(',')).toUtf8());
    return changed;
}

FileAttributes VQFileMetaData::addTag(const QString &tag, const std::optional<FileAttributes> &attributes)
{
    // A null tag to remove means adding only.
    return removeTag(QString(), tag, attributes);
}
