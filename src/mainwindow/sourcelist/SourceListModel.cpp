/*
 * Presents the nodes of a SourceListNodes as a two-level Qt item model. Top-level indexes have a
 * null internal pointer and stand for nodes; second-level indexes carry their node's pointer and
 * stand for that node's rows. Will/did announcements from the nodes object (key "nodes") and from
 * each node (key "categories") become begin/end insert, remove or reset calls, and m_pending
 * carries the open step from one half to the other. The model also follows each row's object and
 * turns changes of its title, unhidden count or items into dataChanged of that row.
 */
#include "mainwindow/sourcelist/SourceListModel.h"

#include "mainwindow/sourcelist/SourceListNode.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "notes/VQNoteCategory.h"
#include "shared/Localization.h"
#include "vault/VQCategory.h"
#include "vault/tags/VQTag.h"

#include <QCryptographicHash>

namespace {

// These keys match those SourceListNodes and SourceListNode announce under; a change under any
// other key is ignored here.
const char kNodesKey[] = "nodes";
const char kCategoriesKey[] = "categories";

QString cellIdentifierOfNode(const SourceListNode &node)
{
    switch (node.kind()) {
    case SourceListNode::Kind::Vault:
        return QStringLiteral("HeaderCell");
    case SourceListNode::Kind::Notes:
        return QStringLiteral("NotesCell");
    case SourceListNode::Kind::Tags:
        return QStringLiteral("TagsHeaderCell");
    }
    // Reached only for a kind outside the three cases, which then paints with an empty identifier.
    return QString();
}

QString cellIdentifierOfRow(const SourceListRow &row)
{
    switch (row.kind()) {
    case SourceListRow::Kind::Overall:
        // An overall row takes its cell from its vault, so the notes vault's "All Notes" row
        // paints as a note row.
        return row.isNotesVault() ? QStringLiteral("NoteDataCell") : QStringLiteral("DataCell");
    case SourceListRow::Kind::Group:
        return QStringLiteral("DataCell");
    case SourceListRow::Kind::NoteGroup:
        return QStringLiteral("NoteDataCell");
    case SourceListRow::Kind::Tag:
        return QStringLiteral("TagDataCell");
    case SourceListRow::Kind::NewGroup:
        // NewGroup leaves the switch to share the "NewGroupCell" fallback below.
        break;
    }
    return QStringLiteral("NewGroupCell");
}

} // namespace

SourceListModel::SourceListModel(SourceListNodes *nodes, QObject *parent)
    : QAbstractItemModel(parent)
    , m_nodes(nodes)
{
    // Without a nodes object nothing is connected and rowCount stays 0.
    if (!nodes)
        return;
    // A whole-list replacement of the nodes, as load() sends it, becomes a model reset.
    connect(nodes, &platform::ObservableObject::valueWillChange, this, [this](const QByteArray &key) {
        if (key == kNodesKey)
            nodesWillReset();
    });
    connect(nodes, &platform::ObservableObject::valueDidChange, this, [this](const QByteArray &key) {
        if (key == kNodesKey)
            nodesDidReset();
    });
    // Indexed changes of the node list are row changes under the invisible root.
    connect(nodes, &platform::ObservableObject::valuesWillChange, this,
            [this](ChangeKind kind, const Indexes &indexes, const QByteArray &key) {
                if (key == kNodesKey)
                    rowsWillChange(QModelIndex(), kind, indexes);
            });
    connect(nodes, &platform::ObservableObject::valuesDidChange, this,
            [this](ChangeKind kind, const Indexes &indexes, const QByteArray &key) {
                if (key == kNodesKey)
                    rowsDidChange(QModelIndex(), kind, indexes);
            });
    // Nodes listed now are followed from the start; later ones are connected when they arrive or
    // when a reset ends.
    for (qsizetype i = 0; i < nodes->count(); ++i)
        connectNode(nodes->nodeAt(i));
}

SourceListModel::~SourceListModel() = default;

