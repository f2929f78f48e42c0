#pragma once

// A model: the entities of one database. Built and checked once by Model::Builder, then shared
// read-only by the store and every context over it. A model carries a version number and a hash
// of its description; both are kept in the database so that an unchanged model opens without a
// migration and a database of a newer model is refused.

#include "platform/Error.h"
#include "store/Entity.h"

#include <QJsonObject>
#include <deque>
#include <memory>

namespace store {

class Model
{
public:
    class Builder;

    int version() const { return m_version; }
    // Hex SHA-256 of the model's description; equal for equal models.
    const QString &versionHash() const { return m_hash; }
    // Entities in the order they were declared.
    QList<const Entity *> entities() const;
    const Entity *entity(const QString &name) const;

    // The model's description, kept in the database and read back to migrate from it.
    QJsonObject toJson() const;
    static std::shared_ptr<const Model> fromJson(const QJsonObject &json, platform::Error *error = nullptr);

private:
    Model() = default;
    std::deque<Entity> m_entities;
    int m_version = 1;
    QString m_hash;
};

// Declares entities and builds a checked model. Names must be plain identifiers; attribute types
// are limited to those the store can encode; every to-many relationship needs a to-one inverse.
class Model::Builder
{
public:
    explicit Builder(int version = 1);

    // Starts a new entity; later attribute/relationship calls add to it.
    Builder &entity(const QString &name, const QString &superEntityName = {});
    Builder &attribute(const QString &name, QMetaType::Type type, bool indexed = false);
    Builder &toOne(const QString &name, const QString &destination, const QString &inverse = {},
                   DeleteRule deleteRule = DeleteRule::Nullify);
    Builder &toMany(const QString &name, const QString &destination, const QString &inverse);
    // The to-one `relationship` of the current entity takes over the values of `oldAttribute`, an
    // attribute of the entity in older models, into the destination's attribute `attribute` (see
    // Relationship::carriedFrom). The destination must be a root entity of its own table.
    Builder &carry(const QString &oldAttribute, const QString &relationship, const QString &attribute);

    // The checked model, or null with the reason in `error`.
    std::shared_ptr<const Model> build(platform::Error *error = nullptr) const;

private:
    struct EntityDecl
    {
        QString name;
        QString superName;
        QList<Attribute> attributes;
        QList<Relationship> relationships;
    };
    int m_version;
    QList<EntityDecl> m_decls;
    QString m_misuse;
};

} // namespace store
