/*
 * Owns the ordered list of top-level source-list nodes. load() builds it from the vault manager:
 * its vaults in the manager's order, then a tags node when the manager has tags, then the notes
 * node, and announces the whole list as changed under "nodes". Mount and unmount callbacks from
 * the same manager insert or remove single nodes, keeping vaults before tags and tags before
 * notes, and announce each at its index under that key. Each listed node is watched, and a node
 * whose model object is destroyed leaves the list.
 */
#include "mainwindow/sourcelist/SourceListNodes.h"

#include "engine/registry/VQVaultManager.h"
#include "mainwindow/sourcelist/VQTagsReflector.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"

namespace {
const char kNodes[] = "nodes";
}

SourceListNodes::SourceListNodes(VQVaultManager *manager, QObject *parent)
    : platform::ObservableObject(parent)
    , m_manager(manager)
{}

SourceListNodes::~SourceListNodes() = default;

void SourceListNodes::load()
{
    std::vector<std::unique_ptr<SourceListNode>> nodes;
    if (m_manager) {
        for (const VQVault::Ptr &vault : m_manager->vaults()) {
            // A factory that returns null for a vault leaves that vault out.
            if (auto node = VQVaultReflector::vaultReflectorFromVault(vault.get()))
                nodes.push_back(std::move(node));
        }
        if (m_manager->hasTags()) {
            if (auto node = VQTagsReflector::tagsReflectorWithCollector(m_manager->tagsCollector()))
                nodes.push_back(std::move(node));
        }
        if (auto node = VQVaultReflector::vaultReflectorWithNoteVault(m_manager->notesVault()))
            nodes.push_back(std::move(node));
    }
    // The new list is fully built before the will-change, so observers see the old list until the
    // swap.
    willChangeValueForKey(kNodes);
    // The old nodes go after the new ones took over as reflectors, so that they cannot undo that.
    std::swap(m_nodes, nodes);
    // Only the new nodes are watched; the old ones keep no connection here once they are
    // destroyed.
    for (const auto &node : m_nodes)
        watch(node.get());
    // The old nodes now sit in the local vector and are destroyed when load() returns, after the
    // did-change.
    didChangeValueForKey(kNodes);
}

SourceListNode *SourceListNodes::nodeAt(qsizetype index) const
{
    // Out-of-range indexes give null instead of throwing.
    return index >= 0 && index < count() ? m_nodes.at(size_t(index)).get() : nullptr;
}

qsizetype SourceListNodes::indexOf(const SourceListNode *node) const
{
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes.at(i).get() == node)
            return qsizetype(i);
    }
    return -1;
}

VQVaultReflector *SourceListNodes::reflectorOfVault(const VQVault *vault) const
{
    if (!vault)
        return nullptr;
    for (const auto &node : m_nodes) {
        // Tags and notes nodes are skipped, so only vault nodes are cast.
        if (node->kind() != SourceListNode::Kind::Vault)
            continue;
        auto *reflector = static_cast<VQVaultReflector *>(node.get());
        if (reflector->vault() == vault)
            return reflector;
    }
    return nullptr;
}

VQTagsReflector *SourceListNodes::tagsReflector() const
{
    for (const auto &node : m_nodes) {
        if (node->kind() == SourceListNode::Kind::Tags)
            return static_cast<VQTagsReflector *>(node.get());
    }
    return nullptr;
}

VQVaultReflector *SourceListNodes::notesReflector() const
{
    for (const auto &node : m_nodes) {
        if (node->kind() == SourceListNode::Kind::Notes)
            return static_cast<VQVaultReflector *>(node.get());
    }
    return nullptr;
}

void SourceListNodes::didMountVault(VQVaultManager *manager, VQVault *vault)
{
    // Announcements from another manager are ignored.
    if (manager != m_manager || !vault)
        return;
    // Example: with [A, B, Tags, Notes] a newly mounted vault is inserted at 2, before the tags
    // node.
    insertNode(vaultInsertionIndex(), VQVaultReflector::vaultReflectorFromVault(vault));
    Q_EMIT nodesDidChange();
}

void SourceListNodes::didUnmountVault(VQVaultManager *manager, VQVault *vault)
{
    if (manager != m_manager)
        return;
    // A vault with no node gives a null reflector and index -1, so nothing is removed.
    const qsizetype index = indexOf(reflectorOfVault(vault));
    if (index < 0)
        return;
    removeNodeAt(index);
    Q_EMIT nodesDidChange();
}

void SourceListNodes::didMountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector)
{
    // At most one tags node is listed; a second mount is ignored.
    if (manager != m_manager || !collector || isTagsReflectorMounted())
        return;
    const qsizetype notes = indexOf(notesReflector());
    // The tags node goes before the notes node, or at the end when there is none.
    insertNode(notes >= 0 ? notes : count(), VQTagsReflector::tagsReflectorWithCollector(collector));
    Q_EMIT nodesDidChange();
}

void SourceListNodes::didUnmountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector)
{
    (void)collector;
    // The collector is not compared, so whichever tags node is listed is removed.
    if (manager != m_manager)
        return;
    const qsizetype index = indexOf(tagsReflector());
    if (index < 0)
        return;
    removeNodeAt(index);
    Q_EMIT nodesDidChange();
}

qsizetype SourceListNodes::vaultInsertionIndex() const
{
    // Vaults go before the tags node, or before the notes node when there are no tags, or at the
    // end.
    if (const qsizetype tags = indexOf(tagsReflector()); tags >= 0)
        return tags;
    if (const qsizetype notes = indexOf(notesReflector()); notes >= 0)
        return notes;
    return count();
}

void SourceListNodes::insertNode(qsizetype index, std::unique_ptr<SourceListNode> node)
{
    // A null node announces nothing.
    if (!node)
        return;
    willChange(ChangeKind::Insertion, index, kNodes);
    SourceListNode *inserted = node.get();
    // The node is listed before watching and before the did-change, so observers reading the list
    // then find it.
    m_nodes.insert(m_nodes.begin() + index, std::move(node));
    watch(inserted);
    didChange(ChangeKind::Insertion, index, kNodes);
}

void SourceListNodes::removeNodeAt(qsizetype index, Deletion deletion)
{
    willChange(ChangeKind::Removal, index, kNodes);
    // The node is taken out of the list first, so the did-change sees the shortened list while the
    // node still exists.
    std::unique_ptr<SourceListNode> removed = std::move(m_nodes.at(size_t(index)));
    m_nodes.erase(m_nodes.begin() + index);
    didChange(ChangeKind::Removal, index, kNodes);
    // With Later the node outlives the current signal emission; otherwise the unique_ptr deletes
    // it when this method returns.
    if (deletion == Deletion::Later)
        removed.release()->deleteLater();
}

void SourceListNodes::watch(SourceListNode *node)
{
    // The connection ends when either the node or this object is destroyed.
    connect(node, &SourceListNode::modelObjectDestroyed, this, [this, node] { nodeLostItsModel(node); });
}

void SourceListNodes::nodeLostItsModel(SourceListNode *node)
{
    const qsizetype index = indexOf(node);
    // A node already out of the list is left alone.
    if (index < 0)
        return;
    removeNodeAt(index, Deletion::Later); // from inside the node's own signal
    Q_EMIT nodesDidChange();
}
