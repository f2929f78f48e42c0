#pragma once

// Judges a folder chosen as the new home of the primary vault folder, before anything moves, by the
// rules of engine::VaultPlace: the folder must lie on the start-up volume, in no place that is
// emptied at start-up or kept in memory (/tmp, /var/tmp, /dev/shm, /run/user, any tmpfs or ramfs),
// belong to the user, and lie neither inside the vault itself nor inside another open vault. Folders
// are judged as they really are (links resolved), so a link that leads into a vault is refused like
// the vault. The move judges the folder again, through the folder it renames into.

#include "engine/registry/VaultPlace.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace shell {

class VaultMoveTarget
{
public:
    using Refusal = engine::VaultPlace::Refusal;
    using enum engine::VaultPlace::Refusal;

    // `vaultPath` is the primary vault folder; `otherVaults` the folders of the other open vaults;
    // `onStartupVolume` tells whether a path lies on the start-up volume.
    VaultMoveTarget(QString vaultPath, QStringList otherVaults,
                    std::function<bool(const QString &path)> onStartupVolume);

    // Why the vault may not move into `folder`; None when it may.
    Refusal refusalForFolder(const QString &folder) const;
    // The path the vault folder gets in `folder`: the folder as it really is, then the vault folder's
    // name. Empty when the folder is not there.
    QString targetInFolder(const QString &folder) const;

    // The sentence that tells the user why; empty for None.
    static QString refusalText(Refusal refusal) { return engine::VaultPlace::refusalText(refusal); }

private:
    QString m_vaultPath;
    engine::VaultPlace::Rules m_rules;
};

} // namespace shell
