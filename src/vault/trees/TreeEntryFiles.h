#pragma once

// The file-system steps that the tree workers share for one entry: opening a plain or encrypted
// file for a stream without ever blocking on a special file or following a final symbolic link,
// copying a symbolic link as it is, and refusing names that cannot be carried byte for byte.

#include "platform/Error.h"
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
    // The error of the last failed read or write, or a null error.
    platform::Error lastError() const
    {
        return m_errno ? platform::Error::fromErrno(m_errno, m_access, m_path) : platform::Error();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QString m_path;
    platform::FileAccess m_access;
    int m_errno = 0;
};

// Why the stream of `cryptor` from `input` to `output` failed: the device's own reason when a read
// or a write failed (disk full, ...); for a decryption, that the encrypted file is damaged or was
// not encrypted with this vault's key; else the cryptor's.
platform::Error streamFailure(const VQStreamCryptor &cryptor, const TreeFile &input, const TreeFile &output);

// Opens `path` for reading when it is a regular file: never follows a final symbolic link and never
// waits on a FIFO or device. A special file (FIFO, socket, device) or a folder gives an error that
// says so; nullptr then.
std::unique_ptr<TreeFile> openRegularFileForReading(const QString &path, platform::Error *error = nullptr);

// Creates or truncates `path` for writing, readable by its owner only (the metadata, when there is
// any, sets the final permissions); never writes through a final symbolic link.
std::unique_ptr<TreeFile> openFileForWriting(const QString &path, platform::Error *error = nullptr);

// Makes a symbolic link at `target` whose contents are the bytes of the link at `source`.
bool copySymbolicLink(const QString &source, const QString &target, platform::Error *error = nullptr);

// Creates `path` and its missing parents with default permissions; an existing folder is fine.
bool createFolder(const QString &path, platform::Error *error = nullptr);

// The error for an entry that is neither a regular file, a folder nor a symbolic link, when `path`
// is one (lstat); a null error otherwise.
platform::Error specialFileError(const QString &path);

// Whether the last component of `path` is the name of the entry on disk byte for byte. A name that
// is not valid UTF-8 reaches the program with its bad bytes replaced, so it names another entry or
// none; such a name gives false and `error` says why.
bool nameRoundTrips(const QString &path, platform::Error *error = nullptr);

} // namespace vault