QModelIndex SourceListModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex goes through rowCount, so an out-of-range row or a row index as parent (rows have
    // no children) gives an invalid index.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, nullptr);
    // A row records its node's pointer rather than its position, so it stays correct when nodes
    // before it are inserted or removed.
    return createIndex(row, column, nodeForIndex(parent));
}

QModelIndex SourceListModel::parent(const QModelIndex &child) const
{
    // Top-level indexes carry a null pointer and so have no parent.
    if (!child.isValid() || !child.internalPointer() || !m_nodes)
        return QModelIndex();
    // The node's position is looked up on each call; a node that left the list gives an invalid
    // parent.
    const qsizetype row = m_nodes->indexOf(static_cast<const SourceListNode *>(child.internalPointer()));
    return row < 0 ? QModelIndex() : createIndex(int(row), 0, nullptr);
}

int SourceListModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (!m_nodes || parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(m_nodes->count());
    if (parent.internalPointer())
        return 0; // rows have no children
    // A null internal pointer marks a node index, whose children are the node's rows.
    const SourceListNode *node = m_nodes->nodeAt(parent.row());
    return node ? int(node->categories().size()) : 0;
}

int SourceListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SourceListModel::data(const QModelIndex &index, int role) const
{
    // Indexes of other models are refused, as their internal pointers mean something else here.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    // Rows are tried first; a top-level index has no row and falls through to its node.
    if (const std::optional<SourceListRow> row = rowForIndex(index)) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return row->title();
        case CellIdentifierRole:
            return cellIdentifierOfRow(*row);
        case RowHeightRole:
            return kDataRowHeight;
        case RepresentedObjectRole:
            return QVariant::fromValue<QObject *>(row->object());
        case VisibleCountRole:
            return QVariant::fromValue(row->unhiddenItemsCount());
        case TotalCountRole:
            return QVariant::fromValue(row->itemsCount());
        case IsNotesVaultRole:
            return row->isNotesVault();
        default:
            return QVariant();
        }
    }
    // A node answers only DisplayRole for text, so a node title is not editable.
    const SourceListNode *node = nodeForIndex(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return node->title();
    case CellIdentifierRole:
        return cellIdentifierOfNode(*node);
    case RowHeightRole:
        // Example: the notes node is 40 high, a vault or tags node 28, and every row 24.
        return node->kind() == SourceListNode::Kind::Notes ? kNotesRowHeight : kHeaderRowHeight;
    case RepresentedObjectRole:
        // The const_cast is only there because QVariant holds a non-const QObject pointer.
        return QVariant::fromValue<QObject *>(const_cast<SourceListNode *>(node));
    case IconNameRole:
        return node->iconName();
    case IsNotesVaultRole:
        return node->isNotesVault();
    default:
        return QVariant();
    }
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    const std::optional<SourceListRow> row = rowForIndex(index);
    // Nodes are enabled but neither selectable nor editable, so a header cannot be selected.
    if (!row)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (row->isSelectable())
        flags |= Qt::ItemIsSelectable;
    // Only file groups and note groups can be renamed in place; tags and overall rows cannot.
    if (row->kind() == SourceListRow::Kind::Group || row->kind() == SourceListRow::Kind::NoteGroup)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SourceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const std::optional<SourceListRow> row = rowForIndex(index);
    if (role != Qt::EditRole || !row)
        return false;
    // A group keeps a name: an empty edit gives it the default one back.
    QString title = value.toString().trimmed();
    if (title.isEmpty())
        title = shared::localizedString("New Group");
    // A file group's setTitle result is passed on; the note group's setter result is not used, and
    // the edit is reported as accepted.
    if (VQCategory *group = row->category())
        return group->setTitle(title);
    if (VQNoteCategory *group = row->noteCategory()) {
        group->setTitle(title);
        return true;
    }
    return false;
}

