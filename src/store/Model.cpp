/*
 * Implements the lookups and value checks of store::Entity and the building, checking and
 * describing of store::Model. A Builder records declarations in order, each attribute,
 * relationship or carry rule attaching to the entity declared last. build() then checks names,
 * derives type numbers, links super-entities, copies inherited properties, checks each table's
 * columns, resolves relationship ends and carry rules, and finally hashes the JSON description.
 * fromJson feeds that same description back through a Builder, so a model read from JSON passes
 * every check of build().
 */
#include "store/Model.h"

#include "store/StoreError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

namespace store {

namespace {

bool isIdentifier(const QString &name)
{
    // The \A and \z anchors make the whole name match, so "a-b" and "9x" are refused while "_x9"
    // passes.
    static const QRegularExpression re(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return re.match(name).hasMatch();
}

// These are the types Entity::normalizeValue can produce; build() refuses an attribute of any
// other type.
bool isSupportedType(QMetaType::Type type)
{
    switch (type) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

// FNV-1a of the name's UTF-8 bytes: the same number in every process, unlike a seeded hash.
quint32 stableNumber(const QString &name)
{
    quint32 h = 2166136261u;
    for (char c : name.toUtf8()) {
        h ^= static_cast<quint8>(c);
        h *= 16777619u;
    }
    // Clearing the top bit keeps the number within the non-negative range of a signed 32-bit
    // integer.
    return h & 0x7fffffffu;
}

// The lower-case column names of the table of `root`: its properties and its sub-entities'.
QSet<QString> columnNamesOf(const Entity &root)
{
    // Recurses into sub-entities, so the set holds every column of the one table a hierarchy
    // shares; a relationship adds its column name, such as "owner_id" for "owner".
    QSet<QString> names;
    for (const Attribute &a : root.attributes())
        names.insert(a.name.toLower());
    for (const Relationship &r : root.relationships())
        names.insert(r.columnName().toLower());
    for (const Entity *sub : root.subEntities())
        names += columnNamesOf(*sub);
    return names;
}

platform::Error modelError(const QString &text)
{
    return storeError(InvalidModel, QStringLiteral("Store Error: invalid model: %1").arg(text));
}

} // namespace

const Entity *Entity::rootEntity() const
{
    // Climbs the super links; an entity without super-entity is its own root.
    const Entity *e = this;
    while (e->m_super)
        e = e->m_super;
    return e;
}

bool Entity::includes(const Entity *other) const
{
    // Climbs from other through its super-entities, so A.includes(B) holds when B is A or any
    // descendant of A; a null other gives false.
    for (const Entity *e = other; e; e = e->m_super) {
        if (e == this)
            return true;
    }
    return false;
}

const Attribute *Entity::attribute(const QString &name) const
{
    // Linear search with case-sensitive comparison; null when no attribute has the name.
    for (const Attribute &a : m_attributes) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

const Relationship *Entity::relationship(const QString &name) const
{
    for (const Relationship &r : m_relationships) {
        if (r.name == name)
            return &r;
    }
    return nullptr;
}

int Entity::propertyIndex(const QString &name) const
{
    // Attributes take positions 0 to n-1 and relationships follow: with 3 attributes, the second
    // relationship is at position 4; -1 when no property has the name.
    for (qsizetype i = 0; i < m_attributes.size(); ++i) {
        if (m_attributes[i].name == name)
            return int(i);
    }
    for (qsizetype i = 0; i < m_relationships.size(); ++i) {
        if (m_relationships[i].name == name)
            return int(m_attributes.size() + i);
    }
    return -1;
}

QString Entity::propertyName(int index) const
{
    // Maps a position back through attributeAt and relationshipAt; a position outside both ranges
    // gives an empty string.
    if (const Attribute *a = attributeAt(index))
        return a->name;
    if (const Relationship *r = relationshipAt(index))
        return r->name;
    return {};
}

QList<quint32> Entity::entityTypeNumbers() const
{
    // Own number first, then each sub-entity's whole list in turn: a root with subs B (itself with
    // sub C) and D yields root, B, C, D.
    QList<quint32> out{m_typeNumber};
    for (const Entity *sub : m_subs)
        out += sub->entityTypeNumbers();
    return out;
}

bool Entity::normalizeValue(const Attribute &attribute, const QVariant &value, QVariant *normalized)
{
    // Both an invalid and a null QVariant count as no value, which every attribute type accepts.
    if (!value.isValid() || value.isNull()) {
        *normalized = QVariant();
        return true;
    }
    const int type = value.typeId();
    switch (attribute.type) {
    case QMetaType::QString:
        if (type != QMetaType::QString)
            return false;
        *normalized = value;
        return true;
    case QMetaType::LongLong:
        // Narrower signed and unsigned integer types widen to qlonglong without loss.
        if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::UInt ||
            type == QMetaType::Long || type == QMetaType::Short || type == QMetaType::UShort) {
            *normalized = QVariant(value.toLongLong());
            return true;
        }
        // Unsigned 64-bit values above the qlonglong maximum are refused rather than wrapped: 2^63
        // fails, 2^63 - 1 passes.
        if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
            const qulonglong v = value.toULongLong();
            if (v > static_cast<qulonglong>(std::numeric_limits<qlonglong>::max()))
                return false;
            *normalized = QVariant(static_cast<qlonglong>(v));
            return true;
        }
        return false;
    case QMetaType::Double:
        // Int and LongLong are converted to double; strings and other types are refused, not
        // parsed.
        if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int ||
            type == QMetaType::LongLong) {
            *normalized = QVariant(value.toDouble());
            return true;
        }
        return false;
    case QMetaType::Bool:
        if (type != QMetaType::Bool)
            return false;
        *normalized = value;
        return true;
    case QMetaType::QDateTime:
        // A QDateTime that is not valid is refused even though its type matches.
        if (type != QMetaType::QDateTime || !value.toDateTime().isValid())
            return false;
        *normalized = value;
        return true;
    case QMetaType::QByteArray:
        if (type != QMetaType::QByteArray)
            return false;
        *normalized = value;
        return true;
    default:
        return false;
    }
}

QList<const Entity *> Model::entities() const
{
    // Pointers into m_entities, in declaration order.
    QList<const Entity *> out;
    for (const Entity &e : m_entities)
        out.append(&e);
    return out;
}

const Entity *Model::entity(const QString &name) const
{
    for (const Entity &e : m_entities) {
        if (e.m_name == name)
            return &e;
    }
    return nullptr;
}

QJsonObject Model::toJson() const
{
    QJsonArray entities;
    for (const Entity &e : m_entities) {
        QJsonArray attributes;
        // Only the entity's own properties: inherited ones come from the super-entity.
        const int inheritedAttributes = e.m_super ? int(e.m_super->m_attributes.size()) : 0;
        const int inheritedRelationships = e.m_super ? int(e.m_super->m_relationships.size()) : 0;
        // build() copies the super-entity's properties to the front of each list, so skipping
        // their count leaves exactly those this entity declared.
        for (int i = inheritedAttributes; i < e.m_attributes.size(); ++i) {
            const Attribute &a = e.m_attributes[i];
            attributes.append(
                QJsonObject{{QStringLiteral("name"), a.name},
                            {QStringLiteral("type"), QString::fromLatin1(QMetaType(a.type).name())},
                            {QStringLiteral("indexed"), a.indexed}});
        }
        QJsonArray relationships;
        for (int i = inheritedRelationships; i < e.m_relationships.size(); ++i) {
            const Relationship &r = e.m_relationships[i];
            // Carry rules are not written, so adding or changing one leaves the model's hash as it
            // was, and fromJson cannot restore them.
            QJsonObject relationship{{QStringLiteral("name"), r.name},
                                     {QStringLiteral("destination"), r.destinationName},
                                     {QStringLiteral("inverse"), r.inverseName},
                                     {QStringLiteral("toMany"), r.toMany}};
            // Named only when it is not the default, so that models without it keep their hash.
            if (r.deleteRule == DeleteRule::Cascade)
                relationship.insert(QStringLiteral("deleteRule"), QStringLiteral("cascade"));
            relationships.append(relationship);
        }
        entities.append(QJsonObject{{QStringLiteral("name"), e.m_name},
                                    {QStringLiteral("super"), e.m_superName},
                                    {QStringLiteral("attributes"), attributes},
                                    {QStringLiteral("relationships"), relationships}});
    }
    // build() hashes this object, so any change to the keys or values written here changes the
    // hash of every model.
    return QJsonObject{{QStringLiteral("version"), m_version}, {QStringLiteral("entities"), entities}};
}

std::shared_ptr<const Model> Model::fromJson(const QJsonObject &json, platform::Error *error)
{
    // A missing version reads as 0, which build() refuses; entities reach the builder in array
    // order, so a super-entity must come earlier in the array.
    Builder builder(json.value(QStringLiteral("version")).toInt(0));
    const QJsonArray entities = json.value(QStringLiteral("entities")).toArray();
    for (const QJsonValue &ev : entities) {
        const QJsonObject e = ev.toObject();
        builder.entity(e.value(QStringLiteral("name")).toString(),
                       e.value(QStringLiteral("super")).toString());
        for (const QJsonValue &av : e.value(QStringLiteral("attributes")).toArray()) {
            const QJsonObject a = av.toObject();
            // An unknown type name gives an invalid QMetaType whose id is UnknownType, which
            // build() then refuses as a type the store cannot encode.
            const QMetaType type = QMetaType::fromName(a.value(QStringLiteral("type")).toString().toLatin1());
            builder.attribute(a.value(QStringLiteral("name")).toString(), QMetaType::Type(type.id()),
                              a.value(QStringLiteral("indexed")).toBool());
        }
        for (const QJsonValue &rv : e.value(QStringLiteral("relationships")).toArray()) {
            const QJsonObject r = rv.toObject();
            // A missing toMany reads as false, and any deleteRule other than "cascade" reads as
            // Nullify.
            if (r.value(QStringLiteral("toMany")).toBool())
                builder.toMany(r.value(QStringLiteral("name")).toString(),
                               r.value(QStringLiteral("destination")).toString(),
                               r.value(QStringLiteral("inverse")).toString());
            else
                builder.toOne(r.value(QStringLiteral("name")).toString(),
                              r.value(QStringLiteral("destination")).toString(),
                              r.value(QStringLiteral("inverse")).toString(),
                              r.value(QStringLiteral("deleteRule")).toString() == QLatin1String("cascade")
                                  ? DeleteRule::Cascade
                                  : DeleteRule::Nullify);
        }
    }
    return builder.build(error);
}

Model::Builder::Builder(int version)
    : m_version(version)
{}

Model::Builder &Model::Builder::entity(const QString &name, const QString &superEntityName)
{
    // Only records the declaration; every check waits for build().
    m_decls.append(EntityDecl{name, superEntityName, {}, {}});
    return *this;
}

Model::Builder &Model::Builder::attribute(const QString &name, QMetaType::Type type, bool indexed)
{
    // A property declared before any entity has nowhere to go, so the message is kept for build();
    // a later misuse replaces an earlier message.
    if (m_decls.isEmpty())
        m_misuse = QStringLiteral("attribute %1 declared before any entity").arg(name);
    else
        m_decls.last().attributes.append(Attribute{name, type, indexed});
    return *this;
}

Model::Builder &Model::Builder::toOne(const QString &name, const QString &destination, const QString &inverse,
                                      DeleteRule deleteRule)
{
    if (m_decls.isEmpty())
        m_misuse = QStringLiteral("relationship %1 declared before any entity").arg(name);
    else
        m_decls.last().relationships.append(Relationship{name, destination, inverse, false, deleteRule});
    return *this;
}

Model::Builder &Model::Builder::carry(const QString &oldAttribute, const QString &relationship,
                                      const QString &attribute)
{
    // The loop keeps the last relationship of that name in the entity declared most recently, so
    // carry() must follow its toOne() and come before the next entity().
    Relationship *found = nullptr;
    if (!m_decls.isEmpty()) {
        for (Relationship &r : m_decls.last().relationships) {
            if (r.name == relationship)
                found = &r;
        }
    }
    // On misuse the relationship is left untouched and only the message is recorded.
    if (!found || found->toMany)
        m_misuse = QStringLiteral("%1 carried into %2, which is no to-one relationship declared before")
                       .arg(oldAttribute, relationship);
    else if (!isIdentifier(oldAttribute) || !isIdentifier(attribute))
        m_misuse = QStringLiteral("%1 carried into %2.%3: not plain identifiers")
                       .arg(oldAttribute, relationship, attribute);
    else {
        found->carriedFrom = oldAttribute;
        found->carriedInto = attribute;
    }
    return *this;
}

Model::Builder &Model::Builder::toMany(const QString &name, const QString &destination,
                                       const QString &inverse)
{
    if (m_decls.isEmpty())
        m_misuse = QStringLiteral("relationship %1 declared before any entity").arg(name);
    else
        m_decls.last().relationships.append(Relationship{name, destination, inverse, true});
    return *this;
}

std::shared_ptr<const Model> Model::Builder::build(platform::Error *error) const
{
    // Each failure sets the error and returns null, so no partly checked model is ever returned.
    auto fail = [&](const QString &text) -> std::shared_ptr<const Model> {
        platform::setError(error, modelError(text));
        return nullptr;
    };
    // A recorded misuse is reported before any other check runs.
    if (!m_misuse.isEmpty())
        return fail(m_misuse);
    if (m_version < 1)
        return fail(QStringLiteral("version %1 is not positive").arg(m_version));
    if (m_decls.isEmpty())
        return fail(QStringLiteral("no entity"));

    std::shared_ptr<Model> model(new Model);
    model->m_version = m_version;
    QSet<QString> names;
    QHash<quint32, QString> numbers;
    for (const EntityDecl &d : m_decls) {
        // Names are compared in lower case below, so "Item" and "item" collide; a leading
        // underscore is refused too.
        if (!isIdentifier(d.name) || d.name.startsWith(QLatin1Char('_')))
            return fail(QStringLiteral("entity name \"%1\" is not a plain identifier").arg(d.name));
        // Case-insensitive, so "Meta" and "SqliteLog" are refused as well.
        if (d.name.compare(QStringLiteral("meta"), Qt::CaseInsensitive) == 0 ||
            d.name.startsWith(QStringLiteral("sqlite"), Qt::CaseInsensitive))
            return fail(QStringLiteral("entity name \"%1\" is reserved").arg(d.name));
        if (names.contains(d.name.toLower()))
            return fail(QStringLiteral("entity %1 declared twice").arg(d.name));
        names.insert(d.name.toLower());
        Entity e;
        e.m_name = d.name;
        e.m_superName = d.superName;
        // Derived from the name alone, so renaming an entity changes its number; two names that
        // hash alike stop the build.
        e.m_typeNumber = stableNumber(d.name);
        if (numbers.contains(e.m_typeNumber))
            return fail(QStringLiteral("entities %1 and %2 share a type number")
                            .arg(d.name, numbers[e.m_typeNumber]));
        numbers.insert(e.m_typeNumber, d.name);
        model->m_entities.push_back(e);
    }
    // Super-entities (declared before their sub-entities, no cycles possible then).
    for (qsizetype i = 0; i < m_decls.size(); ++i) {
        // Every entity is already in m_entities before any pointer to one is taken here, so no
        // later push_back can move a target.
        Entity &e = model->m_entities[size_t(i)];
        if (e.m_superName.isEmpty())
            continue;
        bool found = false;
        // Only earlier declarations are searched, so a super-entity declared later, or an entity
        // naming itself, fails; duplicate names were refused above, so at most one entity matches.
        for (qsizetype j = 0; j < i; ++j) {
            if (model->m_entities[size_t(j)].m_name == e.m_superName) {
                e.m_super = &model->m_entities[size_t(j)];
                model->m_entities[size_t(j)].m_subs.append(&e);
                found = true;
            }
        }
        if (!found)
            return fail(QStringLiteral("super-entity %1 of %2 is not declared before it")
                            .arg(e.m_superName, e.m_name));
    }
    // Properties: inherited first, then the entity's own.
    for (qsizetype i = 0; i < m_decls.size(); ++i) {
        Entity &e = model->m_entities[size_t(i)];
        // Supers precede their subs, so a super's lists already hold its inherited properties when
        // copied: for A, B under A and C under B, C gets A's properties, then B's, then its own.
        if (e.m_super) {
            e.m_attributes = e.m_super->m_attributes;
            e.m_relationships = e.m_super->m_relationships;
        }
        e.m_attributes += m_decls[i].attributes;
        e.m_relationships += m_decls[i].relationships;
    }
    // Compared in lower case, so "ID" or "RowId" is refused too; rowid, oid and _rowid_ are
    // SQLite's names for a row's own id, and _entitytype is the table's type-number column.
    const QSet<QString> reservedColumns{QStringLiteral("id"),      QStringLiteral("_entitytype"),
                                        QStringLiteral("rowid"),   QStringLiteral("oid"),
                                        QStringLiteral("_rowid_"), QStringLiteral("self")};
    for (const Entity &e : model->m_entities) {
        // Columns of the whole table: the root entity's and every sub-entity's properties.
        QSet<QString> columns;
        // This set sees one inheritance chain, inherited properties included, so a sub-entity that
        // re-declares an inherited name is caught here; siblings are checked in the next pass.
        for (const Attribute &a : e.m_attributes) {
            if (!isIdentifier(a.name) || reservedColumns.contains(a.name.toLower()))
                return fail(
                    QStringLiteral("attribute name \"%1\" of %2 is not allowed").arg(a.name, e.m_name));
            if (!isSupportedType(a.type))
                return fail(QStringLiteral("attribute %1.%2 has type %3, which the store cannot encode")
                                .arg(e.m_name, a.name, QString::fromLatin1(QMetaType(a.type).name())));
            if (columns.contains(a.name.toLower()))
                return fail(QStringLiteral("property %1 of %2 declared twice").arg(a.name, e.m_name));
            columns.insert(a.name.toLower());
        }
        for (const Relationship &r : e.m_relationships) {
            if (!isIdentifier(r.name) || reservedColumns.contains(r.name.toLower()))
                return fail(
                    QStringLiteral("relationship name \"%1\" of %2 is not allowed").arg(r.name, e.m_name));
            // A relationship takes both its name and its column name, so attribute "owner_id" and
            // relationship "owner" collide, as do relationships "owner" and "owner_id".
            if (columns.contains(r.name.toLower()) || columns.contains(r.columnName().toLower()))
                return fail(QStringLiteral("property %1 of %2 declared twice").arg(r.name, e.m_name));
            columns.insert(r.name.toLower());
            columns.insert(r.columnName().toLower());
        }
    }
    // Sibling sub-entities share their root's table: their own columns must not collide either.
    for (const Entity &e : model->m_entities) {
        if (e.m_super)
            continue;
        // owners collects the own columns of every entity in this root's tree, so two sibling
        // sub-entities that each declare "note" fail although neither inherits the other's.
        QHash<QString, const Entity *> owners;
        std::function<bool(const Entity &)> walk = [&](const Entity &x) {
            // Inherited properties are skipped because the super-entity's own pass already
            // recorded them in owners.
            const int ownA = x.m_super ? int(x.m_super->m_attributes.size()) : 0;
            const int ownR = x.m_super ? int(x.m_super->m_relationships.size()) : 0;
            QStringList cols;
            for (int k = ownA; k < x.m_attributes.size(); ++k)
                cols << x.m_attributes[k].name.toLower();
            for (int k = ownR; k < x.m_relationships.size(); ++k)
                cols << x.m_relationships[k].columnName().toLower() << x.m_relationships[k].name.toLower();
            for (const QString &c : cols) {
                if (owners.contains(c))
                    return false;
                owners.insert(c, &x);
            }
            for (const Entity *s : x.m_subs) {
                if (!walk(*s))
                    return false;
            }
            return true;
        };
        if (!walk(e))
            return fail(QStringLiteral("entities of table %1 declare the same column twice").arg(e.m_name));
    }
    // Relationship ends: destinations, inverses, and the shapes the store can keep.
    for (Entity &e : model->m_entities) {
        for (Relationship &r : e.m_relationships) {
            // Looked up by exact name; any declared entity may be a destination.
            const Entity *dest = model->entity(r.destinationName);
            if (!dest)
                return fail(QStringLiteral("relationship %1.%2 points to unknown entity %3")
                                .arg(e.m_name, r.name, r.destinationName));
            r.destination = dest;
            // A to-one relationship may lack an inverse; a to-many one may not, since its objects
            // are read from the inverse's column.
            if (r.inverseName.isEmpty()) {
                if (r.toMany)
                    return fail(QStringLiteral("to-many relationship %1.%2 needs a to-one inverse")
                                    .arg(e.m_name, r.name));
                continue;
            }
            const Relationship *inv = dest->relationship(r.inverseName);
            if (!inv)
                return fail(QStringLiteral("inverse %1 of %2.%3 does not exist")
                                .arg(r.inverseName, e.m_name, r.name));
            // Both ends must name each other, and the inverse's destination must be this entity or
            // one of its super-entities, since includes() climbs from e.
            if (inv->inverseName != r.name || !model->entity(inv->destinationName) ||
                !model->entity(inv->destinationName)->includes(&e))
                return fail(
                    QStringLiteral("%1.%2 and its inverse do not point at each other").arg(e.m_name, r.name));
            // Two to-one ends or two to-many ends are refused; only a to-one end paired with a
            // to-many end is kept.
            if (r.toMany == inv->toMany)
                return fail(
                    QStringLiteral("%1.%2: only one-to-many pairs are supported").arg(e.m_name, r.name));
            r.inverse = inv;
        }
    }
    // Runs after every relationship's destination is set, since the carry checks below read
    // r.destination.
    for (Entity &e : model->m_entities) {
        for (const Relationship &r : e.m_relationships) {
            if (r.deleteRule == DeleteRule::Cascade && r.toMany)
                return fail(QStringLiteral("%1.%2: only a to-one relationship deletes in cascade")
                                .arg(e.m_name, r.name));
            if (r.carriedFrom.isEmpty())
                continue;
            // The carried values need a table of their own: a destination without super- or
            // sub-entities and outside the carrier's hierarchy.
            if (r.destination->superEntity() || !r.destination->subEntities().isEmpty() ||
                r.destination->rootEntity() == e.rootEntity())
                return fail(
                    QStringLiteral("%1.%2 carries values into %3, which is not an entity of a table of "
                                   "its own")
                        .arg(e.m_name, r.name, r.destinationName));
            // carriedInto must name an attribute of the destination, inherited or declared.
            if (!r.destination->attribute(r.carriedInto))
                return fail(QStringLiteral("%1.%2 carries values into %3.%4, which does not exist")
                                .arg(e.m_name, r.name, r.destinationName, r.carriedInto));
            // columnNamesOf covers the whole table, sub-entities included, so the old attribute
            // must be gone from every entity that shares the table.
            if (columnNamesOf(*e.rootEntity()).contains(r.carriedFrom.toLower()))
                return fail(QStringLiteral("%1.%2 carries %3, which is still a column of its table")
                                .arg(e.m_name, r.name, r.carriedFrom));
        }
    }

    // The description hash decides "same model".
    model->m_hash = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(model->toJson()).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha256)
            .toHex());
    // m_hash is the hex SHA-256 of the compact toJson() text, taken only after every check passed,
    // so models with equal descriptions get equal hashes whatever their carry rules.
    return model;
}

} // namespace store
