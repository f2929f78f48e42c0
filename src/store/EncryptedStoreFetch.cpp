// The query side of EncryptedStore: a fetch request becomes one SELECT with bound parameters.
// Key paths and sort keys are looked up in the model and quoted; constants are always bound.
#define SQLITE_HAS_CODEC 1
#include "store/EncryptedStore.h"
#include "store/EncryptedStoreStatement.h"
#include "store/StoreError.h"

#include <sqlcipher/sqlite3.h>

using store::Entity;
using store::Expression;
using store::ObjectId;
using store::Predicate;
using store::Row;

// The pieces of one translated request, which visitFetch and executeCount put together as SELECT …
// FROM table joins WHERE … ORDER BY …. Every "?" in `where` has its value in `bindings`, in the
// same order, because bind() is called in the order the marks are written; the joins and the order
// clause hold no marks.
struct EncryptedStore::Translation
{
    // Also the alias that the columns of key paths, the joins and the EXISTS subqueries use for
    // the fetched row, e.g. "Note"."id".
    QString table; // the quoted root table, also the alias of the fetched rows
    const Entity *root = nullptr;
    // Joins are never repeated: joinAlong adds a clause only when its exact text is not there yet.
    QStringList joins; // LEFT JOIN clauses, in order of first need
    QString where;     // without the WHERE keyword; empty for none
    QVariantList bindings;
    QString order; // without ORDER BY
};

namespace {

// Doubles each embedded double quote and wraps the whole in double quotes, e.g. a"b becomes
// "a""b", so that a model name can never end the identifier early.
QString quotedName(const QString &identifier)
{
    QString out = identifier;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Entity type numbers as the text of an IN list, e.g. {3, 5} gives "3, 5". These are numbers of
// the model, so they are written into the SQL rather than bound.
QString numbersList(const QList<quint32> &numbers)
{
    QStringList out;
    for (quint32 n : numbers)
        out << QString::number(n);
    return out.join(QStringLiteral(", "));
}

// The constant types a comparison accepts. ObjectId is a registered type whose id is known only at
// run time, so it is checked in the default branch instead of with a case label.
bool isBindable(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    default:
        return v.typeId() == qMetaTypeId<ObjectId>();
    }
}

// Both an invalid QVariant and a null one count as no value; comparisons write that as IS NULL or
// a constant result, never as a bound parameter.
bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Builds the SQL of one request; every failure is a refused request.
class Translator
{
public:
    // Writes joins and bindings straight into `out` while it translates. `storeId` is the
    // identifier that object-id constants must carry to be compared.
    Translator(const Entity *entity, const QString &storeId, EncryptedStore::Translation *out)
        : m_entity(entity)
        , m_storeId(storeId)
        , m_out(out)
    {}

    // The message of the last refusal; translate puts it into the store error after any step
    // answers nothing.
    QString error;

    // The column of a key path that runs through to-one relationships only, joining as needed.
    std::optional<QString> column(const QString &path, const Entity *base, const QString &baseAlias,
                                  const QString &aliasPrefix, const store::Relationship **relationship)
    {
        // Each component but the last must be a to-one relationship; each one is followed by a
        // LEFT JOIN whose alias is `aliasPrefix` plus the path so far. For example,
        // "folder.parent.name" joins "[folder]" and then "[folder.parent]" and answers
        // "[folder.parent]"."name".
        const QStringList comps = path.split(QLatin1Char('.'));
        const Entity *entity = base;
        QString alias = baseAlias;
        for (qsizetype i = 0; i + 1 < comps.size(); ++i) {
            const store::Relationship *r = entity->relationship(comps[i]);
            if (!r || r->toMany) {
                error = QStringLiteral("key path %1 does not lead through to-one relationships of %2")
                            .arg(path, base->name());
                return std::nullopt;
            }
            alias = joinAlong(r, alias, aliasPrefix + comps.mid(0, i + 1).join(QLatin1Char('.')));
            entity = r->destination;
        }
        const QString last = comps.last();
        // An attribute is looked up before a relationship of the same name. A to-one relationship
        // reads as its foreign-key column, and it is reported through `relationship` so that an
        // object-id constant can be checked against its destination.
        if (entity->attribute(last))
            return alias + QLatin1Char('.') + quotedName(last);
        if (const store::Relationship *r = entity->relationship(last); r && !r->toMany) {
            if (relationship)
                *relationship = r;
            return alias + QLatin1Char('.') + quotedName(r->columnName());
        }
        error = QStringLiteral("%1 names no attribute or to-one relationship of %2").arg(path, base->name());
        return std::nullopt;
    }

