#pragma once

// One entity of a model: its name, its super-entity, its typed attributes and its relationships.
// Entities are made and checked by store::Model::Builder and never change afterwards.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace store {

class Entity;

// A typed attribute. Only the types the store can encode are accepted by the model builder:
// QString, qlonglong, double, bool, QDateTime and QByteArray.
struct Attribute
{
    QString name;
    QMetaType::Type type = QMetaType::UnknownType;
    // Whether the store keeps an index on the attribute's column.
    bool indexed = false;
};

// What happens to the objects on the other side when an object is deleted.
enum class DeleteRule {
    Nullify, // their inverse relationship is cleared
    Cascade, // (to-one only) the object it points at is deleted with it
};

// A relationship to another entity. A to-one relationship is stored in its own column (the
// target's row id); a to-many relationship is the other side of a to-one relationship and is read
// from that side's column.
struct Relationship
{
    QString name;
    QString destinationName;
    QString inverseName; // empty: no inverse (to-one only)
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    // A to-one relationship may take over the values of an attribute that an older model kept in
    // the entity itself: at a migration from such a model, each row's value of `carriedFrom` moves
    // into a new row of the destination, as its attribute `carriedInto`, and the relationship points
    // at that row. A rule of the migration, not part of the model's description.
    QString carriedFrom;
    QString carriedInto;

    const Entity *destination = nullptr; // set by the model builder
    const Relationship *inverse = nullptr;

    // The name of the column that holds a to-one relationship.
    QString columnName() const { return name + QStringLiteral("_id"); }
};

class Entity
{
public:
    const QString &name() const { return m_name; }
    const Entity *superEntity() const { return m_super; }
    const QList<const Entity *> &subEntities() const { return m_subs; }
    // The entity without super-entity whose table holds this entity's rows.
    const Entity *rootEntity() const;
    // Whether `other` is this entity or one of its sub-entities (recursively).
    bool includes(const Entity *other) const;

    // Properties in declaration order, those of the super-entity first.
    const QList<Attribute> &attributes() const { return m_attributes; }
    const QList<Relationship> &relationships() const { return m_relationships; }
    const Attribute *attribute(const QString &name) const;
    const Relationship *relationship(const QString &name) const;

    // Properties by position: the attributes, then the relationships (inherited ones first in each
    // group). Objects keep their values in this order.
    int propertyCount() const { return int(m_attributes.size() + m_relationships.size()); }
    int propertyIndex(const QString &name) const;
    QString propertyName(int index) const;
    const Attribute *attributeAt(int index) const
    {
        return index >= 0 && index < m_attributes.size() ? &m_attributes[index] : nullptr;
    }
    const Relationship *relationshipAt(int index) const
    {
        const qsizetype i = index - m_attributes.size();
        return i >= 0 && i < m_relationships.size() ? &m_relationships[i] : nullptr;
    }

    // The stable number of the entity stored in the `_entityType` column of its table.
    quint32 entityTypeNumber() const { return m_typeNumber; }
    // The numbers of this entity and all its sub-entities, depth first.
    QList<quint32> entityTypeNumbers() const;

    // Whether `value` can be stored in `attribute`; on success `*normalized` holds the value in the
    // attribute's own type (an invalid QVariant for no value).
    static bool normalizeValue(const Attribute &attribute, const QVariant &value, QVariant *normalized);

private:
    friend class Model;
    QString m_name;
    QString m_superName;
    const Entity *m_super = nullptr;
    QList<const Entity *> m_subs;
    QList<Attribute> m_attributes;
    QList<Relationship> m_relationships;
    quint32 m_typeNumber = 0;
};

} // namespace store
