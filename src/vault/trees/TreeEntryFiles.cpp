#include "vault/trees/TreeEntryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

std::unique_ptr<TreeFile> wrapDescriptor(int fd, QIODevice::OpenMode mode, const QString &path,
                                         platform::FileAccess access, platform::Error *error)
{
    auto file = std::make_unique<TreeFile>(path, access);
    if (!file->open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        platform::setError(error, platform::Error::fromErrno(EIO, access, path));
        return nullptr;
    }
    return file;
}

QString kindText(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder that cannot be read");
    return QStringLiteral("not a regular file");
}

platform::Error notRegularError(const QString &path, mode_t mode)
{
    return platform::Error(QString::fromLatin1(platform::kFileErrorDomain),
                           platform::ErrorCode::FileReadUnknown,
                           QStringLiteral("%1 is %2; only regular files, folders and symbolic links can be "
                                          "carried into or out of a vault")
                               .arg(path, kindText(mode)));
}

bool isValidUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

qint64 TreeFile::readData(char *data, qint64 maxSize)
{
    errno = 0;
    const qint64 n = QFile::readData(data, maxSize);
    if (n < 0)
        m_errno = errno ? errno : EIO;
    return n;
}

qint64 TreeFile::writeData(const char *data, qint64 size)
{
    errno = 0;
    const qint64 n = QFile::writeData(data, size);
    if (n < size)
        m_errno = errno ? errno : EIO;
    return n;
}

platform::Error streamFailure(const VQStreamCryptor &cryptor, const TreeFile &input, const TreeFile &output)
{
    if (const platform::Error error = output.lastError(); !error.isNull())
        return error;
    if (const platform::Error error = input.lastError(); !error.isNull())
        return error;
    if (!cryptor.streamError().isNull())
        return cryptor.streamError();
    if (cryptor.direction() == VQStreamCryptor::Decrypt) {
        const QString why = cryptor.cipherError().isNull()
                                ? QString()
                                : QStringLiteral(" (%1)").arg(cryptor.cipherError().description());
        return platform::Error(QString::fromLatin1(platform::kFileErrorDomain),
                               platform::ErrorCode::FileReadCorruptFile,
                               QStringLiteral("%1 is damaged or was not encrypted with this vault's key%2")
                                   .arg(input.path(), why));
    }
    return cryptor.cipherError();
}

std::unique_ptr<TreeFile> openRegularFileForReading(const QString &path, platform::Error *error)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int errnum = errno;
        struct stat status = {};
        if (errnum == ELOOP && ::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            platform::setError(error, notRegularError(path, status.st_mode));
        else
            platform::setError(error, platform::Error::fromErrno(errnum, platform::FileAccess::Read, path));
        return nullptr;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int errnum = errno;
        ::close(fd);
        platform::setError(error, S_ISREG(status.st_mode) || status.st_mode == 0
                                      ? platform::Error::fromErrno(errnum, platform::FileAccess::Read, path)
                                      : notRegularError(path, status.st_mode));
        return nullptr;
    }
    // Reads of a regular file never wait; the flag only kept the open from blocking on a FIFO.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return wrapDescriptor(fd, QIODevice::ReadOnly, path, platform::FileAccess::Read, error);
}

std::unique_ptr<TreeFile> openFileForWriting(const QString &path, platform::Error *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Write, path));
        return nullptr;
    }
    return wrapDescriptor(fd, QIODevice::WriteOnly, path, platform::FileAccess::Write, error);
}

bool copySymbolicLink(const QString &source, const QString &target, platform::Error *error)
{
    const QByteArray native = QFile::encodeName(source);
    QByteArray contents(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(native.constData(), contents.data(), size_t(contents.size()));
        if (length < 0) {
            platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Read, source));
            return false;
        }
        if (length < contents.size()) {
            contents.truncate(length);
            break;
        }
        contents.resize(contents.size() * 2);
    }
    if (::symlink(contents.constData(), QFile::encodeName(target).constData()) != 0) {
        platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Write, target));
        return false;
    }
    return true;
}

bool createFolder(const QString &path, platform::Error *error)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !parent.isEmpty() && !createFolder(parent, error))
        return false;
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
        platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Write, path));
        return false;
    }
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        platform::setError(error, platform::Error::fromErrno(EEXIST, platform::FileAccess::Write, path));
        return false;
    }
    return true;
}

platform::Error specialFileError(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode) ||
        S_ISBLK(status.st_mode))
        return notRegularError(path, status.st_mode);
    return {};
}

bool nameRoundTrips(const QString &path, platform::Error *error)
{
    if (!path.contains(QChar::ReplacementCharacter))
        return true;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString folder = slash < 0    ? QStringLiteral(".")
                           : slash == 0 ? QStringLiteral("/")
                                        : path.left(slash);
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return true; // the entry's own steps report what is wrong with its folder
    bool roundTrips = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (!isValidUtf8(raw) && QFile::decodeName(raw) == name) {
            roundTrips = false;
            break;
        }
    }
    ::closedir(dir);
    if (!roundTrips)
        platform::setError(error,
                           platform::Error(QString::fromLatin1(platform::kFileErrorDomain),
                                           platform::ErrorCode::FileReadInvalidFileName,
                                           QStringLiteral("the name of %1 is not valid UTF-8; rename it "
                                                          "before hiding it")
                                               .arg(path)));
    return roundTrips;
}

} // namespace vault
