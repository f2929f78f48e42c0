/*
 * Decides what the main window's drags may do, and carries out the drops. mimeDataForObjects turns
 * dragged rows into an item or note payload, and draggedItems and draggedNotes turn a payload back
 * into live objects through the vault manager. The validate functions only answer a drag action
 * for a source-list row or a list; validateDraggingPaths is the exception and may also change the
 * selection. The accept functions validate again, then move items, tag them, move notes or add
 * files. Everything outside comes through the Services given to the constructor, and the selected
 * source-list row is the target whenever a drop is not onto a row.
 */
#include "mainwindow/dnd/DropRules.h"

#include "engine/registry/VQVaultManager.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListNode.h"
#include "mainwindow/sourcelist/SourceListNodes.h"
#include "mainwindow/sourcelist/SourceListRow.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesVault.h"
#include "vault/VQCategory.h"
#include "vault/tags/VQTag.h"
#include "vault/tags/VQTagsCollector.h"

#include <QFileInfo>
#include <QMimeData>

namespace mainwindow {

namespace {

// The workflow action and label sent with every drop of files that reaches addDroppedFiles.
const QString kAddItemAction = QStringLiteral("Add Item");
const QString kDragAndDropLabel = QStringLiteral("Drag and Drop");

// Finds the shared pointer in `list` that owns `object` by comparing raw pointers, so a row's raw
// category or tag becomes a shared one. Gives nullptr when the object is not in the list.
template<typename T> std::shared_ptr<T> sharedOf(const QList<std::shared_ptr<T>> &list, const T *object)
{
    for (const std::shared_ptr<T> &candidate : list) {
        if (candidate.get() == object)
            return candidate;
    }
    return nullptr;
}

} // namespace

DropRules::DropRules(Services services)
    : m_services(std::move(services))
{}

QMimeData *DropRules::mimeDataForObjects(const QList<ListObject> &objects)
{
    QList<VQItem::Ptr> items;
    QList<VQNote::Ptr> notes;
    for (const ListObject &object : objects) {
        if (object.item())
            items.append(object.item());
        else if (object.note())
            notes.append(object.note());
    }
    // Only a drag of items alone, or of notes alone, gets data. A mixed drag, or one whose objects
    // are neither, gets nullptr.
    if (!items.isEmpty() && notes.isEmpty())
        return dragpayload::itemsMimeData(items);
    if (!notes.isEmpty() && items.isEmpty())
        return dragpayload::notesMimeData(notes);
    return nullptr;
}

// --- resolving a drag ---

std::optional<QList<DropRules::DraggedItem>> DropRules::draggedItems(const QMimeData *data) const
{
    // Gives nothing only when the payload itself is refused. References that no longer resolve are
    // skipped, so the returned list may be empty.
    const std::optional<QList<dragpayload::ItemReference>> references = dragpayload::readItems(data);
    if (!references)
        return std::nullopt;
    const QList<VQVault::Ptr> vaults = m_services.vaultManager->vaults();
    QList<DraggedItem> found;
    for (const dragpayload::ItemReference &reference : *references) {
        VQVault::Ptr vault;
        for (const VQVault::Ptr &candidate : vaults) {
            // Vaults are matched by equal data-folder text, and the first match wins; a reference
            // to a vault that is not open is dropped.
            if (candidate && candidate->vaultDataURL() == reference.vaultURL) {
                vault = candidate;
                break;
            }
        }
        const VQItem::Ptr item = vault ? vault->itemWithObjectID(reference.uri) : nullptr;
        if (!item)
            continue;
        // An item named twice is kept once, compared by pointer; the check scans everything found
        // so far.
        const bool listed = std::any_of(found.cbegin(), found.cend(),
                                        [&](const DraggedItem &dragged) { return dragged.item == item; });
        if (!listed)
            found.append({item, vault});
    }
    return found;
}

std::optional<QList<VQNote::Ptr>> DropRules::draggedNotes(const QMimeData *data) const
{
    const std::optional<QStringList> uris = dragpayload::readNotes(data);
    if (!uris)
        return std::nullopt;
    QList<VQNote::Ptr> found;
    VQNotesVault *notesVault = m_services.vaultManager->notesVault();
    // Without a notes vault the payload still counts, but it yields an empty list.
    if (!notesVault)
        return found;
    for (const QString &uri : *uris) {
        const VQNote::Ptr note = notesVault->noteWithObjectID(uri);
        if (note && !found.contains(note))
            found.append(note);
    }
    return found;
}

// --- the source list's rows ---

SourceListNode *DropRules::selectedNode() const
{
    // Without a selectedRow service, no row counts as selected.
    const QModelIndex selected = m_services.selectedRow ? m_services.selectedRow() : QModelIndex();
    return selected.isValid() ? m_services.sourceModel->nodeForIndex(selected) : nullptr;
}

VQVault::Ptr DropRules::vaultOfNode(const SourceListNode *node) const
{
    const auto *reflector = qobject_cast<const VQVaultReflector *>(node);
    // A notes vault's reflector, or any node that is not a vault reflector, gives no vault.
    // shared_from_this needs the vault to be held by a shared pointer already.
    VQVault *vault = reflector && !reflector->isNotesVault() ? reflector->vault() : nullptr;
    return vault ? vault->shared_from_this() : nullptr;
}

VQVaultReflector *DropRules::filesNodeOf(const QModelIndex &index) const
{
    auto *reflector = qobject_cast<VQVaultReflector *>(m_services.sourceModel->nodeForIndex(index));
    // Only a reflector of Kind::Vault counts as a files row; every other node gives null.
    return reflector && reflector->kind() == SourceListNode::Kind::Vault ? reflector : nullptr;
}

QString DropRules::typicalFileURLFromArray(const QStringList &paths)
{
    // The first path that is neither empty nor a symbolic link stands for the whole drag. For
    // example, an empty path, a link and a file give the file; paths that are all links give
    // nothing.
    for (const QString &path : paths) {
        if (!path.isEmpty() && !QFileInfo(path).isSymLink())
            return path;
    }
    return {};
}

VQVaultReflector *DropRules::vaultForFileURL(const QString &path, const VQVault::Ptr &proposedVault) const
{
    const VQVault::Ptr vault = m_services.vaultManager->vaultForItemAtURL(path, proposedVault, false);
    // Gives nothing when no vault takes the path or the source model has no node tree.
    if (!vault || !m_services.sourceModel->nodes())
        return nullptr;
    return m_services.sourceModel->nodes()->reflectorOfVault(vault.get());
}

// --- the lists ---

Qt::DropAction DropRules::validateListDrop(List list, const QMimeData *data) const
{
    // Only the payload is checked here, not whether its references still resolve; an empty list
    // still answers move.
    if (list == List::Items)
        return dragpayload::readItems(data) ? Qt::MoveAction : Qt::IgnoreAction;
    return dragpayload::readNotes(data) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool DropRules::acceptListDrop(List list, const QMimeData *data)
{
    const QModelIndex selected = m_services.selectedRow ? m_services.selectedRow() : QModelIndex();
    // The lists carry no drop row of their own, so the target is the selected source-list row.
    const std::optional<SourceListRow> row = m_services.sourceModel->rowForIndex(selected);
    if (list == List::Items) {
        const std::optional<QList<DraggedItem>> items = draggedItems(data);
        if (!items)
            return false;
        // Into the selected group (items of its vault only), or out of their group on "All Files" or
        // a tag.
        VQCategory *group = row && row->kind() == SourceListRow::Kind::Group ? row->category() : nullptr;
        // With a group, only items of the selected vault move into it. Without one, the vault is
        // null, so every item leaves its group within its own vault.
        moveItems(*items, group ? vaultOfNode(selectedNode()) : nullptr, group);
        return true;
    }
    const std::optional<QList<VQNote::Ptr>> notes = draggedNotes(data);
    VQNotesVault *notesVault = m_services.vaultManager->notesVault();
    if (!notes || !notesVault)
        return false;
    std::shared_ptr<VQNoteCategory> group;
    if (row && row->kind() == SourceListRow::Kind::NoteGroup)
        group = sharedOf(notesVault->categories(), row->noteCategory());
    for (const VQNote::Ptr &note : *notes)
        notesVault->moveNote(note, group);
    return true;
}

void DropRules::moveItems(const QList<DraggedItem> &items, const VQVault::Ptr &vault, VQCategory *group)
{
    for (const DraggedItem &dragged : items) {
        // A group holds items of its own vault only.
        if (vault && dragged.vault != vault)
            continue;
        // The item moves within the vault it came from, never into another vault.
        dragged.vault->moveItem(dragged.item, group);
    }
}

// --- the source list ---

Qt::DropAction DropRules::validateFilesOnRow(const QStringList &paths, const QModelIndex &target) const
{
    const QString typical = typicalFileURLFromArray(paths);
    if (typical.isEmpty())
        return Qt::IgnoreAction;
    VQVaultReflector *targetNode = filesNodeOf(target);
    if (!targetNode)
        return Qt::IgnoreAction;
    const std::optional<SourceListRow> row = m_services.sourceModel->rowForIndex(target);
    // The row that creates a new group refuses files, even when it lies inside the right vault.
    if (row && row->kind() == SourceListRow::Kind::NewGroup)
        return Qt::IgnoreAction;
    // Answers copy only when the vault chosen for the typical path, with the selected vault
    // proposed, is the target row's own vault. Any other row refuses.
    return vaultForFileURL(typical, vaultOfNode(selectedNode())) == targetNode ? Qt::CopyAction
                                                                               : Qt::IgnoreAction;
}

Qt::DropAction DropRules::validateOutlineDrop(const QMimeData *data, const QModelIndex &target) const
{
    if (!target.isValid())
        return Qt::IgnoreAction;
    // Local files are checked first, so a drag carrying both a URI list and an internal type is
    // judged as files.
    const QStringList paths = dragpayload::localFilePaths(data);
    if (!paths.isEmpty())
        return validateFilesOnRow(paths, target);

    const std::optional<SourceListRow> row = m_services.sourceModel->rowForIndex(target);
    if (data && data->hasFormat(kVQLocalDropFilePaths)) {
        const std::optional<QList<DraggedItem>> items = draggedItems(data);
        if (!items || items->isEmpty() || !row)
            return Qt::IgnoreAction;
        // A tag row takes any resolved item, whatever its vault.
        if (row->kind() == SourceListRow::Kind::Tag)
            return Qt::MoveAction;
        if (row->kind() != SourceListRow::Kind::Group && row->kind() != SourceListRow::Kind::Overall)
            return Qt::IgnoreAction;
        // A group or "All Files" takes the entries of its own vault; a drag needs one of them.
        const VQVault::Ptr vault = vaultOfNode(filesNodeOf(target));
        // Example: items of two vaults dropped on the first vault's group answer move, but at the
        // drop only the first vault's items move.
        const bool some =
            vault && std::any_of(items->cbegin(), items->cend(),
                                 [&](const DraggedItem &dragged) { return dragged.vault == vault; });
        return some ? Qt::MoveAction : Qt::IgnoreAction;
    }
    if (data && data->hasFormat(kVQLocalDropNotes)) {
        const std::optional<QList<VQNote::Ptr>> notes = draggedNotes(data);
        if (!notes || notes->isEmpty() || !row)
            return Qt::IgnoreAction;
        // Notes go only onto a note group or onto the notes vault's overall row.
        const bool notesRow = row->kind() == SourceListRow::Kind::NoteGroup ||
                              (row->kind() == SourceListRow::Kind::Overall && row->isNotesVault());
        return notesRow ? Qt::MoveAction : Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

bool DropRules::acceptOutlineDrop(const QMimeData *data, const QModelIndex &target)
{
    // Checked again at the drop, because the selection or the open vaults may have changed since
    // the last move. Passing this check also guarantees that a row exists below.
    if (validateOutlineDrop(data, target) == Qt::IgnoreAction)
        return false;
    const QStringList paths = dragpayload::localFilePaths(data);
    if (!paths.isEmpty())
        return acceptFilesOnRow(paths, target);

    const std::optional<SourceListRow> row = m_services.sourceModel->rowForIndex(target);

    if (data->hasFormat(kVQLocalDropFilePaths)) {
        // value_or only matters if the payload is refused, which the validation just above has
        // ruled out.
        const QList<DraggedItem> items = draggedItems(data).value_or(QList<DraggedItem>());
        if (row->kind() == SourceListRow::Kind::Tag) {
            VQTagsCollector *collector = m_services.vaultManager->tagsCollector();
            const VQTag::Ptr tag = collector ? sharedOf(collector->tags(), row->tag()) : nullptr;
            if (!tag)
                return false;
            // The items keep their group and gain the tag.
            for (const DraggedItem &dragged : items)
                collector->addTag(tag, dragged.item);
            return true;
        }
        // On an overall row the group is null, so the target vault's items leave their groups and
        // items of other vaults stay where they are.
        VQCategory *group = row->kind() == SourceListRow::Kind::Group ? row->category() : nullptr;
        moveItems(items, vaultOfNode(filesNodeOf(target)), group);
        return true;
    }

    // Notes: into the note group, or out of their group on "All Notes".
    const QList<VQNote::Ptr> notes = draggedNotes(data).value_or(QList<VQNote::Ptr>());
    VQNotesVault *notesVault = m_services.vaultManager->notesVault();
    const std::shared_ptr<VQNoteCategory> group =
        row->kind() == SourceListRow::Kind::NoteGroup
            ? sharedOf(notesVault->categories(), row->noteCategory())
            : nullptr;
    // A note group whose category has gone refuses the drop, rather than moving the notes out of
    // every group.
    if (row->kind() == SourceListRow::Kind::NoteGroup && !group)
        return false;
    for (const VQNote::Ptr &note : notes)
        notesVault->moveNote(note, group);
    return true;
}

bool DropRules::acceptFilesOnRow(const QStringList &paths, const QModelIndex &target)
{
    // Empty paths or a refused row add nothing and return false.
    if (paths.isEmpty() || validateFilesOnRow(paths, target) == Qt::IgnoreAction)
        return false;
    // Onto a group: into it; onto the header or "All Files": into no group.
    const std::optional<SourceListRow> row = m_services.sourceModel->rowForIndex(target);
    VQCategory *group = row && row->kind() == SourceListRow::Kind::Group ? row->category() : nullptr;
    addDroppedFiles(paths, vaultOfNode(filesNodeOf(target)), group);
    return true;
}

// --- the drop views ---

unsigned DropRules::validateDraggingPaths(const QStringList &paths)
{
    // Answers Refuse when no usable path exists, Anywhere when no open vault takes the typical
    // path, and IntoItems otherwise.
    const QString typical = typicalFileURLFromArray(paths);
    if (typical.isEmpty())
        return Refuse;
    // Side effect: unless the notes vault is selected or the taker's own node is, the taker's All
    // Files group gets selected. Any other selected node, such as a tag, gives way.
    SourceListNode *selected = selectedNode();
    VQVaultReflector *taker = vaultForFileURL(typical, vaultOfNode(selected));
    if (!taker)
        return Anywhere;
    // The items list shows the vault that receives the paths (a selected tag gives way to it).
    if (!(selected && selected->isNotesVault()) && selected != taker && m_services.selectAllFilesGroupOfVault)
        m_services.selectAllFilesGroupOfVault(taker);
    return IntoItems;
}

void DropRules::processDroppedFiles(const QStringList &paths)
{
    const QModelIndex selected = m_services.selectedRow ? m_services.selectedRow() : QModelIndex();
    const std::optional<SourceListRow> row = m_services.sourceModel->rowForIndex(selected);
    // Files dropped on the content area go to the selected vault, and into the selected group when
    // a group is selected.
    VQCategory *group = row && row->kind() == SourceListRow::Kind::Group ? row->category() : nullptr;
    addDroppedFiles(paths, vaultOfNode(selectedNode()), group);
}

void DropRules::addDroppedFiles(const QStringList &paths, const VQVault::Ptr &vault, VQCategory *group)
{
    // Without an addFiles service nothing is added, yet the workflow event is still sent when that
    // service exists.
    if (m_services.addFiles)
        m_services.addFiles(paths, vault, group);
    if (m_services.trackWorkflowEvent)
        m_services.trackWorkflowEvent(kAddItemAction, kDragAndDropLabel);
}

} // namespace mainwindow
