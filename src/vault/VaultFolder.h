#pragma once

// The vault folder on disk as the vault itself makes and keeps it: the folder, its data and
// transfer folders (0700) and its files "one" and "tabula" with the index's side files (0600), so
// that no other local user can read the wrapped key or the index. Creation builds the folder whole
// under a name no start takes for a vault, through the held folder, and renames it into place (or
// takes back what it made); opening tightens an existing vault; the wrapped key file is written
// whole or not at all. Nothing is followed through a link, and nothing below the data folder is
// ever changed.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vault {

class VaultFolder
{
public:
    explicit VaultFolder(QString path);
    // The vault folder held open as `folder` (which lies at `path`): everything is read and written
    // through that descriptor, whatever becomes of the path.
    VaultFolder(platform::ContainedFolder::Ptr folder, QString path);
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

    // The name an unfinished creation of the vault folder `name` builds it under: hidden, unique,
    // and never taken for a vault by a start (".<name>-<32 hex digits>.unfinished").
    static QString unfinishedNameFor(const QString &name);
    static bool isUnfinishedName(const QString &entryName);

    // Makes the vault folder under an unfinished name (unfinishedNameFor) in the held parent folder
    // (mkdirat: nothing there is ever replaced), holds it open (no link followed, on the parent's
    // mount) and flushes the parent. What is made is remembered for removeMade(); while it is under
    // way no removal of unfinished creations (removeIfUnfinished) takes it.
    bool makeFolder(platform::Error *error = nullptr);
    // The vault folder made, held open; null before makeFolder().
    const platform::ContainedFolder::Ptr &made() const { return m_made; }
    // The path of the folder made as it is named now: its unfinished name until placeMade().
    QString madePath() const;
    // Flushes the folder made (its entries, the key file's and the index's included) to the disk.
    bool flushMade(platform::Error *error = nullptr) const;
    // Renames the folder made into place under its name, never replacing anything (renameat2 with
    // RENAME_NOREPLACE through the held parent), then flushes the parent. When the name is taken
    // meanwhile, `nextName` (when given) names the next candidate to try, or nothing to give up.
    bool placeMade(const std::function<std::optional<QString>(const QString &taken)> &nextName,
                   platform::Error *error = nullptr);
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
    // Whether "one" is there (an entry of any kind).
    bool hasKeyFile() const;
    // Removes what a kill during a rewrite of "one" left beside it (".one-<id>.new" regular files);
    // the number removed.
    int removeKeyFileLeftovers() const;
    // Whether the folder holds nothing but the vault's own parts, each as a creation makes it before
    // anything is hidden: "Radezuza" and ".vvault_temp" empty, "one", "tabula" (and what a kill
    // during a rewrite of "one" leaves; with `journalAllowed`, the index's journal of a write cut
    // short). The index's content is not looked at here.
    bool holdsOnlyEmptyParts(bool journalAllowed = false) const;

    // Removes the folder `name` of `parent` when it is an unfinished creation or a vault folder that
    // holds nothing of the user's: a real folder of the running user on the parent's mount, not
    // being made by this process now. The folder is opened once (no link followed) and
    // `holdsNothing` judges it through that descriptor; its entries are removed through it, and the
    // name goes last, only while it still names that folder. The parent is flushed. True when it was
    // removed.
    static bool
    removeIfUnfinished(const platform::ContainedFolder &parent, const QString &name,
                       const std::function<bool(const platform::ContainedFolder::Ptr &folder)> &holdsNothing);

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
    // The vault folder open: through the held descriptor when there is one, else by its path.
    int openDescriptor() const;

    QString m_path;
    platform::ContainedFolder::Ptr m_held;   // the vault folder held open, when reached that way
    platform::ContainedFolder::Ptr m_parent; // the folder the vault folder is made in
    QString m_name;                          // the vault folder's name in it
    QString m_madeName;                      // the name the folder made has now
    bool m_linksOnTheWay = true;
    platform::ContainedFolder::Ptr m_made; // the vault folder made, held open
    QStringList m_madeParents;             // outermost first
    bool m_madeFolder = false;
    std::shared_ptr<void> m_underWay; // marks the folder made as being made, while it is
};

} // namespace vault
