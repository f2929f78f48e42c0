#include "vault/VaultFolder.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/WholeFileWrite.h"
#include "shared/Localization.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VQVault.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthersBits = 077;

// The notes database that the notes layer keeps in the primary vault folder.
const QString kNotesFileName = QStringLiteral("litera");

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

// The vault folder itself may be reached through a link (the user chose its path); nothing inside it is.
Descriptor openFolder(const QString &path)
{
    return Descriptor(::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Takes group and other permissions off the entry `name` of `dir` when it is of `type` (S_IFDIR or
// S_IFREG); a link or an entry of another kind is left alone.
void tightenEntry(int dir, const QString &name, mode_t type, const QString &folder)
{
    const QByteArray entry = native(name);
    const QString path = platform::paths::join(folder, name);
    struct stat st;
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
    if ((st.st_mode & kOthersBits) == 0)
        return;
    if (::fchmodat(dir, entry.constData(), st.st_mode & 0700, AT_SYMLINK_NOFOLLOW) != 0)
        VLOG_WARN(
            QStringLiteral("Vault: cant make %1 private: %2").arg(path, writeError(errno, path).toString()));
}

} // namespace

namespace {

// What one holdsVault() walk found; nftw's callback takes no context of its own.
thread_local bool tFoundVault = false;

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

bool VaultFolder::holdsVault(const QString &path)
{
    struct stat status = {};
    if (::lstat(native(path).constData(), &status) != 0)
        return errno != ENOENT;
    if (!S_ISDIR(status.st_mode))
        return false;
    tFoundVault = false;
    const int result =
        ::nftw(native(path).constData(), lookForVault, 16, FTW_PHYS | FTW_MOUNT | FTW_ACTIONRETVAL);
    return tFoundVault || result == -1;
}

VaultFolder::VaultFolder(QString path)
    : m_path(std::move(path))
{}

VaultFolder::VaultFolder(platform::ContainedFolder::Ptr parent, const QString &parentPath,
                         const QString &name, bool linksOnTheWay)
    : m_path(platform::paths::join(parentPath, name))
    , m_parent(std::move(parent))
    , m_name(name)
    , m_linksOnTheWay(linksOnTheWay)
{}

std::optional<QStringList> VaultFolder::makeMissingFolders(const QString &folder, platform::Error *error)
{
    QStringList missing;
    for (QString above = folder; !above.isEmpty() && !platform::entryExistsAtPath(above);) {
        missing.prepend(above);
        const QString up = platform::paths::parent(above);
        if (up == above)
            break;
        above = up;
    }
    QStringList made;
    for (const QString &above : std::as_const(missing)) {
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
        if (::rmdir(native(*it).constData()) != 0)
            break;
    }
}

bool VaultFolder::makeFolder(platform::Error *error)
{
    if (!m_parent) {
        platform::setError(error, writeError(ENOENT, m_path));
        return false;
    }
    const QByteArray name = native(m_name);
    if (::mkdirat(m_parent->fd(), name.constData(), kFolderMode) != 0) {
        platform::setError(error, writeError(errno, m_path));
        return false;
    }
    m_madeFolder = true;
    // The folder just made, as a part of its parent: a link or another mount put in its place is
    // never entered.
    m_made = m_parent->openOwnFolder(name, false, kFolderMode, error);
    return m_made && m_parent->flush(error);
}

bool VaultFolder::pathLeadsToMadeFolder(platform::Error *error) const
{
    struct stat made = {};
    struct stat atPath = {};
    platform::Error openError;
    const platform::ContainedFolder::Ptr reached = m_linksOnTheWay
                                                       ? platform::ContainedFolder::open(m_path, &openError)
                                                       : platform::openFolderWithoutLinks(m_path, &openError);
    if (m_made && reached && ::fstat(m_made->fd(), &made) == 0 && ::fstat(reached->fd(), &atPath) == 0 &&
        made.st_dev == atPath.st_dev && made.st_ino == atPath.st_ino)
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

bool VaultFolder::makeInnerFolders(platform::Error *error)
{
    if (!m_made) {
        platform::setError(error, writeError(ENOENT, m_path));
        return false;
    }
    for (const QString &name : {VQVault::kDataFolderName, VQVault::kTempFolderName}) {
        if (::mkdirat(m_made->fd(), native(name).constData(), kFolderMode) != 0) {
            platform::setError(error, writeError(errno, platform::paths::join(m_path, name)));
            return false;
        }
    }
    return true;
}

void VaultFolder::removeMade()
{
    if (m_madeFolder && m_parent) {
        // Only the folder this creation made: another entry put in its place since stays.
        const QByteArray name = native(m_name);
        const std::optional<platform::EntryStatus> there = platform::statusBeneath(m_parent->fd(), name);
        struct stat made = {};
        platform::Error error;
        if (!m_made) {
            // Never opened: only while it is still an empty folder.
            ::unlinkat(m_parent->fd(), name.constData(), AT_REMOVEDIR);
        } else if (!there || ::fstat(m_made->fd(), &made) != 0 || there->device != made.st_dev ||
                   there->inode != made.st_ino) {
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
    }
    removeMadeFolders(m_madeParents);
    m_madeParents.clear();
}

void VaultFolder::tighten() const
{
    const Descriptor dir = openFolder(m_path);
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

bool VaultFolder::createIndexFile() const
{
    const Descriptor dir = openFolder(m_path);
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

void VaultFolder::removeIndexFiles() const
{
    const Descriptor dir = openFolder(m_path);
    if (!dir.isValid())
        return;
    const QStringList names = {VQVault::kIndexFileName, VQVault::kIndexFileName + QStringLiteral("-journal")};
    for (const QString &name : names)
        ::unlinkat(dir.get(), native(name).constData(), 0);
}

bool VaultFolder::writeKeyFile(const QByteArray &data, platform::Error *error) const
{
    const Descriptor dir = openFolder(m_path);
    if (!dir.isValid()) {
        platform::setError(error, writeError(errno, platform::paths::join(m_path, VQVault::kKeyFileName)));
        return false;
    }
    return platform::writeWholeFileAt(dir.get(), m_path, VQVault::kKeyFileName, data, kFileMode, error);
}

std::optional<QByteArray> VaultFolder::readKeyFile() const
{
    const QString path = platform::paths::join(m_path, VQVault::kKeyFileName);
    const Descriptor dir = openFolder(m_path);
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

int VaultFolder::openIndexFile(platform::Error *error) const
{
    const QString path = platform::paths::join(m_path, VQVault::kIndexFileName);
    const Descriptor dir = openFolder(m_path);
    if (!dir.isValid()) {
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

bool VaultFolder::indexSideFilesAreRegular(platform::Error *error) const
{
    const Descriptor dir = openFolder(m_path);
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

bool VaultFolder::isOwnedByUser() const
{
    struct stat st;
    return ::lstat(native(m_path).constData(), &st) == 0 && st.st_uid == ::geteuid();
}

bool VaultFolder::dataFolderHoldsEntries() const
{
    const Descriptor dir = openFolder(m_path);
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

} // namespace vault
