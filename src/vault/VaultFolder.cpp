/*
 * Does the file work for one vault folder. It finds out whether a path already holds a vault,
 * builds a new vault under a hidden unfinished name and renames it into place, and reads, writes
 * and checks the key file, index file and inner folders through a descriptor of the vault folder.
 * A creation runs makeFolder, makeInnerFolders and the flushes, then placeMade. removeMade undoes
 * a creation, and removeIfUnfinished clears unfinished folders left by earlier runs. Entries
 * inside the vault are reached relative to that descriptor, without following links, and folders
 * under construction are recorded by identity in a process-wide set so that no cleanup takes them.
 */
#include "vault/VaultFolder.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/WholeFileWrite.h"
#include "shared/Localization.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// Vault folders and files are private to their owner. kOthersBits are the group and other
// permission bits that tighten strips.
constexpr mode_t kOthersBits = 077;

// The notes database that the notes layer keeps in the primary vault folder.
const QString kNotesFileName = QStringLiteral("litera");

// These are the suffixes of the journal and shared-memory side files a database keeps next to its
// file. tighten covers them for both the index and the notes, and indexSideFilesAreRegular checks
// those of the index.
const QStringList kIndexSideFileSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                            QStringLiteral("-shm")};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

platform::Error writeError(int errnum, const QString &path)
{
    return platform::Error::fromErrno(errnum, platform::FileAccess::Write, path);
}

// A descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    // A negative descriptor, as returned by a failed open, is never closed.
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The folders this process is making now (device, inode), so that no removal of unfinished
// creations takes one while it is being built.
std::mutex sUnderWayMutex;
QSet<platform::FileIdentity> sUnderWay;

// Records the folder's identity and returns a handle whose deleter removes it again, so the mark
// lasts as long as the last copy of the handle. A folder whose identity cannot be read gets no
// mark and a null handle.
std::shared_ptr<void> markUnderWay(int fd)
{
    const std::optional<platform::FileIdentity> id = platform::FileIdentity::ofDescriptor(fd);
    if (!id)
        return nullptr;
    {
        std::lock_guard lock(sUnderWayMutex);
        sUnderWay.insert(*id);
    }
    return std::shared_ptr<void>(nullptr, [id = *id](void *) {
        std::lock_guard lock(sUnderWayMutex);
        sUnderWay.remove(id);
    });
}

// Matches by identity, not by name, so a folder stays protected while it is renamed into place.
bool isUnderWay(const platform::EntryStatus &status)
{
    std::lock_guard lock(sUnderWayMutex);
    return sUnderWay.contains(status.identity());
}

// Takes group and other permissions off the entry `name` of `dir` when it is of `type` (S_IFDIR or
// S_IFREG); a link or an entry of another kind is left alone.
void tightenEntry(int dir, const QString &name, mode_t type, const QString &folder)
{
    const QByteArray entry = native(name);
    const QString path = platform::paths::join(folder, name);
    struct stat st;
    // The entry itself is examined, so a link with a vault file's name is never followed to change
    // its target's mode. A missing entry passes without a warning, since not every vault has every
    // side file.
    if (::fstatat(dir, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            VLOG_WARN(QStringLiteral("Vault: cant read the permissions of %1: %2")
                          .arg(path, writeError(errno, path).toString()));
        return;
    }
    if ((st.st_mode & S_IFMT) != type) {
        VLOG_WARN(QStringLiteral("Vault: %1 is not the kind of entry the vault keeps there; left as it is")
                      .arg(path));
        return;
    }
    // Already private, so nothing is written.
    if ((st.st_mode & kOthersBits) == 0)
        return;
    // Keeps only the owner bits. For example, 0755 becomes 0700 and 0644 becomes 0600.
    if (::fchmodat(dir, entry.constData(), st.st_mode & 0700, AT_SYMLINK_NOFOLLOW) != 0)
        VLOG_WARN(
            QStringLiteral("Vault: cant make %1 private: %2").arg(path, writeError(errno, path).toString()));
}

} // namespace

