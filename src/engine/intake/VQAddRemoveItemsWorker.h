#pragma once

// The one way files and folders become items of a vault, and items leave the program. Adding
// checks the paths (VQItemValidator), measures them, warns before a very large folder and registers
// one new item per path with the vault of its volume, on the caller's thread; then, on a background
// queue, saves the new items, waits a moment and, when asked, pushes them to the hide manager.
// Removing unhides the hidden items first and then takes the visible, idle ones out of their vaults.
//
// Thread-safety: adding and removing are called on the main thread. A request's background work
// keeps what it needs alive by itself, so a worker may be dropped once its call returns.

#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace platform {
class Settings;
}
class VQCategory;
class VQHideManager;
class VQIgnoreList;
class VQTag;
class VQVaultManager;

// The setting that silences the large-folder warning.
inline constexpr QLatin1String kVQDontShowHugeFolderHideAlertKey{"DontShowHugeFolderHideAlert"};

class VQAddRemoveItemsWorker
{
public:
    // A folder larger than this (in bytes on disk) is hidden only after a warning.
    static constexpr quint64 kHugeFolderSize = 5000000000ULL;

    // Whether background work of a worker (the saves and pushes after a moment's wait) is still to run
    // or running: the hide manager it pushes to must not go before it ends.
    static bool hasBackgroundWork();

    // What the worker works with; a member left empty is the program's own.
    struct Services
    {
        VQHideManager *hideManager = nullptr;   // the shared hide manager
        VQVaultManager *vaultManager = nullptr; // the shared vault manager
        const VQIgnoreList *ignoreList = nullptr;
        platform::Settings *settings = nullptr; // the user's settings
        std::function<void(const QVariantMap &)> trackEvent;
        // The moment between saving new items and hiding them (0.8 s).
        std::function<void()> delay;
        // Brings the program to the front before the large-folder warning; none: nothing.
        std::function<void()> activateApplication;
        // Whether a vault folder is still there (the vault manager's check, which tells the user).
        std::function<bool(const VQVault::Ptr &)> checkVault;
        // Runs the second phase of a request off the caller's thread (the "Item intake" queue).
        std::function<void(std::function<void()>)> runInBackground;
        // Unhides a batch (the hide manager's): the item completion may run on several threads at
        // once, the completion runs once after them.
        std::function<void(const QList<VQItem::Ptr> &, std::function<void(VQItem *, uint)>,
                           std::function<void()>)>
            unhideItems;
        // Takes the paths of a request that a lock cut short while their drive was asked about a
        // vault, to add them again after the next unlock (the application's files held until then);
        // none: they are dropped with a log line.
        std::function<void(const QStringList &)> hideAfterUnlock;
    };

    // The program's own services.
    VQAddRemoveItemsWorker();
    explicit VQAddRemoveItemsWorker(Services services);

    VQHideManager *hideManager() const { return m_services.hideManager; }

    // The new items, in the order they were registered, before any of them is saved. Paths that
    // are refused, missing, or declined at the large-folder warning give none; a vault whose folder
    // is gone gives none, and takes back what this request registered with it. A group of another
    // vault is ignored; a tag is applied when the item is hidden. Paths whose drive's vault offer a
    // lock closed go to hideAfterUnlock.
    QList<VQItem::Ptr> addFilesURLs(const QStringList &paths, const VQVault::Ptr &proposedVault,
                                    VQCategory *category, const VQTag *tag, bool hide);
    // Unhides the hidden items, then removes from their vaults those that came back and the visible
    // ones that are idle; completes on the main thread, where `completion` (if any) runs after the
    // removal.
    void removeItems(const QList<VQItem::Ptr> &items, std::function<void()> completion = {});

private:
    void track(const QString &category, const QString &action, const QString &label) const;
    // Whether the user goes on with a folder of `size` bytes (the warning runs on the main thread).
    bool acceptHugeFolder(bool isFolder, quint64 size);

    Services m_services;
};
