/*
 * Helpers shared by the doctor's check. reachEntry opens the parent of a relative path below a
 * held folder and takes the entry's status through that folder's descriptor, reporting an errno on
 * failure. The message tests open a file against the status it was checked with and authenticate
 * it under the vault key, a folder counting when any file below it passes. The rest build the
 * texts of log lines.
 */
#include "vault/doctor/DoctorEntries.h"

#include "crypto/MessageAuthenticator.h"
#include "platform/Paths.h"
#include "vault/cryptors/VQPathCryptor.h"

#include <QFile>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault::doctor {

namespace paths = platform::paths;

const QString kDSStore = QStringLiteral(".DS_Store");

std::optional<ReachedEntry> reachEntry(const ContainedFolder::Ptr &root, const QString &relativePath,
                                       int *failure)
{
    // Stores the errno only when the caller gave a place for it, and always gives nothing.
    const auto fail = [failure](int errnum) -> std::optional<ReachedEntry> {
        if (failure)
            *failure = errnum;
        return std::nullopt;
    };
    // A null root or a path that isContainedRelativePath rejects fails with EINVAL without
    // touching the disk.
    if (!root || !paths::isContainedRelativePath(relativePath))
        return fail(EINVAL);
    const QString parentPath = paths::parent(relativePath);
    platform::Error error;
    // A one-component path such as "abc" is looked up in `root` itself, whether paths::parent
    // gives "" or "."; "t/abc" first opens folder "t".
    const ContainedFolder::Ptr parent = parentPath.isEmpty() || parentPath == QStringLiteral(".")
                                            ? root
                                            : root->openFolder(parentPath, &error);
    // A failure without a POSIX errno is reported as EIO, so a caller that treats only ENOENT as
    // gone does not take it for missing.
    if (!parent)
        return fail(error.posixErrno() ? error.posixErrno() : EIO);
    const QByteArray name = QFile::encodeName(paths::lastComponent(relativePath));
    // Cleared first so an errno left by an earlier call is not reported; no errno set gives EIO.
    errno = 0;
    const std::optional<platform::EntryStatus> status = platform::statusBeneath(parent->fd(), name);
    if (!status)
        return fail(errno ? errno : EIO);
    return ReachedEntry{parent, name, *status};
}

// Whether the regular file `name` of `folder`, checked as `status`, is a message of the package
// whose HMAC matches under `key`.
bool isAuthenticMessage(const ContainedFolder &folder, const QByteArray &name,
                        const platform::EntryStatus &status, const crypto::SecureBytes &key)
{
    // Folders, links and empty files are never taken for messages and are not opened.
    if (!S_ISREG(status.mode) || status.size == 0)
        return false;
    const platform::FileDescriptor fd = folder.openCheckedFile(name, status);
    return fd.isValid() && crypto::authenticateMessageFile(fd.get(), key);
}

// Whether the folder `name` of `folder` holds at least one message of the package under `key`.
bool holdsMessage(const ContainedFolder::Ptr &folder, const QByteArray &name, const crypto::SecureBytes &key)
{
    bool found = false;
    // The walk stops at the first authentic file, since the callback returns false once `found` is
    // set.
    platform::walkTreeBeneath(folder, name, [&](platform::TreeWalkEntry &entry) {
        if (entry.kind == platform::FTSEntryKind::Other &&
            isAuthenticMessage(*entry.folder, entry.name, entry.status, key))
            found = true;
        return !found;
    });
    return found;
}

// The entry's key in the data folder: its transfer folder's name and its scrambled name.
QString plainNameOfKey(const QString &key)
{
    // Only the key's last component is encoded; for "t/x" the result is the encoding of "x".
    return VQPathCryptor::encodeString(paths::lastComponent(key));
}

QStringList originPaths(const QList<VQItem::Ptr> &items)
{
    QStringList origins;
    for (const VQItem::Ptr &item : items)
        origins.append(item->originPath());
    return origins;
}

QStringList descriptions(const QList<VQItem::Ptr> &items)
{
    QStringList texts;
    for (const VQItem::Ptr &item : items)
        texts.append(item->description());
    return texts;
}

QString listText(const QStringList &list)
{
    // {"a", "b"} gives "(a, b)"; an empty list gives "()".
    return QStringLiteral("(%1)").arg(list.join(QStringLiteral(", ")));
}

} // namespace vault::doctor
