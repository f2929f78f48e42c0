#pragma once

// The drive-vault index "external.dat" in the Library folder: for each volume (a bookmark of its
// mount point) the bookmarks of the vault folders made on it, in the order they were made. Entries
// are only ever added. The file is our tagged archive (platform::TaggedArchive): an array of
// dictionaries {"volume": data, "vaults": [data, ...]}, each data a platform::Bookmark. It is
// written whole or not at all (a new 0600 file, flushed, renamed over the old one).
//
// A volume is known by one identity, on reading and on writing: its file system's UUID when the
// bookmark has one (so a volume mounted at another place is still known, its folders found where it
// is now), else its mount point with redundant separators removed.
//
// The file is outside input: anything that is not such an archive gives an empty index and one
// error line.
//
// Used on the main thread.

#include "platform/Error.h"
#include "platform/bookmarks/Bookmark.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace engine {

class DriveVaultIndex
{
public:
    static const QString kFileName; // "external.dat"

    // Makes the bookmark of an entry (platform::Bookmark::forPath by default).
    using MakeBookmark = std::function<std::optional<platform::Bookmark>(const QString &path)>;

    // The index of the file at `path` (empty when there is none or it cannot be read).
    explicit DriveVaultIndex(const QString &path, MakeBookmark makeBookmark = {});

    const QString &path() const { return m_path; }

    // The vault folders recorded for the volume mounted at `volumePath` that are there now, in the
    // order they were made; each one that is not is logged and left out (and kept in the index).
    QStringList vaultPathsForVolume(const QString &volumePath) const;
    // Records the vault folder `vaultPath` for the volume mounted at `volumePath` and writes the
    // file. The addition is kept in memory when the write fails (logged) and goes out with the next
    // write; false when it cannot be recorded at all.
    bool addVault(const QString &vaultPath, const QString &volumePath, platform::Error *error = nullptr);

    // How many volumes the index knows.
    qsizetype volumeCount() const { return m_entries.size(); }

private:
    struct Entry
    {
        platform::Bookmark volume;
        QList<QByteArray> vaults;
    };

    static QString identityOf(const platform::Bookmark &volume);
    void load();
    bool write(platform::Error *error) const;
    Entry *entryWithIdentity(const QString &identity);
    std::optional<platform::Bookmark> volumeBookmark(const QString &volumePath) const;
    QString volumeIdentity(const QString &volumePath) const;

    QString m_path;
    MakeBookmark m_makeBookmark;
    QList<Entry> m_entries;
};

} // namespace engine
