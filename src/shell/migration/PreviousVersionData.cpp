/*
 * Locates, reads, checks and rewrites the previous version's data and preferences files beneath a
 * home folder. openDataFile reaches a data file through a folder opened without following links
 * below the home. readDataFile then reads and stamps it, recordsOfDataFile decodes its records,
 * and readFilesInfoFileAtPath chains the two. Saving encodes the records, decodes the bytes again
 * as a check, writes the whole file inside the same held folder and flushes that folder. Passwords
 * are checked by comparing the MD5 hex digest of the entered text with the digest stored in the
 * preferences. removeInterruptedSaves deletes the temporary files that a cut-short write leaves
 * behind.
 */
#include "shell/migration/PreviousVersionData.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/ContainedFolder.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/SmallFileRead.h"
#include "platform/fs/SystemPaths.h"
#include "platform/fs/WholeFileWrite.h"
#include "shell/migration/KeyedArchive.h"
#include "shell/migration/MD5Digest.h"
#include "shell/migration/PropertyList.h"

#include <QDir>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

// An empty home means the platform's home folder; every data file and preferences path is built on
// m_home.
PreviousVersionData::PreviousVersionData(QString home)
    : m_home(home.isEmpty() ? platform::homeDir() : std::move(home))
{}

QString PreviousVersionData::identifierForApp(const QString &name)
{
    return QStringLiteral("com.tulvex.") + name;
}

QString PreviousVersionData::pathForDataFileForApp(const QString &name) const
{
    // For the name N, this gives <home>/Library/Application Support/N/FilesInfo.N.
    return m_home + QStringLiteral("/Library/Application Support/%1/").arg(name) +
           QStringLiteral("FilesInfo.%1").arg(name);
}

QString PreviousVersionData::preferencesPathForIdentifier(const QString &identifier) const
{
    return m_home + QStringLiteral("/Library/Preferences/%1.plist").arg(identifier);
}

bool PreviousVersionData::isDataPresentForApp(const QString &name) const
{
    // Only existence is checked here; whether the file can actually be read is decided later by
    // readDataFile.
    return platform::entryExistsAtPath(pathForDataFileForApp(name));
}

namespace {

// The root dictionary of a preferences file; null when there is none that can be read.
PropertyList readPreferences(const QString &path)
{
    // A missing file is not logged. Only one that is there but fails to parse, or whose root is
    // not a dictionary, gets a log line.
    if (!platform::entryExistsAtPath(path))
        return {};
    const std::optional<QByteArray> bytes =
        platform::readSmallRegularFile(path, PreviousVersionData::kMaxPreferencesFileSize);
    if (!bytes)
        return {};
    QString problem;
    PropertyList root = parsePropertyList(*bytes, &problem);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        VLOG_INFO(QStringLiteral("Migration Info: preferences file %1 cannot be read: %2")
                      .arg(path, root ? QStringLiteral("not a dictionary") : problem));
        return {};
    }
    return root;
}

} // namespace

bool PreviousVersionData::isVelmo1PasswordEnabledForApp(const QString &identifier) const
{
    const PropertyList root = readPreferences(preferencesPathForIdentifier(identifier));
    // Unreadable preferences, no "UPW" key, or a value plistBool cannot read all count as the
    // password not enabled.
    return root && plistBool(plistDictItem(root.get(), "UPW")).value_or(false);
}

std::optional<QString> PreviousVersionData::storedPasswordForApp(const QString &identifier) const
{
    const PropertyList root = readPreferences(preferencesPathForIdentifier(identifier));
    if (!root)
        return std::nullopt;
    // Nothing when the preferences cannot be read; otherwise whatever plistString makes of the
    // "Password" entry.
    return plistString(plistDictItem(root.get(), "Password"));
}

QString PreviousVersionData::cypher(const QString &password)
{
    // Each UTF-16 unit up to 0x7F becomes one byte, so "abc" hashes the three bytes 0x61 0x62
    // 0x63. The first unit above 0x7F empties the bytes and ends the loop, so such a password is
    // hashed as no bytes at all.
    QByteArray ascii;
    ascii.reserve(password.size());
    for (const QChar character : password) {
        if (character.unicode() > 0x7F) {
            ascii.clear();
            break;
        }
        ascii.append(char(character.unicode()));
    }
    return MD5Digest::hexDigest(ascii);
}

