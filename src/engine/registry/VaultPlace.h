#pragma once

// A folder chosen to hold the primary vault (the new home of a move, or the folder of a new vault),
// opened once without following links. Everything about it is judged through that open folder: the
// file system it is on, where it lies now, and who owns it; the rename into it goes through it too,
// so a folder above it swapped for a link after the check never leads the vault elsewhere.

#include "platform/Error.h"
#include "platform/fs/ContainedFolder.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace engine {

class VaultPlace
{
public:
    enum Refusal {
        None,
        OtherVolume,       // the folder is not on the start-up volume
        VolatilePlace,     // the folder is emptied at start-up or lives in memory
        NotOwned,          // the folder belongs to another user
        InsideVault,       // the folder is the vault or lies inside it
        InsideOtherVault,  // the folder is another open vault or lies inside one
        FolderMissing,     // the folder is not there (or is not a folder)
        RenamableByOthers, // another user could rename the vault away (a folder on the way writable
                           // by another user, without the sticky bit)
    };

    // What a place must be: outside `vaultPath` (the primary vault; empty when there is none yet) and
    // `otherVaults`, on the start-up volume as `onStartupVolume` tells.
    struct Rules
    {
        QString vaultPath;
        QStringList otherVaults;
        std::function<bool(const QString &path)> onStartupVolume;
    };

    // Opens `folder`: the path the user chose is taken as it really is (links resolved once), then
    // that folder is opened from the root with no link followed on the way.
    static std::optional<VaultPlace> open(const QString &folder, platform::Error *error = nullptr);
    // Opens `realFolder`, a place the program recorded as it really was: no link is followed on the
    // way (a link planted there since is an error, ELOOP).
    static std::optional<VaultPlace> openRecorded(const QString &realFolder,
                                                  platform::Error *error = nullptr);

    // Why the vault may not be kept in this folder; None when it may. A place both on another volume
    // and emptied at start-up is refused for the latter.
    Refusal refusal(const Rules &rules) const;
    // open() and refusal() in one; FolderMissing when the folder cannot be opened.
    static Refusal refusalForFolder(const QString &folder, const Rules &rules);

    const platform::ContainedFolder &folder() const { return *m_folder; }
    // The same open folder, for what is made in it and must keep it open (a new vault folder).
    const platform::ContainedFolder::Ptr &sharedFolder() const { return m_folder; }
    // Where the folder lies now, as its descriptor tells.
    QString path() const;

    // Whether another user could rename a vault folder of the user made in the folder open as
    // `folderFd`, or that folder, or one above it, away: a folder on the way to the root that
    // another user may write (platform::othersMayWriteFolder: by its owner, mode, group or
    // access-control list), unless it has the sticky bit and it and its entry on the way are the
    // user's or root's.
    static bool renamableByOthers(int folderFd);

    // The sentence that tells the user why; empty for None.
    static QString refusalText(Refusal refusal);

private:
    explicit VaultPlace(platform::ContainedFolder::Ptr folder);

    platform::ContainedFolder::Ptr m_folder;
};

} // namespace engine
