#pragma once

// A secure note: a title, a rich-text body, a creation date and a last-used date, optionally filed
// in one note group. Wraps one stored note of the notes vault's object context. The note's own
// writes (title, body, group) are handed to that context's queue without waiting, so a later block
// of the notes vault (its commit) runs after them.
//
// Thread-safety: used from the main thread, which also owns the body document (the editor edits it
// there). The stored note is touched only on the context's queue. The dates, the object id and the
// context have thread-safe accessors.

#include "platform/ObservableObject.h"
#include "store/ObjectId.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <atomic>
#include <memory>
#include <mutex>

class VQNoteCategory;
namespace store {
class Context;
class ManagedObject;
} // namespace store

class VQNote : public platform::ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QTextDocument *content READ content NOTIFY contentChanged)
    Q_PROPERTY(QDateTime lastUsedDate READ lastUsedDate NOTIFY lastUsedDateChanged)
    Q_PROPERTY(QDateTime creationDate READ creationDate CONSTANT)

public:
    using Ptr = std::shared_ptr<VQNote>;

    // A new note inserted into `context` with the title as given, both dates now and no body;
    // nothing is saved. Runs on the context's queue, inside performAndWait of the thread the note is
    // to live on. Null (logged) when the stored note cannot be made.
    static Ptr insertWithTitle(const QString &title, const std::shared_ptr<store::Context> &context);
    // The note of a stored note, with its body read back (without text colours). Same thread rules.
    static Ptr noteWithManagedObject(store::ManagedObject *object);
    ~VQNote() override;

    // The localized "Untitled Note", the title of a note whose title is set empty.
    static QString untitledTitle();

    QString title() const;
    // Stores the title (an empty one becomes untitledTitle()) and saves it in the background.
    void setTitle(const QString &title);

    // The body, or null when the note has none. Owned by the note; edits of it mark the note changed.
    QTextDocument *content() const;
    // Makes `document` the body (null: none); the note takes it over and the previous body is
    // deleted later. Marks the note changed.
    void setContent(QTextDocument *document);
    bool haveUnsavedChanges() const { return m_haveUnsavedChanges; }

    // The group the note is filed in, or null.
    std::shared_ptr<VQNoteCategory> category() const;
    // Stores the group and, in the background, points the stored note at it (or at none); not saved.
    void setCategory(const std::shared_ptr<VQNoteCategory> &category);

    QDateTime lastUsedDate() const;
    void setLastUsedDate(const QDateTime &date);
    QDateTime creationDate() const;

    // Writes body, last-used date and title in the background (captured here, on the calling thread)
    // and clears the unsaved-changes flag at once. A failed write is logged; the stored note stays
    // changed in the context, so the context's next successful save writes it.
    void save();
    // save() when the note has unsaved changes.
    void saveIfNeeded();

    // The stored note; touched only on the context's queue.
    store::ManagedObject *managedObject() const { return m_managedObject; }
    store::ObjectId objectID() const { return m_objectId; }
    const std::shared_ptr<store::Context> &context() const { return m_context; }

    // What lists built for file items ask.
    QString originPath() const { return QString(); }
    quint64 size() const { return 0; }
    bool isHidden() const { return true; }
    bool isFresh() const { return false; }

Q_SIGNALS:
    void titleChanged();
    void contentChanged();
    void lastUsedDateChanged();
    void categoryChanged();

private:
    friend class VQNoteCategory;
    VQNote(std::shared_ptr<store::Context> context, store::ManagedObject *object);
    void adoptContent(QTextDocument *document);
    // The group as loaded, already stored: only the in-memory link.
    void attachCategory(const std::shared_ptr<VQNoteCategory> &category);

    const std::shared_ptr<store::Context> m_context;
    store::ManagedObject *const m_managedObject; // on the context's queue only
    const store::ObjectId m_objectId;

    mutable std::mutex m_mutex;
    QString m_title;
    QDateTime m_lastUsedDate;
    QDateTime m_creationDate;

    QPointer<QTextDocument> m_content;
    std::atomic<bool> m_haveUnsavedChanges{false};
    std::weak_ptr<VQNoteCategory> m_category;
};
