#pragma once

// Gathers the file-manager tags of items in memory: one VQTag per distinct tag string, holding the
// items that carry it, in the order the tags were first seen. Fed by the vault manager with the
// items of every mounted vault; tells its delegate of tags added to and taken out of its list.
//
// Thread-safety: every operation but addTag runs its work on the serial queue "Tags" and returns
// when it is done; the work runs on the caller's thread, so calls from several threads are
// serialized. Inside it, changes of `tags`, additions to a tag and delegate calls are made on the
// main thread (the work waits; inline when it runs there). The main thread may call while other
// threads' work runs (see vault::MainThreadAwareQueue); the delegate, called from inside the work,
// must not call the operations that run on the queue.

#include "platform/ObservableObject.h"
#include "vault/VQItem.h"
#include "vault/VQTagsCollectorDelegate.h"
#include "vault/tags/MainThreadAwareQueue.h"
#include "vault/tags/VQTag.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class VQTagsCollector : public platform::ObservableObject
{
    Q_OBJECT

public:
    explicit VQTagsCollector(QObject *parent = nullptr);
    ~VQTagsCollector() override;

    // Every tag in the order it was first seen.
    QList<VQTag::Ptr> tags() const;
    bool hasTags() const;
    // The tag of that tag string, or null.
    VQTag::Ptr tagWithTitle(const QString &title) const;

    // Told of tags added and removed, on the main thread; not owned.
    VQTagsCollectorDelegate *delegate() const { return m_delegate.load(); }
    void setDelegate(VQTagsCollectorDelegate *delegate) { m_delegate = delegate; }

    // Brings the tags of these items up to date: each item (removed ones are skipped) reads its tag
    // strings again, leaves the tags it no longer carries and joins those it does, new tags being
    // appended to `tags`. A tag left without items is dropped at the end of the pass, unless an
    // item later in the pass carries it again. A silent pass announces the changes of `tags` but
    // does not tell the delegate.
    void processItemsInArray(const QList<VQItem::Ptr> &items, bool silently = false);
    void processItem(const VQItem::Ptr &item);
    // Takes these items out of every tag that holds them; a tag left without items is dropped and
    // the delegate told.
    void removeItemsInArray(const QList<VQItem::Ptr> &items);
    void removeItem(const VQItem *item);

    // Puts the tag on the item (its stored attributes; on its file when visible); false when the
    // item's attributes could not be stored or the tag cannot be written to the file. Runs on the
    // caller's thread. Only the tags attribute of the file is written, never through a final
    // symbolic link; the tags already on the file stay.
    bool addTag(const VQTag::Ptr &tag, const VQItem::Ptr &item);

private:
    // The pass of processItemsInArray, on the queue.
    void processItems(const QList<VQItem::Ptr> &items, bool silently);
    // On the main thread: the tag of `name`, made and appended to `tags` when there is none.
    VQTag::Ptr tagForNameAppendingNew(const QString &name, bool silently);
    // On the main thread: the tags of these strings that still have no items leave the list.
    void dropTagsStillEmpty(const QStringList &names, bool silently);
    // Takes `tag` out of the store and of `tags`.
    void dropTag(const VQTag::Ptr &tag);

    std::atomic<VQTagsCollectorDelegate *> m_delegate = nullptr;

    mutable std::mutex m_mutex; // m_tags, m_tagsStorage
    QList<VQTag::Ptr> m_tags;
    QHash<QString, VQTag::Ptr> m_tagsStorage;

    vault::MainThreadAwareQueue m_tagsQueue{QStringLiteral("Tags")};
};