QHash<int, QByteArray> SourceListModel::roleNames() const
{
    // Qt's default role names are kept and the custom roles added to them.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(CellIdentifierRole, "cellIdentifier");
    names.insert(RowHeightRole, "rowHeight");
    names.insert(RepresentedObjectRole, "representedObject");
    names.insert(VisibleCountRole, "unhiddenItemsCount");
    names.insert(TotalCountRole, "itemsCount");
    names.insert(IconNameRole, "icon");
    names.insert(IsNotesVaultRole, "isNotesVault");
    return names;
}

SourceListNode *SourceListModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !m_nodes)
        return nullptr;
    // A pointer-carrying index is a row index; its node is returned only while still listed, so an
    // index kept past a removal gives null.
    if (index.internalPointer()) {
        auto *node = static_cast<SourceListNode *>(index.internalPointer());
        return m_nodes->indexOf(node) >= 0 ? node : nullptr;
    }
    return m_nodes->nodeAt(index.row());
}

std::optional<SourceListRow> SourceListModel::rowForIndex(const QModelIndex &index) const
{
    // Only second-level indexes have rows.
    if (!index.isValid() || !index.internalPointer())
        return std::nullopt;
    const SourceListNode *node = nodeForIndex(index);
    // Checked against the node's current rows, since the index may predate a removal.
    if (!node || index.row() >= node->categories().size())
        return std::nullopt;
    return node->categories().at(index.row());
}

QModelIndex SourceListModel::indexOfNode(const SourceListNode *node) const
{
    const qsizetype row = m_nodes ? m_nodes->indexOf(node) : -1;
    return row < 0 ? QModelIndex() : index(int(row), 0);
}

std::optional<SourceListModel::SelectionPath>
SourceListModel::selectionPathForIndex(const QModelIndex &index) const
{
    // Example: the third row of the second node gives {1, 2}.
    if (!rowForIndex(index))
        return std::nullopt;
    return SelectionPath{index.parent().row(), index.row()};
}

QModelIndex SourceListModel::indexForSelectionPath(const SelectionPath &path) const
{
    // Either index out of range makes index() return invalid, which ends the lookup.
    const QModelIndex node = index(path.vaultIndex, 0);
    return node.isValid() ? index(path.categoryIndex, 0, node) : QModelIndex();
}

QString SourceListModel::nameForIndex(const QModelIndex &index) const
{
    const std::optional<SourceListRow> row = rowForIndex(index);
    const SourceListNode *node = nodeForIndex(index);
    // Nodes, unselectable rows and stale indexes get no name.
    if (!row || !row->isSelectable() || !node)
        return QString();
    QString nodeName;
    switch (node->kind()) {
    case SourceListNode::Kind::Vault: {
        // A Vault-kind node is cast to VQVaultReflector, as SourceListNodes::reflectorOfVault does
        // too.
        const VQVault *vault = static_cast<const VQVaultReflector *>(node)->vault();
        if (!vault)
            return QString();
        // The primary vault is named by its role, a drive vault by its path, so the name of a
        // drive vault changes when its path does.
        nodeName =
            vault->isDefault() ? QStringLiteral("primary") : QStringLiteral("drive:") + vault->vaultPath();
        break;
    }
    case SourceListNode::Kind::Notes:
        nodeName = QStringLiteral("notes");
        break;
    case SourceListNode::Kind::Tags:
        nodeName = QStringLiteral("tags");
        break;
    }
    QString rowName;
    switch (row->kind()) {
    case SourceListRow::Kind::Overall:
        rowName = QStringLiteral("all");
        break;
    case SourceListRow::Kind::Group:
        // Groups go by their stored identity, so renaming one keeps its name; tags go by title, so
        // renaming a tag changes its name.
        rowName = QStringLiteral("group:") + row->category()->managedObjectID().toString();
        break;
    case SourceListRow::Kind::NoteGroup:
        rowName = QStringLiteral("group:") + row->noteCategory()->objectID().toString();
        break;
    case SourceListRow::Kind::Tag:
        rowName = QStringLiteral("tag:") + row->tag()->title();
        break;
    case SourceListRow::Kind::NewGroup:
        return QString();
    }
    // Example: the primary vault's overall row hashes "primary\nall"; the newline keeps node and
    // row text apart, and the result is 64 lowercase hex characters.
    const QByteArray hash = QCryptographicHash::hash((nodeName + QLatin1Char('\n') + rowName).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex());
}

