// The row layer of EncryptedStore: row ids, value encoding, the row cache and saving.
#define SQLITE_HAS_CODEC 1
#include "platform/Log.h"
#include "store/EncryptedStore.h"
#include "store/EncryptedStoreStatement.h"
#include "store/StoreError.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <map>
#include <sqlcipher/sqlite3.h>
#include <unordered_map>
#include <vector>

using store::Entity;
using store::ObjectId;
using store::Row;

namespace {

// Doubles every embedded double quote and wraps the result in double quotes, so that a table or
// column name is used as an SQL identifier and never as SQL text; for example a"b becomes "a""b".
QString quotedName(const QString &identifier)
{
    QString out = identifier;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The properties of `entity` that have a column of their own, in the entity's order.
struct StoredProperty
{
    int index;
    QString column;
    const store::Attribute *attribute = nullptr;
    const store::Relationship *relationship = nullptr;
};

// Attributes are stored under their own name and to-one relationships under columnName(); to-many
// relationships have no column and are skipped, so the result can be shorter than propertyCount().
QList<StoredProperty> storedProperties(const Entity *entity)
{
    QList<StoredProperty> out;
    for (int i = 0; i < entity->propertyCount(); ++i) {
        if (const store::Attribute *a = entity->attributeAt(i))
            out.append(StoredProperty{i, a->name, a, nullptr});
        else if (const store::Relationship *r = entity->relationshipAt(i); r && !r->toMany)
            out.append(StoredProperty{i, r->columnName(), nullptr, r});
    }
    return out;
}

// Depth-first search of the entity tree under `root` for the entity whose type number is `number`;
// returns nullptr when no entity in the tree has it.
const Entity *entityWithNumber(const Entity *root, quint32 number)
{
    if (root->entityTypeNumber() == number)
        return root;
    for (const Entity *sub : root->subEntities()) {
        if (const Entity *e = entityWithNumber(sub, number))
            return e;
    }
    return nullptr;
}

} // namespace

// All value columns of a root entity's table: the root's stored properties, then each sub-entity's
// own, depth first.
QList<EncryptedStore::TableColumn> EncryptedStore::tableColumns(const Entity *root)
{
    // Sub-entities share the root's table, so a column name met again further down the tree is
    // added only once; `seen` keeps that rule.
    QList<TableColumn> out;
    QSet<QString> seen;
    std::function<void(const Entity *)> walk = [&](const Entity *e) {
        for (const StoredProperty &p : storedProperties(e)) {
            if (seen.contains(p.column))
                continue;
            seen.insert(p.column);
            const QString name = p.attribute ? p.attribute->name : p.relationship->name;
            // Only the root's own columns carry their property index; columns of sub-entities get
            // -1, and readRow() then finds the index by name in the row's actual entity.
            out.append(TableColumn{name, p.column, p.attribute, p.relationship, e == root ? p.index : -1});
        }
        for (const Entity *sub : e->subEntities())
            walk(sub);
    };
    walk(root);
    return out;
}

// Hands out ids per root table, because all entities of one hierarchy share a table and its id
// space; the first call for a table seeds the counter and later calls only increment it in memory.
qint64 EncryptedStore::allocateRowId(const Entity *entity)
{
    UseLock lock(*this);
    const Entity *root = entity->rootEntity();
    auto it = m_objectIdCache.find(root);
    if (it == m_objectIdCache.end()) {
        qint64 max = 0;
        // On an empty table MAX(id) yields NULL, which sqlite3_column_int64 reads as 0, so the
        // first id handed out is 1 unless a row id mark is higher.
        Statement stmt(*this, QStringLiteral("SELECT MAX(id) FROM %1;").arg(quotedName(root->name())),
                       nullptr);
        if (stmt && stmt.step() == SQLITE_ROW)
            max = sqlite3_column_int64(stmt.get(), 0);
        // Above every id the table ever held, also those of rows deleted since.
        it = m_objectIdCache.insert(root, std::max(max, m_rowIdMarks.value(root->name())));
    }
    // Pre-increment: with MAX(id) 41 and a mark of 50 the counter starts at 50, so this call
    // returns 51 and the next one 52.
    return ++it.value();
}

// Returns false for a value this layer cannot store; executeSave() turns that into an InvalidValue
// error naming the property.
bool EncryptedStore::bindValue(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    // An invalid or null variant of any type becomes SQL NULL.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::QString: {
        // SQLITE_TRANSIENT makes SQLite copy the text, because `utf8` is destroyed when this case
        // returns.
        const QByteArray utf8 = value.toString().toUtf8();
        return sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Unsigned values above the int64 maximum cannot be kept in an SQLite integer and are
        // refused instead of being wrapped to a negative number.
        if (value.toULongLong() > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        return sqlite3_bind_int64(stmt, index, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Bool:
        return sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble()) == SQLITE_OK;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        // An invalid date is refused and not stored as NULL, so a caller cannot lose a date
        // without noticing.
        if (!date.isValid())
            return false;
        // Dates are stored as fractional seconds since the epoch: 1500 ms is bound as 1.5, and
        // readColumn() multiplies by 1000 again and rounds back to 1500 ms.
        return sqlite3_bind_double(stmt, index, double(date.toMSecsSinceEpoch()) / 1000.0) == SQLITE_OK;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // An empty byte array is bound as a zero-length blob and not as NULL, so it reads back as
        // an empty, non-null QByteArray.
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(stmt, index, 0) == SQLITE_OK;
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    default:
        // Object ids are stored as the target's row id only; the entity is implied by the
        // relationship's destination when the row is read back.
        if (value.typeId() == qMetaTypeId<ObjectId>())
            return sqlite3_bind_int64(stmt, index, value.value<ObjectId>().rowId()) == SQLITE_OK;
        return false;
    }
}

// `type` is the attribute's declared type, not SQLite's storage class; types not handled here read
// as an invalid variant.
QVariant EncryptedStore::readColumn(sqlite3_stmt *stmt, int index, QMetaType::Type type) const
{
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
        return {};
    switch (type) {
    case QMetaType::LongLong:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, index)));
    case QMetaType::Double:
        return QVariant(sqlite3_column_double(stmt, index));
    case QMetaType::QString: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
        const int size = sqlite3_column_bytes(stmt, index);
        // Counts the bytes of text and blob values read, as a relaxed atomic counter, so const
        // readers may update it concurrently.
        m_valueBytesRead.fetch_add(quint64(size), std::memory_order_relaxed);
        return QVariant(QString::fromUtf8(text, size));
    }
    case QMetaType::Bool:
        return QVariant((sqlite3_column_int64(stmt, index) & 0xff) != 0);
    case QMetaType::QDateTime:
        // Reads the seconds written by bindValue() back as UTC milliseconds.
        return QVariant(
            QDateTime::fromMSecsSinceEpoch(qRound64(sqlite3_column_double(stmt, index) * 1000.0), Qt::UTC));
    case QMetaType::QByteArray: {
        const void *blob = sqlite3_column_blob(stmt, index);
        const int size = sqlite3_column_bytes(stmt, index);
        m_valueBytesRead.fetch_add(quint64(size), std::memory_order_relaxed);
        // A zero-length blob still yields a non-null empty array, keeping it apart from the SQL
        // NULL case handled above.
        return QVariant(size > 0 ? QByteArray(static_cast<const char *>(blob), size) : QByteArray(""));
    }
    default:
        return {};
    }
}

