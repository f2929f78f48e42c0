#include "platform/fs/FileTreeWalk.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>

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
    FTS *walk = openWalk(nativeRoot, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV);
    if (!walk)
        return;

    bool stop = false;
    bool isRoot = true;
    while (!stop) {
        FTSENT *entry = ::fts_read(walk);
        if (!entry)
            break;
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
    const QByteArray prefix = nativeRoot.endsWith('/') ? nativeRoot : nativeRoot + '/';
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
        if (leavesEnteredFolder(entry)) {
            entry->fts_number = 0;
            --depth;
            skipDescendants = false;
            continue;
        }
        if (entry->fts_info == FTS_DP)
            continue;
        const bool isFolder = entry->fts_info == FTS_D;
        if (depth > maxDepth) {
            ::fts_set(walk, entry, FTS_SKIP);
        } else {
            const QByteArray path(entry->fts_path, qsizetype(entry->fts_pathlen));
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

} // namespace platform