bool PreviousVersionData::checkPassword(const QString &entered, const std::optional<QString> &stored)
{
    // With no stored digest, nothing ever matches. The comparison is of whole strings, case
    // included, against the lower-case hex that hexDigest gives.
    return stored && *stored == cypher(entered);
}

platform::ContainedFolder::Ptr PreviousVersionData::openDataFileFolder(const QString &path, QByteArray *name,
                                                                       QString *why) const
{
    using namespace platform;
    // The home folder as the user has it (links to it followed: they are the user's); everything
    // below it, which whoever can write the home can change, with no link followed.
    const QString home = paths::withoutTrailingSeparators(m_home);
    // An empty home or "/" counts as not holding the path, so the path is then opened from the
    // root. For example, home "/Users/a" and path "/Users/a/Library/Application
    // Support/N/FilesInfo.N" give relative "Library/Application Support/N/FilesInfo.N", opened
    // from the home. A path "/tmp/f" gives relative "tmp/f", opened from "/".
    const bool inHome =
        !home.isEmpty() && home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/'));
    const QString relative = inHome ? path.mid(home.size() + 1) : path.mid(1);
    // The relative path is checked for empty, "." and ".." components, so no component can climb
    // out of the base.
    if (!path.startsWith(QLatin1Char('/')) || !paths::isContainedRelativePath(relative)) {
        *why = QStringLiteral("its path is not absolute, or holds empty, \".\" or \"..\" components");
        return nullptr;
    }
    Error error;
    const ContainedFolder::Ptr base = ContainedFolder::open(inHome ? home : QStringLiteral("/"), &error);
    const QString folderPath = paths::parent(relative);
    // When the file sits directly in the base (folderPath empty), the base is the folder. A base
    // that failed to open leaves the folder null, with the error from that open.
    ContainedFolder::Ptr folder = !base || folderPath.isEmpty() ? base : base->openFolder(folderPath, &error);
    if (!folder) {
        *why = error.posixErrno() == ENOENT ? QString()
               : error.posixErrno() == ELOOP
                   ? QStringLiteral("a folder on its way is a symbolic link, which is not followed")
                   : QStringLiteral("its folder cannot be opened (%1)").arg(error.toString());
        return nullptr;
    }
    *name = QFile::encodeName(paths::lastComponent(relative));
    return folder;
}

platform::FileDescriptor PreviousVersionData::openDataFile(const QString &path, bool *missing) const
{
    using namespace platform;
    const auto refused = [&path](const QString &why) {
        VLOG_INFO(QStringLiteral("Migration Info: data file %1 is not read: %2").arg(path, why));
        return FileDescriptor();
    };
    QByteArray name;
    QString why;
    const ContainedFolder::Ptr folder = openDataFileFolder(path, &name, &why);
    if (!folder) {
        if (why.isEmpty()) {
            *missing = true;
            return {};
        }
        return refused(why);
    }
    // The entry is looked at by name beneath the held folder, not by its full path. errno is read
    // right after the call, so no call may come between them.
    const std::optional<EntryStatus> status = statusBeneath(folder->fd(), name);
    if (!status) {
        if (errno == ENOENT) {
            *missing = true;
            return {};
        }
        return refused(QStringLiteral("it cannot be looked at (%1)")
                           .arg(Error::fromErrno(errno, FileAccess::Read, path).toString()));
    }
    // A link would also fail the regular-file test; checking it first only gives it its own log
    // reason.
    if (S_ISLNK(status->mode))
        return refused(QStringLiteral("it is a symbolic link, which is not followed"));
    if (!S_ISREG(status->mode))
        return refused(QStringLiteral("it is not a regular file"));
    Error error;
    FileDescriptor fd = folder->openCheckedFile(name, *status, &error);
    if (!fd.isValid())
        return refused(QStringLiteral("it cannot be opened (%1)").arg(error.toString()));
    return fd;
}