// Uses every value column of the root's table, in the order tableColumns() gives.
QString EncryptedStore::selectColumns(const Entity *root) const
{
    return selectColumns(root, tableColumns(root));
}

QString EncryptedStore::selectColumns(const Entity *root, const QList<TableColumn> &columns) const
{
    const QString table = quotedName(root->name());
    // The order here (id, then _entityType when the root has sub-entities, then the value columns)
    // is the order readRow() expects; changing one without the other misreads every column.
    QStringList cols{table + QStringLiteral(".\"id\"")};
    if (!root->subEntities().isEmpty())
        cols << table + QStringLiteral(".\"_entityType\"");
    for (const TableColumn &c : columns)
        cols << table + QLatin1Char('.') + quotedName(c.column);
    return cols.join(QStringLiteral(", "));
}

// Reads one row selected with selectColumns(); false when it belongs to no entity of the model.
bool EncryptedStore::readRow(sqlite3_stmt *stmt, const Entity *root, const QList<TableColumn> &columns,
                             ObjectId *id, Row *row) const
{
    // Column 0 is always the row id; the value columns start at 1, or at 2 when the type number
    // occupies column 1.
    const qint64 rowId = sqlite3_column_int64(stmt, 0);
    int column = 1;
    const Entity *entity = root;
    if (!root->subEntities().isEmpty()) {
        // The stored type number picks the concrete entity among the root and its sub-entities.
        entity = entityWithNumber(root, quint32(sqlite3_column_int64(stmt, 1)));
        column = 2;
        if (!entity)
            return false;
    }
    *id = ObjectId(entity, rowId, m_identifierToken);
    row->version = 1;
    // Every property starts as an invalid variant; NULL columns and to-many relationships stay
    // that way.
    row->values = QList<QVariant>(entity->propertyCount());
    for (const TableColumn &c : columns) {
        const int col = column++;
        // Root columns carry their index; for a sub-entity the index is looked up by name, and a
        // column that belongs to a sibling sub-entity yields -1 and is skipped.
        const int index = entity == root ? c.rootIndex : entity->propertyIndex(c.name);
        if (index < 0 || sqlite3_column_type(stmt, col) == SQLITE_NULL)
            continue;
        if (c.attribute)
            row->values[index] = readColumn(stmt, col, c.attribute->type);
        else
            row->values[index] = QVariant::fromValue(
                ObjectId(c.relationship->destination, sqlite3_column_int64(stmt, col), m_identifierToken));
    }
    return true;
}