QModelIndex SourceListModel::indexForName(const QString &name) const
{
    // Unnamed rows all have an empty name, so an empty name is refused before it could match one
    // of them.
    if (name.isEmpty())
        return QModelIndex();
    // A linear scan that hashes every row, so its cost grows with the total row count.
    for (int nodeRow = 0; nodeRow < rowCount(); ++nodeRow) {
        const QModelIndex node = index(nodeRow, 0);
        for (int row = 0; row < rowCount(node); ++row) {
            const QModelIndex candidate = index(row, 0, node);
            if (nameForIndex(candidate) == name)
                return candidate;
        }
    }
    return QModelIndex();
}

QModelIndex SourceListModel::allFilesIndexOfNode(const SourceListNode *node) const
{
    const QModelIndex parent = indexOfNode(node);
    // index() checks the row count, so a node without rows gives an invalid index.
    return parent.isValid() ? index(0, 0, parent) : QModelIndex();
}

QModelIndex SourceListModel::allFilesIndexOfVault(const VQVault *vault) const
{
    // reflectorOfVault gives null for an unlisted vault, and indexOfNode then gives an invalid
    // index.
    return m_nodes ? allFilesIndexOfNode(m_nodes->reflectorOfVault(vault)) : QModelIndex();
}

void SourceListModel::connectNode(SourceListNode *node)
{
    if (!node)
        return;
    // The lambdas look up the node's position at each announcement, since nodes before it may have
    // moved.
    connect(node, &platform::ObservableObject::valuesWillChange, this,
            [this, node](ChangeKind kind, const Indexes &indexes, const QByteArray &key) {
                if (key == kCategoriesKey)
                    rowsWillChange(indexOfNode(node), kind, indexes);
            });
    connect(node, &platform::ObservableObject::valuesDidChange, this,
            [this, node](ChangeKind kind, const Indexes &indexes, const QByteArray &key) {
                if (key == kCategoriesKey)
                    rowsDidChange(indexOfNode(node), kind, indexes);
            });
    // Current rows are followed too, so a node that arrives with rows needs no further calls.
    for (const SourceListRow &row : node->categories())
        connectRow(row);
}

void SourceListModel::connectRow(const SourceListRow &row)
{
    // Only did-change signals are followed, since a data change needs nothing prepared beforehand.
    QObject *object = row.object();
    connect(row.object(), &platform::ObservableObject::valueDidChange, this,
            [this, object](const QByteArray &key) { rowObjectDidChange(object, key); });
    connect(row.object(), &platform::ObservableObject::valuesDidChange, this,
            [this, object](ChangeKind, const Indexes &, const QByteArray &key) {
                rowObjectDidChange(object, key);
            });
}

void SourceListModel::disconnectRow(const SourceListRow &row)
{
    // Drops every connection from the row's object to this model, including both made in
    // connectRow.
    disconnect(row.object(), nullptr, this, nullptr);
}

std::optional<std::pair<int, int>> SourceListModel::runOf(const Indexes &indexes)
{
    // Example: {3, 4, 5} gives (3, 5); {3, 5} and an empty list give nothing.
    if (indexes.isEmpty())
        return std::nullopt;
    for (qsizetype i = 1; i < indexes.size(); ++i) {
        if (indexes.at(i) != indexes.at(i - 1) + 1)
            return std::nullopt;
    }
    return std::pair<int, int>{int(indexes.first()), int(indexes.last())};
}