namespace {

// What one holdsVault() walk found; nftw's callback takes no context of its own.
thread_local bool tFoundVault = false;

// Stops the walk at the first sign of a vault below the top: a folder ending in the vault
// extension, a data folder, or an index file. An entry that cannot be read or stat'ed also counts
// as found, so doubt counts as a vault. The top folder (level 0) is never judged by its name.
int lookForVault(const char *path, const struct stat *, int type, struct FTW *entry)
{
    const QByteArray name(path + entry->base);
    const bool folder = type == FTW_D || type == FTW_DP;
    if (type == FTW_DNR || type == FTW_NS ||
        (entry->level > 0 && folder &&
         name.endsWith(QByteArray("." + QFile::encodeName(VQVault::kVaultExtension)))) ||
        (entry->level > 0 && folder && name == QFile::encodeName(VQVault::kDataFolderName)) ||
        (entry->level > 0 && type == FTW_F && name == QFile::encodeName(VQVault::kIndexFileName))) {
        tFoundVault = true;
        return FTW_STOP;
    }
    return FTW_CONTINUE;
}

} // namespace

// A path that does not exist holds nothing, and any other lstat failure counts as holding a vault.
// Something that is not a folder holds none.
bool VaultFolder::holdsVault(const QString &path)
{
    struct stat status = {};
    if (::lstat(native(path).constData(), &status) != 0)
        return errno != ENOENT;
    if (!S_ISDIR(status.st_mode))
        return false;
    // Reset before each walk. Because it is thread_local, walks on different threads do not
    // disturb each other.
    tFoundVault = false;
    const int result =
        ::nftw(native(path).constData(), lookForVault, 16, FTW_PHYS | FTW_MOUNT | FTW_ACTIONRETVAL);
    return tFoundVault || result == -1;
}

VaultFolder::VaultFolder(QString path)
    : m_path(std::move(path))
{}

VaultFolder::VaultFolder(platform::ContainedFolder::Ptr folder, QString path)
    : m_path(std::move(path))
    , m_held(std::move(folder))
{}

