#pragma once

// The commands on the groups of the source list: a new group (from a node's add-group row or from the
// context menu) whose title is then edited in place, the rename, the removal with its question (keep
// the contents, remove them too, or cancel) and the hiding of everything a row shows.
//
// Removing a group of files "with its contents" hands its items to the intake worker's removal, which
// unhides the hidden ones and takes out only those that came back visible and idle; the group goes
// once that removal is over. An item whose unhide failed or was cancelled stays in its vault, hidden
// and without a group, so its data is never orphaned.
//
// The removal question runs an event loop: meanwhile a lock may drop these commands, an unmount the
// vault's node (and the vault), another removal the group or rows above it. What the question is about
// is held by identity (the node and the vault behind guarded pointers, the group itself) and looked
// up again after the answer; when any of it is gone, nothing is changed and one line is logged.
//
// Main thread only. Completions that outlive the window still remove the group from its vault.

#include "vault/VQItem.h"

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <functional>

class QLineEdit;
class SourceListModel;
class SourceListNode;
class SourceListRow;
class SourceListView;
class VQHideManager;
class VQVaultReflector;

namespace mainwindow {

class GroupCommands : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        VQHideManager *hideManager = nullptr;
        // The intake worker's removal; `completion` runs on the main thread once it is over.
        std::function<void(const QList<VQItem::Ptr> &items, std::function<void()> completion)> removeItems;
        // A "Workflow" event after the "Main View" screen view.
        std::function<void(const QString &action, const QString &label)> track;
        // Whether the notes list is shown (the label of "Create Group").
        std::function<bool()> notesShown;
        // Selects a node's first row.
        std::function<void(const SourceListNode *node)> selectAllFilesGroupOfVault;
    };

    GroupCommands(SourceListView *view, SourceListModel *model, Services services, QObject *parent = nullptr);

    // A new group titled `title` in the node's vault or notes vault; false for a node without one.
    bool addCategoryWithTitle(const QString &title, SourceListNode *node);
    // Removes the group (or note group) of `group` from the node's vault, found by identity, then
    // selects the node's first row.
    void removeCategory(const SourceListRow &group, VQVaultReflector *node);

    // The add-group row `addGroupRow` was pressed: a "New Group" takes its place and its title is edited.
    void addNewGroup(const QModelIndex &addGroupRow);
    // "New Group" of the context menu opened on `clickedRow`.
    void addNewGroupFromMenu(const QModelIndex &clickedRow);
    // Starts editing the row's title on the next turn of the event loop: a field over the row's title,
    // the whole title selected so that typing replaces it; Return or leaving the field stores the title
    // (an empty one becomes "New Group"), Escape keeps the old one.
    void renameGroupByIndex(const QModelIndex &row);
    // Removes the group of `row`, asking first when it holds items or notes.
    void removeGroupAtRow(const QModelIndex &row);
    // Hides every item the row shows (a group, "All Files" or a tag).
    void hideAllInGroup(const QModelIndex &row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the node is still listed, still shows `vault` (its files vault or notes vault) and
    // still has the group's row.
    bool isStillListed(const VQVaultReflector *node, const QObject *vault, const SourceListRow &group) const;
    void reallyRenameGroupByIndex(const QPersistentModelIndex &row);
    void selectAndRename(const QModelIndex &row);
    void trackCreateGroup();

    QPointer<SourceListView> m_view;
    QPointer<SourceListModel> m_model;
    QPointer<QLineEdit> m_titleEditor;
    Services m_services;
};

} // namespace mainwindow