// Answers from the row cache when it can, otherwise reads the row from its root table; returns
// nullopt with an error set when the id belongs to another store, is missing, or the database
// fails.
std::optional<Row> EncryptedStore::rowForObject(const ObjectId &id, platform::Error *error)
{
    UseLock lock(*this);
    if (id.isNull() || id.storeId() != m_identifier) {
        platform::setError(
            error, store::storeError(
                       store::ObjectNotFound,
                       QStringLiteral("Store Error: object %1 is not of this store").arg(id.toString())));
        return std::nullopt;
    }
    // A cached row can be newer than a fresh read within a save, since executeSave() replaces the
    // cache only after its transaction commits.
    if (auto it = m_nodeCache.constFind(id); it != m_nodeCache.constEnd())
        return it.value();
    const Entity *root = id.entity()->rootEntity();
    Statement stmt(*this,
                   QStringLiteral("SELECT %1 FROM %2 WHERE \"id\"=?;")
                       .arg(selectColumns(root), quotedName(root->name())),
                   error);
    if (!stmt)
        return std::nullopt;
    sqlite3_bind_int64(stmt.get(), 1, id.rowId());
    const int rc = stmt.step();
    ObjectId found;
    Row row;
    // found != id also rejects a row whose stored type number names a different entity than the
    // id, so an id of the wrong entity is reported as not existing.
    if (rc != SQLITE_ROW || !readRow(stmt.get(), root, tableColumns(root), &found, &row) || found != id) {
        // SQLITE_ROW here means the row was read but rejected, and SQLITE_DONE means no row
        // matched; both are "not found", and every other code is a database error.
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            platform::setError(
                error, store::storeError(
                           store::ObjectNotFound,
                           QStringLiteral("Store Error: object %1 does not exist").arg(id.toString())));
        else
            platform::setError(error, databaseError());
        return std::nullopt;
    }
    // Kept only while a context holds the object: a row read once for a look is not held.
    if (m_objectCountCache.contains(id))
        m_nodeCache.insert(id, row);
    return row;
}

// Counts how many holders each object has; rowForObject() caches rows only for ids counted here.
void EncryptedStore::registerObjects(const QList<ObjectId> &ids)
{
    UseLock lock(*this);
    for (const ObjectId &id : ids)
        ++m_objectCountCache[id];
}