    // Translates the predicate tree recursively; any refusal anywhere refuses the whole request.
    // An empty AND is true ("1") and an empty OR is false ("0"), the neutral values of each.
    std::optional<QString> predicate(const Predicate &p)
    {
        switch (p.kind()) {
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            if (p.subpredicates().isEmpty())
                return p.kind() == Predicate::Kind::And ? QStringLiteral("1") : QStringLiteral("0");
            QStringList parts;
            for (const Predicate &sub : p.subpredicates()) {
                auto s = predicate(sub);
                if (!s)
                    return std::nullopt;
                parts << *s;
            }
            return QStringLiteral("(%1)").arg(parts.join(
                p.kind() == Predicate::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")));
        }
        case Predicate::Kind::Not: {
            auto s = predicate(p.subpredicates().value(0));
            if (!s)
                return std::nullopt;
            // An unknown (NULL) comparison counts as false before it is negated, as in memory.
            return QStringLiteral("(NOT COALESCE(%1, 0))").arg(*s);
        }
        case Predicate::Kind::Comparison:
            return comparison(p);
        }
        return std::nullopt;
    }

private:
    // One side of a comparison: either a constant value still to be bound, or SQL text naming a
    // column or the row's id. `relationship` is set only when a key path ends at a to-one
    // relationship.
    struct Operand
    {
        bool isConstant = false;
        QVariant value;
        QString sql;
        const store::Relationship *relationship = nullptr;
    };

    // Self becomes the alias's "id" column. A key path is resolved from `base` through joins; a
    // constant is only recorded here and is checked and bound later.
    std::optional<Operand> operand(const Expression &e, const Entity *base, const QString &alias,
                                   const QString &aliasPrefix)
    {
        Operand o;
        switch (e.kind()) {
        case Expression::Kind::Constant:
            o.isConstant = true;
            o.value = e.value();
            return o;
        case Expression::Kind::Self:
            o.sql = alias + QStringLiteral(".\"id\"");
            return o;
        case Expression::Kind::KeyPath: {
            auto c = column(e.path(), base, alias, aliasPrefix, &o.relationship);
            if (!c)
                return std::nullopt;
            o.sql = *c;
            return o;
        }
        }
        return std::nullopt;
    }

    // A missing value always fits. An object id must be non-null and belong to this store; when
    // the other side is a to-one relationship, its entity must also be one that the relationship's
    // destination includes. Otherwise the comparison is refused rather than made to match nothing.
    bool checkConstant(const Operand &o, const Operand &other)
    {
        if (isNullValue(o.value))
            return true;
        if (!isBindable(o.value)) {
            error = QStringLiteral("a constant of type %1 cannot be compared")
                        .arg(QString::fromLatin1(o.value.typeName()));
            return false;
        }
        if (o.value.typeId() == qMetaTypeId<ObjectId>()) {
            const ObjectId id = o.value.value<ObjectId>();
            if (id.isNull() || id.storeId() != m_storeId ||
                (other.relationship && !other.relationship->destination->includes(id.entity()))) {
                error = QStringLiteral("object id %1 does not fit the comparison").arg(id.toString());
                return false;
            }
        }
        return true;
    }

    // Records the value as the next parameter and answers its mark. Callers must call it in the
    // order the marks appear in the text.
    QString bind(const QVariant &value)
    {
        m_out->bindings << value;
        return QStringLiteral("?");
    }

    // The left path is walked along its leading relationships until a component is not a
    // relationship. The first to-many one makes this an ANY comparison, which needs the ANY
    // modifier. Every relationship before it has been checked as an existing to-one, which
    // anyComparison relies on.
    std::optional<QString> comparison(const Predicate &p)
    {
        // A path through a to-many relationship is an ANY comparison: EXISTS over the related rows.
        if (p.left().kind() == Expression::Kind::KeyPath) {
            const QStringList comps = p.left().path().split(QLatin1Char('.'));
            const Entity *entity = m_entity;
            for (qsizetype i = 0; i < comps.size(); ++i) {
                const store::Relationship *r = entity->relationship(comps[i]);
                if (!r)
                    break;
                if (r->toMany) {
                    if (p.modifier() != Predicate::Modifier::Any) {
                        error = QStringLiteral("%1 runs through a to-many relationship; use ANY")
                                    .arg(p.left().path());
                        return std::nullopt;
                    }
                    return anyComparison(p, comps, i);
                }
                entity = r->destination;
            }
        }
        // Both operands start from the request's entity and the root table's alias with no prefix,
        // so a path that also appears in a sort key shares that key's join.
        auto l = operand(p.left(), m_entity, m_out->table, {});
        if (!l)
            return std::nullopt;
        auto r = operand(p.right(), m_entity, m_out->table, {});
        if (!r)
            return std::nullopt;
        return compareOperands(p, *l, *r);
    }

    // Builds a correlated EXISTS over the to-many relationship's destination table: a related row
    // matches when its inverse column holds the outer row's id. For example, "tags.name" ANY ==
    // "x" with a to-one prefix "folder" joins "[folder]" and correlates "[folder.tags]" with
    // "[folder]"."id".
    std::optional<QString> anyComparison(const Predicate &p, const QStringList &comps, qsizetype manyIndex)
    {
        QString alias = m_out->table;
        const Entity *entity = m_entity;
        if (manyIndex > 0) {
            // Resolve the to-one prefix (joins) by asking for its last relationship's column.
            const QString prefix = comps.mid(0, manyIndex).join(QLatin1Char('.'));
            // The prefix components are the to-one relationships that comparison() already
            // checked, so `r` is never null here.
            const QStringList pc = prefix.split(QLatin1Char('.'));
            for (qsizetype i = 0; i < pc.size(); ++i) {
                const store::Relationship *r = entity->relationship(pc[i]);
                alias = joinAlong(r, alias, pc.mid(0, i + 1).join(QLatin1Char('.')));
                entity = r->destination;
            }
        }
        const store::Relationship *many = entity->relationship(comps[manyIndex]);
        const QString rest = comps.mid(manyIndex + 1).join(QLatin1Char('.'));
        // Only one property may follow the to-many relationship, e.g. "tags.name" but neither
        // "tags" nor "tags.owner.name".
        if (rest.isEmpty() || rest.contains(QLatin1Char('.'))) {
            error = QStringLiteral("ANY %1 must name one property after the to-many relationship")
                        .arg(comps.join(QLatin1Char('.')));
            return std::nullopt;
        }
        const Entity *dest = many->destination;
        // The subquery's alias is the quoted path up to and including the to-many relationship.
        // This keeps it apart from the joins of the outer query.
        const QString inner =
            quotedName(QStringLiteral("[%1]").arg(comps.mid(0, manyIndex + 1).join(QLatin1Char('.'))));
        Operand l;
        if (const store::Attribute *a = dest->attribute(rest); a) {
            l.sql = inner + QLatin1Char('.') + quotedName(rest);
        } else if (const store::Relationship *r = dest->relationship(rest); r && !r->toMany) {
            l.sql = inner + QLatin1Char('.') + quotedName(r->columnName());
            l.relationship = r;
        } else {
            error =
                QStringLiteral("%1 names no attribute or to-one relationship of %2").arg(rest, dest->name());
            return std::nullopt;
        }
        // The right side is resolved against the outer row, so it may also be a column of the
        // fetched object.
        auto r = operand(p.right(), m_entity, m_out->table, {});
        if (!r)
            return std::nullopt;
        auto cond = compareOperands(p, l, *r);
        if (!cond)
            return std::nullopt;
        QString restriction;
        // The destination shares its root's table with its sibling entities, so only rows whose
        // type is the destination or one of its sub-entities may satisfy the ANY.
        if (dest->superEntity())
            restriction = QStringLiteral(" AND %1.\"_entityType\" IN (%2)")
                              .arg(inner, numbersList(dest->entityTypeNumbers()));
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 AS %2 WHERE %2.%3 = %4.\"id\"%5 AND %6)")
            .arg(quotedName(dest->rootEntity()->name()), inner, quotedName(many->inverse->columnName()),
                 alias, restriction, *cond);
    }

