/*
 * Keeps the list of distinct tags and the title-to-tag store behind lookups, both guarded by
 * m_mutex. Item updates and removals run as work on m_tagsQueue, so passes from several threads
 * never interleave. Within a pass, tags are created, filled and dropped on the main thread through
 * runOnMainQueueSync, which blocks the pass until each step is done. Each list change is bracketed
 * by willChange/didChange with the mutex released, and the delegate is told afterwards. addTag
 * instead writes to the item's attributes and file on the caller's thread.
 */
#include "vault/tags/VQTagsCollector.h"

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/fs/ExtendedAttributes.h"
#include "vault/metadata/VQFileMetaData.h"

#include <algorithm>

using vault::FileAttributes;

VQTagsCollector::VQTagsCollector(QObject *parent)
    : platform::ObservableObject(parent)
{}

VQTagsCollector::~VQTagsCollector() = default;

QList<VQTag::Ptr> VQTagsCollector::tags() const
{
    std::lock_guard lock(m_mutex);
    return m_tags;
}

bool VQTagsCollector::hasTags() const
{
    std::lock_guard lock(m_mutex);
    return !m_tags.isEmpty();
}

VQTag::Ptr VQTagsCollector::tagWithTitle(const QString &title) const
{
    std::lock_guard lock(m_mutex);
    return m_tagsStorage.value(title);
}

void VQTagsCollector::processItemsInArray(const QList<VQItem::Ptr> &items, bool silently)
{
    // The lambda captures by reference, which holds because sync returns only once the work has
    // run.
    m_tagsQueue.sync([&] { processItems(items, silently); });
}

void VQTagsCollector::processItem(const VQItem::Ptr &item)
{
    processItemsInArray({item}, false);
}

void VQTagsCollector::processItems(const QList<VQItem::Ptr> &items, bool silently)
{
    QStringList emptied;
    for (const VQItem::Ptr &item : items) {
        if (!item || item->removed())
            continue;
        item->updateTagNames();
        const QStringList names = item->tagNames();

        // The tags it no longer carries, in the order of the list.
        for (const VQTag::Ptr &tag : tags()) {
            if (names.contains(tag->title()) || !tag->containsItem(item.get()))
                continue;
            tag->removeItem(item.get());
            // Emptied titles are only collected here, and dropping waits for the end of the pass.
            // A later item carrying the same title therefore keeps the same tag object and its
            // place in the list.
            if (!tag->hasItems() && !emptied.contains(tag->title()))
                emptied.append(tag->title());
        }

        for (const QString &name : names) {
            // Lookup-or-create and the addition run in one main-thread step, so a new tag is
            // announced before it gets its first member.
            platform::runOnMainQueueSync(this,
                                         [&] { tagForNameAppendingNew(name, silently)->addItem(item); });
        }
    }
    if (!emptied.isEmpty())
        platform::runOnMainQueueSync(this, [&] { dropTagsStillEmpty(emptied, silently); });
}

VQTag::Ptr VQTagsCollector::tagForNameAppendingNew(const QString &name, bool silently)
{
    qsizetype index;
    VQTag::Ptr tag;
    {
        std::lock_guard lock(m_mutex);
        // The store is filled before the insertion is announced, so tagWithTitle finds the tag at
        // once. The index is the list size taken under the same lock (e.g. 3 with three tags),
        // which is where append puts it.
        if (VQTag::Ptr existing = m_tagsStorage.value(name))
            return existing;
        tag = std::make_shared<VQTag>(name);
        m_tagsStorage.insert(name, tag);
        index = m_tags.size();
    }
    // m_mutex is not held across willChange/didChange, because observers calling tags() or
    // hasTags() from them would block on the non-recursive mutex.
    willChange(ChangeKind::Insertion, index, "tags");
    {
        std::lock_guard lock(m_mutex);
        m_tags.append(tag);
    }
    didChange(ChangeKind::Insertion, index, "tags");
    if (VQTagsCollectorDelegate *listener = delegate(); listener && !silently)
        listener->didAddTag(this, tag.get());
    return tag;
}