void EncryptedStore::unregisterObjects(const QList<ObjectId> &ids)
{
    UseLock lock(*this);
    // Ids never registered are ignored, so an extra unregister cannot drive a count negative.
    for (const ObjectId &id : ids) {
        auto it = m_objectCountCache.find(id);
        if (it == m_objectCountCache.end())
            continue;
        // When the last holder lets go, the count and the cached row are dropped together.
        if (--it.value() <= 0) {
            m_objectCountCache.erase(it);
            m_nodeCache.remove(id);
        }
    }
}

// Writes inserts, then updates, then deletes, cascades, delete rules and reference checks in one
// transaction, working on a copy of the row cache that replaces the real one only on success;
// `cleared` receives the to-one references that were set to NULL because their target was gone.
bool EncryptedStore::executeSave(const store::SaveChanges &changes, platform::Error *error,
                                 QList<store::ClearedReference> *cleared)
{
    UseLock lock(*this);
    // A suspended store with no open database is resumed first; if resume fails its error is
    // returned as is.
    if (!m_database && m_suspended && !resume(error))
        return false;
    if (!m_database) {
        platform::setError(error, databaseError());
        return false;
    }
    // The cache copy and these snapshots let a failed transaction leave memory as it was: the
    // marks and metadata are restored and the copied cache is thrown away.
    QHash<ObjectId, Row> cache = m_nodeCache;
    const QHash<QString, qint64> marksBefore = m_rowIdMarks;
    const QVariantMap metadataBefore = m_metadata;
    QList<WrittenReference> references;
    QList<store::ClearedReference> clearedHere;
    platform::Error err;
    // Records an InvalidValue error and returns false, so `return refuse(...)` aborts the write
    // lambda.
    auto refuse = [&](const ObjectId &id, const QString &key) {
        err = store::storeError(
            store::InvalidValue,
            QStringLiteral("Store Error: the value of %1 of %2 cannot be stored").arg(key, id.toString()));
        return false;
    };
    auto check = [&](const ObjectId &id) {
        // Rejects ids of other stores before any SQL runs for them.
        if (id.isNull() || &id.storeId() != m_identifierToken) {
            err = store::storeError(
                store::ObjectNotFound,
                QStringLiteral("Store Error: object %1 is not of this store").arg(id.toString()));
            return false;
        }
        return true;
    };
    // An UPDATE or DELETE of one known row must have changed exactly that row.
    auto changedOneRow = [&](const ObjectId &id, const char *what) {
        // sqlite3_changes() reports rows touched by the most recent statement on this connection,
        // so this must run right after the statement it checks.
        if (sqlite3_changes(m_database) == 1)
            return true;
        err = store::storeError(store::ObjectNotFound,
                                QStringLiteral("Store Error: object %1 could not be %2: it no longer exists")
                                    .arg(id.toString(), QLatin1String(what)));
        return false;
    };
    // A to-one value written for `id`, to be checked once every row of the save is written.
    auto noteReference = [&](const ObjectId &id, int index, const QVariant &value) {
        const store::Relationship *r = id.entity()->relationshipAt(index);
        // Only to-one references whose value is an object id are noted; NULL values and to-many
        // relationships need no check.
        if (r && !r->toMany && value.typeId() == qMetaTypeId<ObjectId>())
            references.append(WrittenReference{id, index, r, value.value<ObjectId>().rowId()});
    };
    const auto write = [&] {
        // One prepared INSERT per entity, reused for all its objects.
        struct InsertPlan
        {
            std::unique_ptr<Statement> statement;
            QList<StoredProperty> properties;
        };
        // Keyed by concrete entity, because sub-entities of one table differ in their column
        // lists.
        std::unordered_map<const Entity *, InsertPlan> inserts;
        for (const store::ObjectChange &change : changes.inserted) {
            if (!check(change.id))
                return false;
            const Entity *entity = change.id.entity();
            auto it = inserts.find(entity);
            if (it == inserts.end()) {
                InsertPlan plan;
                plan.properties = storedProperties(entity);
                QStringList cols{QStringLiteral("\"id\"")};
                // Any entity in a hierarchy has a type column in its table, so the type number is
                // written whenever the entity has a super- or sub-entity.
                if (entity->superEntity() || !entity->subEntities().isEmpty())
                    cols << QStringLiteral("\"_entityType\"");
                for (const StoredProperty &p : plan.properties)
                    cols << quotedName(p.column);
                QStringList marks;
                for (qsizetype i = 0; i < cols.size(); ++i)
                    marks << QStringLiteral("?");
                // The INSERT goes to tableNameForEntity(entity); a prepare failure stores its
                // error in `err` and aborts the save.
                plan.statement = std::make_unique<Statement>(*this,
                                                             QStringLiteral("INSERT INTO %1 (%2) VALUES(%3);")
                                                                 .arg(quotedName(tableNameForEntity(entity)),
                                                                      cols.join(QStringLiteral(", ")),
                                                                      marks.join(QStringLiteral(", "))),
                                                             &err);
                if (!*plan.statement)
                    return false;
                it = inserts.emplace(entity, std::move(plan)).first;
            }
            sqlite3_stmt *stmt = it->second.statement->get();
            // The reused statement must be reset before it is bound again for the next object.
            sqlite3_reset(stmt);
            int index = 1;
            sqlite3_bind_int64(stmt, index++, change.id.rowId());
            if (entity->superEntity() || !entity->subEntities().isEmpty())
                sqlite3_bind_int64(stmt, index++, entity->entityTypeNumber());
            for (const StoredProperty &p : it->second.properties) {
                // A property missing from change.values reads as an invalid variant and is stored
                // as NULL.
                const QVariant value = change.values.value(p.index);
                if (!bindValue(stmt, index++, value))
                    return refuse(change.id, entity->propertyName(p.index));
                if (p.relationship)
                    noteReference(change.id, p.index, value);
            }
            if (!it->second.statement->run(&err))
                return false;
        }
        for (const store::ObjectChange &change : changes.updated) {
            if (!check(change.id))
                return false;
            const Entity *entity = change.id.entity();
            QStringList items;
            QList<int> written;
            // Only changed attributes and to-one relationships become SET items; indexes of
            // to-many relationships are skipped, as they have no column.
            for (int index : change.changed) {
                if (const store::Attribute *a = entity->attributeAt(index))
                    items << quotedName(a->name) + QStringLiteral("=?");
                else if (const store::Relationship *r = entity->relationshipAt(index); r && !r->toMany)
                    items << quotedName(r->columnName()) + QStringLiteral("=?");
                else
                    continue;
                written << index;
            }
            // When nothing changed needs a column, no statement runs, but the cached row's version
            // is still raised below.
            if (!items.isEmpty()) {
                Statement stmt(
                    *this,
                    QStringLiteral("UPDATE %1 SET %2 WHERE \"id\"=?;")
                        .arg(quotedName(tableNameForEntity(entity)), items.join(QStringLiteral(", "))),
                    &err);
                if (!stmt)
                    return false;
                int param = 1;
                for (int index : std::as_const(written)) {
                    if (!bindValue(stmt.get(), param++, change.values.value(index)))
                        return refuse(change.id, entity->propertyName(index));
                    noteReference(change.id, index, change.values.value(index));
                }
                // The row id is bound after all SET parameters, as the last "?" in the statement.
                sqlite3_bind_int64(stmt.get(), param, change.id.rowId());
                if (!stmt.run(&err) || !changedOneRow(change.id, "updated"))
                    return false;
            }
            // Only the copied cache is patched, so other contexts see the new values only once the
            // save has committed.
            if (auto cached = cache.find(change.id); cached != cache.end()) {
                cached->version += 1;
                for (int index : std::as_const(written)) {
                    if (index < cached->values.size())
                        cached->values[index] = change.values.value(index);
                }
            }
        }
        bool marksRaised = false;
        // The rows deleted with them (cascading to-one relationships), read before they go.
        QSet<ObjectId> deletedIds(changes.deleted.cbegin(), changes.deleted.cend());
        // Computed before any DELETE runs, since the cascade targets are read from the rows about
        // to go; `deletedIds` then keeps each object from being taken twice.
        std::optional<QList<ObjectId>> cascading = cascadeTargets(changes.deleted, deletedIds, &err);
        if (!cascading)
            return false;
        // Deleted rows by table in row order, each run of consecutive ids in one statement (a large
        // tree's records were stored in batches of consecutive ids).
        std::map<const Entity *, std::vector<const ObjectId *>> deletions;
        for (const ObjectId &id : changes.deleted) {
            if (!check(id))
                return false;
            deletions[id.entity()->rootEntity()].push_back(&id);
        }
        for (auto &[root, ids] : deletions) {
            std::sort(ids.begin(), ids.end(),
                      [](const ObjectId *a, const ObjectId *b) { return a->rowId() < b->rowId(); });
            Statement stmt(*this,
                           QStringLiteral("DELETE FROM %1 WHERE \"id\" BETWEEN ? AND ?;")
                               .arg(quotedName(tableNameForEntity(root))),
                           &err);
            if (!stmt)
                return false;
            // For row ids 7, 8, 9 and 12 this runs BETWEEN 7 AND 9 expecting 3 changes, then
            // BETWEEN 12 AND 12 expecting 1.
            for (size_t first = 0; first < ids.size();) {
                size_t last = first;
                // Stopping at the largest qint64 keeps rowId() + 1 from overflowing.
                while (last + 1 < ids.size() && ids[last]->rowId() < std::numeric_limits<qint64>::max() &&
                       ids[last + 1]->rowId() == ids[last]->rowId() + 1)
                    ++last;
                sqlite3_reset(stmt.get());
                sqlite3_bind_int64(stmt.get(), 1, ids[first]->rowId());
                sqlite3_bind_int64(stmt.get(), 2, ids[last]->rowId());
                if (!stmt.run(&err))
                    return false;
                if (last == first) {
                    if (!changedOneRow(*ids[first], "deleted"))
                        return false;
                } else if (sqlite3_changes(m_database) != int(last - first + 1)) {
                    err = store::storeError(
                        store::ObjectNotFound,
                        QStringLiteral("Store Error: objects %1 to %2 could not be deleted: "
                                       "one of them no longer exists")
                            .arg(ids[first]->toString(), ids[last]->toString()));
                    return false;
                }
                for (size_t i = first; i <= last; ++i)
                    cache.remove(*ids[i]);
                first = last + 1;
            }
            // The table may no longer hold its largest id: the mark keeps it taken.
            qint64 &mark = m_rowIdMarks[root->name()];
            if (ids.back()->rowId() > mark) {
                mark = ids.back()->rowId();
                marksRaised = true;
            }
        }
        // Rows deleted in cascade may be gone already (deleted through another context).
        QList<ObjectId> allDeleted = changes.deleted;
        // Each round first reads the next level of cascade targets from the rows about to be
        // deleted, then deletes them; the loop ends when a round finds no new target, and `seen`
        // stops cycles.
        while (!cascading->isEmpty()) {
            const QList<ObjectId> now = *cascading;
            cascading = cascadeTargets(now, deletedIds, &err);
            if (!cascading)
                return false;
            for (const ObjectId &id : now) {
                const Entity *root = id.entity()->rootEntity();
                Statement stmt(*this,
                               QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?;")
                                   .arg(quotedName(tableNameForEntity(root))),
                               &err);
                if (!stmt)
                    return false;
                sqlite3_bind_int64(stmt.get(), 1, id.rowId());
                // No changedOneRow() check here, so a target already missing is not an error.
                if (!stmt.run(&err))
                    return false;
                cache.remove(id);
                qint64 &mark = m_rowIdMarks[root->name()];
                if (id.rowId() > mark) {
                    mark = id.rowId();
                    marksRaised = true;
                }
            }
            allDeleted += now;
        }
        // Delete rules run before the reference check, so a reference written in this save to an
        // object deleted in it is found missing; marks are saved only when one was raised.
        return applyDeleteRules(allDeleted, cache, &err) &&
               checkReferences(references, cache, &clearedHere, &err) && (!marksRaised || saveMetadata(&err));
    };
    // A failure without an error of its own is reported as the database's current error.
    if (!performInTransaction(write, &err)) {
        m_rowIdMarks = marksBefore;
        m_metadata = metadataBefore;
        if (err.isNull())
            err = databaseError();
        platform::setError(error, err);
        return false;
    }
    // The cache is replaced only after the transaction committed.
    m_nodeCache = std::move(cache);
    if (cleared)
        *cleared += clearedHere;
    return true;
}

