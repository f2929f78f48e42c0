#pragma once

// An object context: a scratch space of managed objects over a store, with a private serial queue.
// A root context reads from and saves to an EncryptedStore (a save is one transaction); a child
// context reads through its parent and its save pushes its changes into the parent, which keeps
// them until it saves itself. Fetches include the unsaved changes of the context and its parents.
//
// Thread-safety: every call except perform, performAndWait and the accessors of the store runs on
// the context's queue, inside perform or performAndWait; the objects of a context are touched only
// there. A child calls its parent on the parent's queue, waiting for it. A child keeps its parent
// alive. The last reference to a context must not be dropped by a task of its own queue (its
// destructor waits for the queue).

#include "platform/Error.h"
#include "platform/SerialQueue.h"
#include "store/EncryptedStore.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace store {

class Context : public std::enable_shared_from_this<Context>
{
public:
    static std::shared_ptr<Context> makeRoot(std::shared_ptr<EncryptedStore> store,
                                             const QString &label = {});
    static std::shared_ptr<Context> makeChild(std::shared_ptr<Context> parent, const QString &label = {});
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // Runs `block` on the context's queue without waiting.
    void perform(std::function<void()> block);
    // Runs `block` on the context's queue and waits; inline when called from the queue itself.
    void performAndWait(const std::function<void()> &block);

    const std::shared_ptr<Context> &parent() const { return m_parent; }
    // The store at the root of the chain; null once detached.
    std::shared_ptr<EncryptedStore> store() const;
    bool hasStore() const { return store() != nullptr; }
    // Drops the root's store: saves and reads fail from now on (a vault being unloaded).
    void detachStore();
    const Model &model() const { return *m_model; }

    // A new object of the entity, with a permanent id; saved by the next save.
    ManagedObject *insertObject(const QString &entityName, platform::Error *error = nullptr);
    // The object with `id` in this context, as a fault when it is not loaded yet.
    ManagedObject *objectWithId(const ObjectId &id);
    // The loaded object with `id`, or null when it does not exist.
    ManagedObject *existingObjectWithId(const ObjectId &id, platform::Error *error = nullptr);
    // Marks the object deleted; objects of its to-many relationships lose their link to it, and an
    // unsaved object it points at through a cascading to-one relationship is deleted with it.
    void deleteObject(ManagedObject *object);
    // Marks the objects of `ids` deleted, without loading an object for those of entities without
    // to-many relationships (whose deletion changes nothing else here): for deleting many at once.
    // The others are deleted as by deleteObject.
    void deleteObjectsWithIds(const QList<ObjectId> &ids);

    std::optional<QList<ManagedObject *>> fetch(const FetchRequest &request,
                                                platform::Error *error = nullptr);
    std::optional<QList<ObjectId>> fetchObjectIds(const FetchRequest &request,
                                                  platform::Error *error = nullptr);
    std::optional<qint64> count(const FetchRequest &request, platform::Error *error = nullptr);
    // Hands each object of the request's result to `visitor` as its id and values (by property
    // position), in order, keeping none of them: for reading many objects once. When this context
    // or a parent holds unsaved changes, the objects are fetched as by fetch(), and kept.
    using RowVisitor = std::function<void(const ObjectId &, const Row &)>;
    bool visitRows(const FetchRequest &request, const RowVisitor &visitor, platform::Error *error = nullptr);
    // The value of the attribute `key` of the object `id` as this context sees it, keeping nothing
    // of the object here or in the store's row cache when this context holds no object of it: for
    // reading a large value once (an invalid QVariant when it has none). Null with an error when the
    // object does not exist or cannot be read.
    std::optional<QVariant> readValue(const ObjectId &id, const QString &key,
                                      platform::Error *error = nullptr);

    bool hasChanges() const;
    // Root: writes every change to the store in one transaction. Child: pushes them into the parent.
    // On failure the changes stay pending.
    bool save(platform::Error *error = nullptr);

    // Lets go of the objects of `ids` that hold no unsaved change (a deletion that was saved
    // included): their values and the store's cached rows go, and a later lookup reads them anew
    // as faults. Pointers to them are invalid afterwards: only for objects nobody holds, such as
    // the many records a caller wrote or read once. Objects with unsaved changes stay.
    void forgetObjects(const QList<ObjectId> &ids);

    // The id of a text made by ObjectId::toString for this context's store; null otherwise.
    ObjectId objectIdForUri(const QString &text) const;

private:
    friend class ManagedObject;
    Context(std::shared_ptr<EncryptedStore> store, std::shared_ptr<Context> parent, const QString &label);

    ManagedObject *registered(const ObjectId &id);
    // The object of `id`, made (with `row`'s values, or as a fault without) when there is none;
    // `made` tells which.
    ManagedObject *materialize(const ObjectId &id, const Row *row, bool *made = nullptr);
    // The stored values of `id`; `holdsObject` when an object of this context takes them (the
    // store then keeps the row cached until the context lets the object go).
    std::optional<Row> loadRow(const ObjectId &id, platform::Error *error, bool holdsObject = true);
    // On this context's queue, for a child: the values of `id` as this context sees them.
    std::optional<Row> rowForChild(const ObjectId &id, platform::Error *error);
    // The ids of the request's result; with `objects`, also this context's objects for them. With
    // `rowsForChild` (a child's fetch), also their values as this context sees them, without taking
    // objects for them here; left empty when this context's changes decide the result.
    std::optional<QList<ObjectId>> fetchIds(const FetchRequest &request, bool loadRows,
                                            platform::Error *error, QList<ManagedObject *> *objects = nullptr,
                                            QList<Row> *rowsForChild = nullptr);
    // Whether this context or one of its parents holds unsaved changes.
    bool changedInChain() const;
    bool applyChildChanges(const SaveChanges &changes, platform::Error *error);
    // The cascade rule before a save: the inserted objects that `object` (being deleted) points at
    // through a cascading to-one relationship go with it (saved rows are deleted by the store).
    void deleteInsertedTargets(ManagedObject *object);
    QVariant resolveKeyPath(ManagedObject *object, const QString &path);
    void markChanged(ManagedObject *object, int index);

    std::shared_ptr<EncryptedStore> m_store; // root only
    std::shared_ptr<Context> m_parent;       // child only
    std::shared_ptr<const Model> m_model;
    mutable std::mutex m_storeMutex;
    platform::SerialQueue m_queue;
    std::unordered_map<ObjectId, ManagedObject> m_objects; // nodes: addresses stay put
    QList<ManagedObject *> m_insertedOrder;
    QSet<ManagedObject *> m_changedObjects; // updated or deleted since the last save
    QSet<ObjectId> m_registered;            // root: ids whose rows the store keeps for us
    QSet<ObjectId> m_deletedIds;            // deleted by id, no object loaded (deleteObjectsWithIds)
};

} // namespace store