std::optional<DataFileSnapshot> PreviousVersionData::readDataFile(const QString &path) const
{
    bool missing = false;
    const platform::FileDescriptor fd = openDataFile(path, &missing);
    if (!fd.isValid()) {
        if (missing)
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 is not there").arg(path));
        return std::nullopt;
    }
    // Stamped before and after the read, through the descriptor the bytes come through: a write
    // meanwhile (in place) leaves no stamp, so that nothing read then is taken for the file marked.
    const std::optional<DataFileStamp> before = DataFileStamp::ofDescriptor(fd.get());
    platform::Error error;
    std::optional<QByteArray> bytes = platform::readOpenRegularFile(fd.get(), path, kMaxDataFileSize, &error);
    if (!bytes) {
        if (error.posixErrno() == EFBIG)
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 is too large to read: %2")
                          .arg(path, error.toString()));
        else
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 cannot be read: %2")
                          .arg(path, error.toString()));
        return std::nullopt;
    }
    DataFileSnapshot snapshot;
    snapshot.stamp = DataFileStamp::ofDescriptor(fd.get());
    // A change between the two stamps, or either stamp missing while the other is present, leaves
    // no stamp. The bytes are still returned, so callers must treat a snapshot without a stamp as
    // not matching any mark.
    if (snapshot.stamp != before)
        snapshot.stamp.reset();
    snapshot.bytes = std::move(*bytes);
    return snapshot;
}

std::optional<DataFileStamp> PreviousVersionData::stampOfDataFile(const QString &path) const
{
    bool missing = false;
    const platform::FileDescriptor fd = openDataFile(path, &missing);
    // A missing or refused file gives no stamp, the same as a file whose descriptor cannot be
    // stamped.
    return fd.isValid() ? DataFileStamp::ofDescriptor(fd.get()) : std::nullopt;
}

std::optional<QList<File>> PreviousVersionData::recordsOfDataFile(const QByteArray &bytes,
                                                                  const QString &path,
                                                                  const CancelCheck &isCancelled)
{
    ArchiveProblem problem;
    std::optional<FilesArchive> archive = decodeFilesArchive(bytes, &problem, isCancelled);
    if (!archive) {
        // Each kind of failure gets its own log line; all of them give nothing, so the caller
        // cannot tell them apart here.
        if (problem.kind == ArchiveProblem::Kind::Cancelled)
            VLOG_INFO(QStringLiteral("Migration Info: reading data file %1 was cancelled").arg(path));
        else if (problem.kind == ArchiveProblem::Kind::TooLarge)
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 is too large to read: %2")
                          .arg(path, problem.text));
        else
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 is not a readable archive: %2")
                          .arg(path, problem.text));
        return std::nullopt;
    }
    if (!archive->hasFilesKey) {
        // Not a list of records: nothing of it is known, so it is kept whole, as an unreadable file is.
        VLOG_INFO(QStringLiteral("Migration Info: data file %1 holds no \"files\"").arg(path));
        return std::nullopt;
    }
    // A "files" key holding no records gives an empty list, not nothing.
    return std::move(archive->files);
}

std::optional<QList<File>> PreviousVersionData::readFilesInfoFileAtPath(const QString &path,
                                                                        const CancelCheck &isCancelled) const
{
    const std::optional<DataFileSnapshot> snapshot = readDataFile(path);
    if (!snapshot)
        return std::nullopt;
    return recordsOfDataFile(snapshot->bytes, path, isCancelled);
}

