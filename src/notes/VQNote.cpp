/*
 * Wraps one stored note: the factories build a note either freshly inserted into a context or read
 * back from a stored object. They copy title and dates into mutex-guarded fields and the body into
 * a document the note owns. Setters update the in-memory value between willChange and didChange
 * announcements, then hand the matching store write to the context's queue with perform, without
 * waiting. Each such queued block first returns if the stored note was deleted. Unsaved edits are
 * tracked by an atomic flag: edits of the document set it, save() captures body and title on the
 * calling thread and clears it, and a failed background save sets it again on the main thread.
 */
#include "notes/VQNote.h"

#include "notes/NoteBody.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesModel.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "shared/Localization.h"
#include "store/Context.h"

#include <QTextDocument>

using namespace VQNotesModel;

// The object id is copied once here, so objectID() later answers without touching the stored
// object.
VQNote::VQNote(std::shared_ptr<store::Context> context, store::ManagedObject *object)
    : m_context(std::move(context))
    , m_managedObject(object)
    , m_objectId(object->objectId())
{}

VQNote::~VQNote() = default;

QString VQNote::untitledTitle()
{
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Untitled Note"));
}

VQNote::Ptr VQNote::insertWithTitle(const QString &title, const std::shared_ptr<store::Context> &context)
{
    if (!context)
        return nullptr;
    platform::Error error;
    store::ManagedObject *object = context->insertObject(kNoteEntity, &error);
    if (!object) {
        VLOG_ERROR(QStringLiteral("Notes Error: a new note cannot be inserted: %1").arg(error.toString()));
        return nullptr;
    }
    Ptr note(new VQNote(context, object));
    note->m_title = title;
    // The title is stored as given, even when empty; only setTitle substitutes untitledTitle().
    // The two dates come from separate clock reads.
    note->m_lastUsedDate = QDateTime::currentDateTimeUtc();
    note->m_creationDate = QDateTime::currentDateTimeUtc();
    object->setValue(NoteKey::kTitle, title);
    object->setValue(NoteKey::kCreationDate, note->m_creationDate);
    object->setValue(NoteKey::kLastUsedDate, note->m_lastUsedDate);
    return note;
}

VQNote::Ptr VQNote::noteWithManagedObject(store::ManagedObject *object)
{
    if (!object)
        return nullptr;
    // The note shares ownership of the context that holds the object; shared_from_this requires
    // that context to be owned by a shared_ptr already.
    Ptr note(new VQNote(object->context()->shared_from_this(), object));
    note->m_title = object->value(NoteKey::kTitle).toString();
    note->m_lastUsedDate = object->value(NoteKey::kLastUsedDate).toDateTime();
    note->m_creationDate = object->value(NoteKey::kCreationDate).toDateTime();
    const QVariant body = object->value(NoteKey::kContent);
    // A missing or null stored body leaves m_content null, so content() returns null rather than
    // an empty document.
    if (body.isValid() && !body.isNull())
        note->adoptContent(notes::documentFromStoredBody(body.toByteArray(), note.get()));
    return note;
}

QString VQNote::title() const
{
    std::lock_guard lock(m_mutex);
    return m_title;
}

void VQNote::setTitle(const QString &title)
{
    // Example: setTitle("") stores and persists the localized untitled title, so title() then
    // returns that title and never an empty string.
    const QString newTitle = title.isEmpty() ? untitledTitle() : title;
    willChangeValueForKey("title");
    {
        std::lock_guard lock(m_mutex);
        m_title = newTitle;
    }
    didChangeValueForKey("title");
    // The block captures the object and the context by raw pointer rather than this, so it reads
    // no field of the note when the queue runs it later.
    store::ManagedObject *object = m_managedObject;
    store::Context *context = m_context.get();
    m_context->perform([object, context, newTitle] {
        if (object->isDeleted())
            return; // removed from the vault: nothing of it is stored any more
        object->setValue(NoteKey::kTitle, newTitle);
        platform::Error error;
        // Unlike setCategory, a title change is saved at once; a failure is only logged and the
        // value stays changed in the context.
        if (!context->save(&error))
            VLOG_ERROR(QStringLiteral("Error saving note title = %1").arg(error.toString()));
    });
}

QTextDocument *VQNote::content() const
{
    return m_content.data();
}

