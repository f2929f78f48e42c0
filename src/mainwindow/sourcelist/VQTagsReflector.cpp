/*
 * Builds the tags node from a collector and keeps its rows in step through the collector's
 * delegate callbacks. The factory lists the current tags first and only then becomes the delegate,
 * so each tag is added once.
 */
#include "mainwindow/sourcelist/VQTagsReflector.h"

#include "shared/Localization.h"
#include "vault/tags/VQTagsCollector.h"

VQTagsReflector::VQTagsReflector()
    : SourceListNode(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Tags")).toUpper(),
                     QStringLiteral("TagsVaultIcon"))
{}

std::unique_ptr<VQTagsReflector> VQTagsReflector::tagsReflectorWithCollector(VQTagsCollector *collector)
{
    if (!collector)
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<VQTagsReflector> node(new VQTagsReflector);
    node->m_collector = collector;
    QList<SourceListRow> rows;
    for (const VQTag::Ptr &tag : collector->tags())
        rows.append(SourceListRow::tag(tag));
    node->setInitialRows(std::move(rows));
    collector->setDelegate(node.get());
    connect(collector, &QObject::destroyed, node.get(), &SourceListNode::modelObjectDestroyed);
    return node;
}

VQTagsReflector::~VQTagsReflector()
{
    // Cleared only while the collector still names this node, so another delegate set later is
    // kept.
    if (m_collector && m_collector->delegate() == this)
        m_collector->setDelegate(nullptr);
}

void VQTagsReflector::didAddTag(VQTagsCollector *collector, VQTag *tag)
{
    // The tag is looked up by its title to get the shared pointer the row needs; a different tag
    // with that title is ignored.
    if (!collector || collector != m_collector || !tag)
        return;
    // The collector lists the tag before it tells its delegate.
    if (const VQTag::Ptr shared = collector->tagWithTitle(tag->title()); shared.get() == tag)
        appendRow(SourceListRow::tag(shared));
}

void VQTagsReflector::didRemoveTag(VQTagsCollector *collector, VQTag *tag)
{
    if (!collector || collector != m_collector || !tag)
        return;
    // A tag the node does not list gives a negative index and is ignored.
    const qsizetype index = indexOfObject(tag);
    if (index >= 0)
        removeRowAt(index);
}