// Each call returns a new descriptor that the caller must close. A held or made folder is
// duplicated with close-on-exec; otherwise the path is opened anew, reaching whatever it names at
// that moment.
int VaultFolder::openDescriptor() const
{
    // The vault folder itself may be reached through a link (the user chose its path); nothing
    // inside it is. A folder held open is used as it is, wherever its path leads now.
    if (const platform::ContainedFolder::Ptr &held = m_held ? m_held : m_made)
        return ::fcntl(held->fd(), F_DUPFD_CLOEXEC, 0);
    return ::open(native(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// For example, "Work" gives ".Work-" followed by 32 hex digits and ".unfinished". The leading dot
// hides the folder, and the random id keeps two creations apart. isUnfinishedName matches exactly
// this shape.
QString VaultFolder::unfinishedNameFor(const QString &name)
{
    return QStringLiteral(".%1-%2.unfinished").arg(name, QUuid::createUuid().toString(QUuid::Id128));
}

bool VaultFolder::isUnfinishedName(const QString &entryName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+-[0-9a-f]{32}\\.unfinished$"));
    return pattern.match(entryName).hasMatch();
}

// Describes a vault to be made as `name` inside an open parent. linksOnTheWay decides how
// pathLeadsToMadeFolder reopens the path later.
VaultFolder::VaultFolder(platform::ContainedFolder::Ptr parent, const QString &parentPath,
                         const QString &name, bool linksOnTheWay)
    : m_path(platform::paths::join(parentPath, name))
    , m_parent(std::move(parent))
    , m_name(name)
    , m_linksOnTheWay(linksOnTheWay)
{}

// Walks up from folder, collecting each ancestor that does not exist, outermost first. For
// example, /a/b/c with only /a present gives [/a/b, /a/b/c], and the folders are then made in that
// order. A folder that already exists (EEXIST) is neither an error nor listed as made. On any
// other failure, the folders made so far are removed and nothing is returned.
std::optional<QStringList> VaultFolder::makeMissingFolders(const QString &folder, platform::Error *error)
{
    QStringList missing;
    for (QString above = folder; !above.isEmpty() && !platform::entryExistsAtPath(above);) {
        missing.prepend(above);
        const QString up = platform::paths::parent(above);
        // Stops at the root, whose parent is itself.
        if (up == above)
            break;
        above = up;
    }
    QStringList made;
    for (const QString &above : std::as_const(missing)) {
        // Mode 0777 leaves the final mode to the umask.
        if (::mkdir(native(above).constData(), 0777) == 0) {
            made.append(above);
        } else if (errno != EEXIST) {
            platform::setError(error, writeError(errno, folder));
            removeMadeFolders(made);
            return std::nullopt;
        }
    }
    return made;
}

void VaultFolder::removeMadeFolders(const QStringList &made)
{
    // Only while empty: whatever someone else put there meanwhile stays, with its folders.
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        // Works innermost first, so each parent is empty by the time its turn comes. The first
        // rmdir that fails stops the loop and leaves the remaining folders.
        if (::rmdir(native(*it).constData()) != 0)
            break;
    }
}

// Needs the parent passed to the four-argument constructor. On success, the unfinished folder
// exists, is held open in m_made and is marked under way, and the parent is flushed so its new
// entry is on disk.
bool VaultFolder::makeFolder(platform::Error *error)
{
    if (!m_parent) {
        platform::setError(error, writeError(ENOENT, m_path));
        return false;
    }
    // Built whole under a name no start takes for a vault, then renamed into place (placeMade).
    m_madeName = unfinishedNameFor(m_name);
    const QByteArray name = native(m_madeName);
    if (::mkdirat(m_parent->fd(), name.constData(), kFolderMode) != 0) {
        platform::setError(error, writeError(errno, madePath()));
        return false;
    }
    // Set before the open, so removeMade can still take the empty folder away when the open fails.
    m_madeFolder = true;
    // The folder just made, as a part of its parent: a link or another mount put in its place is
    // never entered.
    m_made = m_parent->openOwnFolder(name, false, kFolderMode, error);
    if (m_made)
        m_underWay = markUnderWay(m_made->fd());
    return m_made && m_parent->flush(error);
}

// Gives the folder's current place: under its unfinished name until placeMade renames it, then
// under the final name.
QString VaultFolder::madePath() const
{
    return platform::paths::join(platform::paths::parent(m_path), m_madeName.isEmpty() ? m_name : m_madeName);
}

bool VaultFolder::flushMade(platform::Error *error) const
{
    if (!m_made) {
        platform::setError(error, writeError(ENOENT, m_path));
        return false;
    }
    return m_made->flush(error);
}

// Renames the unfinished folder to m_name. When that name is taken (EEXIST), nextName is asked for
// another and the move is tried again. Any other failure, a missing nextName, or a nextName that
// returns nothing ends with the move's own error.
bool VaultFolder::placeMade(const std::function<std::optional<QString>(const QString &taken)> &nextName,
                            platform::Error *error)
{
    if (!m_made || !m_parent) {
        platform::setError(error, writeError(ENOENT, m_path));
        return false;
    }
    QString target = m_name;
    for (;;) {
        platform::Error moveError;
        if (platform::moveEntryBetweenFolders(*m_parent, native(m_madeName), *m_parent, native(target),
                                              &moveError))
            break;
        const std::optional<QString> next =
            moveError.posixErrno() == EEXIST && nextName ? nextName(target) : std::nullopt;
        if (!next) {
            platform::setError(error, moveError);
            return false;
        }
        target = *next;
    }
    // The folder now lives under the final name. m_madeName follows it so removeMade still finds
    // the folder.
    m_madeName = target;
    m_name = target;
    m_path = platform::paths::join(platform::paths::parent(m_path), target);
    return m_parent->flush(error);
}

// Reopens m_path, through links only when linksOnTheWay is set, and compares the result with the
// identity of the folder that was made. A mismatch or a failed open means the path now names
// something else, and the user is asked to choose again.
bool VaultFolder::pathLeadsToMadeFolder(platform::Error *error) const
{
    platform::Error openError;
    const platform::ContainedFolder::Ptr reached = m_linksOnTheWay
                                                       ? platform::ContainedFolder::open(m_path, &openError)
                                                       : platform::openFolderWithoutLinks(m_path, &openError);
    const std::optional<platform::FileIdentity> made = m_made ? m_made->identity() : std::nullopt;
    if (made && reached && made->isOf(reached->fd()))
        return true;
    VLOG_ERROR(QStringLiteral("Vault: %1 no longer leads to the vault folder that was made%2")
                   .arg(m_path, reached ? QString() : QStringLiteral(": ") + openError.toString()));
    platform::setError(
        error, platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                    shared::localizedString(QT_TRANSLATE_NOOP(
                                        "Localizable", "The chosen folder was moved or replaced while the "
                                                       "vault was being made. Please choose the folder "
                                                       "again."))));
    return false;
}

// The data and temporary folders are made relative to the held folder, not by path, so a swap at
// the path cannot redirect them. A folder that already exists fails here.
bool VaultFolder::makeInnerFolders(platform::Error *error)
{
    if (!m_made) {
        platform::setError(error, writeError(ENOENT, m_path));
        return false;
    }
    for (const QString &name : {VQVault::kDataFolderName, VQVault::kTempFolderName}) {
        if (::mkdirat(m_made->fd(), native(name).constData(), kFolderMode) != 0) {
            platform::setError(error, writeError(errno, platform::paths::join(madePath(), name)));
            return false;
        }
    }
    return true;
}

void VaultFolder::removeMade()
{
    // Can be called after any failed step. The fields are reset afterwards, so a second call finds
    // nothing of the folder left to remove.
    if (m_madeFolder && m_parent) {
        // Only the folder this creation made: another entry put in its place since stays.
        const QByteArray name = native(m_madeName);
        const std::optional<platform::EntryStatus> there = platform::statusBeneath(m_parent->fd(), name);
        platform::Error error;
        if (!m_made) {
            // Never opened: only while it is still an empty folder.
            ::unlinkat(m_parent->fd(), name.constData(), AT_REMOVEDIR);
        } else if (!there || m_made->identity() != there->identity()) {
            VLOG_ERROR(QStringLiteral("Vault: the unfinished vault %1 is no longer the folder that was made; "
                                      "left as it is")
                           .arg(m_parent->pathOf(name)));
        } else if (!VQPlainEraser::removeEntryInFolder(*m_parent, name, &error)) {
            VLOG_ERROR(QStringLiteral("Vault: cant remove the unfinished vault %1").arg(error.toString()));
        } else {
            platform::Error flushError;
            if (!m_parent->flush(&flushError))
                VLOG_WARN(QStringLiteral("Vault: the removal of the unfinished vault may not be on disk: %1")
                              .arg(flushError.toString()));
        }
        m_madeFolder = false;
        m_made.reset();
        // Releasing the handle drops the under-way mark.
        m_underWay.reset();
    }
    // The parent folders recorded as made for this creation go too, each only while it is empty.
    removeMadeFolders(m_madeParents);
    m_madeParents.clear();
}

// Makes the vault folder and the entries the vault keeps in it private to the owner. Missing
// entries are skipped and failures are only logged, so tighten never stops its caller.
void VaultFolder::tighten() const
{
    const Descriptor dir = Descriptor(openDescriptor());
    struct stat st;
    if (!dir.isValid() || ::fstat(dir.get(), &st) != 0) {
        VLOG_WARN(QStringLiteral("Vault: cant read the permissions of %1: %2")
                      .arg(m_path, writeError(errno, m_path).toString()));
        return;
    }
    if ((st.st_mode & kOthersBits) != 0 && ::fchmod(dir.get(), st.st_mode & 0700) != 0)
        VLOG_WARN(QStringLiteral("Vault: cant make %1 private: %2")
                      .arg(m_path, writeError(errno, m_path).toString()));
    for (const QString &name : {VQVault::kDataFolderName, VQVault::kTempFolderName})
        tightenEntry(dir.get(), name, S_IFDIR, m_path);
    QStringList files = {VQVault::kKeyFileName, VQVault::kIndexFileName, kNotesFileName};
    for (const QString &suffix : kIndexSideFileSuffixes) {
        files.append(VQVault::kIndexFileName + suffix);
        files.append(kNotesFileName + suffix);
    }
    for (const QString &name : std::as_const(files))
        tightenEntry(dir.get(), name, S_IFREG, m_path);
}

// O_CREAT|O_EXCL creates the file only where no entry exists, a link included. An existing entry
// gives false without a warning; other failures are logged and also give false.
bool VaultFolder::createIndexFile() const
{
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid())
        return false;
    const Descriptor file(::openat(dir.get(), native(VQVault::kIndexFileName).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!file.isValid() && errno != EEXIST) {
        const QString path = platform::paths::join(m_path, VQVault::kIndexFileName);
        VLOG_WARN(QStringLiteral("Vault: cant make the index file %1: %2")
                      .arg(path, writeError(errno, path).toString()));
    }
    return file.isValid();
}

// Unlinks the index and its journal where they exist, ignoring failures. The -wal and -shm files
// are not touched here.
void VaultFolder::removeIndexFiles() const
{
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid())
        return;
    const QStringList names = {VQVault::kIndexFileName, VQVault::kIndexFileName + QStringLiteral("-journal")};
    for (const QString &name : names)
        ::unlinkat(dir.get(), native(name).constData(), 0);
}