    // A constant on the right of IN is a list; its members are checked one by one below instead of
    // as a whole.
    std::optional<QString> compareOperands(const Predicate &p, const Operand &l, const Operand &r)
    {
        using Op = Predicate::Operator;
        if ((l.isConstant && !checkConstant(l, r)) ||
            (r.isConstant && p.op() != Op::In && !checkConstant(r, l)))
            return std::nullopt;
        // For example, 1 == 2 becomes the literal "0". The resolver gives no value because no key
        // path takes part.
        if (l.isConstant && r.isConstant) {
            // Nothing of the row is involved: decide now.
            return p.evaluate([](const QString &) { return QVariant(); }) ? QStringLiteral("1")
                                                                          : QStringLiteral("0");
        }
        const bool ci = p.caseInsensitive();
        // When the comparison ignores case, both sides are wrapped in the VELMO_FOLD SQL function,
        // so a column and a bound constant are folded alike.
        auto fold = [&](const QString &sql) { return ci ? QStringLiteral("VELMO_FOLD(%1)").arg(sql) : sql; };
        const Operand *column = l.isConstant ? &r : &l;
        const Operand *constant = l.isConstant ? &l : (r.isConstant ? &r : nullptr);
        const bool constantOnLeft = l.isConstant;

        // Members that hold no value are dropped, so IN {1, nil, 2} becomes col IN (?, ?). A list
        // left empty matches nothing ("0"). Each member must fit the left column's relationship,
        // like any single constant.
        if (p.op() == Op::In) {
            if (!r.isConstant || l.isConstant) {
                error = QStringLiteral("IN needs a key path on the left and a constant list on the right");
                return std::nullopt;
            }
            QStringList marks;
            for (const QVariant &member : r.value.toList()) {
                if (isNullValue(member))
                    continue;
                Operand m{true, member, {}, nullptr};
                if (!checkConstant(m, l))
                    return std::nullopt;
                marks << fold(bind(member));
            }
            if (marks.isEmpty())
                return QStringLiteral("0");
            return QStringLiteral("%1 IN (%2)").arg(fold(l.sql), marks.join(QStringLiteral(", ")));
        }
        // These need a string or no value on the right; no value matches nothing. MATCHES passes
        // its pattern as it is, while the other operators first turn the string into a LIKE
        // pattern with likePattern. Both SQL functions take the pattern, then the subject, then
        // the case flag.
        if (p.op() == Op::Like || p.op() == Op::BeginsWith || p.op() == Op::EndsWith ||
            p.op() == Op::Contains || p.op() == Op::Matches) {
            if (l.isConstant || !r.isConstant ||
                (!isNullValue(r.value) && r.value.typeId() != QMetaType::QString)) {
                error =
                    QStringLiteral("text comparisons need a key path on the left and a string on the right");
                return std::nullopt;
            }
            if (isNullValue(r.value))
                return QStringLiteral("0");
            // The matcher of the in-memory evaluation, as an SQL function; it folds case itself.
            const QString flag = ci ? QStringLiteral("1") : QStringLiteral("0");
            if (p.op() == Op::Matches)
                return QStringLiteral("VELMO_MATCHES(%1, %2, %3)").arg(bind(r.value), l.sql, flag);
            const QString pattern = Predicate::likePattern(p.op(), r.value.toString());
            return QStringLiteral("VELMO_LIKE(%1, %2, %3)").arg(bind(pattern), l.sql, flag);
        }
        // Plain comparisons. No value is written as IS NULL / IS NOT NULL, never as a parameter.
        if (constant && isNullValue(constant->value)) {
            if (p.op() == Op::Equal)
                return QStringLiteral("%1 IS NULL").arg(column->sql);
            if (p.op() == Op::NotEqual)
                return QStringLiteral("%1 IS NOT NULL").arg(column->sql);
            return QStringLiteral("0");
        }
        QString sqlOp;
        switch (p.op()) {
        case Op::LessThan:
            sqlOp = QStringLiteral("<");
            break;
        case Op::LessThanOrEqual:
            sqlOp = QStringLiteral("<=");
            break;
        case Op::GreaterThan:
            sqlOp = QStringLiteral(">");
            break;
        case Op::GreaterThanOrEqual:
            sqlOp = QStringLiteral(">=");
            break;
        // Against a constant, = is used: the constant is never null here, so IS would give the
        // same answer.
        case Op::Equal:
            // Two columns may both hold no value, which counts as equal.
            sqlOp = constant ? QStringLiteral("=") : QStringLiteral("IS");
            break;
        // IS NOT is true when the column holds no value and the constant does not, e.g. NULL IS
        // NOT 'x' is true, where != would give NULL and drop the row.
        case Op::NotEqual:
            // A row without a value differs from every value.
            sqlOp = QStringLiteral("IS NOT");
            break;
        default:
            error = QStringLiteral("unsupported operator");
            return std::nullopt;
        }
        // The constant keeps its side, so 5 < age becomes "? < t.age" and the operator's direction
        // stays right.
        const QString left = constantOnLeft ? fold(bind(l.value)) : fold(l.sql);
        const QString right = r.isConstant ? fold(bind(r.value)) : fold(r.sql);
        return QStringLiteral("%1 %2 %3").arg(left, sqlOp, right);
    }

