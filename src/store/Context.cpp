/*
 * Managed objects and contexts over an encrypted row store. A root context reads and writes
 * through its EncryptedStore; a child context has no store of its own and calls into its parent,
 * always on the parent's queue with a synchronous dispatch. Each context holds its objects in
 * m_objects, keyed by ObjectId. An object starts either as a fault that loads its row on first use
 * (fire()) or with values from a fetched row. Unsaved work is tracked in m_insertedOrder,
 * m_changedObjects and m_deletedIds. Fetches and counts merge that work into what the parent or
 * store returns. save() packs it into SaveChanges, sends it one level up, and clears the tracking
 * only when that succeeds.
 */
#include "store/Context.h"

#include "platform/Log.h"
#include "store/StoreError.h"

#include <algorithm>

namespace store {

namespace {

// Walks a dotted path from the given entity. Every component except the last must be a
// relationship of either kind, and its destination becomes the entity for the next component. The
// last component may be an attribute or a relationship. For example, "owner.name" with a to-one
// owner gives owner → destination entity, then "name" → attribute → true.
bool validKeyPath(const Entity *entity, const QString &path)
{
    const QStringList comps = path.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < comps.size(); ++i) {
        const bool last = i + 1 == comps.size();
        if (last && entity->attribute(comps[i]))
            return true;
        const Relationship *r = entity->relationship(comps[i]);
        if (!r)
            return false;
        if (last)
            return true;
        entity = r->destination;
    }
    return false;
}

// Checks the key paths of a predicate; `deep` tells whether one of them leads through a relationship.
bool checkPredicate(const Entity *entity, const Predicate &p, bool *deep)
{
    // Any kind other than Comparison is treated as compound: each subpredicate is checked, and the
    // first failure fails the whole. deep is only ever set to true here, so the caller starts it
    // at false.
    if (p.kind() != Predicate::Kind::Comparison) {
        for (const Predicate &sub : p.subpredicates()) {
            if (!checkPredicate(entity, sub, deep))
                return false;
        }
        return true;
    }
    // Only key-path sides are checked; a side holding a value is skipped. A dot in the path means
    // it went through at least one relationship, which is what deep reports.
    for (const Expression *e : {&p.left(), &p.right()}) {
        if (e->kind() != Expression::Kind::KeyPath)
            continue;
        if (!validKeyPath(entity, e->path()))
            return false;
        if (e->path().contains(QLatin1Char('.')))
            *deep = true;
    }
    return true;
}

// Every request error has the InvalidRequest code and a "Store Error: " prefix.
platform::Error requestError(const QString &text)
{
    return storeError(InvalidRequest, QStringLiteral("Store Error: %1").arg(text));
}

// The properties a row reader names must be values of the entity: attributes or to-one relationships.
bool checkPropertiesToFetch(const Model &model, const FetchRequest &request, platform::Error *error)
{
    // The unknown entity is reported here. The qualified call then reaches the store-namespace
    // overload that takes an Entity, not this function again.
    const Entity *entity = model.entity(request.entityName);
    if (!entity) {
        platform::setError(error, requestError(QStringLiteral("unknown entity %1").arg(request.entityName)));
        return false;
    }
    return store::checkPropertiesToFetch(*entity, request.propertiesToFetch, error);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ManagedObject

bool ManagedObject::fire()
{
    // A non-fault answers from m_missing, which stays set after a failed load; no read is retried.
    if (!m_fault)
        return !m_missing;
    // The flag is cleared before the load, so a failed load is final: the object becomes a
    // non-fault marked missing, and every later call returns false without reading.
    m_fault = false;
    platform::Error error;
    if (auto row = m_context->loadRow(m_id, &error)) {
        m_values = row->values;
        // Pads a short row with invalid values, or cuts a long one, so that every property index
        // of the entity stays in range.
        m_values.resize(entity()->propertyCount());
        return true;
    }
    m_missing = true;
    VLOG_WARN(QStringLiteral("Store Error: object %1 could not be loaded: %2")
                  .arg(m_id.toString(), error.toString()));
    return false;
}

// An unknown key logs and returns an invalid QVariant without loading anything. A missing object
// has empty values, so value(index) also gives an invalid QVariant.
QVariant ManagedObject::value(const QString &key)
{
    const int index = entity()->propertyIndex(key);
    if (index < 0) {
        VLOG_WARN(QStringLiteral("Store Error: %1 has no property %2").arg(entity()->name(), key));
        return {};
    }
    fire();
    return m_values.value(index);
}

// Grows the values of an object that was never loaded before writing. markChanged then records the
// index, unless the object is inserted.
void ManagedObject::setAt(int index, const QVariant &value)
{
    if (m_values.size() < entity()->propertyCount())
        m_values.resize(entity()->propertyCount());
    m_values[index] = value;
    m_context->markChanged(this, index);
}

// Accepts attributes, after Entity::normalizeValue, and to-one relationships. A to-one value must
// be an ObjectId of an entity the destination includes and of this object's store; an invalid or
// null value clears the relationship. To-many relationships, unknown keys and deleted objects are
// refused with a warning and false, leaving everything unchanged.
bool ManagedObject::setValue(const QString &key, const QVariant &value)
{
    if (m_deleted) {
        VLOG_WARN(QStringLiteral("Store Error: %1 of deleted object %2 not set").arg(key, m_id.toString()));
        return false;
    }
    QVariant normalized;
    if (const Attribute *a = entity()->attribute(key)) {
        if (!Entity::normalizeValue(*a, value, &normalized)) {
            VLOG_WARN(QStringLiteral("Store Error: a value of type %1 cannot be stored in %2.%3")
                          .arg(QString::fromLatin1(value.typeName()), entity()->name(), key));
            return false;
        }
    } else if (const Relationship *r = entity()->relationship(key); r && !r->toMany) {
        if (value.isValid() && !value.isNull()) {
            // A variant holding anything but an ObjectId becomes a null id, so it fails the check
            // below.
            const ObjectId target =
                value.typeId() == qMetaTypeId<ObjectId>() ? value.value<ObjectId>() : ObjectId();
            if (target.isNull() || !r->destination->includes(target.entity()) ||
                target.storeId() != m_id.storeId()) {
                VLOG_WARN(QStringLiteral("Store Error: %1.%2 cannot point at %3")
                              .arg(entity()->name(), key, target.toString()));
                return false;
            }
            normalized = value;
        }
    } else {
        VLOG_WARN(QStringLiteral("Store Error: %1 has no settable property %2").arg(entity()->name(), key));
        return false;
    }
    // fire() replaces m_values with the stored row. It must run before setAt, or a later first
    // load would overwrite the new value.
    fire();
    setAt(entity()->propertyIndex(key), normalized);
    return true;
}

// Anything but an ObjectId in the slot gives nullptr: an unset relationship, an attribute or an
// unknown key. A target is returned only when it loads and is not deleted.
ManagedObject *ManagedObject::object(const QString &relationship)
{
    const QVariant v = value(relationship);
    if (v.typeId() != qMetaTypeId<ObjectId>())
        return nullptr;
    ManagedObject *target = m_context->objectWithId(v.value<ObjectId>());
    return target && target->fire() && !target->m_deleted ? target : nullptr;
}

bool ManagedObject::setObject(const QString &relationship, ManagedObject *target)
{
    // A null target clears the relationship through an invalid QVariant.
    if (target && target->m_context != m_context) {
        VLOG_WARN(QStringLiteral("Store Error: %1.%2 cannot point at an object of another context")
                      .arg(entity()->name(), relationship));
        return false;
    }
    return setValue(relationship, target ? QVariant::fromValue(target->objectId()) : QVariant());
}

// To-many relationships are not stored on the object. They are answered by fetching the
// destination's objects whose inverse to-one relationship holds this object's id, so every to-many
// relationship needs an inverse. The fetch merges this context's unsaved changes, so members set
// here but not saved are included.
QList<ManagedObject *> ManagedObject::objects(const QString &relationship)
{
    const Relationship *r = entity()->relationship(relationship);
    if (!r || !r->toMany) {
        VLOG_WARN(QStringLiteral("Store Error: %1 has no to-many relationship %2")
                      .arg(entity()->name(), relationship));
        return {};
    }
    FetchRequest request(r->destination->name());
    request.predicate =
        Predicate::compare(r->inverse->name, Predicate::Operator::Equal, QVariant::fromValue(m_id));
    platform::Error error;
    auto result = m_context->fetch(request, &error);
    if (!result) {
        VLOG_WARN(QStringLiteral("Store Error: %1 of %2 could not be read: %3")
                      .arg(relationship, m_id.toString(), error.toString()));
        return {};
    }
    return *result;
}

// An inserted object reports every valid value by property name. Any other object reports only the
// indexes in m_changed, including those now holding no value.
QHash<QString, QVariant> ManagedObject::changedValues() const
{
    QHash<QString, QVariant> out;
    if (m_inserted) {
        for (int i = 0; i < m_values.size(); ++i) {
            if (m_values[i].isValid())
                out.insert(entity()->propertyName(i), m_values[i]);
        }
        return out;
    }
    for (int index : m_changed)
        out.insert(entity()->propertyName(index), m_values.value(index));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Context

std::shared_ptr<Context> Context::makeRoot(std::shared_ptr<EncryptedStore> store, const QString &label)
{
    // A root has a store and no parent, and a child has the reverse. The constructor takes the
    // model from whichever one is set.
    return std::shared_ptr<Context>(new Context(std::move(store), nullptr, label));
}

std::shared_ptr<Context> Context::makeChild(std::shared_ptr<Context> parent, const QString &label)
{
    return std::shared_ptr<Context>(new Context(nullptr, std::move(parent), label));
}

// An empty label gives the queue the name "store.context".
Context::Context(std::shared_ptr<EncryptedStore> store, std::shared_ptr<Context> parent, const QString &label)
    : m_store(std::move(store))
    , m_parent(std::move(parent))
    , m_model(m_parent ? m_parent->m_model : m_store->model())
    , m_queue(label.isEmpty() ? QStringLiteral("store.context") : label)
{}

// The empty synchronous block waits for every block already queued by perform() to finish before
// the members go away. Then the store registrations this context made in loadRow are released.
Context::~Context()
{
    m_queue.sync([] {});
    if (auto s = store(); s && !m_registered.isEmpty())
        s->unregisterObjects(m_registered.values());
}

// Queues the block and returns at once. performAndWait blocks the caller until its block has run
// on the queue.
void Context::perform(std::function<void()> block)
{
    m_queue.async(std::move(block));
}

void Context::performAndWait(const std::function<void()> &block)
{
    m_queue.sync(block);
}

// Walks up to the root, so detaching the root's store detaches every context below it. At the
// root, m_store is read and reset only under m_storeMutex.
std::shared_ptr<EncryptedStore> Context::store() const
{
    if (m_parent)
        return m_parent->store();
    std::lock_guard lock(m_storeMutex);
    return m_store;
}

void Context::detachStore()
{
    if (m_parent)
        return m_parent->detachStore();
    std::lock_guard lock(m_storeMutex);
    m_store.reset();
}

// Gives a null id once the store has been detached.
ObjectId Context::objectIdForUri(const QString &text) const
{
    auto s = store();
    return s ? s->objectIdForUri(text) : ObjectId();
}

ManagedObject *Context::registered(const ObjectId &id)
{
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : &it->second;
}

// If the id is already held, that object is returned as it is and the row is ignored. Otherwise a
// new object is made: a fault when row is null, filled from the row when it is not.
ManagedObject *Context::materialize(const ObjectId &id, const Row *row, bool *madeHere)
{
    auto [it, made] = m_objects.try_emplace(id, ManagedObject::Key(), this, id, row == nullptr);
    ManagedObject *object = &it->second;
    if (madeHere)
        *madeHere = made;
    // An id that deleteObjectsWithIds recorded without an object moves from m_deletedIds onto the
    // new object. The deletion is then tracked once, through m_changedObjects.
    if (made && m_deletedIds.remove(id)) {
        // Deleted here by id: from now on the object carries the deletion.
        object->m_deleted = true;
        m_changedObjects.insert(object);
    }
    if (made && row) {
        object->m_values = row->values;
        if (object->m_values.size() != id.entity()->propertyCount())
            object->m_values.resize(id.entity()->propertyCount());
    }
    return object;
}

// Unknown entity gives InvalidRequest; a detached store gives StoreClosed. The store allocates the
// row id. The object starts as a non-fault with every value invalid. m_insertedOrder keeps
// insertion order for save().
ManagedObject *Context::insertObject(const QString &entityName, platform::Error *error)
{
    const Entity *entity = m_model->entity(entityName);
    auto s = store();
    if (!entity || !s) {
        platform::setError(
            error, entity ? storeError(StoreClosed, QStringLiteral("Store Error: the context has no store"))
                          : requestError(QStringLiteral("unknown entity %1").arg(entityName)));
        return nullptr;
    }
    const ObjectId id(entity, s->allocateRowId(entity), s->identifierToken());
    ManagedObject *object = &m_objects.try_emplace(id, ManagedObject::Key(), this, id, false).first->second;
    object->m_inserted = true;
    object->m_values.resize(entity->propertyCount());
    m_insertedOrder.append(object);
    return object;
}

// Refuses a null id, an id whose entity pointer is not this model's entity of that name, and an id
// whose store token is not the current store's (compared by address). When no store is attached,
// the store check is skipped. Returns the held object or a new fault; never reads a row.
ManagedObject *Context::objectWithId(const ObjectId &id)
{
    if (id.isNull() || m_model->entity(id.entity()->name()) != id.entity())
        return nullptr;
    if (auto s = store(); s && &id.storeId() != s->identifierToken())
        return nullptr; // an object of another store
    if (ManagedObject *existing = registered(id))
        return existing;
    return materialize(id, nullptr);
}

// Unlike objectWithId, this loads the row at once and reports an object that cannot be read.
ManagedObject *Context::existingObjectWithId(const ObjectId &id, platform::Error *error)
{
    ManagedObject *object = objectWithId(id);
    if (!object) {
        platform::setError(
            error, requestError(QStringLiteral("%1 is not an object of this model").arg(id.toString())));
        return nullptr;
    }
    // Unlike fire(), a failed load leaves the object a fault, so a later call reads again.
    if (object->m_fault) {
        object->m_fault = false;
        auto row = loadRow(id, error);
        if (!row) {
            // Not found now; a later save elsewhere may still make it exist.
            object->m_fault = true;
            return nullptr;
        }
        object->m_values = row->values;
        object->m_values.resize(id.entity()->propertyCount());
    }
    // m_missing can come from an earlier fire() whose load failed.
    if (object->m_deleted || object->m_missing) {
        platform::setError(
            error, storeError(ObjectNotFound,
                              QStringLiteral("Store Error: object %1 does not exist").arg(id.toString())));
        return nullptr;
    }
    return object;
}

// Each index is recorded once, in the order of its first change, and save() sends only those
// indexes as the update.
void Context::markChanged(ManagedObject *object, int index)
{
    if (object->m_inserted)
        return; // saved whole, tracked in m_insertedOrder
    if (!object->m_changed.contains(index))
        object->m_changed.append(index);
    m_changedObjects.insert(object);
}

// Ignores null, objects of another context, and objects already deleted. For each to-many
// relationship, the members are fetched and their inverse is cleared through setValue, so they
// become changed objects themselves. An inserted object is then dropped from the tracking, while a
// saved one stays in m_changedObjects so save() sends its deletion. m_changed is cleared, so no
// update is sent for it.
void Context::deleteObject(ManagedObject *object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    // Nullify: the objects that point here through the inverse of a to-many relationship let go.
    for (const Relationship &r : object->entity()->relationships()) {
        if (!r.toMany)
            continue;
        for (ManagedObject *member : object->objects(r.name))
            member->setValue(r.inverse->name, QVariant());
    }
    if (object->m_inserted) {
        // Never saved from here: nothing to write.
        object->m_inserted = false;
        m_insertedOrder.removeOne(object);
        m_changedObjects.remove(object);
    } else {
        m_changedObjects.insert(object);
    }
    object->m_deleted = true;
    object->m_changed.clear();
    // Once marked: a cascade that comes back to this object ends here.
    deleteInsertedTargets(object);
}

// Follows only to-one relationships with the Cascade rule. It deletes only targets that are
// inserted here and not yet deleted; saved targets are left as they are.
void Context::deleteInsertedTargets(ManagedObject *object)
{
    // A fault points at saved rows only: its values were never changed here.
    if (object->m_fault)
        return;
    const Entity *entity = object->entity();
    for (const Relationship &r : entity->relationships()) {
        if (r.toMany || r.deleteRule != DeleteRule::Cascade)
            continue;
        const QVariant target = object->m_values.value(entity->propertyIndex(r.name));
        if (target.typeId() != qMetaTypeId<ObjectId>())
            continue;
        ManagedObject *t = registered(target.value<ObjectId>());
        if (t && t->m_inserted && !t->m_deleted)
            deleteObject(t);
    }
}

// Held objects, and ids whose entity has any to-many relationship, go through deleteObject, the
// latter as a new fault so its members can be found and let go. Any other non-null id is only
// recorded in m_deletedIds, without a read. Example: an unheld id of an entity with only
// attributes and to-one relationships lands in m_deletedIds. A null unheld id is dropped.
void Context::deleteObjectsWithIds(const QList<ObjectId> &ids)
{
    for (const ObjectId &id : ids) {
        ManagedObject *object = registered(id);
        const bool related = id.entity() && std::any_of(id.entity()->relationships().cbegin(),
                                                        id.entity()->relationships().cend(),
                                                        [](const Relationship &r) { return r.toMany; });
        if (object || related)
            deleteObject(object ? object : objectWithId(id));
        else if (!id.isNull())
            m_deletedIds.insert(id);
    }
}

// An object in m_changedObjects counts even when its m_changed list is empty.
bool Context::hasChanges() const
{
    return !m_changedObjects.isEmpty() || !m_insertedOrder.isEmpty() || !m_deletedIds.isEmpty();
}

// A child reads through the parent's rowForChild on the parent's queue, so it sees the parent's
// unsaved values and deletions.
std::optional<Row> Context::loadRow(const ObjectId &id, platform::Error *error, bool holdsObject)
{
    if (m_parent) {
        std::optional<Row> row;
        m_parent->m_queue.sync([&] { row = m_parent->rowForChild(id, error); });
        return row;
    }
    auto s = store();
    if (!s) {
        platform::setError(error,
                           storeError(StoreClosed, QStringLiteral("Store Error: the context has no store")));
        return std::nullopt;
    }
    // The store keeps the row cached while a context holds the object.
    const bool registering = holdsObject && !m_registered.contains(id);
    // The registration is made before the read and kept only if the read returns a row. A failed
    // read undoes it, so m_registered lists only ids that hold a registration.
    if (registering)
        s->registerObjects({id});
    auto row = s->rowForObject(id, error);
    if (registering && row)
        m_registered.insert(id);
    else if (registering)
        s->unregisterObjects({id});
    return row;
}

// An id without an entity, or a key the entity lacks, gives ObjectNotFound. The value is the one
// this context sees, including unsaved changes.
std::optional<QVariant> Context::readValue(const ObjectId &id, const QString &key, platform::Error *error)
{
    const int position = id.entity() ? id.entity()->propertyIndex(key) : -1;
    if (position < 0) {
        platform::setError(
            error, storeError(ObjectNotFound,
                              QStringLiteral("Store Error: %1 has no property %2").arg(id.toString(), key)));
        return std::nullopt;
    }
    std::optional<Row> row = rowForChild(id, error); // this context's object, else read through
    if (!row)
        return std::nullopt;
    return row->values.value(position);
}

// Serves a child's read in three cases. An id deleted here and not held is reported missing. An
// unheld id is read through without registering, since no object is kept. A held object is loaded
// and, unless it is deleted, its current values are returned.
std::optional<Row> Context::rowForChild(const ObjectId &id, platform::Error *error)
{
    ManagedObject *object = registered(id);
    if (!object && m_deletedIds.contains(id)) {
        platform::setError(
            error, storeError(ObjectNotFound,
                              QStringLiteral("Store Error: object %1 does not exist").arg(id.toString())));
        return std::nullopt;
    }
    if (!object)
        return loadRow(id, error, false); // read through: nothing of it is held here
    if (!object->fire() || object->m_deleted) {
        platform::setError(
            error, storeError(ObjectNotFound,
                              QStringLiteral("Store Error: object %1 does not exist").arg(id.toString())));
        return std::nullopt;
    }
    return Row{object->m_values, 1};
}

// An empty path gives the object's own id. Through a to-many relationship the values of every
// member are collected, and nested lists are flattened into one list. A to-one step follows the
// target, and a missing target gives an invalid QVariant. Example: "owner.name" reads
// object("owner"), then value("name") on it.
QVariant Context::resolveKeyPath(ManagedObject *object, const QString &path)
{
    if (path.isEmpty())
        return QVariant::fromValue(object->objectId());
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    const QString key = dot < 0 ? path : path.left(dot);
    const Relationship *r = object->entity()->relationship(key);
    if (r && r->toMany) {
        QVariantList out;
        for (ManagedObject *member : object->objects(key)) {
            const QVariant v =
                dot < 0 ? QVariant::fromValue(member->objectId()) : resolveKeyPath(member, path.mid(dot + 1));
            if (v.typeId() == QMetaType::QVariantList)
                out += v.toList();
            else
                out.append(v);
        }
        return out;
    }
    if (dot < 0)
        return object->value(key);
    ManagedObject *target = object->object(key);
    return target ? resolveKeyPath(target, path.mid(dot + 1)) : QVariant();
}

std::optional<QList<ObjectId>> Context::fetchIds(const FetchRequest &request, bool loadRows,
                                                 platform::Error *error, QList<ManagedObject *> *objects,
                                                 QList<Row> *rowsForChild)
{
    // The request is checked before anything is asked of the parent or the store: the entity,
    // every predicate key path and every sort key. deep records whether any of them crosses a
    // relationship.
    const Entity *entity = m_model->entity(request.entityName);
    if (!entity) {
        platform::setError(error, requestError(QStringLiteral("unknown entity %1").arg(request.entityName)));
        return std::nullopt;
    }
    bool deep = false;
    if (request.predicate && !checkPredicate(entity, *request.predicate, &deep)) {
        platform::setError(
            error,
            requestError(
                QStringLiteral("the predicate names a key path that %1 does not have").arg(entity->name())));
        return std::nullopt;
    }
    for (const SortDescriptor &s : request.sortDescriptors) {
        if (!s.key.isEmpty() && !validKeyPath(entity, s.key)) {
            platform::setError(
                error, requestError(
                           QStringLiteral("sort key %1 is not a key path of %2").arg(s.key, entity->name())));
            return std::nullopt;
        }
        deep = deep || s.key.contains(QLatin1Char('.'));
    }

    // With unsaved changes here, rows may be added or dropped in memory, so the parent is asked
    // without a limit. For deep requests it is also asked without predicate or sort, making every
    // object of the entity a candidate that is judged below.
    const bool merge = hasChanges();
    FetchRequest parentRequest = request;
    parentRequest.propertiesToFetch.clear(); // objects carry every value
    if (merge) {
        parentRequest.fetchLimit = 0;
        if (deep) {
            // Related objects may have changed here: decide every candidate in memory.
            parentRequest.predicate.reset();
            parentRequest.sortDescriptors.clear();
        }
    }
    std::optional<QList<ObjectId>> ids;
    // The rows come along in the same query when they are wanted here or below, and no change of
    // this context could make them differ from what the parent sees.
    const bool wantRows = (loadRows || rowsForChild) && !merge;
    // Filled only when rows were asked for. It stays empty otherwise, which the size check below
    // detects.
    QList<Row> rows;
    // The parent does not make objects for this fetch (loadRows false). It returns rows through
    // rowsForChild only when wantRows is set.
    if (m_parent) {
        m_parent->m_queue.sync([&] {
            ids = m_parent->fetchIds(parentRequest, false, error, nullptr, wantRows ? &rows : nullptr);
        });
    } else {
        auto s = store();
        if (!s) {
            platform::setError(
                error, storeError(StoreClosed, QStringLiteral("Store Error: the context has no store")));
            return std::nullopt;
        }
        ids = s->executeFetch(parentRequest, (loadRows || wantRows) ? &rows : nullptr, error);
    }
    // This part runs only when one row came back for each id. When it does not, objects are made
    // further down as faults.
    if (ids && !ids->isEmpty() && rows.size() == ids->size()) {
        if (loadRows) {
            m_objects.reserve(m_objects.size() + size_t(ids->size()));
            if (objects)
                objects->reserve(ids->size());
        }
        // One look-up of the object table per row: it is most of a large fetch's own time.
        for (qsizetype i = 0; i < ids->size(); ++i) {
            const ObjectId &id = ids->at(i);
            bool made = false;
            // With loadRows, a new object is made from its row. A held, loaded object replaces the
            // row with its own values for the child, and a held fault is filled from the row.
            // Without loadRows, only held objects are looked at.
            ManagedObject *o = loadRows ? materialize(id, &rows[i], &made) : registered(id);
            if (o && !made && !o->m_fault) {
                rows[i] = Row{o->m_values, 1}; // as this context sees it
            } else if (o && !made && loadRows) {
                o->m_fault = false;
                o->m_values = rows[i].values;
                o->m_values.resize(o->entity()->propertyCount());
            }
            if (objects && loadRows)
                objects->append(o);
        }
    }
    // Without merging, the parent's answer is final. Rows are handed to the child, and if objects
    // could not be built from rows they are built from the ids as faults.
    if (!ids || !merge) {
        if (ids && rowsForChild && wantRows && rows.size() == ids->size())
            *rowsForChild = std::move(rows);
        if (ids && objects && objects->size() != ids->size()) {
            objects->clear();
            for (const ObjectId &id : std::as_const(*ids))
                objects->append(objectWithId(id));
        }
        return ids;
    }

    // With includesSubentities, objects of any entity the requested one includes qualify;
    // otherwise the entity must match exactly.
    auto included = [&](const ManagedObject *o) {
        return request.includesSubentities ? entity->includes(o->entity()) : o->entity() == entity;
    };
    auto matches = [&](ManagedObject *o) {
        return !request.predicate ||
               request.predicate->evaluate([&](const QString &path) { return resolveKeyPath(o, path); });
    };
    QList<ManagedObject *> result;
    QSet<ObjectId> seen;
    // Ids deleted here are skipped. With deep, every candidate is judged by the predicate in
    // memory, because the parent applied none. Otherwise only objects changed here are judged
    // again, and untouched ones keep the parent's verdict.
    for (const ObjectId &id : std::as_const(*ids)) {
        ManagedObject *o = registered(id);
        if ((o && o->m_deleted) || (!o && m_deletedIds.contains(id)))
            continue;
        if (deep || (o && m_changedObjects.contains(o))) {
            o = objectWithId(id);
            if (!o || !matches(o))
                continue;
        } else if (!o) {
            o = objectWithId(id);
        }
        result.append(o);
        seen.insert(id);
    }
    // Then come inserted objects the parent cannot know, and changed objects the parent's
    // predicate excluded but which match now. seen prevents duplicates.
    for (ManagedObject *o : std::as_const(m_insertedOrder)) {
        if (!seen.contains(o->objectId()) && included(o) && matches(o)) {
            result.append(o);
            seen.insert(o->objectId());
        }
    }
    for (ManagedObject *o : std::as_const(m_changedObjects)) {
        if (!o->m_deleted && !seen.contains(o->objectId()) && included(o) && matches(o)) {
            result.append(o);
            seen.insert(o->objectId());
        }
    }
    // Merged results are sorted again in memory, with equal keys ordered by row id. Example: with
    // fetchLimit 10 and two matching inserted objects, the parent returns every match, the merged
    // list is sorted, and only then cut to 10.
    if (!request.sortDescriptors.isEmpty()) {
        std::stable_sort(result.begin(), result.end(), [&](ManagedObject *a, ManagedObject *b) {
            for (const SortDescriptor &s : request.sortDescriptors) {
                const int c = Predicate::compareValues(resolveKeyPath(a, s.key), resolveKeyPath(b, s.key));
                if (c != 0)
                    return s.ascending ? c < 0 : c > 0;
            }
            return a->objectId().rowId() < b->objectId().rowId();
        });
    }
    if (request.fetchLimit > 0 && result.size() > request.fetchLimit)
        result.resize(request.fetchLimit);
    QList<ObjectId> out;
    out.reserve(result.size());
    for (ManagedObject *o : std::as_const(result))
        out.append(o->objectId());
    if (objects)
        *objects = result;
    return out;
}

// Gives ids only. No rows are loaded, though the merge may make faults for them.
std::optional<QList<ObjectId>> Context::fetchObjectIds(const FetchRequest &request, platform::Error *error)
{
    return fetchIds(request, false, error);
}

std::optional<QList<ManagedObject *>> Context::fetch(const FetchRequest &request, platform::Error *error)
{
    QList<ManagedObject *> out;
    if (!fetchIds(request, true, error, &out))
        return std::nullopt;
    return out;
}

// Asks each ancestor on its own queue, so it reports unsaved changes anywhere between this context
// and the store.
bool Context::changedInChain() const
{
    if (hasChanges())
        return true;
    bool changed = false;
    if (m_parent)
        m_parent->m_queue.sync([&] { changed = m_parent->changedInChain(); });
    return changed;
}

// With unsaved changes anywhere up the chain, rows come from the merged objects. Properties
// outside propertiesToFetch are blanked: with properties [name, age, owner] and {"name"}
// requested, the row is [name, invalid, invalid]. Without such changes, the store is visited
// directly. fetchIds ignores propertiesToFetch, so they are checked here.
bool Context::visitRows(const FetchRequest &request, const RowVisitor &visitor, platform::Error *error)
{
    if (changedInChain()) {
        // Unsaved changes decide the result: the objects as this context sees them.
        if (!checkPropertiesToFetch(*m_model, request, error))
            return false;
        const auto objects = fetch(request, error);
        if (!objects)
            return false;
        for (ManagedObject *object : *objects) {
            object->fire();
            Row row{object->m_values, 1};
            if (!request.propertiesToFetch.isEmpty()) {
                for (qsizetype i = 0; i < row.values.size(); ++i) {
                    if (!request.propertiesToFetch.contains(object->entity()->propertyName(int(i))))
                        row.values[i] = QVariant();
                }
            }
            visitor(object->objectId(), row);
        }
        return true;
    }
    auto s = store();
    if (!s) {
        platform::setError(error,
                           storeError(StoreClosed, QStringLiteral("Store Error: the context has no store")));
        return false;
    }
    return s->visitFetch(
        request, [&](const ObjectId &id, Row &&row) { visitor(id, row); }, error);
}

// Only a root with no unsaved changes can let the store count. A child always counts the merged
// ids, since its ancestors may hold changes.
std::optional<qint64> Context::count(const FetchRequest &request, platform::Error *error)
{
    if (!m_parent && !hasChanges()) {
        auto s = store();
        if (!s) {
            platform::setError(
                error, storeError(StoreClosed, QStringLiteral("Store Error: the context has no store")));
            return std::nullopt;
        }
        return s->executeCount(request, error);
    }
    auto ids = fetchIds(request, false, error);
    if (!ids)
        return std::nullopt;
    return ids->size();
}

// Inserted objects send all their values. Other changed objects send either their deletion or
// their changed indexes. An unchanged, undeleted object in m_changedObjects sends nothing. A child
// applies the changes into its parent, where they become the parent's unsaved changes; a root
// writes them with executeSave. On failure no tracking is cleared, so the same save can be tried
// again.
bool Context::save(platform::Error *error)
{
    if (!hasChanges())
        return true;
    SaveChanges changes;
    changes.inserted.reserve(m_insertedOrder.size());
    for (ManagedObject *o : std::as_const(m_insertedOrder))
        changes.inserted.append(ObjectChange{o->m_id, o->m_values, {}});
    for (ManagedObject *o : std::as_const(m_changedObjects)) {
        if (o->m_inserted)
            continue;
        if (o->m_deleted)
            changes.deleted.append(o->m_id);
        else if (!o->m_changed.isEmpty())
            changes.updated.append(ObjectChange{o->m_id, o->m_values, o->m_changed});
    }
    changes.deleted.reserve(changes.deleted.size() + m_deletedIds.size());
    for (const ObjectId &id : std::as_const(m_deletedIds))
        changes.deleted.append(id);
    bool ok = false;
    QList<ClearedReference> cleared;
    if (m_parent) {
        m_parent->m_queue.sync([&] { ok = m_parent->applyChildChanges(changes, error); });
    } else if (auto s = store()) {
        ok = s->executeSave(changes, error, &cleared);
    } else {
        platform::setError(error,
                           storeError(StoreClosed, QStringLiteral("Store Error: the context has no store")));
    }
    if (!ok)
        return false;
    // Deleted objects stay in m_objects marked deleted; only the tracking is reset.
    for (ManagedObject *o : std::as_const(m_changedObjects))
        o->m_changed.clear();
    for (ManagedObject *o : std::as_const(m_insertedOrder))
        o->m_inserted = false;
    m_insertedOrder.clear();
    m_changedObjects.clear();
    m_deletedIds.clear();
    // References to objects deleted elsewhere were saved as no value: the objects show it too.
    for (const ClearedReference &c : std::as_const(cleared)) {
        if (ManagedObject *o = registered(c.object); o && c.index < o->m_values.size())
            o->m_values[c.index] = QVariant();
    }
    return true;
}

// Drops held objects that are neither inserted nor changed, and ids not held are ignored. Store
// registrations are released only for ids this context registered. Erasing destroys the object, so
// any ManagedObject pointer to it must not be used afterwards.
void Context::forgetObjects(const QList<ObjectId> &ids)
{
    QList<ObjectId> released;
    for (const ObjectId &id : ids) {
        auto it = m_objects.find(id);
        if (it == m_objects.end())
            continue;
        ManagedObject *object = &it->second;
        if (object->m_inserted || m_changedObjects.contains(object))
            continue; // unsaved: it stays until a save or a rollback settles it
        if (m_registered.remove(id))
            released.append(id);
        m_objects.erase(it);
    }
    if (auto s = store(); s && !released.isEmpty())
        s->unregisterObjects(released);
}

// Applies a child's save as unsaved changes of this context. Updates go through setAt and
// markChanged, so they are sent again on this context's own save. Deletions here clear the
// tracking and cascade to inserted targets, but do not nullify to-many members as deleteObject
// does.
bool Context::applyChildChanges(const SaveChanges &changes, platform::Error *error)
{
    // Everything the changes touch must be readable here before anything changes.
    for (const ObjectChange &change : changes.updated) {
        ManagedObject *o = objectWithId(change.id);
        if (!o || !o->fire() || o->m_deleted) {
            platform::setError(
                error, storeError(ObjectNotFound, QStringLiteral("Store Error: object %1 does not exist")
                                                      .arg(change.id.toString())));
            return false;
        }
    }
    // Inserted objects are not checked first. Each becomes a loaded, inserted object here, keeping
    // the child's values and order.
    for (const ObjectChange &change : changes.inserted) {
        ManagedObject *o = materialize(change.id, nullptr);
        o->m_fault = false;
        o->m_values = change.values;
        o->m_values.resize(change.id.entity()->propertyCount());
        o->m_inserted = true;
        m_insertedOrder.append(o);
    }
    for (const ObjectChange &change : changes.updated) {
        ManagedObject *o = registered(change.id);
        for (int index : change.changed)
            o->setAt(index, change.values.value(index));
    }
    // Ids that objectWithId refuses, and objects already deleted, are skipped without an error.
    for (const ObjectId &id : changes.deleted) {
        ManagedObject *o = objectWithId(id);
        if (!o || o->m_deleted)
            continue;
        if (o->m_inserted) {
            o->m_inserted = false;
            m_insertedOrder.removeOne(o);
            m_changedObjects.remove(o);
        } else {
            m_changedObjects.insert(o);
        }
        o->m_deleted = true;
        o->m_changed.clear();
        deleteInsertedTargets(o);
    }
    return true;
}

} // namespace store