bool PreviousVersionData::saveFilesArrayToDisk(const QList<File> &files, const QString &path,
                                               const CancelCheck &isCancelled, DataFileStamp *written) const
{
    const auto failed = [&path](const QString &why) {
        // An empty `why` skips the detailed line; the console line is written on every failure.
        if (!why.isEmpty())
            VLOG_INFO(QStringLiteral("Migration Info: data file %1 is kept as it was: %2").arg(path, why));
        VLOG_CONSOLE(QStringLiteral("Failed to save files info to file %1").arg(path));
        return false;
    };
    ArchiveProblem problem;
    const QByteArray bytes = encodeFilesArchive(files, &problem, isCancelled);
    // Empty bytes mean the encoder refused, because it was cancelled or too large; problem.text
    // says which.
    if (bytes.isEmpty())
        return failed(QStringLiteral("its records cannot be written (%1)").arg(problem.text));
    // Never a file the reader would refuse in place of one it reads.
    if (bytes.size() > kMaxDataFileSize)
        return failed(QStringLiteral("written back, it would be too large to read"));
    {
        // Decoding the new bytes again checks that the replacement reads back with the same number
        // of records. This costs a second full decode, and if it is cancelled nothing is written.
        const std::optional<FilesArchive> again = decodeFilesArchive(bytes, &problem, isCancelled);
        if (!again || again->files.size() != files.size())
            return failed(QStringLiteral("written back, it could not be read again (%1)")
                              .arg(again ? QStringLiteral("records lost") : problem.text));
    }
    // Written in its folder held open as the reader reaches it: the new file takes the name's place
    // (a link there is replaced, never followed), and the stamp is of the file written.
    QByteArray name;
    QString why;
    const platform::ContainedFolder::Ptr folder = openDataFileFolder(path, &name, &why);
    if (!folder)
        return failed(why.isEmpty() ? QStringLiteral("its folder is not there") : why);
    platform::Error error;
    struct stat status = {};
    // The file is written with mode 0600 under the name inside the held folder. `status` receives
    // the written file's details, from which the stamp is taken.
    if (!platform::writeWholeFileAt(folder->fd(), folder->path(), QFile::decodeName(name), bytes, 0600,
                                    &error, &status))
        return failed(error.toString());
    // The rename is durable only once the folder is: what depends on the new contents (a file moved
    // out of hiding) may follow only then.
    if (!folder->flush(&error))
        return failed(QStringLiteral("its folder cannot be flushed (%1)").arg(error.toString()));
    // `written` is set only after both the write and the folder flush have succeeded.
    if (written)
        *written = DataFileStamp::of(status);
    return true;
}

bool PreviousVersionData::removeDataFile(const QString &path) const
{
    platform::Error error;
    // Deleted by its full path, unlike the reads, which go through a held folder.
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        error = platform::Error::fromErrno(errno, platform::FileAccess::Write, path);
        VLOG_INFO(QStringLiteral("Migration Info: data file %1 could not be deleted: %2")
                      .arg(path, error.toString()));
        return false;
    }
    // A failed flush returns false even though the file is already gone.
    if (!platform::flushEntryAtPath(platform::paths::parent(path), &error)) {
        VLOG_INFO(QStringLiteral("Migration Info: the deletion of data file %1 may not be on the disk: %2")
                      .arg(path, error.toString()));
        return false;
    }
    return true;
}

void PreviousVersionData::removeInterruptedSaves() const
{
    // Both products' folders are swept on every call; a folder that cannot be opened is skipped.
    for (const QString &name : {kVelmoName, kQuarnestName}) {
        const QString dataFile = pathForDataFileForApp(name);
        const QString folder = platform::paths::parent(dataFile);
        // The temporary names the data file has while it is written: ".<name>-<32 hex digits>.new",
        // and "<name>.<six letters>" as earlier versions of this program wrote it.
        const QString dataName = platform::paths::lastComponent(dataFile);
        const QRegularExpression temporary(
            QStringLiteral("^%1\\.[A-Za-z]{6}$").arg(QRegularExpression::escape(dataName)));
        // For a data file name of 11 characters, "." plus the name plus "-" makes 13, then 32 hex
        // digits and ".new" make 49, which is 11 + 38. The older form is the name, a dot and six
        // letters.
        const auto isTemporary = [&](const QString &entry) {
            return temporary.match(entry).hasMatch() ||
                   (platform::isWholeFileTemporary(entry) &&
                    entry.startsWith(QLatin1Char('.') + dataName + QLatin1Char('-')) &&
                    entry.size() == dataName.size() + 38);
        };
        const QByteArray native = QFile::encodeName(folder);
        // O_NOFOLLOW and O_DIRECTORY make the sweep skip a folder that is a link or is not a
        // folder.
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        bool removed = false;
        // Names are listed through the folder's path, but each one is checked and removed relative
        // to the held descriptor. fstatat does not follow links, so only entries that are regular
        // files there are deleted.
        for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!isTemporary(entry))
                continue;
            const QByteArray entryName = QFile::encodeName(entry);
            struct stat status
            {
            };
            if (::fstatat(fd, entryName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode))
                continue;
            if (::unlinkat(fd, entryName.constData(), 0) == 0) {
                removed = true;
                VLOG_INFO(
                    QStringLiteral(
                        "Migration Info: removed %1, left by a write of the data file that was cut short")
                        .arg(platform::paths::join(folder, entry)));
            }
        }
        // The folder is flushed once, and only if something was removed; the flush's result is not
        // checked.
        if (removed)
            ::fsync(fd);
        ::close(fd);
    }
}

} // namespace shell