    const Entity *m_entity;
    QString m_storeId;
    // Adds (once) the LEFT JOIN that follows the to-one relationship `r` from the table aliased
    // `alias`, and answers the joined table's alias, named after the key path `path`.
    QString joinAlong(const store::Relationship *r, const QString &alias, const QString &path)
    {
        // LEFT JOIN keeps rows whose reference is empty or points at a missing row; their joined
        // columns read as NULL. The alias is named after the key path, so the same path always
        // reuses one join, e.g. "[folder]" for "folder".
        const QString next = quotedName(QStringLiteral("[%1]").arg(path));
        const QString join = QStringLiteral("LEFT JOIN %1 AS %2 ON %3.%4 = %2.\"id\"")
                                 .arg(quotedName(r->destination->rootEntity()->name()), next, alias,
                                      quotedName(r->columnName()));
        if (!m_out->joins.contains(join))
            m_out->joins << join;
        return next;
    }

    EncryptedStore::Translation *m_out;
};

} // namespace

// Refuses the request with InvalidRequest when the entity is unknown or any predicate or sort key
// cannot be translated; otherwise it answers the pieces, with no SQL run yet.
std::optional<EncryptedStore::Translation> EncryptedStore::translate(const store::FetchRequest &request,
                                                                     platform::Error *error) const
{
    const Entity *entity = m_model->entity(request.entityName);
    if (!entity) {
        platform::setError(
            error,
            store::storeError(store::InvalidRequest,
                              QStringLiteral("Store Error: unknown entity %1").arg(request.entityName)));
        return std::nullopt;
    }
    Translation t;
    t.root = entity->rootEntity();
    t.table = quotedName(t.root->name());
    Translator translator(entity, m_identifier, &t);
    QStringList conditions;
    // Rows of every entity in a hierarchy share the root's table, so a type filter is needed
    // unless the whole table is wanted. A sub-entity keeps its own type and its sub-entities'
    // types (or only its own); a root with sub-entities keeps only its own type when sub-entities
    // are excluded. A root taken with all its sub-entities needs no filter.
    if (entity->superEntity() || (!entity->subEntities().isEmpty() && !request.includesSubentities)) {
        const QList<quint32> numbers = request.includesSubentities
                                           ? entity->entityTypeNumbers()
                                           : QList<quint32>{entity->entityTypeNumber()};
        conditions << QStringLiteral("%1.\"_entityType\" IN (%2)").arg(t.table, numbersList(numbers));
    }
    if (request.predicate) {
        auto where = translator.predicate(*request.predicate);
        if (!where) {
            platform::setError(error,
                               store::storeError(store::InvalidRequest,
                                                 QStringLiteral("Store Error: %1").arg(translator.error)));
            return std::nullopt;
        }
        conditions << *where;
    }
    // The type filter and the predicate are ANDed; with neither, `where` stays empty and no WHERE
    // clause is written.
    t.where = conditions.join(QStringLiteral(" AND "));
    QStringList order;
    for (const store::SortDescriptor &s : request.sortDescriptors) {
        // An empty sort key sorts by the row id. Any other key goes through the same to-one joins
        // as the predicate.
        auto c = s.key.isEmpty() ? std::optional<QString>(t.table + QStringLiteral(".\"id\""))
                                 : translator.column(s.key, entity, t.table, {}, nullptr);
        if (!c) {
            platform::setError(
                error, store::storeError(store::InvalidRequest,
                                         QStringLiteral("Store Error: sort key: %1").arg(translator.error)));
            return std::nullopt;
        }
        order << *c + (s.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // The id is added as the last key so that rows that tie on every given key still come in a
    // fixed order. A request with no sort descriptors gets no ORDER BY at all.
    if (!order.isEmpty())
        order << t.table + QStringLiteral(".\"id\" ASC");
    t.order = order.join(QStringLiteral(", "));
    return t;
}

// `rows`, when given, is filled in step with the ids, one row for each id at the same position.
std::optional<QList<ObjectId>> EncryptedStore::executeFetch(const store::FetchRequest &request,
                                                            QList<Row> *rows, platform::Error *error)
{
    QList<ObjectId> ids;
    const bool ok = visitFetch(
        request,
        [&](const ObjectId &id, Row &&row) {
            ids.append(id);
            if (rows)
                rows->append(std::move(row));
        },
        error);
    if (!ok)
        return std::nullopt;
    return ids;
}

// The store's lock is held from translation to the last step, the visitor included, so the cache
// and connection cannot change during the walk. A fetchLimit of zero or less means no limit; a
// limit is formatted into the text as a number.
bool EncryptedStore::visitFetch(const store::FetchRequest &request, const RowVisitor &visitor,
                                platform::Error *error)
{
    UseLock lock(*this);
    auto t = translate(request, error);
    if (!t)
        return false;
    const std::optional<QList<TableColumn>> columns = fetchedColumns(request, t->root, error);
    if (!columns)
        return false;
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectColumns(t->root, *columns), t->table);
    if (!t->joins.isEmpty())
        sql += QLatin1Char(' ') + t->joins.join(QLatin1Char(' '));
    if (!t->where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t->where;
    if (!t->order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + t->order;
    if (request.fetchLimit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(request.fetchLimit);
    sql += QLatin1Char(';');
    Statement stmt(*this, sql, error);
    if (!stmt)
        return false;
    for (int i = 0; i < t->bindings.size(); ++i)
        bindValue(stmt.get(), i + 1, t->bindings[i]);
    const bool everyColumn = request.propertiesToFetch.isEmpty();
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        ObjectId id;
        Row row;
        // A row that readRow does not accept is skipped, and the walk goes on.
        if (!readRow(stmt.get(), t->root, *columns, &id, &row))
            continue;
        // A cached row carries the updates saved since it was read and its version.
        auto cached = m_nodeCache.constFind(id);
        if (cached == m_nodeCache.constEnd()) {
            visitor(id, std::move(row));
            continue;
        }
        Row current = cached.value();
        // The whole cached row is copied, so positions outside propertiesToFetch are cleared. The
        // visitor then sees the same columns as for a row read from the file.
        if (!everyColumn) {
            for (qsizetype i = 0; i < current.values.size(); ++i) {
                if (!request.propertiesToFetch.contains(id.entity()->propertyName(int(i))))
                    current.values[i] = QVariant();
            }
        }
        visitor(id, std::move(current));
    }
    // The result code of the last step is handed to finish, whether the loop ended or a step
    // failed.
    return stmt.finish(rc, error);
}

// Keeps the table's column order and only those columns that the request names. The names are
// checked against the request's entity, which translate has already found to exist, so `entity` is
// not null here.
std::optional<QList<EncryptedStore::TableColumn>>
EncryptedStore::fetchedColumns(const store::FetchRequest &request, const Entity *root,
                               platform::Error *error) const
{
    const QList<TableColumn> all = tableColumns(root);
    if (request.propertiesToFetch.isEmpty())
        return all;
    const Entity *entity = m_model->entity(request.entityName);
    if (!store::checkPropertiesToFetch(*entity, request.propertiesToFetch, error))
        return std::nullopt;
    QList<TableColumn> out;
    for (const TableColumn &c : all) {
        if (request.propertiesToFetch.contains(c.name))
            out.append(c);
    }
    return out;
}

// No ORDER BY is needed for counting. Joins are kept because the WHERE clause may refer to them.
std::optional<qint64> EncryptedStore::executeCount(const store::FetchRequest &request, platform::Error *error)
{
    UseLock lock(*this);
    auto t = translate(request, error);
    if (!t)
        return std::nullopt;
    // With a limit the engine stops at the limit's row instead of counting the whole table.
    QString sql = (request.fetchLimit > 0 ? QStringLiteral("SELECT 1 FROM %1")
                                          : QStringLiteral("SELECT COUNT(*) FROM %1"))
                      .arg(t->table);
    if (!t->joins.isEmpty())
        sql += QLatin1Char(' ') + t->joins.join(QLatin1Char(' '));
    if (!t->where.isEmpty())
        sql += QStringLiteral(" WHERE ") + t->where;
    // For example, a limit of 10 gives SELECT COUNT(*) FROM (SELECT 1 FROM "T" … LIMIT 10), which
    // reads at most 10 matching rows.
    if (request.fetchLimit > 0)
        sql = QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT %2)").arg(sql).arg(request.fetchLimit);
    sql += QLatin1Char(';');
    Statement stmt(*this, sql, error);
    if (!stmt)
        return std::nullopt;
    for (int i = 0; i < t->bindings.size(); ++i)
        bindValue(stmt.get(), i + 1, t->bindings[i]);
    // A COUNT query always answers one row, so no row means the statement failed.
    if (stmt.step() != SQLITE_ROW) {
        platform::setError(error, databaseError());
        return std::nullopt;
    }
    const qint64 count = sqlite3_column_int64(stmt.get(), 0);
    // Keeps the answer within the limit.
    return request.fetchLimit > 0 ? std::min<qint64>(count, request.fetchLimit) : count;
}