// writeWholeFileAt does the write with mode 0600. removeKeyFileLeftovers clears the temporary
// copies that an interrupted write of this kind leaves behind.
bool VaultFolder::writeKeyFile(const QByteArray &data, platform::Error *error) const
{
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid()) {
        platform::setError(error, writeError(errno, platform::paths::join(m_path, VQVault::kKeyFileName)));
        return false;
    }
    return platform::writeWholeFileAt(dir.get(), m_path, VQVault::kKeyFileName, data, kFileMode, error);
}

// Has three outcomes. It returns nothing when the folder cannot be opened or there is no key file.
// It returns an empty array when the file exists but cannot be opened or is not a regular file of
// at most kMaxKeyFileSize bytes. Otherwise it returns the file's bytes.
std::optional<QByteArray> VaultFolder::readKeyFile() const
{
    const QString path = platform::paths::join(m_path, VQVault::kKeyFileName);
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid())
        return std::nullopt;
    // Not blocking: a FIFO or a device must not hold the caller up.
    const Descriptor file(::openat(dir.get(), native(VQVault::kKeyFileName).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isValid()) {
        if (errno == ENOENT)
            return std::nullopt;
        VLOG_WARN(
            QStringLiteral("Vault: cant read the key file %1: %2")
                .arg(path, platform::Error::fromErrno(errno, platform::FileAccess::Read, path).toString()));
        return QByteArray();
    }
    struct stat st;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxKeyFileSize) {
        VLOG_WARN(QStringLiteral("Vault: the key file %1 is not a regular file of at most %2 bytes; not read")
                      .arg(path)
                      .arg(kMaxKeyFileSize));
        return QByteArray();
    }
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    // Reads until the size taken from fstat is filled, retrying only on EINTR. End of file or a
    // read error ends the loop, and the array is cut to what arrived.
    while (done < data.size()) {
        const ssize_t n = ::read(file.get(), data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    data.truncate(done);
    return data;
}

// Returns a read-only descriptor of the index that the caller owns, or -1 with errno set. A vault
// folder that cannot be found is reported as EIO, so ENOENT stands only for a missing index file.
// An index that is not a regular file gives EINVAL.
int VaultFolder::openIndexFile(platform::Error *error) const
{
    const QString path = platform::paths::join(m_path, VQVault::kIndexFileName);
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid()) {
        // errno is saved before setError and restored afterwards, so the caller sees the open's
        // own reason.
        const int reason = errno;
        platform::setError(error, platform::Error::fromErrno(reason, platform::FileAccess::Read, m_path));
        errno = reason == ENOENT ? EIO : reason;
        return -1;
    }
    const int fd = ::openat(dir.get(), native(VQVault::kIndexFileName).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int reason = errno;
        platform::setError(error, platform::Error::fromErrno(reason, platform::FileAccess::Read, path));
        errno = reason;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        platform::setError(error, platform::Error::app(platform::ErrorCode::FileReadUnknown,
                                                       path + QStringLiteral(": not a regular file")));
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// A missing side file passes. One that exists must be a regular file itself, so a link or folder
// with that name fails.
bool VaultFolder::indexSideFilesAreRegular(platform::Error *error) const
{
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid()) {
        platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Read, m_path));
        return false;
    }
    for (const QString &suffix : kIndexSideFileSuffixes) {
        const QString name = VQVault::kIndexFileName + suffix;
        struct stat st;
        if (::fstatat(dir.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Read,
                                                                 platform::paths::join(m_path, name)));
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            platform::setError(error, platform::Error::app(platform::ErrorCode::FileWriteUnknown,
                                                           platform::paths::join(m_path, name) +
                                                               QStringLiteral(": not a regular file")));
            return false;
        }
    }
    return true;
}