void VQNote::setContent(QTextDocument *document)
{
    QTextDocument *previous = m_content.data();
    // Passing the current document again skips the swap and the announcements, but still marks the
    // note unsaved below.
    if (document != previous) {
        willChangeValueForKey("content");
        if (previous) {
            // Disconnected first so that the old document, which lives on until deleteLater runs,
            // no longer marks this note changed.
            disconnect(previous, nullptr, this, nullptr);
            previous->deleteLater();
        }
        // Cleared before adopting, so a null document leaves the note with no body.
        m_content = nullptr;
        if (document) {
            // Parented to the note, so Qt deletes the document with it; m_content is a QPointer
            // and reads null if the document is destroyed elsewhere.
            document->setParent(this);
            adoptContent(document);
        }
        didChangeValueForKey("content");
    }
    m_haveUnsavedChanges = true;
}

void VQNote::adoptContent(QTextDocument *document)
{
    m_content = document;
    // The note is the connection's context object, so the connection ends when either the note or
    // the document is destroyed.
    connect(document, &QTextDocument::contentsChanged, this, [this] { m_haveUnsavedChanges = true; });
}

std::shared_ptr<VQNoteCategory> VQNote::category() const
{
    // Only a weak link, because the group holds its notes strongly in its item list; null once the
    // group is gone.
    return m_category.lock();
}

void VQNote::setCategory(const std::shared_ptr<VQNoteCategory> &category)
{
    attachCategory(category);
    // The id is read on the calling thread, so the queued block never touches the group object.
    const store::ObjectId target = category ? category->objectID() : store::ObjectId();
    store::ManagedObject *object = m_managedObject;
    // Only the link is written; nothing saves here, so the change reaches the file with the next
    // context save, such as the vault's commit.
    m_context->perform([object, target] {
        if (object->isDeleted())
            return;
        object->setValue(NoteKey::kCategory, target.isNull() ? QVariant() : QVariant::fromValue(target));
    });
}

void VQNote::attachCategory(const std::shared_ptr<VQNoteCategory> &category)
{
    willChangeValueForKey("category");
    m_category = category;
    didChangeValueForKey("category");
}

QDateTime VQNote::lastUsedDate() const
{
    std::lock_guard lock(m_mutex);
    return m_lastUsedDate;
}

// Changes only the in-memory date; the stored last-used date is written by save().
void VQNote::setLastUsedDate(const QDateTime &date)
{
    willChangeValueForKey("lastUsedDate");
    {
        std::lock_guard lock(m_mutex);
        m_lastUsedDate = date;
    }
    didChangeValueForKey("lastUsedDate");
}

QDateTime VQNote::creationDate() const
{
    std::lock_guard lock(m_mutex);
    return m_creationDate;
}

void VQNote::save()
{
    // Captured here, so that the background block never reads the body while the editor changes it.
    const bool hasBody = !m_content.isNull();
    // With no body the stored content is cleared below (an invalid QVariant).
    const QByteArray body = hasBody ? notes::storedBody(*m_content) : QByteArray();
    const QString title = this->title();
    // Cleared before the write is queued, so edits made while it runs set the flag again and are
    // not lost.
    m_haveUnsavedChanges = false;

    // The main-thread callbacks can run after the note is destroyed; the QPointer then reads null
    // and they do nothing.
    const QPointer<VQNote> guard(this);
    store::ManagedObject *object = m_managedObject;
    store::Context *context = m_context.get();
    m_context->perform([object, context, hasBody, body, title, guard] {
        if (object->isDeleted())
            return;
        object->setValue(NoteKey::kContent, hasBody ? QVariant(body) : QVariant());
        // The date is stamped on the queue, and the same value is sent back to the main thread so
        // the in-memory date matches the stored one.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        object->setValue(NoteKey::kLastUsedDate, now);
        platform::performBlockOnMainThread(
            nullptr,
            [guard, now] {
                if (guard)
                    guard->setLastUsedDate(now);
            },
            false);
        object->setValue(NoteKey::kTitle, title);
        platform::Error error;
        if (!context->save(&error)) {
            VLOG_ERROR(QStringLiteral("Error saving note = %1").arg(error.toString()));
            // Not written: the next saveIfNeeded() tries again.
            platform::performBlockOnMainThread(
                nullptr,
                [guard] {
                    if (guard)
                        guard->m_haveUnsavedChanges = true;
                },
                false);
        }
    });
}

void VQNote::saveIfNeeded()
{
    // The flag is atomic, so this read sees the clear in save() and the reset from a failed
    // background save.
    if (m_haveUnsavedChanges)
        save();
}
