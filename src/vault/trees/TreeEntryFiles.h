#pragma once

// The file-system steps that the tree workers share for one entry, always relative to an open folder
// (platform::ContainedFolder): wrapping a file for a stream, creating a new file or link, and
// refusing entries and names that cannot be carried byte for byte.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"
#include "vault/cryptors/VQStreamCryptor.h"

#include <QFile>
#include <QString>
#include <memory>

namespace vault {

// A file opened on a descriptor that remembers the system's reason when a read or a write fails,
// so that a failed stream can report "disk full" and the like with their own codes.
class TreeFile : public QFile
{
public:
    TreeFile(QString path, platform::FileAccess access)
        : m_path(std::move(path))
        , m_access(access)
    {}
    const QString &path() const { return m_path; }
    // Starts writing to the disk what was written and is still only cached, without waiting: while
    // a run goes on, so that the flush at its end finds little left to do. Called by writes every
    // few MiB and by the tree workers when a file is whole.
    void startWriteBack();
    // Written files: whole blocks of zeros (aligned to kHoleBlock) are left as holes instead of
    // being written, so that a file with runs of zeros takes no more room than those runs need.
    // finishHoles() then gives the file its whole length. Set before the first write.
    static constexpr qint64 kHoleBlock = 4096;
    // finishHoles() extends a file that ends in a hole to every byte written; false (lastError()
    // says why) when it cannot. close() calls it, since the stream cryptor closes what it wrote.
    void setLeavesHoles(bool leavesHoles) { m_leavesHoles = leavesHoles; }
    bool finishHoles();
    void close() override;
    bool resize(qint64 size) override;
    // The error of the last failed read or write, or a null error.
    platform::Error lastError() const
    {
        return m_errno ? platform::Error::fromErrno(m_errno, m_access, m_path) : platform::Error();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    // Takes `size` bytes: whole blocks go to the file at once, a block's start waits for its rest.
    qint64 writeLeavingHoles(const char *data, qint64 size);
    // Writes `size` bytes of whole blocks (a multiple of kHoleBlock) at the file's position, which is
    // always at a block's start, skipping the blocks of zeros.
    bool putBlocks(const char *data, qint64 size);

    QString m_path;
    platform::FileAccess m_access;
    int m_errno = 0;
    bool m_leavesHoles = false;
    QByteArray m_partialBlock; // files that leave holes: the start of a block waiting for its rest
    qint64 m_blocksEnd = 0;    // the position after the whole blocks, holes included
    qint64 m_storedEnd = 0;    // the end of the last bytes really written
    qint64 m_writtenBack = 0;  // written files: the bytes from the start whose write-back was started
    qint64 m_cached = 0;       // and the bytes written after them
};

// Why the stream of `cryptor` from `input` to `output` failed: the device's own reason when a read
// or a write failed (disk full, ...); for a decryption, that the encrypted file is damaged or was
// not encrypted with this vault's key; else the cryptor's.
platform::Error streamFailure(const VQStreamCryptor &cryptor, const TreeFile &input, const TreeFile &output);

// Wraps the descriptor of a regular file open for reading; `path` names it in messages. An invalid
// descriptor (an open that failed) gives nullptr and leaves `error` as the open set it.
std::unique_ptr<TreeFile> fileForReading(platform::FileDescriptor fd, const QString &path,
                                         platform::Error *error = nullptr);

// Creates the file `name` in `folder` for writing: new (O_CREAT | O_EXCL | O_NOFOLLOW, so a name that
// exists, a link included, is an error and is never truncated or written through), readable by its
// owner only (the metadata, when there is any, sets the final permissions). The descriptor may also
// read, so that what was written can be read back and checked.
std::unique_ptr<TreeFile> createFileForWriting(const platform::ContainedFolder &folder,
                                               const QByteArray &name, platform::Error *error = nullptr);

// Makes the symbolic link `name` in `to`, new, whose contents are the bytes of the link `sourceName`
// in `from`.
bool copySymbolicLink(const platform::ContainedFolder &from, const QByteArray &sourceName,
                      const platform::ContainedFolder &to, const QByteArray &name,
                      platform::Error *error = nullptr);

// Removes the file `name` of `folder` that a failed or cancelled stream left; a failure is logged.
void removeLeftFile(const platform::ContainedFolder &folder, const QByteArray &name);

// The error for the entry at `path` with `mode` when the trees cannot carry it (neither a regular
// file, a folder nor a symbolic link: a FIFO, socket or device); a null error otherwise.
platform::Error notCarriedError(const QString &path, mode_t mode);

// Whether `name`, an entry's name byte for byte, can be carried: a name that is not valid UTF-8
// would reach the program with its bad bytes replaced and come back as another name, so it gives
// false and `error` says why (naming `path`).
bool nameIsCarried(const QByteArray &name, const QString &path, platform::Error *error = nullptr);

// Whether `name`, as the program got it, is the name of an entry of `folder` byte for byte. A name
// that is not valid UTF-8 reaches the program with its bad bytes replaced, so it names another entry
// or none: such a name gives false and `error` says why. For a tree's root, named by the caller.
bool nameRoundTrips(const platform::ContainedFolder &folder, const QString &name,
                    platform::Error *error = nullptr);

} // namespace vault
