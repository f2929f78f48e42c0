/*
 * Walks file trees three ways. Two path walks run over fts(3): one reports every entry with its
 * kind and status size, the other reports paths relative to the root down to a depth. A descriptor
 * walk keeps a stack of open folders with their listed names and checks each entry through the
 * folder holding it. The fts walks mark entered folders in fts_number to count depth, and the
 * descriptor walk refuses entries whose device differs from the root's.
 */
#include "platform/fs/FileTreeWalk.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

// Marks, in fts_number, a folder whose pre-order entry has been reported.
constexpr long kEnteredFolder = 1;

FTS *openWalk(const QByteArray &nativeRoot, int options)
{
    char *paths[] = {const_cast<char *>(nativeRoot.constData()), nullptr};
    return ::fts_open(paths, options, nullptr);
}

void closeWalk(FTS *walk)
{
    if (::fts_close(walk) != 0) {
        const int errnum = errno;
        VLOG_ERROR(
            QStringLiteral("fts_close exception = %1").arg(QString::fromLocal8Bit(std::strerror(errnum))));
    }
}

// The root without trailing separators ("/" stays "/").
QByteArray trimmedRoot(const QString &root)
{
    return QFile::encodeName(paths::withoutTrailingSeparators(root));
}

// A folder was left: its post-order entry, or the entry fts returns in its place when the folder
// could not be read.
bool leavesEnteredFolder(const FTSENT *entry)
{
    // Only a folder marked when its pre-order visit raised the depth may lower it again; fts can
    // return FTS_DNR or FTS_ERR for such a folder in place of FTS_DP.
    if (entry->fts_number != kEnteredFolder)
        return false;
    return entry->fts_info == FTS_DP || entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR;
}

} // namespace

void FTSEnumerateAtURL(const QString &root, const FTSEntryHandler &handler)
{
    if (root.isEmpty())
        return;
    if (!handler)
        VLOG_CONSOLE(QStringLiteral("Nil handler make no sense."));

    const QByteArray nativeRoot = trimmedRoot(root);
    // FTS_PHYSICAL reports links without following them, FTS_NOCHDIR leaves the working directory
    // alone, and FTS_XDEV keeps the walk off other mounts.
    FTS *walk = openWalk(nativeRoot, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV);
    if (!walk)
        return;

    bool stop = false;
    bool isRoot = true;
    while (!stop) {
        FTSENT *entry = ::fts_read(walk);
        if (!entry)
            break;
        // Post-order entries are dropped, so each folder is reported once, before its contents.
        if (entry->fts_info == FTS_DP)
            continue;
        FTSEntryKind kind = FTSEntryKind::Other;
        qint64 size = 0;
        switch (entry->fts_info) {
        case FTS_SL:
        case FTS_SLNONE:
            kind = FTSEntryKind::SymbolicLink;
            size = qint64(entry->fts_statp->st_size);
            break;
        case FTS_D:
            kind = FTSEntryKind::Folder;
            size = qint64(entry->fts_statp->st_size);
            break;
        case FTS_F:
        case FTS_DC:
        case FTS_DEFAULT:
        // A folder that cannot be read comes back a second time as FTS_DNR and is reported as
        // Other, with its size.
        case FTS_DNR:
            size = qint64(entry->fts_statp->st_size);
            break;
        default: // FTS_NS, FTS_NSOK, FTS_ERR: no status
            break;
        }
        if (handler)
            handler(QFile::decodeName(entry->fts_path), isRoot, kind, size, &stop);
        isRoot = false;
    }
    closeWalk(walk);
}

void FTSEnumerateSubpathsAtURL(const QString &root, unsigned maxDepth, const FTSSubpathHandler &handler)
{
    if (!handler)
        VLOG_CONSOLE(QStringLiteral("Nil handler make no sense."));
    if (root.isEmpty())
        return;

    const QByteArray nativeRoot = trimmedRoot(root);
    // This prefix is stripped from each path; the root "/" already ends in a separator, so no
    // second one is added.
    const QByteArray prefix = nativeRoot.endsWith('/') ? nativeRoot : nativeRoot + '/';
    // FTS_LOGICAL follows links, so entries are reported as their targets.
    FTS *walk = openWalk(nativeRoot, FTS_LOGICAL | FTS_NOCHDIR | FTS_XDEV);
    if (!walk)
        return;

    unsigned depth = 0;
    bool skipDescendants = false;
    bool stop = false;
    while (!stop) {
        FTSENT *entry = ::fts_read(walk);
        if (!entry)
            break;
        // Leaving a counted folder undoes its depth step, clears its mark and drops any skip
        // request made inside it.
        if (leavesEnteredFolder(entry)) {
            entry->fts_number = 0;
            --depth;
            skipDescendants = false;
            continue;
        }
        if (entry->fts_info == FTS_DP)
            continue;
        const bool isFolder = entry->fts_info == FTS_D;
        // With maxDepth 1, the root raises depth to 1 and its children are reported at 1. A child
        // folder then raises depth to 2, so that folder's own entries land here and are skipped.
        if (depth > maxDepth) {
            ::fts_set(walk, entry, FTS_SKIP);
        } else {
            const QByteArray path(entry->fts_path, qsizetype(entry->fts_pathlen));
            // The root's own path is no longer than the prefix, so the root never reaches the
            // handler.
            if (handler && path.size() > prefix.size() && path.startsWith(prefix)) {
                handler(QFile::decodeName(path.mid(prefix.size())), depth, isFolder, &skipDescendants, &stop);
                if (skipDescendants)
                    ::fts_set(walk, entry, FTS_SKIP);
            }
        }
        if (isFolder) {
            entry->fts_number = kEnteredFolder;
            ++depth;
        }
    }
    closeWalk(walk);
}

