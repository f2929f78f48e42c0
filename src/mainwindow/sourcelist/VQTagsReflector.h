#pragma once

// The top-level node of the file-manager tags ("TAGS", "TagsVaultIcon"): one row per tag of the
// collector, in the collector's order. It is the collector's delegate while it lives: an added tag
// is appended, a removed one taken out, each announced as an indexed change of "categories";
// callbacks of another collector, and removals of tags it does not list, are ignored.
//
// The collector holds the node without owning it and the node holds the collector weakly: the node
// takes itself back as delegate when it goes, and when the collector is destroyed first the node
// reaches it no more and emits modelObjectDestroyed(). Main thread only.

#include "mainwindow/sourcelist/SourceListNode.h"
#include "vault/VQTagsCollectorDelegate.h"
#include "vault/tags/VQTagsCollector.h"

#include <QPointer>
#include <memory>

class VQTagsReflector : public SourceListNode, public VQTagsCollectorDelegate
{
    Q_OBJECT

public:
    static std::unique_ptr<VQTagsReflector> tagsReflectorWithCollector(VQTagsCollector *collector);
    ~VQTagsReflector() override;

    Kind kind() const override { return Kind::Tags; }
    // Null once the collector is destroyed.
    VQTagsCollector *collector() const { return m_collector; }

    // VQTagsCollectorDelegate
    void didAddTag(VQTagsCollector *collector, VQTag *tag) override;
    void didRemoveTag(VQTagsCollector *collector, VQTag *tag) override;

private:
    VQTagsReflector();

    QPointer<VQTagsCollector> m_collector;
};
