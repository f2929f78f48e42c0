/*
 * Wraps one stored note group. The factories either insert a new group or rebuild one from a
 * stored group, creating a note for each stored member and linking it back in memory only. Title
 * and item list live under a mutex; list changes are announced as indexed insertions and removals
 * around the locked update, with the lock released during the announcements. Unlike a note, the
 * group writes its title with performAndWait and saves the context immediately. Membership changes
 * are passed on to each note's setCategory, which queues the stored link without saving.
 */
#include "notes/VQNoteCategory.h"

#include "notes/VQNotesModel.h"
#include "platform/Log.h"
#include "store/Context.h"

using namespace VQNotesModel;

VQNoteCategory::VQNoteCategory(std::shared_ptr<store::Context> context, store::ManagedObject *object)
    : m_context(std::move(context))
    , m_managedObject(object)
    , m_objectId(object->objectId())
{}

VQNoteCategory::~VQNoteCategory() = default;

VQNoteCategory::Ptr VQNoteCategory::insertNewCategoryWithTitle(const QString &title,
                                                               const std::shared_ptr<store::Context> &context)
{
    if (!context)
        return nullptr;
    platform::Error error;
    store::ManagedObject *object = context->insertObject(kCategoryEntity, &error);
    if (!object) {
        VLOG_ERROR(
            QStringLiteral("Notes Error: a new note group cannot be inserted: %1").arg(error.toString()));
        return nullptr;
    }
    Ptr group(new VQNoteCategory(context, object));
    group->m_title = title;
    object->setValue(CategoryKey::kTitle, title);
    return group;
}

VQNoteCategory::Ptr VQNoteCategory::categoryWithCategoryManagedObject(store::ManagedObject *object)
{
    if (!object)
        return nullptr;
    Ptr group(new VQNoteCategory(object->context()->shared_from_this(), object));
    group->m_title = object->value(CategoryKey::kTitle).toString();
    // attachCategory rather than setCategory: the stored link already exists, so only the
    // in-memory back-link is set and nothing is queued. Notes that cannot be built are skipped.
    for (store::ManagedObject *stored : object->objects(CategoryKey::kItems)) {
        VQNote::Ptr note = VQNote::noteWithManagedObject(stored);
        if (!note)
            continue;
        note->attachCategory(group);
        group->m_items.append(note);
    }
    return group;
}

QString VQNoteCategory::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

void VQNoteCategory::setTitle(const QString &title)
{
    willChangeValueForKey("title");
    {
        std::lock_guard lock(m_mutex);
        m_title = title;
    }
    didChangeValueForKey("title");
    save();
}

bool VQNoteCategory::save()
{
    const QString title = this->title();
    platform::Error error;
    bool saved = true;
    // Waits for the queue, so the by-reference captures stay valid and the result is known before
    // returning.
    m_context->performAndWait([&] {
        // A deleted stored group returns with saved still true, so save() reports success without
        // writing.
        if (m_managedObject->isDeleted())
            return;
        m_managedObject->setValue(CategoryKey::kTitle, title);
        saved = m_context->save(&error);
    });
    if (!saved)
        VLOG_WARN(QStringLiteral("Notes Warning: saving the note group %1 failed: %2")
                      .arg(title, error.toString()));
    return saved;
}

QList<VQNote::Ptr> VQNoteCategory::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

void VQNoteCategory::addNote(const VQNote::Ptr &note)
{
    if (!note)
        return;
    qsizetype index;
    {
        std::lock_guard lock(m_mutex);
        // Example: with 3 members a new note is announced at index 3; a note already listed gets
        // -1 and is not appended again.
        index = m_items.contains(note) ? -1 : m_items.size();
    }
    if (index >= 0) {
        willChange(ChangeKind::Insertion, index, "items");
        {
            std::lock_guard lock(m_mutex);
            m_items.append(note);
        }
        didChange(ChangeKind::Insertion, index, "items");
    }
    // Reached for an existing member too, so adding it again queues the same stored link once
    // more.
    note->setCategory(shared_from_this());
}

void VQNoteCategory::removeNote(const VQNote::Ptr &note)
{
    qsizetype index;
    {
        std::lock_guard lock(m_mutex);
        index = m_items.indexOf(note);
    }
    // A null note is never listed, so either check returns with nothing announced.
    if (!note || index < 0)
        return;
    willChange(ChangeKind::Removal, index, "items");
    {
        std::lock_guard lock(m_mutex);
        m_items.removeAt(index);
    }
    didChange(ChangeKind::Removal, index, "items");
    // Done after the list change; the note's stored link is cleared on the queue and not saved.
    note->setCategory(nullptr);
}
