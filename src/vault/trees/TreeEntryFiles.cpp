/*
 * Opens, creates and checks the files of a tree carried into or out of a vault, all reached
 * through folder descriptors. TreeFile is a QFile that keeps the errno of a failed read or write.
 * It can also skip all-zero blocks so that they become holes, and it asks the kernel to start
 * write-back as written bytes build up. A hole-leaving file buffers a partial block between
 * writes; close() runs finishHoles(), which writes that tail and sets the final length. The free
 * helpers build errors, copy symbolic links and reject names that are not UTF-8.
 */
#include "vault/trees/TreeEntryFiles.h"

#include "platform/Log.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

// Written files start their write-back every this many bytes.
constexpr qint64 kWriteBackStep = 8 * 1024 * 1024;

// Takes ownership of `fd`: it is closed here when QFile cannot adopt it. Because QFile gives no
// errno for that failure, EIO is reported. Unbuffered opening sends every write straight to
// writeData.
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

// The overlapping memcmp compares each byte with the next one, so with a zero first byte a match
// means every byte is zero. For example, with "\0\0\1", "\0\0" is compared with "\0\1" and they
// differ. A size of 0 gives false.
bool isAllZeros(const char *data, qint64 size)
{
    return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size_t(size - 1)) == 0;
}

// Invalid sequences decode to U+FFFD, so encoding them again gives different bytes and the
// comparison fails.
bool isValidUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

platform::Error invalidNameError(const QString &path)
{
    return platform::Error(
        QString::fromLatin1(platform::kFileErrorDomain), platform::ErrorCode::FileReadInvalidFileName,
        QStringLiteral("the name of %1 is not valid UTF-8; rename it before hiding it").arg(path));
}

} // namespace

// errno is cleared first so that a stale value is not kept; a failure that sets no errno is
// recorded as EIO.
qint64 TreeFile::readData(char *data, qint64 maxSize)
{
    errno = 0;
    const qint64 n = QFile::readData(data, maxSize);
    if (n < 0)
        m_errno = errno ? errno : EIO;
    return n;
}

// A short write records its errno. m_cached counts the bytes accepted since the last write-back,
// including bytes held in the partial block, and reaching 8 MiB starts the next one.
qint64 TreeFile::writeData(const char *data, qint64 size)
{
    errno = 0;
    const qint64 n = m_leavesHoles ? writeLeavingHoles(data, size) : QFile::writeData(data, size);
    if (n < size)
        m_errno = errno ? errno : EIO;
    if (n > 0) {
        m_cached += n;
        if (m_cached >= kWriteBackStep)
            startWriteBack();
    }
    return n;
}

// Always accepts all of `size` unless a block cannot be put (-1). Up to one block less a byte
// stays buffered. For example, with a 4-byte block, 3 bytes buffered and a 10-byte call: 1 byte
// completes the buffered block, which is put; 8 bytes go as two whole blocks; 1 byte is buffered;
// 10 is returned.
qint64 TreeFile::writeLeavingHoles(const char *data, qint64 size)
{
    qint64 done = 0;
    if (!m_partialBlock.isEmpty()) {
        done = std::min(size, kHoleBlock - m_partialBlock.size());
        m_partialBlock.append(data, done);
        if (m_partialBlock.size() < kHoleBlock)
            return done;
        if (!putBlocks(m_partialBlock.constData(), kHoleBlock))
            return -1;
        m_partialBlock.clear();
    }
    // Only whole blocks go to putBlocks, which expects a multiple of kHoleBlock.
    const qint64 whole = (size - done) / kHoleBlock * kHoleBlock;
    if (whole > 0 && !putBlocks(data + done, whole))
        return -1;
    done += whole;
    m_partialBlock.append(data + done, size - done);
    return size;
}

// An all-zero block is skipped by seeking past it, which advances m_blocksEnd but not m_storedEnd.
// m_storedEnd marks the end of the last byte really written. The gap a trailing skip leaves is
// closed later by finishHoles.
bool TreeFile::putBlocks(const char *data, qint64 size)
{
    for (qint64 at = 0; at < size;) {
        if (isAllZeros(data + at, kHoleBlock)) {
            if (::lseek(handle(), off_t(kHoleBlock), SEEK_CUR) < 0)
                return false;
            at += kHoleBlock;
            m_blocksEnd += kHoleBlock;
            continue;
        }
        // The run of blocks that are not all zeros, written at once.
        qint64 run = kHoleBlock;
        // Consecutive non-zero blocks are gathered so that they go in as few write calls as
        // possible.
        while (at + run < size && !isAllZeros(data + at + run, kHoleBlock))
            run += kHoleBlock;
        for (qint64 written = 0; written < run;) {
            const qint64 n = QFile::writeData(data + at + written, run - written);
            if (n <= 0)
                return false;
            written += n;
        }
        at += run;
        m_blocksEnd += run;
        m_storedEnd = m_blocksEnd;
    }
    return true;
}

// Writes the buffered tail, then extends the file with ftruncate when skipped blocks or a zero
// tail lie past the last written byte. Without that step, the file would end short of its length.
// Returns true when no holes are left or the file is closed.
bool TreeFile::finishHoles()
{
    if (!m_leavesHoles || handle() < 0)
        return true;
    bool ok = true;
    if (!m_partialBlock.isEmpty()) {
        // The file's last bytes, less than a block: written unless they are all zeros.
        const qint64 length = m_partialBlock.size();
        if (!isAllZeros(m_partialBlock.constData(), length)) {
            for (qint64 written = 0; ok && written < length;) {
                const qint64 n = QFile::writeData(m_partialBlock.constData() + written, length - written);
                ok = n > 0;
                written += std::max<qint64>(n, 0);
            }
            if (ok)
                m_storedEnd = m_blocksEnd + length;
        }
        // Advances even for an all-zero tail, so the truncation below covers it.
        m_blocksEnd += length;
        m_partialBlock.clear();
    }
    if (ok && m_storedEnd < m_blocksEnd) {
        ok = ::ftruncate(handle(), off_t(m_blocksEnd)) == 0;
        if (ok)
            m_storedEnd = m_blocksEnd;
    }
    // A failure keeps the first errno recorded rather than overwriting it.
    if (!ok && !m_errno)
        m_errno = errno ? errno : EIO;
    return ok;
}