// Uses lstat, so a path that is a link is judged by the link's owner, compared with the effective
// user.
bool VaultFolder::isOwnedByUser() const
{
    struct stat st;
    return ::lstat(native(m_path).constData(), &st) == 0 && st.st_uid == ::geteuid();
}

// True when the data folder has any entry besides "." and "..". A data folder that is missing or
// cannot be opened counts as empty.
bool VaultFolder::dataFolderHoldsEntries() const
{
    const Descriptor dir = Descriptor(openDescriptor());
    if (!dir.isValid())
        return false;
    const int data = ::openat(dir.get(), native(VQVault::kDataFolderName).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (data < 0)
        return false;
    DIR *stream = ::fdopendir(data);
    if (!stream) {
        ::close(data);
        return false;
    }
    bool found = false;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            found = true;
            break;
        }
    }
    ::closedir(stream);
    return found;
}

// Any entry with the key file's name counts, a link or a folder included.
bool VaultFolder::hasKeyFile() const
{
    const Descriptor dir(openDescriptor());
    struct stat st;
    return dir.isValid() &&
           ::fstatat(dir.get(), native(VQVault::kKeyFileName).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// A temporary copy of the key file: a dot, the key file's name, a dash, and a name that
// isWholeFileTemporary accepts.
bool isKeyFileLeftover(const QString &name)
{
    return name.startsWith(QLatin1Char('.') + VQVault::kKeyFileName + QLatin1Char('-')) &&
           platform::isWholeFileTemporary(name);
}

// The names in the folder open as `dir` ("." and ".." left out); nothing when it cannot be read.
std::optional<QStringList> namesIn(int dir)
{
    // Reads through a duplicate, so closedir leaves the caller's descriptor open. The duplicate
    // shares the file offset, hence the rewind to list from the start.
    const int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR *stream = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!stream) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    ::rewinddir(stream);
    QStringList names;
    while (const dirent *entry = ::readdir(stream)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    ::closedir(stream);
    return names;
}

// Whether the entry `name` of `dir` is a real, empty folder.
bool isEmptyFolder(int dir, const QString &name)
{
    // An entry that does not open as a folder through openBeneath counts as not empty, and so does
    // one that cannot be listed.
    const platform::FileDescriptor folder = platform::openBeneath(dir, native(name), O_RDONLY | O_DIRECTORY);
    if (!folder.isValid())
        return false;
    const std::optional<QStringList> names = namesIn(folder.get());
    return names && names->isEmpty();
}

} // namespace

// Removes regular files named as leftover key copies and returns how many were removed. Links and
// folders with such names stay. A folder that cannot be opened or listed gives 0.
int VaultFolder::removeKeyFileLeftovers() const
{
    const Descriptor dir(openDescriptor());
    if (!dir.isValid())
        return 0;
    int removed = 0;
    for (const QString &name : namesIn(dir.get()).value_or(QStringList())) {
        struct stat st;
        if (!isKeyFileLeftover(name) ||
            ::fstatat(dir.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(dir.get(), native(name).constData(), 0) == 0)
            ++removed;
        else
            VLOG_WARN(QStringLiteral("Vault: cant remove %1: %2")
                          .arg(platform::paths::join(m_path, name),
                               writeError(errno, platform::paths::join(m_path, name)).toString()));
    }
    // The folder is synced only when something was removed, so the removals reach the disk.
    if (removed > 0) {
        ::fsync(dir.get());
        VLOG_INFO(
            QStringLiteral("Vault: %1 copies of the key file left by an interrupted write removed from %2")
                .arg(removed)
                .arg(m_path));
    }
    return removed;
}

// True when the folder holds nothing a user could lose: empty data and temp folders, the key and
// index files, key-file leftovers and, when journalAllowed is set, the index journal, each of the
// expected kind. An empty folder also counts. Any other name, or an entry that cannot be stat'ed,
// gives false.
bool VaultFolder::holdsOnlyEmptyParts(bool journalAllowed) const
{
    const Descriptor dir(openDescriptor());
    const std::optional<QStringList> names = dir.isValid() ? namesIn(dir.get()) : std::nullopt;
    if (!names)
        return false;
    for (const QString &name : *names) {
        struct stat st;
        if (::fstatat(dir.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (name == VQVault::kDataFolderName || name == VQVault::kTempFolderName) {
            if (!S_ISDIR(st.st_mode) || !isEmptyFolder(dir.get(), name))
                return false;
        } else if (name == VQVault::kKeyFileName || name == VQVault::kIndexFileName ||
                   isKeyFileLeftover(name) ||
                   (journalAllowed && name == VQVault::kIndexFileName + QStringLiteral("-journal"))) {
            if (!S_ISREG(st.st_mode))
                return false;
        } else {
            return false; // anything else (the notes, an index journal, the user's own) is kept
        }
    }
    return true;
}

// Removes parent/name only when it is a folder on the parent's mount, not under way in this
// process, owned by the effective user, and accepted by holdsNothing. Its entries are then removed
// through the held descriptor and the emptied folder is unlinked. Returns true only when the
// folder is gone.
bool VaultFolder::removeIfUnfinished(
    const platform::ContainedFolder &parent, const QString &name,
    const std::function<bool(const platform::ContainedFolder::Ptr &)> &holdsNothing)
{
    const QByteArray entry = native(name);
    const QString path = parent.pathOf(entry);
    const std::optional<platform::EntryStatus> status = platform::statusBeneath(parent.fd(), entry);
    // isUnderWay keeps a creation still running in this process from being removed under it.
    if (!status || !S_ISDIR(status->mode) || status->isOnAnotherMount(parent.device()) || isUnderWay(*status))
        return false;
    // Opened once as the parent's own folder (no link followed, on its mount), then judged and
    // emptied through that descriptor: whatever is put under the name meanwhile is never touched.
    const platform::ContainedFolder::Ptr folder = parent.openOwnFolder(entry);
    struct stat held = {};
    // isCheckedEntry compares the opened folder with the status read above, so a different entry
    // opened under the name is refused.
    if (!folder || !platform::isCheckedEntry(folder->fd(), *status) || ::fstat(folder->fd(), &held) != 0 ||
        held.st_uid != ::geteuid())
        return false;
    if (!holdsNothing(folder)) {
        VLOG_ERROR(QStringLiteral("Vault Error: %1 was left unfinished but holds more than a new vault does; "
                                  "kept as it is")
                       .arg(path));
        return false;
    }
    platform::Error error;
    for (const QString &child : folder->entryNames()) {
        if (!VQPlainEraser::removeEntryInFolder(*folder, native(child), &error)) {
            VLOG_ERROR(QStringLiteral("Vault Error: cant remove the unfinished vault %1: %2")
                           .arg(path, error.toString()));
            return false;
        }
    }
    // The name goes only while it still names the folder that was judged and emptied.
    const std::optional<platform::EntryStatus> still = platform::statusBeneath(parent.fd(), entry);
    // Compared with the identity of the held folder, so a folder put under the name since the
    // emptying is left alone.
    if (!still || platform::FileIdentity::of(held) != still->identity()) {
        VLOG_ERROR(
            QStringLiteral("Vault Error: %1 no longer names the unfinished vault that was emptied; what "
                           "stands there now is left as it is")
                .arg(path));
        return false;
    }
    if (::unlinkat(parent.fd(), entry.constData(), AT_REMOVEDIR) != 0) {
        VLOG_ERROR(QStringLiteral("Vault Error: cant remove the unfinished vault %1: %2")
                       .arg(path, writeError(errno, path).toString()));
        return false;
    }
    // The folder is already gone, so a failed flush is only logged and the answer stays true.
    if (!parent.flush(&error))
        VLOG_WARN(
            QStringLiteral("Vault: the removal of %1 may not be on disk: %2").arg(path, error.toString()));
    VLOG_INFO(QStringLiteral("Vault: the unfinished vault %1 removed").arg(path));
    return true;
}

} // namespace vault