namespace {

// The names in `folder`, in the order the file system lists them.
bool listFolder(const ContainedFolder &folder, QList<QByteArray> *names, Error *error)
{
    // Opening "." through the folder's descriptor gives a fresh descriptor that fdopendir can own
    // without touching folder.fd().
    FileDescriptor fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = fd.isValid() ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) {
        setError(error, Error::fromErrno(errno, FileAccess::Read, folder.path()));
        return false;
    }
    // From here on the DIR owns the descriptor, and closedir closes it.
    fd.release();
    // readdir returns null both at the end and on failure; clearing errno before each call tells
    // the two apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
            names->append(QByteArray(name));
        errno = 0;
    }
    const int errnum = errno;
    ::closedir(dir);
    if (errnum != 0) {
        setError(error, Error::fromErrno(errnum, FileAccess::Read, folder.path()));
        return false;
    }
    return true;
}

// One walk: a stack of the folders being listed.
class DescriptorWalk
{
public:
    explicit DescriptorWalk(const TreeWalkHandler &handler)
        : m_handler(handler)
    {}

    // Visits the root, then repeatedly takes the next name of the deepest open folder and pops
    // folders whose names are used up. This gives folders before their contents without recursion.
    std::optional<TreeWalkFailure> run(const ContainedFolder::Ptr &folder, const QByteArray &rootName)
    {
        bool goOn = visit(folder, rootName, rootName, 0);
        while (goOn && !m_stack.empty()) {
            Frame &top = m_stack.back();
            if (top.next == top.names.size()) {
                m_stack.pop_back();
                continue;
            }
            // These are copied out before visit, which may push a frame and move the vector,
            // leaving top dangling.
            const ContainedFolder::Ptr holder = top.folder;
            const QByteArray name = top.names.at(top.next++);
            const QByteArray relativePath = top.relativePath + '/' + name;
            const unsigned depth = top.depth + 1;
            goOn = visit(holder, name, relativePath, depth);
        }
        // This is nullopt when the tree was finished or the handler stopped; only fail records a
        // failure.
        return m_failure;
    }

private:
    struct Frame
    {
        ContainedFolder::Ptr folder;
        QByteArray relativePath;
        unsigned depth = 0;
        QList<QByteArray> names;
        qsizetype next = 0;
    };

    bool fail(const QByteArray &relativePath, const Error &error)
    {
        m_failure = TreeWalkFailure{relativePath, error};
        return false;
    }

    bool visit(const ContainedFolder::Ptr &folder, const QByteArray &name, const QByteArray &relativePath,
               unsigned depth)
    {
        TreeWalkEntry entry;
        entry.folder = folder;
        entry.name = name;
        entry.relativePath = relativePath;
        entry.depth = depth;
        const std::optional<EntryStatus> status = statusBeneath(folder->fd(), name);
        if (!status)
            return fail(relativePath, Error::fromErrno(errno, FileAccess::Read, entry.path()));
        entry.status = *status;
        // The root's device is the reference that every deeper entry must share.
        if (depth == 0)
            m_rootDevice = status->device;
        else if (status->isOnAnotherMount(m_rootDevice))
            return fail(relativePath, anotherVolumeError(entry.path(), FileAccess::Read));

        Error error;
        if (S_ISDIR(status->mode)) {
            entry.kind = FTSEntryKind::Folder;
            entry.asFolder = folder->openFolder(name, &error);
            if (!entry.asFolder)
                return fail(relativePath,
                            error.posixErrno() == ELOOP ? replacedEntryError(entry.path()) : error);
            // This also refuses a folder swapped for another folder between the check and the
            // opening.
            if (!isCheckedEntry(entry.asFolder->fd(), *status))
                return fail(relativePath, replacedEntryError(entry.path()));
        } else if (S_ISLNK(status->mode)) {
            entry.kind = FTSEntryKind::SymbolicLink;
        }

        // A handler that returns false stops the walk with no failure recorded.
        if (m_handler && !m_handler(entry))
            return false;
        // The handler may set skipContents, so the folder is listed only after the handler has
        // run.
        if (entry.kind == FTSEntryKind::Folder && !entry.skipContents) {
            Frame frame{entry.asFolder, relativePath, depth, {}, 0};
            if (!listFolder(*entry.asFolder, &frame.names, &error))
                return fail(relativePath, error);
            m_stack.push_back(std::move(frame));
        }
        return true;
    }

    const TreeWalkHandler &m_handler;
    std::vector<Frame> m_stack;
    dev_t m_rootDevice = 0;
    std::optional<TreeWalkFailure> m_failure;
};

} // namespace

std::optional<TreeWalkFailure> walkTreeBeneath(const ContainedFolder::Ptr &folder, const QByteArray &rootName,
                                               const TreeWalkHandler &handler)
{
    // Only a single, non-empty name component is accepted; anything else fails with EINVAL without
    // walking.
    if (!folder || rootName.isEmpty() || rootName.contains('/'))
        return TreeWalkFailure{rootName, Error::fromErrno(EINVAL, FileAccess::Read,
                                                          folder ? folder->pathOf(rootName) : QString())};
    return DescriptorWalk(handler).run(folder, rootName);
}

} // namespace platform
