#pragma once

// One object of a context: an entity's values by property name, with change tracking. Attribute
// values are QVariants of the attribute's type; a to-one relationship holds the target's ObjectId.
// An object fetched or looked up by id starts as a fault and reads its values on first use.
//
// Thread-safety: an object belongs to its context and is touched only on that context's queue
// (inside Context::perform / performAndWait). Objects live as long as their context, or until the
// context forgets them (Context::forgetObjects).

#include "store/ObjectId.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>

namespace store {

class Context;
class Entity;

class ManagedObject
{
public:
    // Only a context makes objects.
    class Key
    {
        friend class Context;
        Key() = default;
    };
    ManagedObject(Key, Context *context, ObjectId id, bool fault)
        : m_context(context)
        , m_id(std::move(id))
        , m_fault(fault)
    {}
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    const ObjectId &objectId() const { return m_id; }
    const Entity *entity() const { return m_id.entity(); }
    Context *context() const { return m_context; }

    bool isFault() const { return m_fault; }
    bool isInserted() const { return m_inserted; }
    bool isDeleted() const { return m_deleted; }
    bool isUpdated() const { return !m_inserted && !m_deleted && !m_changed.isEmpty(); }

    // The value of an attribute, or the target id of a to-one relationship; invalid for no value
    // (and for a name that is no such property, which is logged).
    QVariant value(const QString &key);
    // Sets an attribute (a value of its type, or an invalid QVariant for none) or a to-one
    // relationship (an ObjectId of its destination, or none). Refuses and logs other values.
    bool setValue(const QString &key, const QVariant &value);

    // The target of a to-one relationship in this context, or null.
    ManagedObject *object(const QString &relationship);
    bool setObject(const QString &relationship, ManagedObject *target);
    // The objects of a to-many relationship (those whose inverse points here), in store order.
    QList<ManagedObject *> objects(const QString &relationship);

    // Changed properties and their new values since the last save (all values for a new object).
    QHash<QString, QVariant> changedValues() const;

private:
    friend class Context;
    bool fire();
    void setAt(int index, const QVariant &value);

    Context *m_context;
    ObjectId m_id;
    bool m_fault;
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_missing = false;   // its row could not be found
    QList<QVariant> m_values; // by property position
    QList<int> m_changed;     // positions changed since the last save (not for new objects)
};

} // namespace store
