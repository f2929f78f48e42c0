#include "engine/intake/ItemTreeCheck.h"

#include "platform/Paths.h"
#include "platform/fs/NoAtimeOpen.h"

#include <QFile>
#include <QHash>
#include <fcntl.h>
#include <sys/stat.h>

namespace engine {

namespace {

using Reason = VQAlertManager::FailureReason;

struct LinkedFile
{
    nlink_t links = 0;
    nlink_t namesSeen = 0;
    QByteArray firstPath;
};

struct Walk
{
    dev_t device = 0;
    qsizetype prefixLength = 0; // of the item's folder, with its separator
    std::optional<TreeProblem> problem;
    QHash<QPair<dev_t, ino_t>, LinkedFile> linkedFiles;

    QString relative(const QByteArray &path) const { return QFile::decodeName(path.mid(prefixLength)); }
};

bool isValidUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool isMountRoot(const char *path)
{
    struct statx status = {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &status) != 0)
        return false;
    return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Answers false once the walk found what stops the item.
bool visit(Walk &walk, const platform::LookedAtEntry &entry)
{
    const auto stop = [&](Reason reason) {
        walk.problem = TreeProblem{reason, walk.relative(entry.path)};
        return false;
    };
    const struct stat &status = entry.status;
    if (!isValidUtf8(entry.path.mid(entry.path.lastIndexOf('/') + 1)))
        return stop(Reason::InvalidName);
    if (entry.level == 0) {
        walk.device = status.st_dev;
    } else if (status.st_dev != walk.device || isMountRoot(entry.path.constData())) {
        return stop(Reason::MountInside);
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode) ||
        S_ISBLK(status.st_mode))
        return stop(Reason::SpecialFile);
    if (S_ISREG(status.st_mode) && status.st_nlink > 1) {
        LinkedFile &file = walk.linkedFiles[qMakePair(status.st_dev, status.st_ino)];
        file.links = status.st_nlink;
        if (file.namesSeen++ == 0)
            file.firstPath = entry.path;
    }
    return true;
}

} // namespace

std::optional<TreeProblem> findTreeProblem(const QString &path)
{
    return findTreeProblem(path, {});
}

std::optional<TreeProblem> findTreeProblem(const QString &path, const std::function<bool()> &stopped)
{
    const QString clean = platform::paths::withoutTrailingSeparators(path);
    const QByteArray native = QFile::encodeName(clean);
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0)
        return std::nullopt;
    Walk walk;
    walk.prefixLength = QFile::encodeName(platform::paths::parent(clean)).size();
    if (walk.prefixLength > 1)
        ++walk.prefixLength; // the separator after the folder ("/" itself ends with one)
    // Folders are read without moving their access times: the hide keeps the user's.
    const bool whole =
        platform::walkWithoutAccessTime(native, status, [&](const platform::LookedAtEntry &entry) {
            return visit(walk, entry) && (!stopped || !stopped());
        });
    if (!whole && !walk.problem)
        return std::nullopt; // stopped: the caller looks at its stop
    if (walk.problem)
        return walk.problem;
    // A name of the file outside the item keeps its content readable after the hide.
    for (const LinkedFile &file : std::as_const(walk.linkedFiles)) {
        if (file.namesSeen < file.links)
            return TreeProblem{Reason::HardLinkOutside, walk.relative(file.firstPath)};
    }
    return std::nullopt;
}

} // namespace engine