// The tail must be written before QFile closes the descriptor. A failure here shows only in
// m_errno.
void TreeFile::close()
{
    if (isOpen())
        finishHoles();
    QFile::close();
}

// Setting the length directly drops the buffered tail. Both ends are set to `size`, so a later
// finishHoles does not extend the file past it.
bool TreeFile::resize(qint64 size)
{
    if (!QFile::resize(size))
        return false;
    m_partialBlock.clear();
    m_blocksEnd = m_storedEnd = size;
    return true;
}

void TreeFile::startWriteBack()
{
    if (m_cached == 0 || handle() < 0)
        return;
    // A hint to the kernel, not a flush: a write-back that fails shows in the run's final flush
    // (syncfs), which reports it.
    ::sync_file_range(handle(), m_writtenBack, m_cached, SYNC_FILE_RANGE_WRITE);
    // m_writtenBack is the offset where the next range starts; each call covers only the bytes
    // written since the last one.
    m_writtenBack += m_cached;
    m_cached = 0;
}

// The first error wins, in this order: the output file, the input file, the cryptor's stream. A
// decryption with none of these is reported as a damaged input, with the cipher's description when
// there is one. Otherwise the cipher error is returned.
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

std::unique_ptr<TreeFile> fileForReading(platform::FileDescriptor fd, const QString &path,
                                         platform::Error *error)
{
    // An invalid descriptor gives null and leaves *error untouched.
    if (!fd.isValid())
        return nullptr;
    return wrapDescriptor(fd.release(), QIODevice::ReadOnly, path, platform::FileAccess::Read, error);
}

std::unique_ptr<TreeFile> createFileForWriting(const platform::ContainedFolder &folder,
                                               const QByteArray &name, platform::Error *error)
{
    // O_EXCL makes creation fail instead of opening or replacing an entry already there, such as
    // one planted through a link.
    platform::FileDescriptor fd = folder.openEntry(name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0600,
                                                   platform::FileAccess::Write, error);
    if (!fd.isValid())
        return nullptr;
    return wrapDescriptor(fd.release(), QIODevice::WriteOnly, folder.pathOf(name),
                          platform::FileAccess::Write, error);
}

bool copySymbolicLink(const platform::ContainedFolder &from, const QByteArray &sourceName,
                      const platform::ContainedFolder &to, const QByteArray &name, platform::Error *error)
{
    // readlinkat does not terminate its result, and a result that fills the buffer may be cut off.
    // The buffer therefore doubles (4096, 8192, ...) until the target fits with room to spare.
    QByteArray contents(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t length =
            ::readlinkat(from.fd(), sourceName.constData(), contents.data(), size_t(contents.size()));
        if (length < 0) {
            platform::setError(error, platform::Error::fromErrno(errno, platform::FileAccess::Read,
                                                                 from.pathOf(sourceName)));
            return false;
        }
        if (length < contents.size()) {
            contents.truncate(length);
            break;
        }
        contents.resize(contents.size() * 2);
    }
    if (::symlinkat(contents.constData(), to.fd(), name.constData()) != 0) {
        platform::setError(error,
                           platform::Error::fromErrno(errno, platform::FileAccess::Write, to.pathOf(name)));
        return false;
    }
    return true;
}

// A file already gone counts as removed; any other failure is only logged, so callers go on with
// their own error.
void removeLeftFile(const platform::ContainedFolder &folder, const QByteArray &name)
{
    if (::unlinkat(folder.fd(), name.constData(), 0) != 0 && errno != ENOENT) {
        const platform::Error error =
            platform::Error::fromErrno(errno, platform::FileAccess::Write, folder.pathOf(name));
        VLOG_ERROR(QStringLiteral("Vault Error: cannot remove a partial file: %1").arg(error.toString()));
    }
}

// Regular files, folders and links give a null error; only device, FIFO and socket entries are
// refused.
platform::Error notCarriedError(const QString &path, mode_t mode)
{
    if (S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode))
        return notRegularError(path, mode);
    return {};
}

bool nameIsCarried(const QByteArray &name, const QString &path, platform::Error *error)
{
    if (isValidUtf8(name))
        return true;
    platform::setError(error, invalidNameError(path));
    return false;
}

// A name holding U+FFFD may be the decoded form of raw bytes that are not UTF-8. The folder is
// scanned for such a raw name that decodes to the same string. A name that really contains U+FFFD
// is found by no raw name and passes.
bool nameRoundTrips(const platform::ContainedFolder &folder, const QString &name, platform::Error *error)
{
    if (!name.contains(QChar::ReplacementCharacter))
        return true;
    // A fresh descriptor is opened for "." because fdopendir takes ownership of its descriptor,
    // and closedir closes it; hence the release below.
    platform::FileDescriptor fd(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = fd.isValid() ? ::fdopendir(fd.get()) : nullptr;
    if (!dir)
        return true; // the entry's own steps report what is wrong with its folder
    fd.release();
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
        platform::setError(error, invalidNameError(folder.pathOf(name)));
    return roundTrips;
}

} // namespace vault
