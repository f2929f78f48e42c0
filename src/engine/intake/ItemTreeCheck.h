#pragma once

// Looks through the tree of an item before it is hidden for what a hide cannot carry whole: a pipe,
// a socket or a device; a name that is not UTF-8; another volume (or a bind mount) inside; a file
// whose content can also be reached under a name outside the item (a hard link), which would keep
// it readable after the hide. Links are never followed. Runs on its caller's thread.

#include "shared/VQAlertManager.h"

#include <QString>
#include <functional>
#include <optional>

namespace engine {

struct TreeProblem
{
    VQAlertManager::FailureReason reason;
    QString entry; // the entry concerned, relative to the item's folder (the item's name first)
};

// The first thing in the tree at `path` that cannot be hidden; nothing when all of it can (or when
// nothing is there).
std::optional<TreeProblem> findTreeProblem(const QString &path);
// The same; the walk ends early once `stopped` answers true (asked at every entry), and what it
// answers then means nothing.
std::optional<TreeProblem> findTreeProblem(const QString &path, const std::function<bool()> &stopped);

} // namespace engine
