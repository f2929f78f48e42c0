#pragma once

// What the previous major version left under the user's home folder, for each of its two product
// names ("Velmo", then "Quarnest"): the data file of per-file records and the preferences file with
// the password switch ("UPW") and the password digest ("Password"). The home folder is given, so
// that tests work in a throw-away one.
//
// Any thread: it holds nothing but the home path.

#include "shell/migration/File.h"
#include "shell/migration/ImportMark.h"
#include "shell/migration/KeyedArchive.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace platform {
class ContainedFolder;
class FileDescriptor;
} // namespace platform

namespace shell {

// A data file as read through one descriptor: the stamp of that very descriptor and the bytes read
// through it. What is checked against an import's mark and what is parsed are one file, whatever
// its path names by then.
struct DataFileSnapshot
{
    std::optional<DataFileStamp> stamp; // nothing when the file was written while it was read
    QByteArray bytes;
};

class PreviousVersionData
{
public:
    static inline const QString kVelmoName = QStringLiteral("Velmo");
    static inline const QString kQuarnestName = QStringLiteral("Quarnest");
    // Largest data file read (records of a few hundred bytes each) and preferences file.
    static constexpr qint64 kMaxDataFileSize = 64 * 1024 * 1024;
    static constexpr qint64 kMaxPreferencesFileSize = 1024 * 1024;

    // `home` empty: the user's real home folder.
    explicit PreviousVersionData(QString home = {});

    const QString &home() const { return m_home; }
    // "com.tulvex." followed by the product name.
    static QString identifierForApp(const QString &name);
    // home/Library/Application Support/<name>/FilesInfo.<name>
    QString pathForDataFileForApp(const QString &name) const;
    // home/Library/Preferences/<identifier>.plist
    QString preferencesPathForIdentifier(const QString &identifier) const;
    // Whether a file or folder (or a link) is at the product's data-file path.
    bool isDataPresentForApp(const QString &name) const;

    // "UPW" of the product's preferences file; false when the file or the key is missing.
    bool isVelmo1PasswordEnabledForApp(const QString &identifier) const;
    // "Password" of the same file; nothing when absent.
    std::optional<QString> storedPasswordForApp(const QString &identifier) const;
    // The MD5 digest of the password's ASCII bytes as 32 lower-case hexadecimal digits; a password
    // with a character outside ASCII is digested as no bytes.
    static QString cypher(const QString &password);
    // Whether `stored` equals cypher(entered) character for character; no stored digest never matches.
    static bool checkPassword(const QString &entered, const std::optional<QString> &stored);

    // The data file at `path`, opened once: the folders below the home folder (below the root for a
    // path outside it) are walked without following any link, and the file itself must be a regular
    // file, never a link. Nothing (one log line) when it is missing, refused or cannot be read.
    std::optional<DataFileSnapshot> readDataFile(const QString &path) const;
    // The stamp of the data file at `path`, opened as readDataFile opens it; nothing when it cannot be.
    std::optional<DataFileStamp> stampOfDataFile(const QString &path) const;
    // The records in the bytes of a data file (`path` names it in messages); nothing (one log line)
    // when they are not a well-formed archive, hold no "files" (it is not a list of records, and is
    // kept as it is) or `isCancelled` stopped the decode.
    static std::optional<QList<File>> recordsOfDataFile(const QByteArray &bytes, const QString &path,
                                                        const CancelCheck &isCancelled = {});
    // readDataFile, then recordsOfDataFile.
    std::optional<QList<File>> readFilesInfoFileAtPath(const QString &path,
                                                       const CancelCheck &isCancelled = {}) const;
    // Writes {"files": files} as the whole data file (replaced in one step, then its folder flushed,
    // so that what depends on the new contents may follow); false, with the line "Failed to save files
    // info to file <path>", when it cannot, when `isCancelled` stopped the writer, or when the reader
    // would not take what was written back (too large for its size): the file then stays as it was.
    // Its folder is reached as readDataFile reaches it; a link in the file's place is replaced, never
    // written through. `written`, when given, receives the stamp of the very file written (read
    // through the descriptor that wrote it), whatever the name holds by then.
    bool saveFilesArrayToDisk(const QList<File> &files, const QString &path,
                              const CancelCheck &isCancelled = {}, DataFileStamp *written = nullptr) const;
    // Removes the data file at `path` (a link is removed, never followed) and flushes its folder, so
    // that a power cut cannot bring the list of the user's paths back; false, with one log line, when
    // either fails.
    bool removeDataFile(const QString &path) const;
    // Removes what a write of a data file cut short left beside it: a file of the temporary's name
    // (".FilesInfo.<name>-", 32 hexadecimal digits and ".new"; "FilesInfo.<name>." and six letters
    // as earlier versions wrote it), a plain copy of the old records, in each product's folder.
    // Nothing else is touched: no other name, nothing that is not a regular file. Called at start.
    void removeInterruptedSaves() const;

private:
    // The folder of the data file at `path`, reached as readDataFile says, and the file's `name` in
    // it; null when it cannot be, with `why` for the log line (empty: the folder is not there).
    std::shared_ptr<const platform::ContainedFolder> openDataFileFolder(const QString &path, QByteArray *name,
                                                                        QString *why) const;
    // Opens the data file at `path` as readDataFile says; invalid (one log line unless it is
    // missing, which `missing` then tells) when it cannot.
    platform::FileDescriptor openDataFile(const QString &path, bool *missing) const;

    QString m_home;
};

} // namespace shell
