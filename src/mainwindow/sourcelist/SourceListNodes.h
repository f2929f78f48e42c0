#pragma once

// The top-level nodes of the source list, in display order: one node per open vault (the vault
// manager's order, then the drive vaults mounted later), the tags node while the tags collection is
// mounted, and the secure-notes node last; the tags node always stands directly before the notes
// node. Every change is announced on the key "nodes": load() as a change of the whole list, each
// mount or unmount as an indexed insertion or removal (valuesWillChange / valuesDidChange).
//
// How a window uses it: make it with the window's vault manager, call load() in the set-up, and
// forward the four VQVaultManagerListener callbacks to it (or register it with the manager itself);
// calls naming another manager are ignored. nodesDidChange() follows every insertion or removal
// after load() (the window expands its nodes again). A node whose vault, notes vault or tags
// collector is destroyed while listed leaves the list, announced like an unmount. The nodes the
// window finds here (nodeAt, reflectorOfVault, ...) live until they leave the list.
//
// Main thread only.

#include "engine/registry/VQVaultManagerListener.h"
#include "platform/ObservableObject.h"

#include <QList>
#include <memory>

class SourceListNode;
class VQNotesVault;
class VQTagsReflector;
class VQVaultReflector;

class SourceListNodes : public platform::ObservableObject, public VQVaultManagerListener
{
    Q_OBJECT

public:
    explicit SourceListNodes(VQVaultManager *manager, QObject *parent = nullptr);
    ~SourceListNodes() override;

    VQVaultManager *vaultManager() const { return m_manager; }

    // Makes the nodes from the manager (the set-up): a node per vault of a copy of its `vaults`,
    // the tags node when it hasTags, the notes node; replaces what was listed.
    void load();

    qsizetype count() const { return m_nodes.size(); }
    SourceListNode *nodeAt(qsizetype index) const;
    qsizetype indexOf(const SourceListNode *node) const;
    // The node of the vault, or null.
    VQVaultReflector *reflectorOfVault(const VQVault *vault) const;
    VQTagsReflector *tagsReflector() const;
    VQVaultReflector *notesReflector() const;
    bool isTagsReflectorMounted() const { return tagsReflector() != nullptr; }

    // VQVaultManagerListener: a mounted vault's node goes just before the tags node, or before the
    // notes node without it; the tags node goes just before the notes node.
    void didMountVault(VQVaultManager *manager, VQVault *vault) override;
    void didUnmountVault(VQVaultManager *manager, VQVault *vault) override;
    void didMountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector) override;
    void didUnmountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector) override;

Q_SIGNALS:
    void nodesDidChange();

private:
    // Where a new vault node goes: the tags node's place, else the notes node's, else the end.
    qsizetype vaultInsertionIndex() const;
    void insertNode(qsizetype index, std::unique_ptr<SourceListNode> node);
    enum class Deletion { Now, Later };
    void removeNodeAt(qsizetype index, Deletion deletion = Deletion::Now);
    void watch(SourceListNode *node);
    void nodeLostItsModel(SourceListNode *node);

    VQVaultManager *const m_manager;
    std::vector<std::unique_ptr<SourceListNode>> m_nodes;
};
