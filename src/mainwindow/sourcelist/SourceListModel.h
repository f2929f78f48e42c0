#pragma once

// The item model of the source list: the top-level nodes of a SourceListNodes (vaults, tags,
// secure notes) and, under each, its rows (`categories`). Node and row changes arrive as indexed
// announcements and become beginInsertRows/endInsertRows and beginRemoveRows/endRemoveRows at the
// same rows; load() of the nodes is a reset. Changes of a row's title, item count or visible count
// become dataChanged of that row.
//
// How a window uses it: set it on the source-list view; paint each row by CellIdentifierRole and
// RowHeightRole; bind a row's counter to VisibleCountRole and TotalCountRole; reach the model object
// with RepresentedObjectRole, or nodeForIndex()/rowForIndex(). The saved selection ("SelectedVaultIndex",
// "SelectedCatIndex") is selectionPathForIndex() and indexForSelectionPath(), the row it names
// nameForIndex() and indexForName(); the "All Files" row of a node is allFilesIndexOfNode(). Only the overall
// rows, groups, note groups and tags are selectable; groups and note groups are editable (their title). The
// nodes object outlives the model.
//
// Main thread only.

#include "mainwindow/sourcelist/SourceListNodes.h" // complete for the QPointer member
#include "mainwindow/sourcelist/SourceListRow.h"
#include "platform/ObservableObject.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <optional>

class SourceListNode;
class VQVault;

class SourceListModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        // "HeaderCell", "TagsHeaderCell", "NotesCell", "DataCell", "NoteDataCell", "TagDataCell",
        // "NewGroupCell".
        CellIdentifierRole = Qt::UserRole + 1,
        RowHeightRole,         // int points: 28 for a vault or tags node, 40 for the notes node, 24 for rows
        RepresentedObjectRole, // QObject *: the node, or the row's object
        VisibleCountRole,      // quint64 unhiddenItemsCount of a row (not of a node)
        TotalCountRole,        // qsizetype count of a row's items (not of a node)
        IconNameRole,          // QString image name of a node's icon (not of a row)
        IsNotesVaultRole,      // bool: the notes node and its overall row
    };

    // Where a row sits among the nodes: the node's index and the row's index among its
    // `categories`.
    struct SelectionPath
    {
        int vaultIndex = 0;
        int categoryIndex = 0;
        friend bool operator==(const SelectionPath &, const SelectionPath &) = default;
    };

    static const int kHeaderRowHeight = 28;
    static const int kNotesRowHeight = 40;
    static const int kDataRowHeight = 24;

    explicit SourceListModel(SourceListNodes *nodes, QObject *parent = nullptr);
    ~SourceListModel() override;

    SourceListNodes *nodes() const { return m_nodes; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The title of a group or note group (Qt::EditRole); an empty title becomes "New Group".
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    // The node of a top-level index, or the node holding a row; null for an invalid index.
    SourceListNode *nodeForIndex(const QModelIndex &index) const;
    // The row of a second-level index; nothing for a node or an invalid index.
    std::optional<SourceListRow> rowForIndex(const QModelIndex &index) const;
    QModelIndex indexOfNode(const SourceListNode *node) const;

    // The saved selection of a row; nothing for a node or an invalid index.
    std::optional<SelectionPath> selectionPathForIndex(const QModelIndex &index) const;
    // The row at that place; invalid when either index is outside the lists.
    QModelIndex indexForSelectionPath(const SelectionPath &path) const;
    // What a selectable row names, kept from one run to the next: the same vault (the primary vault, a
    // drive vault by its folder, the notes, the tags) and the same row in it ("All Files", a group by
    // its stored identity, a tag by its name), hashed so that no folder or name is written out. Empty
    // for a node, the add-group row or an invalid index.
    QString nameForIndex(const QModelIndex &index) const;
    // The listed row of that name; invalid when none is (a drive vault not mounted, a group removed).
    QModelIndex indexForName(const QString &name) const;
    // The first row of a node (its "All Files" or "All Notes" row, or its first tag); invalid when
    // the node is not listed or has no rows.
    QModelIndex allFilesIndexOfNode(const SourceListNode *node) const;
    // The same for the node of a vault.
    QModelIndex allFilesIndexOfVault(const VQVault *vault) const;

private:
    void connectNode(SourceListNode *node);
    void connectRow(const SourceListRow &row);
    void disconnectRow(const SourceListRow &row);
    using ChangeKind = platform::ObservableObject::ChangeKind;
    using Indexes = platform::ObservableObject::Indexes;
    // An indexed change of the rows under `parent` (a node, or the root for the nodes themselves).
    void rowsWillChange(const QModelIndex &parent, ChangeKind kind, const Indexes &indexes);
    void rowsDidChange(const QModelIndex &parent, ChangeKind kind, const Indexes &indexes);
    void nodesWillReset();
    void nodesDidReset();
    void rowObjectDidChange(const QObject *object, const QByteArray &key);
    // The rows [first, last] when the indexes are one ascending run; nothing otherwise.
    static std::optional<std::pair<int, int>> runOf(const Indexes &indexes);

    QPointer<SourceListNodes> m_nodes;
    // The change under way between a will-change and its did-change.
    enum class Pending { None, InsertRows, RemoveRows, Reset };
    Pending m_pending = Pending::None;
};
