#pragma once

// The drop rules of the main window: what its lists write into a drag, what the items list, the notes
// list and the source list take and what a drop on each of them does, and the delegate of the window's
// drop views for files of the desktop's file manager (VQDropViewDelegate).
//
// - Files go to the vault of their volume: onto that vault's header, "All Files" row or a group (copy),
//   or through the drop views into the items list shown (1) or anywhere when no open vault takes them
//   yet (2: the vault is made while adding, and selected when it mounts).
// - Items (move) go onto a tag (tagged, they keep their group), onto a group or "All Files" of their
//   own vault (regrouped), or onto the items list (into the selected group, or out of their group).
//   Every entry is checked: entries of another vault than the target's are skipped.
// - Notes (move) go onto a note group, "All Notes" or the notes list.
// Every reference of a drag is resolved through the vault registry (the vault by its data folder among
// the open vaults, then the item or note by its object id); one that names nothing is skipped.
//
// Main thread only. The rules decide; DropRouter feeds them the events of the window's widgets.

#include "mainwindow/dnd/DragPayload.h"
#include "mainwindow/dnd/VQDropViewDelegate.h"
#include "mainwindow/lists/ListObject.h"
#include "vault/VQVault.h"

#include <QModelIndex>
#include <functional>

class QMimeData;
class SourceListModel;
class SourceListNode;
class VQCategory;
class VQVaultManager;
class VQVaultReflector;

namespace mainwindow {

class DropRules : public VQDropViewDelegate
{
public:
    struct Services
    {
        VQVaultManager *vaultManager = nullptr;
        SourceListModel *sourceModel = nullptr;
        // The selected source-list row; invalid when none.
        std::function<QModelIndex()> selectedRow;
        // Selects the first row of the node.
        std::function<void(const SourceListNode *node)> selectAllFilesGroupOfVault;
        // Adds the files (to the proposed vault when it is theirs, into the group when it is that
        // vault's) and hides them; a drive vault made for them is selected when it mounts.
        std::function<void(const QStringList &paths, const VQVault::Ptr &vault, VQCategory *group)> addFiles;
        // Records the screen view "Main View" and the "Workflow" event.
        std::function<void(const QString &action, const QString &label)> trackWorkflowEvent;
    };

    enum class List { Items, Notes };

    explicit DropRules(Services services);

    // The drag of list rows: items or notes, by what the objects are. Owned by the caller; null for
    // no objects or a mix of both kinds.
    static QMimeData *mimeDataForObjects(const QList<ListObject> &objects);

    // A drop on a list: the list's own type only, with move.
    Qt::DropAction validateListDrop(List list, const QMimeData *data) const;
    bool acceptListDrop(List list, const QMimeData *data);

    // A drop on the source list's row `target` (an invalid index: no row there).
    Qt::DropAction validateOutlineDrop(const QMimeData *data, const QModelIndex &target) const;
    bool acceptOutlineDrop(const QMimeData *data, const QModelIndex &target);
    // The same for files, by their paths (another program's drag is read once its data has come).
    Qt::DropAction validateFilesOnRow(const QStringList &paths, const QModelIndex &target) const;
    bool acceptFilesOnRow(const QStringList &paths, const QModelIndex &target);

    // VQDropViewDelegate. Validating may select the "All Files" row of the vault that takes the paths.
    unsigned validateDraggingPaths(const QStringList &paths) override;
    void processDroppedFiles(const QStringList &paths) override;

    // The first path that is not a symbolic link; empty when there is none.
    static QString typicalFileURLFromArray(const QStringList &paths);
    // The node of the open vault that must hold the file (none is created), or null.
    VQVaultReflector *vaultForFileURL(const QString &path, const VQVault::Ptr &proposedVault) const;

private:
    struct DraggedItem
    {
        VQItem::Ptr item;
        VQVault::Ptr vault;
    };
    std::optional<QList<DraggedItem>> draggedItems(const QMimeData *data) const;
    std::optional<QList<VQNote::Ptr>> draggedNotes(const QMimeData *data) const;
    // The node of the selected row (the tags node for a tag), and the files vault behind it.
    SourceListNode *selectedNode() const;
    VQVault::Ptr vaultOfNode(const SourceListNode *node) const;
    VQVaultReflector *filesNodeOf(const QModelIndex &index) const;
    void moveItems(const QList<DraggedItem> &items, const VQVault::Ptr &vault, VQCategory *group);
    void addDroppedFiles(const QStringList &paths, const VQVault::Ptr &vault, VQCategory *group);

    Services m_services;
};

} // namespace mainwindow