// For each deleted object, reads the row id held by each of its cascading to-one relationships;
// ids already in `seen` are left out, and NULL or non-integer columns point at nothing.
std::optional<QList<ObjectId>> EncryptedStore::cascadeTargets(const QList<ObjectId> &deleted,
                                                              QSet<ObjectId> &seen, platform::Error *error)
{
    QList<ObjectId> targets;
    for (const ObjectId &id : deleted) {
        for (const store::Relationship &r : id.entity()->relationships()) {
            if (r.toMany || r.deleteRule != store::DeleteRule::Cascade)
                continue;
            Statement stmt(
                *this,
                QStringLiteral("SELECT %1 FROM %2 WHERE \"id\" = ?;")
                    .arg(quotedName(r.columnName()), quotedName(id.entity()->rootEntity()->name())),
                error);
            if (!stmt)
                return std::nullopt;
            sqlite3_bind_int64(stmt.get(), 1, id.rowId());
            const int rc = stmt.step();
            const bool points = rc == SQLITE_ROW && sqlite3_column_type(stmt.get(), 0) == SQLITE_INTEGER;
            const qint64 target = points ? sqlite3_column_int64(stmt.get(), 0) : 0;
            // finish() turns a step result other than a row or done into the error; the values
            // above were read before it.
            if (!stmt.finish(rc, error))
                return std::nullopt;
            if (!points)
                continue;
            // The target's entity is the relationship's destination, which may be a super-entity
            // of the object's actual entity.
            const ObjectId targetId(r.destination, target, m_identifierToken);
            if (!seen.contains(targetId)) {
                seen.insert(targetId);
                targets.append(targetId);
            }
        }
    }
    return targets;
}

