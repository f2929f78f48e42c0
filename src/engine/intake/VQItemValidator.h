#pragma once

// The refusal rules of the program: which files and folders may not become items, and whether a
// listed, visible item may be hidden again. Paths that are about to be added are sorted, first
// match wins, into refusal kinds (each told with one alert of the catalogue) or routed to the vault
// of their volume. A path is judged where it really is: the folder holding it is resolved, links
// included, before any rule looks at it.
//
// Thread-safety: runs on its caller's thread (the main thread: routing and alerts are modal there)
// and keeps no state between calls.

#include "engine/intake/ItemTreeCheck.h"
#include "shared/VQAlertManager.h"
#include "vault/VQVault.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class VQIgnoreList;
class VQVaultManager;

class VQItemValidator
{
public:
    // The accepted paths of one vault, in the order they were given.
    struct VaultPaths
    {
        VQVault::Ptr vault;
        QStringList paths;
    };
    using Accepted = QList<VaultPaths>;

    // The refused paths by kind, each in the order given.
    struct Refusals
    {
        QList<QUrl> applications;    // desktop entries and executable programs
        QList<QUrl> ignored;         // links and the places of the ignore list
        QList<QUrl> notPermitted;    // entries that cannot be removed where they are
        QList<QUrl> alreadyExist;    // already an item, or given twice
        QList<QUrl> superpathHidden; // inside an item, or inside another path of the request
        QList<QUrl> subpathHidden;   // holding an item, or another path of the request
        QList<QUrl> containsVault;   // holding a vault folder
        // What a hide cannot carry whole (inside the tree, or a file system no vault of its volume
        // lies on), with the reason and the entry concerned: one alert each.
        struct Problem
        {
            QUrl url;
            VQAlertManager::FailureReason reason;
            QString entry;
        };
        QList<Problem> cannotHide;
        // Paths whose drive was being asked about a new vault when a lock closed the question: they
        // are not refused but wait, and the caller hands them on to be added after the next unlock
        // (no alert; the question comes again then).
        QStringList heldUntilUnlock;
    };

    // With nothing given, the shared vault manager and the program's ignore list.
    explicit VQItemValidator(VQVaultManager *vaultManager = nullptr,
                             const VQIgnoreList *ignoreList = nullptr);

    // What looks through a path's tree (engine::findTreeProblem unless set): a caller that walks the
    // tree elsewhere, where it can be stopped, gives its own.
    using TreeCheck = std::function<std::optional<engine::TreeProblem>(const QString &path)>;
    void setTreeCheck(TreeCheck check) { m_treeCheck = std::move(check); }

    // The accepted paths by vault (a vault with none has no entry), in the order the vaults were
    // first routed to. Refusals are told with alerts when `showAlert`; `refusals` receives them.
    // Routing may create a drive vault (after asking); a path no vault takes is dropped with a log line,
    // and told when its drive's vault, offered again after a lock had closed the offer, was not made.
    Accepted validateItemURLs(const QStringList &paths, const VQVault::Ptr &proposedVault, bool showAlert,
                              Refusals *refusals = nullptr);
    // Whether a listed, visible item may be hidden again; false after the alert that says why.
    bool validateUnhiddenItem(VQItem &item);
    // One alert per kind that has entries: applications, ignored, not permitted, already listed,
    // inside an item, holding an item, then one per path that holds a vault folder, then one per
    // path that cannot be hidden, with its reason.
    static void showAlerts(const Refusals &refusals);

    // The path as it will be stored: absolute, without trailing separators, the folder holding it
    // resolved to where it really is (its last component is never followed).
    static QString itemPath(const QString &path);
    // Whether the user running the program can take the entry at `path` away from its folder: the
    // folder is writable and searchable (a read-only mount is not), a sticky folder lets only the
    // owners and root remove, and a folder moved elsewhere must be writable itself.
    static bool isDeletableFileAtPath(const QString &path);
    // A desktop entry, or a regular file that may be executed and is a program (ELF or "#!").
    static bool isApplicationAtPath(const QString &path);

private:
    bool isNotPermitted(const QString &path) const;
    bool holdsVaultFolder(const QString &path) const;

    VQVaultManager *m_vaultManager;
    const VQIgnoreList *m_ignoreList;
    TreeCheck m_treeCheck;
};