void VQTagsCollector::dropTagsStillEmpty(const QStringList &names, bool silently)
{
    // A tag emptied earlier in the pass may have been taken up again by a later item: it stays.
    QList<VQTag::Ptr> dropped;
    Indexes indexes;
    {
        std::lock_guard lock(m_mutex);
        for (const QString &name : names) {
            const VQTag::Ptr tag = m_tagsStorage.value(name);
            if (!tag || tag->hasItems())
                continue;
            m_tagsStorage.remove(name);
            dropped.append(tag);
            if (const qsizetype index = m_tags.indexOf(tag); index >= 0)
                indexes.append(index);
        }
    }
    if (!indexes.isEmpty()) {
        // Rows are removed from the highest index down, so earlier removals do not shift later
        // ones: for {1, 4}, index 4 goes first, then 1.
        std::sort(indexes.begin(), indexes.end());
        willChange(ChangeKind::Removal, indexes, "tags");
        {
            std::lock_guard lock(m_mutex);
            for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
                m_tags.removeAt(*it);
        }
        didChange(ChangeKind::Removal, indexes, "tags");
    }
    VQTagsCollectorDelegate *listener = delegate();
    if (!listener || silently)
        return;
    for (const VQTag::Ptr &tag : std::as_const(dropped))
        listener->didRemoveTag(this, tag.get());
}

void VQTagsCollector::removeItemsInArray(const QList<VQItem::Ptr> &items)
{
    // Each removeItem below re-enters the queue from inside its own work, and MainThreadAwareQueue
    // runs such a call at once.
    m_tagsQueue.sync([&] {
        for (const VQItem::Ptr &item : items) {
            if (item)
                removeItem(item.get());
        }
    });
}

void VQTagsCollector::removeItem(const VQItem *item)
{
    if (!item)
        return;
    m_tagsQueue.sync([&] {
        // Every tag that holds the item, whatever tag strings the item carries by now.
        for (const VQTag::Ptr &tag : tags()) {
            if (!tag->containsItem(item))
                continue;
            tag->removeItem(item);
            if (!tag->hasItems())
                platform::runOnMainQueueSync(this, [&] { dropTag(tag); });
        }
    });
}

void VQTagsCollector::dropTag(const VQTag::Ptr &tag)
{
    qsizetype index;
    {
        std::lock_guard lock(m_mutex);
        // The store entry is removed only when it is this very tag; a newer tag stored under the
        // same title stays.
        if (m_tagsStorage.value(tag->title()) == tag)
            m_tagsStorage.remove(tag->title());
        index = m_tags.indexOf(tag);
    }
    if (index >= 0) {
        willChange(ChangeKind::Removal, index, "tags");
        {
            std::lock_guard lock(m_mutex);
            m_tags.removeAt(index);
        }
        didChange(ChangeKind::Removal, index, "tags");
    }
    if (VQTagsCollectorDelegate *listener = delegate())
        listener->didRemoveTag(this, tag.get());
}

bool VQTagsCollector::addTag(const VQTag::Ptr &tag, const VQItem::Ptr &item)
{
    if (!tag || !item)
        return false;
    const QString title = tag->title();
    const FileAttributes attributes = VQFileMetaData::addTag(title, item->attributes());
    // Success is checked by reading the names back from the new attributes; if the title is
    // absent, nothing is stored or written.
    if (!VQFileMetaData::tagNamesFromAttributes(attributes).contains(title)) {
        VLOG_ERROR(QStringLiteral("Vault Error: the tag %1 cannot be put on %2")
                       .arg(tag->description(), item->description()));
        return false;
    }
    const bool stored = item->updateAttributes(attributes);
    tag->addItem(item);
    // A hidden item gets the tag only in its stored attributes and in the tag object; its file is
    // left alone.
    if (item->isHidden())
        return stored;

    // The file keeps the tags it has; the new one joins them. Only the tags attribute is written.
    const QString path = item->originPath();
    FileAttributes onFile;
    onFile.extendedAttributes.insert(
        FileAttributes::kTagsAttributeName,
        platform::externalAttributeValue(path, FileAttributes::kTagsAttributeName));
    const FileAttributes withTag = VQFileMetaData::addTag(title, onFile);
    const bool written = platform::setExternalAttributeValue(
        path, FileAttributes::kTagsAttributeName,
        withTag.extendedAttributes.value(FileAttributes::kTagsAttributeName));
    return stored && written;
}
