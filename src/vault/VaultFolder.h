#pragma once

// The vault folder on disk as the vault itself makes and keeps it: the folder, its data and
// transfer folders (0700) and its files "one" and "tabula" with the index's side files (0600), so
// that no other local user can read the wrapped key or the index. Creation makes them private and
// can take back what it made; opening tightens an existing vault; the wrapped key file is written
// whole or not at all. Nothing is followed through a link, and nothing below the data folder is
// ever changed.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace vault {

class VaultFolder
{
public:
    explicit VaultFolder(QString path);
    // A vault folder yet to be made as the entry `name` of the folder `parent` holds open, which lies
    // at `parentPath`. With `linksOnTheWay` that path may lead through links the caller chose;
    // without, it must reach the folder with no link at all (a place the program opened that way).
    VaultFolder(platform::ContainedFolder::Ptr parent, const QString &parentPath, const QString &name,
                bool linksOnTheWay);
    const QString &path() const { return m_path; }

    // Whether the entry at `path` is a vault folder or holds one anywhere below it (a folder
    // holding the index "tabula" or the data folder "Radezuza", or a "*.vvault" folder below it). Links
    // are not followed and other mounts not entered. A folder that cannot be read counts as
    // holding one: nothing unknown is ever replaced.
    static bool holdsVault(const QString &path);

    // Makes `folder` and the folders missing above it, by path (the caller named them): those made,
    // outermost first; nothing when one cannot be made (the error says why, and the ones
    // made are gone again).
    static std::optional<QStringList> makeMissingFolders(const QString &folder, platform::Error *error);
    // Removes the folders makeMissingFolders() made, innermost first, each only while it is empty.
    static void removeMadeFolders(const QStringList &made);
    // Hands the folders made above the vault folder to removeMade().
    void adoptMadeParents(QStringList made) { m_madeParents = std::move(made); }

    // Makes the vault folder, which must not exist yet, in the held parent folder (mkdirat: nothing
    // there is ever replaced), holds it open (no link followed, on the parent's mount) and flushes
    // the parent. What is made is remembered for removeMade().
    bool makeFolder(platform::Error *error = nullptr);
    // Whether the vault folder's path still leads to the folder makeFolder() made (same device and
    // inode): false, with an error that tells the user, when a folder on the way was moved or swapped
    // for a link since.
    bool pathLeadsToMadeFolder(platform::Error *error = nullptr) const;
    // Makes the data folder and the transfer folder inside the vault folder made by makeFolder(),
    // through the held folder.
    bool makeInnerFolders(platform::Error *error = nullptr);
    // Removes what makeFolder() and makeInnerFolders() made, with what was put into it since, through
    // the held parent folder; the folders above the parent only while they are empty. Nothing that
    // was there before.
    void removeMade();

    // Takes group and other permissions off the vault folder, its data and transfer folders, "one",
    // "tabula", the notes database "litera" and the side files of both databases; other entries stay
    // as they are.
    void tighten() const;
    // Makes an empty private "tabula" when there is none, so that the index and the side files that
    // take its permissions are never readable by others; true when it made the file.
    bool createIndexFile() const;
    // Removes "tabula" and its journal (an index made by createIndexFile that could not be opened).
    void removeIndexFiles() const;
    // Replaces "one" with `data`: a new private file, flushed, renamed into place, folder flushed.
    bool writeKeyFile(const QByteArray &data, platform::Error *error = nullptr) const;
    // Whether the data folder holds any entry.
    bool dataFolderHoldsEntries() const;

    // The largest "one" that is read: a wrapped key takes less than a hundred bytes.
    static constexpr qint64 kMaxKeyFileSize = 4096;
    // The content of "one", read without following a link and without blocking: nothing when the
    // folder has no such entry; empty when it is not a regular file of at most kMaxKeyFileSize
    // bytes or cannot be read (logged).
    std::optional<QByteArray> readKeyFile() const;
    // "tabula" opened for reading as a regular file of the vault folder (no link followed, no
    // blocking): its descriptor, to be closed by the caller; -1 with errno ENOENT when there is no
    // such entry, -1 with the reason in `error` when it is anything but a regular file.
    int openIndexFile(platform::Error *error = nullptr) const;
    // Whether the index's side files ("-journal", "-wal", "-shm") are absent or regular files of
    // the vault folder, so that the engine writes them there and nowhere else.
    bool indexSideFilesAreRegular(platform::Error *error = nullptr) const;
    // Whether the vault folder (not followed when it is a link) belongs to the running user.
    bool isOwnedByUser() const;

private:
    QString m_path;
    platform::ContainedFolder::Ptr m_parent; // the folder the vault folder is made in
    QString m_name;                          // the vault folder's name in it
    bool m_linksOnTheWay = true;
    platform::ContainedFolder::Ptr m_made; // the vault folder made, held open
    QStringList m_madeParents;             // outermost first
    bool m_madeFolder = false;
};

} // namespace vault