// Sets to NULL, in the file and in the cache copy, the to-one references that point at deleted
// objects through the inverse of a to-many relationship with the Nullify rule.
bool EncryptedStore::applyDeleteRules(const QList<ObjectId> &deleted, QHash<ObjectId, Row> &cache,
                                      platform::Error *error)
{
    // The deleted row ids by the to-one inverse of each to-many relationship with the nullify rule:
    // the rows that point at them through that inverse let go.
    QHash<const store::Relationship *, QSet<qint64>> released;
    for (const ObjectId &id : deleted) {
        for (const store::Relationship &r : id.entity()->relationships()) {
            // Keyed by the inverse, the to-one side whose column holds the deleted row ids.
            if (r.toMany && r.inverse && r.deleteRule == store::DeleteRule::Nullify)
                released[r.inverse].insert(id.rowId());
        }
    }
    if (released.isEmpty())
        return true;
    // A fixed number of parameters per statement, so that one prepared statement serves every
    // chunk (a short chunk repeats its last id).
    constexpr qsizetype kChunk = 256;
    QStringList marks;
    for (qsizetype i = 0; i < kChunk; ++i)
        marks << QStringLiteral("?");
    const QString list = marks.join(QLatin1Char(','));
    for (auto it = released.constBegin(); it != released.constEnd(); ++it) {
        const store::Relationship *inverse = it.key();
        // The table is that of the entity owning the to-one column, reached as the destination of
        // the to-many side.
        const QString sql = QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %2 IN (%3);")
                                .arg(quotedName(inverse->inverse->destination->rootEntity()->name()),
                                     quotedName(inverse->columnName()), list);
        const QList<qint64> ids = it.value().values();
        for (qsizetype start = 0; start < ids.size(); start += kChunk) {
            Statement stmt(*this, sql, error);
            if (!stmt)
                return false;
            for (qsizetype i = 0; i < kChunk; ++i)
                sqlite3_bind_int64(stmt.get(), int(i + 1), ids[std::min(start + i, ids.size() - 1)]);
            if (!stmt.run(error))
                return false;
        }
    }
    // The cached rows of other contexts' objects follow the file.
    for (auto row = cache.begin(); row != cache.end(); ++row) {
        const Entity *entity = row.key().entity();
        for (auto it = released.constBegin(); it != released.constEnd(); ++it) {
            const store::Relationship *inverse = it.key();
            // Only cached rows of entities that have the inverse relationship can hold such a
            // reference.
            if (!inverse->inverse->destination->includes(entity))
                continue;
            const int index = entity->propertyIndex(inverse->name);
            const QVariant value = row->values.value(index);
            if (value.typeId() == qMetaTypeId<ObjectId>() &&
                it.value().contains(value.value<ObjectId>().rowId())) {
                // The version is raised so holders of the row see that it changed.
                row->values[index] = QVariant();
                row->version += 1;
            }
        }
    }
    return true;
}

