#pragma once

// A note group: a title and the notes filed in it, in their list order. Wraps one stored group of
// the notes vault's object context. Changes of `items` are announced as indexed insertions and
// removals of the key "items" on the calling thread.
//
// Thread-safety: used from the main thread; the stored group is touched only on the context's queue.

#include "notes/VQNote.h"
#include "platform/ObservableObject.h"
#include "store/ObjectId.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace store {
class Context;
class ManagedObject;
} // namespace store

class VQNoteCategory : public platform::ObservableObject, public std::enable_shared_from_this<VQNoteCategory>
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount CONSTANT)

public:
    using Ptr = std::shared_ptr<VQNoteCategory>;

    // A new group inserted into `context` with the title, without notes; nothing is saved. Runs on
    // the context's queue, inside performAndWait of the thread the group is to live on. Null
    // (logged) when the stored group cannot be made.
    static Ptr insertNewCategoryWithTitle(const QString &title,
                                          const std::shared_ptr<store::Context> &context);
    // The group of a stored group, with a note for each of its stored notes in store order. Same
    // thread rules.
    static Ptr categoryWithCategoryManagedObject(store::ManagedObject *object);
    ~VQNoteCategory() override;

    QString title() const;
    // Stores the title as given (also an empty one) and saves at once.
    void setTitle(const QString &title);
    // Copies the title into the stored group and saves the context, waiting for it. A failure is
    // logged and otherwise left alone.
    bool save();

    QList<VQNote::Ptr> items() const;
    // Appends the note (announced at the old count) and files it here; a member is listed once.
    void addNote(const VQNote::Ptr &note);
    // Takes a member out (announced at its index) and leaves it without group; nothing for others.
    void removeNote(const VQNote::Ptr &note);

    // Lists that show file groups ask these; a note group has no visible items and no sub-groups.
    quint64 unhiddenItemsCount() const { return 0; }
    QList<Ptr> categories() const { return {}; }

    // The stored group; touched only on the context's queue.
    store::ManagedObject *managedObject() const { return m_managedObject; }
    store::ObjectId objectID() const { return m_objectId; }
    const std::shared_ptr<store::Context> &context() const { return m_context; }

Q_SIGNALS:
    void titleChanged();

private:
    VQNoteCategory(std::shared_ptr<store::Context> context, store::ManagedObject *object);

    const std::shared_ptr<store::Context> m_context;
    store::ManagedObject *const m_managedObject; // on the context's queue only
    const store::ObjectId m_objectId;

    mutable std::mutex m_mutex;
    QString m_title;
    QList<VQNote::Ptr> m_items;
};