void SourceListModel::rowsWillChange(const QModelIndex &parent, ChangeKind kind, const Indexes &indexes)
{
    // One change is handled at a time; a replacement keeps the row count, starts nothing, and its
    // did-change then finds nothing pending.
    if (m_pending != Pending::None || kind == ChangeKind::Replacement)
        return;
    const std::optional<std::pair<int, int>> run = runOf(indexes);
    if (!run) {
        // The nodes announce one index at a time; anything else is taken as a new list.
        nodesWillReset();
        return;
    }
    if (kind == ChangeKind::Insertion) {
        m_pending = Pending::InsertRows;
        beginInsertRows(parent, run->first, run->second);
        return;
    }
    // What leaves stops being followed.
    for (int row = run->first; row <= run->second; ++row) {
        const QModelIndex gone = index(row, 0, parent);
        // For a row only its object's connections go; for a node leaving the root, its own
        // connections and those of each of its rows.
        if (const std::optional<SourceListRow> sourceRow = rowForIndex(gone)) {
            disconnectRow(*sourceRow);
        } else if (SourceListNode *node = nodeForIndex(gone)) {
            disconnect(node, nullptr, this, nullptr);
            for (const SourceListRow &nodeRow : node->categories())
                disconnectRow(nodeRow);
        }
    }
    // Any kind other than insertion or replacement reaches here and is handled as a removal.
    m_pending = Pending::RemoveRows;
    beginRemoveRows(parent, run->first, run->second);
}

void SourceListModel::rowsDidChange(const QModelIndex &parent, ChangeKind kind, const Indexes &indexes)
{
    switch (m_pending) {
    case Pending::None:
        return;
    // A will-change that was not one run became a reset, so its did-change ends that reset.
    case Pending::Reset:
        nodesDidReset();
        return;
    case Pending::RemoveRows:
        m_pending = Pending::None;
        endRemoveRows();
        return;
    case Pending::InsertRows:
        break;
    }
    // The inserted rows are already in the underlying list, so index() below reaches them.
    m_pending = Pending::None;
    endInsertRows();
    if (kind != ChangeKind::Insertion)
        return;
    // What arrived is followed.
    for (qsizetype row : indexes) {
        const QModelIndex arrived = index(int(row), 0, parent);
        if (const std::optional<SourceListRow> sourceRow = rowForIndex(arrived))
            connectRow(*sourceRow);
        else
            connectNode(nodeForIndex(arrived));
    }
}

void SourceListModel::nodesWillReset()
{
    // A reset does not start while another change is open.
    if (m_pending != Pending::None)
        return;
    m_pending = Pending::Reset;
    beginResetModel();
    if (!m_nodes)
        return;
    // Every connection from the old nodes and their rows is dropped; nodesDidReset connects
    // whatever list is current when it runs.
    for (qsizetype i = 0; i < m_nodes->count(); ++i) {
        SourceListNode *node = m_nodes->nodeAt(i);
        disconnect(node, nullptr, this, nullptr);
        for (const SourceListRow &row : node->categories())
            disconnectRow(row);
    }
}

void SourceListModel::nodesDidReset()
{
    // Ends only a reset this model began.
    if (m_pending != Pending::Reset)
        return;
    if (m_nodes) {
        for (qsizetype i = 0; i < m_nodes->count(); ++i)
            connectNode(m_nodes->nodeAt(i));
    }
    m_pending = Pending::None;
    endResetModel();
}

void SourceListModel::rowObjectDidChange(const QObject *object, const QByteArray &key)
{
    // Only these three keys map to a role; any other change of the object is ignored.
    QList<int> roles;
    if (key == "title")
        roles = {Qt::DisplayRole};
    else if (key == "unhiddenItemsCount")
        roles = {VisibleCountRole};
    else if (key == "items")
        roles = {TotalCountRole};
    else
        return;
    // While a structural change is open, positions may not match the rows, so no dataChanged is
    // sent.
    if (!m_nodes || m_pending != Pending::None)
        return;
    // Each node is searched, and a match under any node gets its own dataChanged.
    for (qsizetype i = 0; i < m_nodes->count(); ++i) {
        const qsizetype row = m_nodes->nodeAt(i)->indexOfObject(object);
        if (row >= 0) {
            const QModelIndex changed = index(int(row), 0, index(int(i), 0));
            Q_EMIT dataChanged(changed, changed, roles);
        }
    }
}