// Runs after all writes and deletes of the save, so it sees the final state of the rows each
// to-one reference points at.
bool EncryptedStore::checkReferences(const QList<WrittenReference> &references, QHash<ObjectId, Row> &cache,
                                     QList<store::ClearedReference> *cleared, platform::Error *error)
{
    // Remembers each row's existence, so many references to one target cost one query.
    QHash<QPair<const Entity *, qint64>, bool> exists; // by root entity and row id
    for (const WrittenReference &ref : references) {
        const Entity *root = ref.relationship->destination->rootEntity();
        auto known = exists.constFind({root, ref.target});
        if (known == exists.constEnd()) {
            Statement stmt(*this,
                           QStringLiteral("SELECT 1 FROM %1 WHERE \"id\"=?;").arg(quotedName(root->name())),
                           error);
            if (!stmt)
                return false;
            sqlite3_bind_int64(stmt.get(), 1, ref.target);
            const int rc = stmt.step();
            if (!stmt.finish(rc, error))
                return false;
            known = exists.insert({root, ref.target}, rc == SQLITE_ROW);
        }
        if (known.value())
            continue;
        const ObjectId target(ref.relationship->destination, ref.target, m_identifierToken);
        // The rule of the other side, had the target been deleted after this save: its delete rule
        // clears the reference. Without an inverse there is no rule, and the save is refused.
        const store::Relationship *inverse = ref.relationship->inverse;
        // Only a Nullify rule on the other side allows clearing the reference; any other rule, or
        // no inverse, refuses the whole save.
        if (!inverse || inverse->deleteRule != store::DeleteRule::Nullify) {
            platform::setError(
                error, store::storeError(
                           store::ObjectNotFound,
                           QStringLiteral("Store Error: %1 of %2 points at %3, which no longer exists")
                               .arg(ref.relationship->name, ref.source.toString(), target.toString())));
            return false;
        }
        Statement stmt(*this,
                       QStringLiteral("UPDATE %1 SET %2 = NULL WHERE \"id\"=?;")
                           .arg(quotedName(ref.source.entity()->rootEntity()->name()),
                                quotedName(ref.relationship->columnName())),
                       error);
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt.get(), 1, ref.source.rowId());
        if (!stmt.run(error))
            return false;
        // The cache entry is cleared only when the index lies within its values.
        if (auto row = cache.find(ref.source); row != cache.end() && ref.index < row->values.size())
            row->values[ref.index] = QVariant();
        // Reported to the caller through executeSave(), which adds these to its `cleared` list
        // only if the save commits.
        cleared->append(store::ClearedReference{ref.source, ref.index});
        VLOG_WARN(
            QStringLiteral("Store: %1 of %2 pointed at %3, which no longer exists; it is saved without it")
                .arg(ref.relationship->name, ref.source.toString(), target.toString()));
    }
    return true;
}

// Returns a null id for any text that is not of this store, names an unknown entity, or has a row
// number that is not a positive integer.
ObjectId EncryptedStore::objectIdForUri(const QString &text) const
{
    // x-velmo-store://<store>/<entity>/p<row>
    const QString prefix = QStringLiteral("x-velmo-store://");
    if (!text.startsWith(prefix))
        return {};
    // After the prefix exactly three parts must remain: this store's identifier, the entity name,
    // and 'p' followed by the row id.
    const QStringList parts = text.mid(prefix.size()).split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0] != m_identifier || !parts[2].startsWith(QLatin1Char('p')))
        return {};
    const Entity *entity = m_model->entity(parts[1]);
    bool ok = false;
    // toLongLong() fails for an empty or non-numeric rest, which leaves `ok` false.
    const qint64 row = parts[2].mid(1).toLongLong(&ok);
    if (!entity || !ok || row <= 0)
        return {};
    return ObjectId(entity, row, m_identifierToken);
}
